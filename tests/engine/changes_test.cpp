// Posts of other programs: a database's change handle becomes readable when another database
// (here, or in another process) writes a table it has open, and DbiGetChanges names the tables,
// once; a database's own writes are not reported back to it. A server also tells the first key
// value of the rows written.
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

// Every change reported, taken `max` entries at a time: "TABLE", or "TABLE key" when the
// driver tells the key.
std::set<std::string> changeList(hDBIDb db, uint16_t max = 8) {
    std::set<std::string> changes;
    std::vector<CHGDesc> descs(max);
    for (;;) {
        uint16_t count = 0;
        EXPECT_EQ(DbiGetChanges(db, max, descs.data(), &count), DBIERR_NONE);
        for (uint16_t i = 0; i < count; ++i) {
            changes.insert(std::string(descs[i].szTableName) +
                           (descs[i].bKeyKnown != 0 ? " " + std::to_string(descs[i].iKey) : ""));
        }
        if (count < max) {
            return changes;
        }
    }
}

// The tables reported.
std::set<std::string> changes(hDBIDb db, uint16_t max = 8) {
    std::set<std::string> tables;
    for (const std::string& change : changeList(db, max)) {
        tables.insert(change.substr(0, change.find(' ')));
    }
    return tables;
}

// Waits at most a second for the handle to wake, for a change of `table` to be taken.
bool arrives(hDBIDb db, int32_t handle, const std::string& table, std::set<std::string>& got) {
    for (int i = 0; i < 20 && got.count(table) == 0; ++i) {
        readable(handle, 50);
        for (const std::string& change : changeList(db)) {
            got.insert(change);
            got.insert(change.substr(0, change.find(' ')));
        }
    }
    return got.count(table) != 0;
}

class Changes : public OnBothDrivers<> {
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

TEST_P(Changes, EachWriteIsReportedToTheOtherDatabaseOnceAndNotToItsOwn) {
    // Opening tables touches the files beside them, which may wake a handle, but reports nothing.
    EXPECT_TRUE(changes(other_).empty()) << "nothing was written yet";
    EXPECT_FALSE(readable(theirs_, 0)) << "a handle stays awake with nothing to take";

    insertGolfer(1);
    std::set<std::string> got;
    ASSERT_TRUE(arrives(other_, theirs_, "GOLFER", got));
    EXPECT_EQ(got.count("RESULTS"), 0U);
    EXPECT_FALSE(readable(theirs_, 0)) << "taken changes are gone";
    EXPECT_TRUE(changes(other_).empty());
    EXPECT_TRUE(changes(db_).empty()) << "a database's own post came back to it";

    // A modify and a delete, then a round: both tables, also taken one entry at a time.
    Record record(golfers_);
    ASSERT_EQ(DbiSetToBegin(golfers_), DBIERR_NONE);
    ASSERT_EQ(DbiGetNextRecord(golfers_, dbiWRITELOCK, record.data()), DBIERR_NONE);
    record.setText(2, "renamed");
    ASSERT_EQ(DbiModifyRecord(golfers_, record.data(), 1), DBIERR_NONE);
    insertGolfer(2);
    ASSERT_EQ(DbiDeleteRecord(golfers_, nullptr), DBIERR_NONE);
    insertRound(rounds_, 1, dayOf(2026, 5, 1), 1, 80);
    got.clear();
    ASSERT_TRUE(arrives(other_, theirs_, "RESULTS", got));
    readable(theirs_, 100);
    for (const std::string& table : changes(other_, 1)) {
        got.insert(table);
    }
    EXPECT_EQ(got.count("GOLFER"), 1U);
    EXPECT_TRUE(changes(db_).empty());

    // And the other way round.
    hDBICur theirGolfers = nullptr;
    ASSERT_EQ(DbiOpenTable(other_, "GOLFER", nullptr, dbiREADWRITE, dbiOPENSHARED, &theirGolfers),
              DBIERR_NONE);
    Record theirs(theirGolfers);
    theirs.setInt(1, 7).setText(2, "theirs");
    ASSERT_EQ(DbiInsertRecord(theirGolfers, dbiNOLOCK, theirs.data()), DBIERR_NONE);
    got.clear();
    ASSERT_TRUE(arrives(db_, mine_, "GOLFER", got));
    EXPECT_TRUE(changes(other_).empty());
}

TEST_P(Changes, AnotherProcessPostingWakesTheHandle) {
    testsupport::ChildProcess writer(WRITER_PROBE_PATH, {env_.configHome(), "100", "100000"});
    ASSERT_TRUE(writer.waitForLine("100", 10s)) << "the writer did not post";
    std::set<std::string> got;
    EXPECT_TRUE(arrives(db_, mine_, "GOLFER", got));
}

class ServerChanges : public Changes {};
INSTANTIATE_TEST_SUITE_P(Drivers, Changes, kBothDrivers, driverName);
INSTANTIATE_TEST_SUITE_P(Drivers, ServerChanges, ::testing::Values(Driver::Server), driverName);

TEST_P(ServerChanges, TellTheFirstKeyOfTheRowsWrittenUnlessAWriteMovedOne) {
    insertRound(rounds_, 7, dayOf(2026, 5, 1), 1, 80);
    std::set<std::string> got;
    ASSERT_TRUE(arrives(other_, theirs_, "RESULTS", got));
    EXPECT_EQ(got.count("RESULTS 7"), 1U);

    insertGolfer(3);
    Record record(golfers_);
    ASSERT_EQ(DbiGetRecord(golfers_, dbiWRITELOCK, record.data()), DBIERR_NONE);
    record.setInt(1, 4);
    ASSERT_EQ(DbiModifyRecord(golfers_, record.data(), 1), DBIERR_NONE);
    got.clear();
    ASSERT_TRUE(arrives(other_, theirs_, "GOLFER", got));
    readable(theirs_, 100);
    for (const std::string& change : changeList(other_)) {
        got.insert(change);
    }
    EXPECT_EQ(got.count("GOLFER 4"), 0U) << "a key changed is the whole table's change";
}

TEST_P(Changes, BadArgumentsAreRefused) {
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
