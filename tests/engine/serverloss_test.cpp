// A server that goes away while the engine uses it: the next action fails at once with the
// engine's message naming the server, the post it carried is not reported saved, and once the
// server is back the next action connects again by itself, and the change handle wakes to have
// every view read its table again. A program posting without a pause survives the server being
// killed under it again and again, and no post it was told was saved is missing afterwards.
#include "tests/engine/enginefixture.h"
#include "tests/support/childprocess.h"
#include "tests/support/delayproxyprocess.h"
#include "tests/support/ownpgserver.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>

namespace enginetest {
namespace {

using Clock = std::chrono::steady_clock;

class ServerLoss : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server_.start()) << "the test's own server did not start";
        dir_ = server_.dir();
        conninfo_ = server_.conninfo();
        ASSERT_EQ(DbiInitFn(DBIINTFVER, nullptr), DBIERR_NONE);
        const std::string params = "CONNECT:" + conninfo_;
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

    // The texts of the last error's entries, which the data-access layer's message is made of.
    static std::vector<std::string> errorEntries() {
        std::vector<std::string> texts;
        for (uint16_t entry = 1;; ++entry) {
            DBIResult code = 0;
            int32_t native = 0;
            char text[DBIMAXMSGLEN + 1] = {};
            if (DbiGetErrorEntry(entry, &code, &native, text) != DBIERR_NONE) {
                return texts;
            }
            texts.emplace_back(text);
        }
    }
    // The name of golfer `id` as stored now, read by a cursor of its own.
    std::string storedName(int32_t id) {
        hDBICur reader = nullptr;
        EXPECT_EQ(DbiOpenTable(db_, "GOLFER", nullptr, dbiREADONLY, dbiOPENSHARED, &reader),
                  DBIERR_NONE);
        Record record(reader);
        std::string name = "<none>";
        while (DbiGetNextRecord(reader, dbiNOLOCK, record.data()) == DBIERR_NONE) {
            if (record.getInt(1) == id) {
                name = record.getText(2).value_or("");
            }
        }
        EXPECT_EQ(DbiCloseCursor(&reader), DBIERR_NONE);
        return name;
    }
    // Golfer 1 (the only one) locked for editing and renamed in `record`, not yet posted; then
    // the server restarted, and the post that meets the lost connection refused.
    void editAcrossARestart(Record& record) {
        ASSERT_EQ(insertGolfer(1), DBIERR_NONE);
        ASSERT_EQ(DbiSetToBegin(golfers_), DBIERR_NONE);
        ASSERT_EQ(DbiGetNextRecord(golfers_, dbiNOLOCK, record.data()), DBIERR_NONE);
        ASSERT_EQ(DbiGetRecord(golfers_, dbiWRITELOCK, record.data()), DBIERR_NONE);
        record.setText(2, "renamed");
        ASSERT_TRUE(server_.stop());
        ASSERT_TRUE(server_.start());
        ASSERT_NE(DbiModifyRecord(golfers_, record.data(), 0), DBIERR_NONE);
        // Another program (the lock probe) reaches the same book by the QUILLPAR alias.
        const std::string params = "CONNECT:" + conninfo_;
        ASSERT_EQ(DbiAddAlias(nullptr, "QUILLPAR", "POSTGRES", params.c_str(), 1), DBIERR_NONE);
    }

    testsupport::TempEnv env_;
    testsupport::OwnPgServer server_;
    std::string dir_;
    std::string conninfo_;
    hDBIDb db_ = nullptr;
    int32_t handle_ = -1;
    hDBICur golfers_ = nullptr;
};

TEST_F(ServerLoss, TheNextActionNamesTheServerAtOnceAndTheOneAfterItIsBackConnectsAgain) {
    ASSERT_EQ(insertGolfer(1), DBIERR_NONE);
    ASSERT_TRUE(server_.stop());

    // Both the post that meets the lost connection and the action after it fail at once (the
    // socket is gone: no connect timeout to wait out), saying so and naming the server first.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const auto started = Clock::now();
        EXPECT_EQ(insertGolfer(2), DBIERR_SERVERLOST)
            << "a post to a stopped server was not refused as lost: " << errorContexts();
        EXPECT_LT(Clock::now() - started, std::chrono::seconds(2));
        const std::vector<std::string> entries = errorEntries();
        ASSERT_GE(entries.size(), 3U);
        EXPECT_EQ(entries[0], "Connection to the server lost");
        EXPECT_EQ(entries[1], "Server: " + dir_ + " port 5432, database quillpar");
        EXPECT_EQ(entries[2], "Table: GOLFER.DB");
    }

    ASSERT_TRUE(server_.start());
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

