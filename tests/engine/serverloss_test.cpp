// A server that goes away while the engine uses it: the next action fails at once with the
// engine's message naming the server, the post it carried is not reported saved, and once the
// server is back the next action connects again by itself, and the change handle wakes to have
// every view read its table again.
#include "tests/engine/enginefixture.h"

#include <poll.h>
#include <stdlib.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>

namespace enginetest {
namespace {

using Clock = std::chrono::steady_clock;

class ServerLoss : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = "/tmp/quillpar-ownpg.XXXXXX";
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        ASSERT_TRUE(server("start")) << "the test's own server did not start";
        std::string conninfo;
        std::getline(std::ifstream(dir_ + "/conninfo"), conninfo);
        ASSERT_EQ(DbiInitFn(DBIINTFVER, nullptr), DBIERR_NONE);
        const std::string params = "CONNECT:" + conninfo;
        ASSERT_EQ(DbiAddAlias(nullptr, "CLUB", "POSTGRES", params.c_str(), 1), DBIERR_NONE);
        ASSERT_EQ(DbiOpenDatabase("CLUB", nullptr, dbiREADWRITE, dbiOPENSHARED, nullptr, 0, nullptr,
                                  nullptr, &db_),
                  DBIERR_NONE);
        ASSERT_EQ(DbiGetChangeHandle(db_, &handle_), DBIERR_NONE);
        ASSERT_EQ(DbiQExecDirect(db_, qrylangSQL, kGolfer, nullptr), DBIERR_NONE);
        ASSERT_EQ(DbiOpenTable(db_, "GOLFER", nullptr, dbiREADWRITE, dbiOPENSHARED, &golfers_),
                  DBIERR_NONE);
    }
    void TearDown() override {
        if (db_ != nullptr) {
            DbiCloseDatabase(&db_);
        }
        DbiExit();
        if (!dir_.empty()) {
            server("remove");
        }
    }

    bool server(const char* command) const {
        const std::string line = std::string("bash ") + OWN_PGSERVER_SCRIPT + " " + command + " " +
                                 QUILLPAR_POSTGRES_BINDIR + " " + dir_;
        return std::system(line.c_str()) == 0;
    }
    DBIResult insertGolfer(int32_t id) {
        Record record(golfers_);
        record.setInt(1, id).setText(2, "golfer " + std::to_string(id));
        return DbiInsertRecord(golfers_, dbiNOLOCK, record.data());
    }
    std::vector<int32_t> golferIds() {
        std::vector<int32_t> ids;
        EXPECT_EQ(DbiSetToBegin(golfers_), DBIERR_NONE);
        Record record(golfers_);
        while (DbiGetNextRecord(golfers_, dbiNOLOCK, record.data()) == DBIERR_NONE) {
            ids.push_back(*record.getInt(1));
        }
        return ids;
    }

    testsupport::TempEnv env_;
    std::string dir_;
    hDBIDb db_ = nullptr;
    int32_t handle_ = -1;
    hDBICur golfers_ = nullptr;
};

TEST_F(ServerLoss, TheNextActionNamesTheServerAtOnceAndTheOneAfterItIsBackConnectsAgain) {
    ASSERT_EQ(insertGolfer(1), DBIERR_NONE);
    ASSERT_TRUE(server("stop"));

    // Both the post that meets the lost connection and the action after it fail at once (the
    // socket is gone: no connect timeout to wait out), naming the server.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const auto started = Clock::now();
        EXPECT_NE(insertGolfer(2), DBIERR_NONE) << "a post to a stopped server was reported saved";
        EXPECT_LT(Clock::now() - started, std::chrono::seconds(2));
        EXPECT_NE(errorContexts().find("Server: " + dir_), std::string::npos) << errorContexts();
    }

    ASSERT_TRUE(server("start"));
    EXPECT_EQ(insertGolfer(3), DBIERR_NONE) << errorContexts();
    EXPECT_EQ(golferIds(), (std::vector<int32_t>{1, 3}));

    // The listening connection comes back by itself and asks for every table to be read again.
    ASSERT_GE(handle_, 0);
    bool heard = false;
    for (int i = 0; i < 40 && !heard; ++i) {
        pollfd pfd{handle_, POLLIN, 0};
        ::poll(&pfd, 1, 250);
        CHGDesc change{};
        uint16_t count = 0;
        ASSERT_EQ(DbiGetChanges(db_, 1, &change, &count), DBIERR_NONE);
        heard = count == 1 && std::string(change.szTableName) == "GOLFER";
    }
    EXPECT_TRUE(heard) << "the views were not asked to read again after the server came back";
}

} // namespace
} // namespace enginetest
