// Posts of other programs: a database's change handle becomes readable when another database
// (here, or in another process) writes a table it has open, and DbiGetChanges names the tables,
// once; a database's own writes are not reported back to it.
#include "tests/engine/enginefixture.h"
#include "tests/support/childprocess.h"

#include <poll.h>

#include <chrono>
#include <set>
#include <string>

namespace enginetest {
namespace {

using namespace std::chrono_literals;

bool readable(int32_t handle, int waitMs) {
    pollfd pfd{handle, POLLIN, 0};
    return ::poll(&pfd, 1, waitMs) == 1 && (pfd.revents & POLLIN) != 0;
}

// Every table reported, taken `max` entries at a time.
std::set<std::string> changes(hDBIDb db, uint16_t max = 8) {
    std::set<std::string> tables;
    std::vector<CHGDesc> descs(max);
    for (;;) {
        uint16_t count = 0;
        EXPECT_EQ(DbiGetChanges(db, max, descs.data(), &count), DBIERR_NONE);
        for (uint16_t i = 0; i < count; ++i) {
            EXPECT_EQ(descs[i].bKeyKnown, 0) << "files cannot tell which records changed";
            tables.insert(descs[i].szTableName);
        }
        if (count < max) {
            return tables;
        }
    }
}

class Changes : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        createSchema();
        ASSERT_EQ(DbiOpenDatabase("QUILLPAR", nullptr, dbiREADWRITE, dbiOPENSHARED, nullptr, 0,
                                  nullptr, nullptr, &other_),
                  DBIERR_NONE);
        ASSERT_EQ(DbiGetChangeHandle(db_, &mine_), DBIERR_NONE);
        ASSERT_EQ(DbiGetChangeHandle(other_, &theirs_), DBIERR_NONE);
        ASSERT_GE(mine_, 0);
        ASSERT_GE(theirs_, 0);
        for (const char* table : {"GOLFER", "COURSE", "RESULTS"}) {
            hDBICur cursor = nullptr;
            ASSERT_EQ(DbiOpenTable(other_, table, nullptr, dbiREADWRITE, dbiOPENSHARED, &cursor),
                      DBIERR_NONE);
        }
        golfers_ = open("GOLFER");
        rounds_ = open("RESULTS");
    }
    void TearDown() override {
        EXPECT_EQ(DbiCloseDatabase(&other_), DBIERR_NONE);
        EngineTest::TearDown();
    }

    void insertGolfer(int32_t id) {
        Record record(golfers_);
        record.setInt(1, id).setText(2, "golfer " + std::to_string(id));
        ASSERT_EQ(DbiInsertRecord(golfers_, dbiNOLOCK, record.data()), DBIERR_NONE);
    }

    hDBIDb other_ = nullptr;
    int32_t mine_ = -1;
    int32_t theirs_ = -1;
    hDBICur golfers_ = nullptr;
    hDBICur rounds_ = nullptr;
};

TEST_F(Changes, EachWriteIsReportedToTheOtherDatabaseOnceAndNotToItsOwn) {
    // Opening tables touches the files beside them, which may wake a handle, but reports nothing.
    EXPECT_TRUE(changes(other_).empty()) << "nothing was written yet";
    EXPECT_FALSE(readable(theirs_, 0)) << "a handle stays awake with nothing to take";

    insertGolfer(1);
    ASSERT_TRUE(readable(theirs_, 1000));
    EXPECT_EQ(changes(other_), std::set<std::string>{"GOLFER"});
    EXPECT_FALSE(readable(theirs_, 0)) << "taken changes are gone";
    EXPECT_TRUE(changes(other_).empty());
    EXPECT_TRUE(changes(db_).empty()) << "a database's own post came back to it";

    // A modify and a delete, then a round: both tables, each once, also a few at a time.
    Record record(golfers_);
    ASSERT_EQ(DbiSetToBegin(golfers_), DBIERR_NONE);
    ASSERT_EQ(DbiGetNextRecord(golfers_, dbiWRITELOCK, record.data()), DBIERR_NONE);
    record.setText(2, "renamed");
    ASSERT_EQ(DbiModifyRecord(golfers_, record.data(), 1), DBIERR_NONE);
    insertGolfer(2);
    ASSERT_EQ(DbiDeleteRecord(golfers_, nullptr), DBIERR_NONE);
    insertRound(rounds_, 1, dayOf(2026, 5, 1), 1, 80);
    ASSERT_TRUE(readable(theirs_, 1000));
    EXPECT_EQ(changes(other_, 1), (std::set<std::string>{"GOLFER", "RESULTS"}));
    EXPECT_TRUE(changes(db_).empty());

    // And the other way round.
    hDBICur theirGolfers = nullptr;
    ASSERT_EQ(DbiOpenTable(other_, "GOLFER", nullptr, dbiREADWRITE, dbiOPENSHARED, &theirGolfers),
              DBIERR_NONE);
    Record theirs(theirGolfers);
    theirs.setInt(1, 7).setText(2, "theirs");
    ASSERT_EQ(DbiInsertRecord(theirGolfers, dbiNOLOCK, theirs.data()), DBIERR_NONE);
    ASSERT_TRUE(readable(mine_, 1000));
    EXPECT_EQ(changes(db_), std::set<std::string>{"GOLFER"});
    EXPECT_TRUE(changes(other_).empty());
}

TEST_F(Changes, AnotherProcessPostingWakesTheHandle) {
    testsupport::ChildProcess writer(WRITER_PROBE_PATH, {env_.configHome(), "100", "100000"});
    ASSERT_TRUE(writer.waitForLine("100", 10s)) << "the writer did not post";
    ASSERT_TRUE(readable(mine_, 1000));
    EXPECT_EQ(changes(db_), std::set<std::string>{"GOLFER"});
}

TEST_F(Changes, BadArgumentsAreRefused) {
    uint16_t count = 7;
    EXPECT_EQ(DbiGetChanges(db_, 1, nullptr, &count), DBIERR_INVALIDPARAM);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(DbiGetChanges(db_, 0, nullptr, nullptr), DBIERR_INVALIDPARAM);
    EXPECT_EQ(DbiGetChangeHandle(db_, nullptr), DBIERR_INVALIDPARAM);
    int32_t handle = 5;
    EXPECT_EQ(DbiGetChangeHandle(nullptr, &handle), DBIERR_INVALIDHNDL);
    EXPECT_EQ(handle, -1);
}

} // namespace
} // namespace enginetest