// After a longer outage the listening connection waits ever longer between its tries to connect
// again (1 s, 2 s, 4 s, then 8 s). Once the server is back, the action that connects the
// database again wakes the change handle at once for every view to read its table again, well
// before the listener's own next try.
TEST_F(ServerLoss, TheActionThatConnectsAgainWakesTheViewsWithoutWaitingForTheListener) {
    ASSERT_EQ(insertGolfer(1), DBIERR_NONE);
    ASSERT_GE(handle_, 0);
    const auto drain = [&](std::chrono::milliseconds wait) {
        pollfd pfd{handle_, POLLIN, 0};
        const bool woke = ::poll(&pfd, 1, static_cast<int>(wait.count())) > 0;
        CHGDesc changes[4]{};
        uint16_t count = 0;
        EXPECT_EQ(DbiGetChanges(db_, 4, changes, &count), DBIERR_NONE);
        return woke && count > 0;
    };
    ASSERT_TRUE(server_.stop());
    EXPECT_EQ(insertGolfer(2), DBIERR_SERVERLOST);
    // The listener notices, and fails its tries after 1, 2 and 4 s: its next is 8 s later.
    const auto stopped = Clock::now();
    while (Clock::now() - stopped < std::chrono::milliseconds(7500)) {
        drain(std::chrono::milliseconds(100));
    }
    ASSERT_TRUE(server_.start());
    EXPECT_EQ(insertGolfer(3), DBIERR_NONE) << errorContexts();
    bool woke = false;
    for (int i = 0; i < 20 && !woke; ++i) {
        woke = drain(std::chrono::milliseconds(100));
    }
    EXPECT_TRUE(woke) << "the views were not asked to read again when the database connected";
}

// A listening connection made again to a server that takes the connection and then says nothing
// (a host gone silent behind a link that still completes TCP's handshake) never holds up the
// program polling the change handle: each call that carries the connect a step further returns
// at once, where a connect made in one call would wait out the whole connect timeout.
TEST_F(ServerLoss, ConnectingAgainToAServerThatSaysNothingNeverHoldsUpTheProgram) {
    using namespace std::chrono_literals;
    std::optional<testsupport::DelayProxyProcess> link(std::in_place, 0ms, dir_ + "/.s.PGSQL.5432");
    const int port = link->port();
    const std::string params = "CONNECT:" + link->through(conninfo_);
    ASSERT_EQ(DbiAddAlias(nullptr, "LINK", "POSTGRES", params.c_str(), 1), DBIERR_NONE);
    hDBIDb db = nullptr;
    ASSERT_EQ(DbiOpenDatabase("LINK", nullptr, dbiREADWRITE, dbiOPENSHARED, nullptr, 0, nullptr,
                              nullptr, &db),
              DBIERR_NONE);
    int32_t handle = -1;
    ASSERT_EQ(DbiGetChangeHandle(db, &handle), DBIERR_NONE);
    hDBICur golfers = nullptr; // its open makes the listener listen
    ASSERT_EQ(DbiOpenTable(db, "GOLFER", nullptr, dbiREADONLY, dbiOPENSHARED, &golfers),
              DBIERR_NONE);

    // The link goes, and in its place comes a socket that the kernel lets connect and nobody
    // ever reads.
    link.reset();
    const int silent = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(silent, 0);
    const int yes = 1;
    ::setsockopt(silent, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(silent, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(silent, 8), 0);

    // The listener sees the link gone, tries again after 1 s and is left waiting for an answer.
    bool tried = false;
    Clock::duration longest{};
    const auto started = Clock::now();
    while (Clock::now() - started < 3s) {
        pollfd woken{handle, POLLIN, 0};
        ::poll(&woken, 1, 100);
        const auto before = Clock::now();
        CHGDesc changes[4]{};
        uint16_t count = 0;
        EXPECT_EQ(DbiGetChanges(db, 4, changes, &count), DBIERR_NONE);
        longest = std::max(longest, Clock::now() - before);
        pollfd waiting{silent, POLLIN, 0};
        tried = tried || ::poll(&waiting, 1, 0) == 1;
    }
    EXPECT_TRUE(tried) << "the listener did not try to connect again";
    EXPECT_LT(longest, 1s) << "a call waited "
                           << std::chrono::duration_cast<std::chrono::milliseconds>(longest).count()
                           << " ms for a server that does not answer";
    ::close(silent);
    EXPECT_EQ(DbiCloseCursor(&golfers), DBIERR_NONE);
    EXPECT_EQ(DbiCloseDatabase(&db), DBIERR_NONE);
}

// A session's record locks end with its connection. After a reconnect, an edit that was open
// takes its record's lock again before its post writes: while another program holds the record,
// the post is refused with the lock message and the edit goes on; once that program has posted
// its own change and let go, the post takes the lock again and is refused as changed, and the
// lock stays with the edit.
TEST_F(ServerLoss, AfterAReconnectAnEditWhoseRecordAnotherProgramTookIsNotWritten) {
    Record record(golfers_);
    editAcrossARestart(record);
    if (HasFatalFailure()) {
        return;
    }
    testsupport::ChildProcess other(LOCK_PROBE_PATH, {dir_});
    ASSERT_TRUE(other.waitForLine("locked", std::chrono::seconds(30)));
    EXPECT_EQ(DbiModifyRecord(golfers_, record.data(), 0), DBIERR_LOCKED) << errorContexts();
    EXPECT_EQ(storedName(1), "golfer 1");

    std::ofstream(dir_ + "/post").put('\n');
    ASSERT_TRUE(other.waitForLine("posted", std::chrono::seconds(30)));
    EXPECT_EQ(DbiModifyRecord(golfers_, record.data(), 0), DBIERR_RECCHANGED) << errorContexts();
    EXPECT_EQ(storedName(1), "posted");
    std::ofstream(dir_ + "/relock").put('\n');
    EXPECT_FALSE(other.waitForLine("locked again", std::chrono::seconds(10)))
        << "the edit no longer holds its record";
}

// After a reconnect, the post of an edit that nobody else took goes through under its lock taken
// again, and the lock it keeps is held on the server: another program is refused the record.
TEST_F(ServerLoss, AfterAReconnectAnEditPostsUnderItsLockTakenAgain) {
    Record record(golfers_);
    editAcrossARestart(record);
    if (HasFatalFailure()) {
        return;
    }
    EXPECT_EQ(DbiModifyRecord(golfers_, record.data(), 0), DBIERR_NONE) << errorContexts();
    EXPECT_EQ(storedName(1), "renamed");
    testsupport::ChildProcess other(LOCK_PROBE_PATH, {dir_});
    EXPECT_FALSE(other.waitForLine("locked", std::chrono::seconds(10)))
        << "another program locked the record that this edit holds";
}

// What the poster probe logged: the golfers whose posts were acknowledged, and the failed ones with
// their messages. A last line cut short (the log being read while the line is written) is left
// for the next read.
struct PosterLog {
    std::set<int32_t> acknowledged;
    std::map<int32_t, std::string> failed;
    int32_t last = 0; // the last golfer whose post has a line

    static PosterLog read(const std::string& file) {
        PosterLog log;
        std::ifstream in(file);
        std::stringstream all;
        all << in.rdbuf();
        const std::string text = all.str();
        for (std::size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos;
             start = end + 1) {
            std::istringstream line(text.substr(start, end - start));
            std::string outcome;
            int32_t golfer = 0;
            line >> outcome >> golfer;
            std::string message;
            std::getline(line, message);
            if (outcome == "ok") {
                log.acknowledged.insert(golfer);
            } else {
                log.failed[golfer] = message;
            }
            log.last = golfer;
        }
        return log;
    }
};

// The server is killed (an immediate stop: no shutdown checkpoint, every session cut) at random
// moments while another program posts rounds as fast as it can, and started again; the poster
// goes on by itself. Afterwards every post it was told was saved is on the server exactly once,
// and every post it was told failed named the server. A failed post may still have been
// committed (the server committed, then went before its answer arrived): those are counted.
TEST_F(ServerLoss, KilledAtRandomDuringPostsLosesNoAcknowledgedPost) {
    constexpr int kKills = 50;
    constexpr unsigned kSeed = 20261213;
    std::cout << "[ seed     ] " << kSeed << std::endl;
    ASSERT_EQ(DbiQExecDirect(db_, qrylangSQL, kResults, nullptr), DBIERR_NONE);
    const std::string log = dir_ + "/poster.log";
    const std::string stop = dir_ + "/poster.stop";
    testsupport::ChildProcess poster(ROUND_POSTER_PROBE_PATH, {"CLUB", log, stop});
    ASSERT_TRUE(poster.started());

    // Waits until the poster has had a post acknowledged after golfer `after`.
    const auto waitForPostAfter = [&](int32_t after) {
        const auto deadline = Clock::now() + std::chrono::seconds(30);
        while (Clock::now() < deadline) {
            const PosterLog now = PosterLog::read(log);
            if (!now.acknowledged.empty() && *now.acknowledged.rbegin() > after) {
                return now.last;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return int32_t{-1};
    };
    std::mt19937 random(kSeed);
    std::uniform_int_distribution<int> delay(0, 30);
    const auto started = Clock::now();
    int32_t mark = 0;
    for (int kill = 0; kill < kKills; ++kill) {
        mark = waitForPostAfter(mark);
        ASSERT_GE(mark, 0) << "no post went through after restart " << kill;
        std::this_thread::sleep_for(std::chrono::milliseconds(delay(random)));
        ASSERT_TRUE(server_.stop()) << "kill " << kill;
        ASSERT_TRUE(server_.start()) << "restart " << kill;
    }
    // The poster reconnects by itself after the last restart too.
    ASSERT_GE(waitForPostAfter(mark), 0) << "no post went through after the last restart";
    std::ofstream(stop).put('\n');
    ASSERT_EQ(poster.wait(), 0);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started);

    // What is on the restarted server, read by a connection of its own.
    const PosterLog result = PosterLog::read(log);
    hDBIDb check = nullptr;
    ASSERT_EQ(DbiOpenDatabase("CLUB", nullptr, dbiREADWRITE, dbiOPENSHARED, nullptr, 0, nullptr,
                              nullptr, &check),
              DBIERR_NONE)
        << errorContexts();
    hDBICur rounds = nullptr;
    ASSERT_EQ(DbiOpenTable(check, "RESULTS", nullptr, dbiREADONLY, dbiOPENSHARED, &rounds),
              DBIERR_NONE);
    std::map<int32_t, int> stored;
    Record record(rounds);
    while (DbiGetNextRecord(rounds, dbiNOLOCK, record.data()) == DBIERR_NONE) {
        ++stored[*record.getInt(1)];
    }
    EXPECT_EQ(DbiCloseCursor(&rounds), DBIERR_NONE);
    EXPECT_EQ(DbiCloseDatabase(&check), DBIERR_NONE);

    int ambiguous = 0;
    std::map<std::string, int> kinds; // the failures by their code and its text
    for (const int32_t golfer : result.acknowledged) {
        EXPECT_EQ(stored[golfer], 1) << "the acknowledged post of golfer " << golfer;
    }
    const std::string lost = "2b05 Connection to the server lost | Server: " + dir_ + " port";
    for (const auto& [golfer, message] : result.failed) {
        EXPECT_EQ(message.rfind(" " + lost, 0), 0U)
            << "golfer " << golfer
            << "'s failed post was not reported lost naming the server: " << message;
        ambiguous += stored.count(golfer) > 0 ? 1 : 0;
        ++kinds[message.substr(0, message.find(" | "))];
    }
    for (const auto& [golfer, count] : stored) {
        EXPECT_TRUE(result.acknowledged.count(golfer) > 0 || result.failed.count(golfer) > 0)
            << "golfer " << golfer << " was stored but never posted";
        EXPECT_EQ(count, 1) << "golfer " << golfer;
    }
    std::cout << "[ kills    ] " << kKills << " in " << took.count()
              << " ms: " << result.acknowledged.size() << " posts acknowledged, "
              << result.failed.size() << " failed, " << ambiguous
              << " of them committed all the same" << std::endl;
    for (const auto& [kind, count] : kinds) {
        std::cout << "[ failures ] " << count << " x" << kind << std::endl;
    }
    if (!result.failed.empty()) {
        std::cout << "[ e.g.     ]" << result.failed.begin()->second << std::endl;
    }
    EXPECT_GT(result.failed.size(), 0U) << "no post ever met the stopped server";
}

} // namespace
} // namespace enginetest
