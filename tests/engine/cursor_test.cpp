/*
 * Tests the engine's cursor calls on a small table of golf rounds: ranges, key searches, steps
 * that fall onto the cracks at range ends, deletes, key violations, record locks between two
 * cursors, stale handles, read-only opening, bookmarks, and how decimals, text and dates are
 * stored. The CursorBook fixture fills RESULTS with nine rounds and keeps one open cursor on it.
 * Its step reads the score field, so each expectation is a plain number, and a failure comes back
 * as a negative code such as kEof. Cursors cases run once per driver. FileCursors cases need table
 * files and also inspect them through SQLite, either directly or through OtherProgram, a second
 * connection that writes or reads a file while the engine's cursor stays open.
 */
#include "tests/engine/enginefixture.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <functional>

namespace enginetest {
namespace {

// Fixture that gives every case a schema, RESULTS filled with nine rounds, and an open cursor
// results_ on it; the expectations below count on exactly these rows.
class CursorBook : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        createSchema();
        results_ = open("RESULTS.DB");
        // Golfers 1, 2 and 3, three rounds each on the 1st, 2nd and 3rd of May 2024.
        for (int32_t golfer = 1; golfer <= 3; ++golfer) {
            // Days run backward, so the insertion order differs from the key order; every read
            // below still sees each golfer's rounds in date order, so the order comes from golfer
            // then date.
            for (int day = 3; day >= 1; --day) {
                // A score is 80 + 10 * golfer + day: golfer 2 on 3 May scores 80 + 20 + 3 = 103,
                // so the scores 91-93, 101-103 and 111-113 each name one round and rise in key
                // order.
                insertRound(results_, golfer, dayOf(2024, 5, day), 1, 80 + golfer * 10 + day);
            }
        }
    }

    // Limits the cursor to one golfer's rounds: the same one-field key serves as both ends, and
    // each end is taken inclusively.
    void rangeOnGolfer(hDBICur cursor, int32_t golfer) {
        Record key(cursor);
        key.setInt(1, golfer);
        ASSERT_EQ(DbiSetRange(cursor, 1, key.data(), 1, 1, key.data(), 1), DBIERR_NONE);
    }

    // The score of the next (or prior) record, or the result code when there is none.
    int32_t step(hDBICur cursor, bool forward = true) {
        Record record(cursor);
        const DBIResult rc = forward ? DbiGetNextRecord(cursor, dbiNOLOCK, record.data())
                                     : DbiGetPriorRecord(cursor, dbiNOLOCK, record.data());
        // Every score is positive, so negating the result code keeps a failure apart from any
        // score; kEof and kBof below are those negated codes.
        return rc == DBIERR_NONE ? *record.getInt(4) : -static_cast<int32_t>(rc);
    }

    hDBICur results_ = nullptr;
};

// The cases of storage run on both drivers; those of table files on files only.
class Cursors : public OnBothDrivers<CursorBook> {};
class FileCursors : public CursorBook {};
INSTANTIATE_TEST_SUITE_P(Drivers, Cursors, kBothDrivers, driverName);

// Negated the way step negates its failures, so they compare directly with what step returns.
constexpr int32_t kEof = -DBIERR_EOF;
constexpr int32_t kBof = -DBIERR_BOF;

// Golfer 2's range holds 101, 102 and 103. A step past either end lands on the crack beyond it,
// and the count is the range's 3, not the table's 9, until DbiResetRange; a golfer with no rounds
// gives an empty range.
TEST_P(Cursors, RangeOfOneGolferHasItsEndsAndCount) {
    rangeOnGolfer(results_, 2);
    EXPECT_EQ(step(results_), 101);
    EXPECT_EQ(step(results_), 102);
    EXPECT_EQ(step(results_), 103);
    EXPECT_EQ(step(results_), kEof);
    EXPECT_EQ(step(results_), kEof); // stays on the end crack
    EXPECT_EQ(step(results_, false), 103);
    EXPECT_EQ(step(results_, false), 102);
    EXPECT_EQ(step(results_, false), 101);
    EXPECT_EQ(step(results_, false), kBof);
    // From the crack at the start, a forward step finds the first record again.
    EXPECT_EQ(step(results_), 101);
    uint32_t count = 0;
    ASSERT_EQ(DbiGetRecordCount(results_, &count), DBIERR_NONE);
    EXPECT_EQ(count, 3U);

    // DbiSetToEnd keeps the range, so the prior record is 103, golfer 2's last, not 113.
    ASSERT_EQ(DbiSetToEnd(results_), DBIERR_NONE);
    EXPECT_EQ(step(results_, false), 103);
    ASSERT_EQ(DbiResetRange(results_), DBIERR_NONE);
    ASSERT_EQ(DbiGetRecordCount(results_, &count), DBIERR_NONE);
    EXPECT_EQ(count, 9U);
    ASSERT_EQ(DbiSetToEnd(results_), DBIERR_NONE);
    // Without the range the end is golfer 3's last round, 80 + 30 + 3 = 113.
    EXPECT_EQ(step(results_, false), 113);

    // Golfer 4 has no rounds, so the range is empty and both directions fail at once.
    rangeOnGolfer(results_, 4);
    EXPECT_EQ(step(results_), kEof);
    EXPECT_EQ(step(results_, false), kBof);
}

// A move off either end of a range is recorded as the last error as every failure is: the code,
// its text, no context, one entry of the error stack. The cursor stays on the end's crack, a
// second move off it answers the same, and the next call clears the record.
TEST_P(Cursors, AMoveOffAnEndIsRecordedAsTheLastError) {
    // end is the negated code step returns on the move off the end; text is the message expected
    // with it; back is the record a step the other way finds.
    struct Case {
        bool forward;
        int32_t end;
        const char* text;
        int32_t back; // the record a move the other way finds
    };
    const Case cases[] = {{true, kEof, "At end of table", 103},
                          {false, kBof, "At beginning of table", 101}};
    rangeOnGolfer(results_, 2);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        int steps = 0;
        // Steps until step turns negative; that failing step is the one whose error record the
        // first pass below checks.
        while (step(results_, c.forward) > 0) {
            ++steps;
        }
        EXPECT_EQ(steps, c.forward ? 3 : 2); // backward from 103, where the first case ends
        // On the first pass the record checked is the one left by the loop's failing step; on the
        // second pass a fresh move off the same crack must leave the same code and text.
        for (int again = 0; again < 2; ++again) {
            if (again == 1) {
                EXPECT_EQ(step(results_, c.forward), c.end);
            }
            DBIErrInfo info{};
            ASSERT_EQ(DbiGetErrorInfo(1, &info), DBIERR_NONE);
            EXPECT_EQ(info.iError, static_cast<DBIResult>(-c.end));
            EXPECT_STREQ(info.szErrCode, c.text);
            EXPECT_STREQ(info.szContext[0], "");
            DBIResult code = 0;
            int32_t native = -1;
            char text[DBIMAXMSGLEN + 1];
            ASSERT_EQ(DbiGetErrorEntry(1, &code, &native, text), DBIERR_NONE);
            EXPECT_EQ(code, static_cast<DBIResult>(-c.end));
            EXPECT_EQ(native, 0);
            EXPECT_STREQ(text, c.text);
            // Only one entry is kept, so asking for the second one reports that there are no more.
            EXPECT_EQ(DbiGetErrorEntry(2, &code, &native, text), DBIERR_NOMOREENTRIES);
        }
        // A move the other way leaves the crack for the end's neighbour: 103 after the forward
        // case, which is why the backward case then takes only two steps, 102 and 101.
        EXPECT_EQ(step(results_, !c.forward), c.back);
        DBIErrInfo info{};
        ASSERT_EQ(DbiGetErrorInfo(1, &info), DBIERR_NONE);
        // That successful step has reset the recorded error to none.
        EXPECT_EQ(info.iError, DBIERR_NONE);
    }
}

// The low bound (golfer 1, 3 May) uses two key fields and the high bound, golfer 3, uses one;
// neither is inclusive, so only golfer 2's rounds lie between them.
TEST_P(Cursors, ExclusiveAndOpenRangeEnds) {
    Record low(results_);
    low.setInt(1, 1).setDate(2, dayOf(2024, 5, 3));
    Record high(results_);
    high.setInt(1, 3);
    ASSERT_EQ(DbiSetRange(results_, 2, low.data(), 0, 1, high.data(), 0), DBIERR_NONE);
    EXPECT_EQ(step(results_), 101); // after (1, 3 May), before golfer 3
    ASSERT_EQ(DbiSetToEnd(results_), DBIERR_NONE);
    EXPECT_EQ(step(results_, false), 103);
    // With no low key the range opens at the table's start and stops before golfer 3, giving
    // golfers 1 and 2: 3 + 3 = 6 rounds.
    ASSERT_EQ(DbiSetRange(results_, 0, nullptr, 1, 1, high.data(), 0), DBIERR_NONE);
    uint32_t count = 0;
    ASSERT_EQ(DbiGetRecordCount(results_, &count), DBIERR_NONE);
    EXPECT_EQ(count, 6U);
}

// DbiSetToKey makes no record current. It leaves the cursor on the crack just before the key it
// found, so the next step reads that record and the prior step reads the one before it.
TEST_P(Cursors, SeekByKeyStandsOnTheCrackBeforeTheMatch) {
    rangeOnGolfer(results_, 2);
    Record key(results_);
    key.setInt(1, 2).setDate(2, dayOf(2024, 5, 2));
    ASSERT_EQ(DbiSetToKey(results_, keySEARCHGEQ, 2, key.data()), DBIERR_NONE);
    Record current(results_);
    EXPECT_EQ(DbiGetRecord(results_, dbiNOLOCK, current.data()), DBIERR_NOCURRREC);
    EXPECT_EQ(step(results_), 102);
    // keySEARCHEQ finds the same (2, 2 May) and also stops before it, so the prior step gives 101.
    ASSERT_EQ(DbiSetToKey(results_, keySEARCHEQ, 2, key.data()), DBIERR_NONE);
    EXPECT_EQ(step(results_, false), 101);
    // keySEARCHGT puts the crack after 102's key, so the next record is 103.
    ASSERT_EQ(DbiSetToKey(results_, keySEARCHGT, 2, key.data()), DBIERR_NONE);
    EXPECT_EQ(step(results_), 103);
    key.setDate(2, dayOf(2024, 6, 1));
    // No round falls on 1 June, so the search fails, yet it still moves the cursor, as the
    // following step shows.
    EXPECT_EQ(DbiSetToKey(results_, keySEARCHEQ, 2, key.data()), DBIERR_RECNOTFOUND);
    EXPECT_EQ(step(results_), kEof); // the crack after the last round of the range

    ASSERT_EQ(DbiResetRange(results_), DBIERR_NONE);
    Record golfer(results_);
    golfer.setInt(1, 3);
    // A search on the first key field alone: golfer 3's first round is 111, and with the range
    // reset the record before it is golfer 2's last, 103.
    ASSERT_EQ(DbiSetToKey(results_, keySEARCHGEQ, 1, golfer.data()), DBIERR_NONE);
    EXPECT_EQ(step(results_), 111);
    ASSERT_EQ(DbiSetToKey(results_, keySEARCHGEQ, 1, golfer.data()), DBIERR_NONE);
    EXPECT_EQ(step(results_, false), 103);
}

// Deleting the current record leaves the cursor on a crack where the record stood: there is no
// current record, and steps reach the deleted record's neighbours, 103 and 101.
TEST_P(Cursors, DeleteLeavesACrackThatMovesOnToTheNeighbours) {
    rangeOnGolfer(results_, 2);
    EXPECT_EQ(step(results_), 101);
    EXPECT_EQ(step(results_), 102);
    ASSERT_EQ(DbiDeleteRecord(results_, nullptr), DBIERR_NONE);
    Record record(results_);
    EXPECT_EQ(DbiGetRecord(results_, dbiNOLOCK, record.data()), DBIERR_NOCURRREC);
    EXPECT_EQ(step(results_), 103);
    EXPECT_EQ(step(results_, false), 101);
    // 101 is current again; deleting it leaves only 103 in golfer 2's range.
    ASSERT_EQ(DbiDeleteRecord(results_, nullptr), DBIERR_NONE);
    // Nothing lies before the crack now, so a backward step reaches the range's start.
    EXPECT_EQ(step(results_, false), kBof);
    uint32_t count = 0;
    ASSERT_EQ(DbiGetRecordCount(results_, &count), DBIERR_NONE);
    EXPECT_EQ(count, 1U);
}

// (2, 1 May) already holds 101, so an insert with that key fails whatever its other fields hold. A
// modify that would give 102 the same key also fails and leaves 102 as it was.
TEST_P(Cursors, DuplicateKeyIsRefusedAtInsertAndModify) {
    const int32_t day = dayOf(2024, 5, 1);
    Record record(results_);
    record.setInt(1, 2).setDate(2, day).setInt(3, 9).setInt(4, 55);
    EXPECT_EQ(DbiInsertRecord(results_, dbiNOLOCK, record.data()), DBIERR_KEYVIOL);
    char text[DBIMAXMSGLEN + 1];
    ASSERT_EQ(DbiGetErrorString(DBIERR_KEYVIOL, text), DBIERR_NONE);
    EXPECT_STREQ(text, "Key violation");

    rangeOnGolfer(results_, 2);
    EXPECT_EQ(step(results_), 101);
    EXPECT_EQ(step(results_), 102);
    ASSERT_EQ(DbiGetRecord(results_, dbiNOLOCK, record.data()), DBIERR_NONE);
    // Moves 102 onto 1 May, 101's key, while the cursor stays on 102.
    record.setDate(2, day).setInt(4, 55);
    EXPECT_EQ(DbiModifyRecord(results_, record.data(), 1), DBIERR_KEYVIOL);

    // The refused modify changed nothing: the range still reads 101, 102, 103, and the table still
    // has 9 rounds.
    ASSERT_EQ(DbiSetToBegin(results_), DBIERR_NONE);
    EXPECT_EQ(step(results_), 101);
    EXPECT_EQ(step(results_), 102);
    EXPECT_EQ(step(results_), 103);
    uint32_t count = 0;
    ASSERT_EQ(DbiResetRange(results_), DBIERR_NONE);
    ASSERT_EQ(DbiGetRecordCount(results_, &count), DBIERR_NONE);
    EXPECT_EQ(count, 9U);
}

// Round 101 gets a later date and the score 70. Its new key (2, 10 May) sorts after 103, and the
// cursor moves with it, so it is now last in golfer 2's range: the next step fails and the prior
// steps give 70, then 103.
TEST_P(Cursors, ModifyMayMoveTheKeyAndTheCursorFollows) {
    rangeOnGolfer(results_, 2);
    EXPECT_EQ(step(results_), 101);
    Record record(results_);
    ASSERT_EQ(DbiGetRecord(results_, dbiNOLOCK, record.data()), DBIERR_NONE);
    record.setDate(2, dayOf(2024, 5, 10)).setInt(4, 70);
    ASSERT_EQ(DbiModifyRecord(results_, record.data(), 1), DBIERR_NONE);
    ASSERT_EQ(DbiGetRecord(results_, dbiNOLOCK, record.data()), DBIERR_NONE);
    EXPECT_EQ(record.getInt(4), 70);
    EXPECT_EQ(step(results_), kEof);
    EXPECT_EQ(step(results_, false), 70);
    EXPECT_EQ(step(results_, false), 103);
}

TEST_P(Cursors, BlankKeyFieldIsRequired) {
    Record record(results_);
    // Golfer 5 is new, so no key violation can arise; the refusal comes only from the date key
    // field left blank, and its context names that column.
    record.setInt(1, 5).setInt(4, 90);
    EXPECT_EQ(DbiInsertRecord(results_, dbiNOLOCK, record.data()), DBIERR_REQUIRED);
    EXPECT_NE(errorContexts().find("Field: resultdate"), std::string::npos);
}

// Each of four ways of giving up first's write lock on the first record must make that record
// lockable by second, while another record stays free to lock the whole time; the last part shows
// that a delete gives up the lock too.
TEST_P(Cursors, ALockIsRefusedToASecondCursorUntilReleased) {
    struct Release {
        const char* how;
        // Gets the owner's handle by reference, because the close case hands that handle to
        // DbiCloseCursor.
        std::function<void(hDBICur& owner, Record& record)> release;
    };
    const Release releases[] = {
        {"post", [](hDBICur& c, Record& r) { ASSERT_EQ(DbiModifyRecord(c, r.data(), 1), 0); }},
        {"cancel", [](hDBICur& c, Record&) { ASSERT_EQ(DbiRelRecordLock(c, 0), 0); }},
        {"release all", [](hDBICur& c, Record&) { ASSERT_EQ(DbiRelRecordLock(c, 1), 0); }},
        {"close", [](hDBICur& c, Record&) { ASSERT_EQ(DbiCloseCursor(&c), 0); }},
    };
    for (const Release& r : releases) {
        SCOPED_TRACE(r.how);
        // Both cursors are new on each pass, so each case starts them both on the table's first
        // record.
        hDBICur first = open("RESULTS");
        hDBICur second = open("RESULTS");
        Record record(first);
        ASSERT_EQ(DbiGetNextRecord(first, dbiNOLOCK, record.data()), DBIERR_NONE);
        ASSERT_EQ(DbiGetRecord(first, dbiWRITELOCK, record.data()), DBIERR_NONE);
        ASSERT_EQ(DbiGetRecord(first, dbiWRITELOCK, record.data()), DBIERR_NONE); // own lock

        Record other(second);
        ASSERT_EQ(DbiGetNextRecord(second, dbiNOLOCK, other.data()), DBIERR_NONE);
        // The lock keeps second from locking, modifying or deleting the same record, though second
        // could still read it without a lock.
        EXPECT_EQ(DbiGetRecord(second, dbiWRITELOCK, other.data()), DBIERR_LOCKED);
        EXPECT_EQ(DbiModifyRecord(second, other.data(), 1), DBIERR_LOCKED);
        EXPECT_EQ(DbiDeleteRecord(second, nullptr), DBIERR_LOCKED);
        ASSERT_EQ(DbiGetNextRecord(second, dbiNOLOCK, other.data()), DBIERR_NONE);
        EXPECT_EQ(DbiGetRecord(second, dbiWRITELOCK, other.data()), DBIERR_NONE); // another row
        // Drops second's own lock and goes back to the first record, so the check after the
        // release tests first's lock alone.
        ASSERT_EQ(DbiRelRecordLock(second, 0), DBIERR_NONE);
        ASSERT_EQ(DbiGetPriorRecord(second, dbiNOLOCK, other.data()), DBIERR_NONE);

        // The post case writes back the record exactly as it was read, so the row keeps its
        // values.
        r.release(first, record);
        EXPECT_EQ(DbiGetRecord(second, dbiWRITELOCK, other.data()), DBIERR_NONE);
        EXPECT_EQ(DbiCloseCursor(&second), DBIERR_NONE);
        // The close case may have left first null; a null handle is not closed again.
        if (first != nullptr) {
            EXPECT_EQ(DbiCloseCursor(&first), DBIERR_NONE);
        }
    }

    // Deleting the locked record releases its lock too.
    hDBICur first = open("RESULTS");
    Record record(first);
    // A forward step can take the write lock itself.
    ASSERT_EQ(DbiGetNextRecord(first, dbiWRITELOCK, record.data()), DBIERR_NONE);
    ASSERT_EQ(DbiDeleteRecord(first, nullptr), DBIERR_NONE);
    // Puts back the deleted round (golfer 1, 1 May, 91) through the fixture's cursor, so second's
    // first record has the key the lock was on; second locking it shows the delete released the
    // lock.
    insertRound(results_, 1, dayOf(2024, 5, 1), 1, 91);
    hDBICur second = open("RESULTS");
    ASSERT_EQ(DbiGetNextRecord(second, dbiWRITELOCK, record.data()), DBIERR_NONE);
    EXPECT_EQ(DbiCloseCursor(&second), DBIERR_NONE);
    EXPECT_EQ(DbiCloseCursor(&first), DBIERR_NONE);
}

// Both cursors stand on round 91. The other cursor deletes it, and this cursor's reread and its
// delete both fail in the not-found category, the reread with DBIERR_RECDELETED.
TEST_P(Cursors, RecordDeletedUnderAnotherCursorIsInTheNotFoundClass) {
    hDBICur other = open("RESULTS");
    Record mine(results_);
    Record theirs(other);
    ASSERT_EQ(DbiSetToBegin(results_), DBIERR_NONE);
    ASSERT_EQ(DbiGetNextRecord(results_, dbiNOLOCK, mine.data()), DBIERR_NONE);
    ASSERT_EQ(DbiGetNextRecord(other, dbiNOLOCK, theirs.data()), DBIERR_NONE);
    ASSERT_EQ(DbiDeleteRecord(other, nullptr), DBIERR_NONE);
    const DBIResult reread = DbiGetRecord(results_, dbiNOLOCK, mine.data());
    EXPECT_EQ(reread, DBIERR_RECDELETED);
    EXPECT_EQ(DBIERR_CATEGORY(reread), ERRCAT_NOTFOUND);
    const DBIResult remove = DbiDeleteRecord(results_, nullptr);
    EXPECT_EQ(DBIERR_CATEGORY(remove), ERRCAT_NOTFOUND);
    EXPECT_EQ(step(results_), 92); // moves on from where the record was
    EXPECT_EQ(DbiCloseCursor(&other), DBIERR_NONE);
}

// After reading 92, this cursor stands between 92 and 93 while the writer changes 93's score to 78
// and adds (1, 4 May, 84); the following steps see both changes, then golfer 2's first round, 101.
TEST_P(Cursors, AHeldScanSeesAnotherCursorsWrite) {
    hDBICur writer = open("RESULTS");
    ASSERT_EQ(DbiSetToBegin(results_), DBIERR_NONE);
    EXPECT_EQ(step(results_), 91);
    EXPECT_EQ(step(results_), 92);
    // While the scan is between two steps, another cursor changes the row ahead and adds one.
    Record record(writer);
    Record key(writer);
    key.setInt(1, 1).setDate(2, dayOf(2024, 5, 3));
    // The search leaves the writer just before (1, 3 May), so its next step makes round 93 current
    // for the modify.
    ASSERT_EQ(DbiSetToKey(writer, keySEARCHEQ, 2, key.data()), DBIERR_NONE);
    ASSERT_EQ(DbiGetNextRecord(writer, dbiNOLOCK, record.data()), DBIERR_NONE);
    record.setInt(4, 78);
    ASSERT_EQ(DbiModifyRecord(writer, record.data(), 1), DBIERR_NONE);
    // 4 May sorts after 3 May and before golfer 2, so the new round comes right after the modified
    // one.
    insertRound(writer, 1, dayOf(2024, 5, 4), 1, 84);
    EXPECT_EQ(step(results_), 78);
    EXPECT_EQ(step(results_), 84);
    EXPECT_EQ(step(results_), 101);
    EXPECT_EQ(DbiCloseCursor(&writer), DBIERR_NONE);
}

TEST_P(Cursors, AClosedHandleNeverReachesANewerCursorOrDatabase) {
    // Cursors opened after others closed take memory of the same sizes, often the very places
    // the closed ones had: no closed handle may reach one of them.
    std::vector<hDBICur> closed;
    CURProps props{};
    // Six tables, eight times each: 48 passes, each closing a table cursor and a query cursor. On
    // the last pass, 94 stale handles are checked against the newest pair.
    for (const char* table : {"GOLFER", "COURSE", "RESULTS", "GOLFER", "GOLFER", "RESULTS"}) {
        for (int i = 0; i < 8; ++i) {
            hDBICur cursor = open(table);
            hDBICur query = nullptr;
            // A query cursor too, so stale handles of both kinds are checked against new cursors
            // of both kinds.
            ASSERT_EQ(DbiQExecDirect(db_, qrylangSQL, "SELECT 1", &query), DBIERR_NONE);
            for (hDBICur stale : closed) {
                EXPECT_EQ(DbiGetCursorProps(stale, &props), DBIERR_INVALIDHNDL) << table;
            }
            // Kept only as values: they are closed just below, and every later pass checks them.
            closed.push_back(cursor);
            closed.push_back(query);
            ASSERT_EQ(DbiCloseCursor(&query), DBIERR_NONE);
            ASSERT_EQ(DbiCloseCursor(&cursor), DBIERR_NONE);
        }
    }
    hDBICur stale = closed.front();
    // Closing an already closed handle is refused the same way.
    EXPECT_EQ(DbiCloseCursor(&stale), DBIERR_INVALIDHNDL);

    // A copy of the old handle, to try after a new database has taken its place.
    hDBIDb staleDb = db_;
    ASSERT_EQ(DbiCloseDatabase(&db_), DBIERR_NONE);
    // Reopened by name, so db_ holds a new handle while staleDb keeps the old value.
    ASSERT_EQ(DbiOpenDatabase("QUILLPAR", nullptr, dbiREADWRITE, dbiOPENSHARED, nullptr, 0, nullptr,
                              nullptr, &db_),
              DBIERR_NONE);
    hDBICur cursor = nullptr;
    EXPECT_EQ(DbiOpenTable(staleDb, "GOLFER", nullptr, dbiREADWRITE, dbiOPENSHARED, &cursor),
              DBIERR_INVALIDHNDL);
    EXPECT_EQ(DbiCloseDatabase(&staleDb), DBIERR_INVALIDHNDL);
    EXPECT_EQ(DbiGetCursorProps(results_, &props), DBIERR_INVALIDHNDL); // closed with its database
}

// The permission bits decide, so that this holds for root too, whom the system lets write.
TEST_F(FileCursors, AWriteProtectedTableOpensAsAReadOnlyCursor) {
    const std::string dir = env_.workDir();
    const std::string file = dir + "/RESULTS.DB";
    struct Case {
        const char* what;
        std::string path;
        mode_t protectedMode;
        mode_t usualMode;
    };
    // Taking the write bits away from the file alone, then from its directory alone, must each
    // make the table read-only; the usual modes are put back after each case.
    const Case cases[] = {{"file without write bits", file, 0444, 0644},
                          {"directory without write bits", dir, 0555, 0755}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(chmod(c.path.c_str(), c.protectedMode), 0);
        hDBICur cursor = open("RESULTS");
        ASSERT_NE(cursor, nullptr);
        CURProps props{};
        ASSERT_EQ(DbiGetCursorProps(cursor, &props), DBIERR_NONE);
        // Reads still work; each kind of write is refused with DBIERR_READONLY.
        EXPECT_EQ(props.bReadOnly, 1);
        Record record(cursor);
        EXPECT_EQ(DbiGetNextRecord(cursor, dbiNOLOCK, record.data()), DBIERR_NONE);
        EXPECT_EQ(DbiModifyRecord(cursor, record.data(), 1), DBIERR_READONLY);
        EXPECT_EQ(DbiDeleteRecord(cursor, nullptr), DBIERR_READONLY);
        // A new date makes the key unused, so the refused insert can only come from read-only, not
        // from a key violation.
        record.setDate(2, dayOf(2025, 1, 1));
        EXPECT_EQ(DbiInsertRecord(cursor, dbiNOLOCK, record.data()), DBIERR_READONLY);
        EXPECT_EQ(DbiCloseCursor(&cursor), DBIERR_NONE);
        ASSERT_EQ(chmod(c.path.c_str(), c.usualMode), 0);
    }
    // With the modes put back, the same table opens writable again.
    hDBICur cursor = open("RESULTS");
    CURProps props{};
    ASSERT_EQ(DbiGetCursorProps(cursor, &props), DBIERR_NONE);
    EXPECT_EQ(props.bReadOnly, 0);
    EXPECT_EQ(DbiCloseCursor(&cursor), DBIERR_NONE);
}

// Bookmarks of 92 and 93 compare in key order, and a bookmark equals itself. Going back to 92's
// bookmark makes 92 current; after 92 is deleted, its bookmark leads to the crack where it stood,
// with 93 next.
TEST_P(Cursors, BookmarksFindRecordsAgainOrTheirCrack) {
    ASSERT_EQ(DbiSetToBegin(results_), DBIERR_NONE);
    EXPECT_EQ(step(results_), 91);
    EXPECT_EQ(step(results_), 92);
    CURProps props{};
    ASSERT_EQ(DbiGetCursorProps(results_, &props), DBIERR_NONE);
    // Bookmark buffers take their size from the cursor properties.
    std::vector<unsigned char> second(props.iBookMarkSize);
    std::vector<unsigned char> third(props.iBookMarkSize);
    ASSERT_EQ(DbiGetBookMark(results_, second.data()), DBIERR_NONE);
    EXPECT_EQ(step(results_), 93);
    ASSERT_EQ(DbiGetBookMark(results_, third.data()), DBIERR_NONE);
    int16_t cmp = 0;
    ASSERT_EQ(DbiCompareBookMarks(results_, second.data(), third.data(), &cmp), DBIERR_NONE);
    EXPECT_LT(cmp, 0);
    ASSERT_EQ(DbiCompareBookMarks(results_, third.data(), third.data(), &cmp), DBIERR_NONE);
    EXPECT_EQ(cmp, 0);

    // Moving to the end first shows that the bookmark, not the earlier position, brings the cursor
    // back.
    ASSERT_EQ(DbiSetToEnd(results_), DBIERR_NONE);
    ASSERT_EQ(DbiSetToBookMark(results_, second.data()), DBIERR_NONE);
    Record record(results_);
    ASSERT_EQ(DbiGetRecord(results_, dbiNOLOCK, record.data()), DBIERR_NONE);
    EXPECT_EQ(record.getInt(4), 92);
    ASSERT_EQ(DbiDeleteRecord(results_, nullptr), DBIERR_NONE);
    ASSERT_EQ(DbiSetToEnd(results_), DBIERR_NONE);
    ASSERT_EQ(DbiSetToBookMark(results_, second.data()), DBIERR_NONE);
    EXPECT_EQ(DbiGetRecord(results_, dbiNOLOCK, record.data()), DBIERR_NOCURRREC);
    EXPECT_EQ(step(results_), 93);
}

// Checks DbiGetAdjacentRecord with a bookmark against a plain step plus DbiGetBookMark on a second
// cursor, over the whole table forward and backward; the result, the record and the bookmark bytes
// must all agree.
TEST_P(Cursors, AStepWithItsBookmarkIsTheStepThenTheBookmark) {
    CURProps props{};
    ASSERT_EQ(DbiGetCursorProps(results_, &props), DBIERR_NONE);
    hDBICur other = open("RESULTS.DB");
    for (const bool forward : {true, false}) {
        SCOPED_TRACE(forward ? "forward" : "backward");
        ASSERT_EQ(forward ? DbiSetToBegin(results_) : DbiSetToEnd(results_), DBIERR_NONE);
        ASSERT_EQ(forward ? DbiSetToBegin(other) : DbiSetToEnd(other), DBIERR_NONE);
        // Nine rounds, so the tenth step (i = 9) is the first to fail, and the loop breaks on it.
        for (int i = 0; i <= 9; ++i) {
            Record together(results_);
            Record apart(other);
            // Different fill bytes for the two buffers, so equal bookmarks cannot come from both
            // being left untouched.
            std::vector<unsigned char> markTogether(props.iBookMarkSize, 0xAA);
            std::vector<unsigned char> markApart(props.iBookMarkSize, 0x55);
            const DBIResult rc = DbiGetAdjacentRecord(results_, forward ? 1 : 0, dbiNOLOCK,
                                                      together.data(), markTogether.data());
            const DBIResult rcApart = forward ? DbiGetNextRecord(other, dbiNOLOCK, apart.data())
                                              : DbiGetPriorRecord(other, dbiNOLOCK, apart.data());
            ASSERT_EQ(rc, rcApart) << i;
            if (rc != DBIERR_NONE) {
                EXPECT_EQ(rc, forward ? DBIERR_EOF : DBIERR_BOF);
                // A failed step leaves the bookmark buffer exactly as it was filled.
                EXPECT_EQ(markTogether, std::vector<unsigned char>(props.iBookMarkSize, 0xAA));
                break;
            }
            ASSERT_EQ(DbiGetBookMark(other, markApart.data()), DBIERR_NONE);
            EXPECT_EQ(together.getInt(4), apart.getInt(4)) << i;
            EXPECT_EQ(markTogether, markApart) << i;
        }
    }
    // Without a place for the bookmark it is a plain step.
    ASSERT_EQ(DbiSetToBegin(results_), DBIERR_NONE);
    Record record(results_);
    ASSERT_EQ(DbiGetAdjacentRecord(results_, 1, dbiNOLOCK, record.data(), nullptr), DBIERR_NONE);
    EXPECT_EQ(record.getInt(4), 91);
    EXPECT_EQ(DbiCloseCursor(&other), DBIERR_NONE);
}

// Course ratings are rounded to one decimal on insert and read back with precision 4, a decimal
// too wide is refused, and long text is cut to 128 characters; dates round-trip across a wide span
// of years; on the files driver SQLite then reads the files.
TEST_P(Cursors, ValuesRoundTripAndAreStoredAsTheEngineSays) {
    hDBICur course = open("COURSE");
    insertCourse(course, 1, "Links", "72.3", 130);
    insertCourse(course, 2, "Heath", "72.25", 113); // two decimals into DECIMAL(4,1)
    insertCourse(course, 3, "Pitch", "-0.05", 55);
    // 130 characters of which the 128th is two bytes: the text is cut at 128 characters.
    std::string longName(127, 'x');
    longName += "\xC3\xA9yz";
    Record record(course);
    // Only id and name are set, so this course's rating stays blank and reads back as no value.
    record.setInt(1, 4).setText(2, longName);
    ASSERT_EQ(DbiInsertRecord(course, dbiNOLOCK, record.data()), DBIERR_NONE);
    // 1234.5 has five digits, one more than the rating's precision of 4.
    DBIBcd tooWide = bcd("1234.5");
    EXPECT_EQ(DbiPutField(course, 3, record.data(), &tooWide), DBIERR_INVALIDPARAM);
    ASSERT_EQ(DbiSetToBegin(course), DBIERR_NONE);

    struct Expected {
        std::optional<std::string> rating;
        std::string name;
    };
    // The cut keeps whole characters: 127 x's and the two-byte character, dropping yz.
    const Expected expected[] = {{"72.3", "Links"},
                                 {"72.3", "Heath"}, // rounded half away from zero
                                 {"-0.1", "Pitch"},
                                 {std::nullopt, std::string(127, 'x') + "\xC3\xA9"}};
    for (const Expected& want : expected) {
        ASSERT_EQ(DbiGetNextRecord(course, dbiNOLOCK, record.data()), DBIERR_NONE);
        const std::optional<DBIBcd> rating = record.getDecimal(3);
        ASSERT_EQ(rating.has_value(), want.rating.has_value());
        if (rating) {
            EXPECT_EQ(bcdText(*rating), *want.rating);
            EXPECT_EQ(rating->iPrecision, 4);
        }
        EXPECT_EQ(record.getText(2), want.name);
    }

    hDBICur dates = nullptr;
    ASSERT_EQ(
        DbiQExecDirect(db_, qrylangSQL, "CREATE TABLE D ( d DATE, PRIMARY KEY (d) )", nullptr),
        DBIERR_NONE);
    dates = open("D");
    // Years 1 and 9999, a year end, and 29 February 2000, a leap day. They are inserted in
    // ascending order, so reading them in key order gives the same sequence back.
    const int32_t days[] = {dayOf(1, 1, 1), dayOf(1999, 12, 31), dayOf(2000, 2, 29),
                            dayOf(9999, 12, 31)};
    for (int32_t day : days) {
        Record d(dates);
        d.setDate(1, day);
        ASSERT_EQ(DbiInsertRecord(dates, dbiNOLOCK, d.data()), DBIERR_NONE);
    }
    ASSERT_EQ(DbiSetToBegin(dates), DBIERR_NONE);
    for (int32_t day : days) {
        Record d(dates);
        ASSERT_EQ(DbiGetNextRecord(dates, dbiNOLOCK, d.data()), DBIERR_NONE);
        // The date field reads back as the same day number dayOf produced.
        EXPECT_EQ(d.getInt(1), day);
    }
    EXPECT_EQ(DbiCloseCursor(&dates), DBIERR_NONE);
    EXPECT_EQ(DbiCloseCursor(&course), DBIERR_NONE);

    // What another reader of the files sees, right after the calls returned.
    if (driver() != Driver::Files) {
        return;
    }
    sqlite3* fresh = nullptr;
    // Opened read-only after every engine cursor on COURSE has been closed.
    ASSERT_EQ(sqlite3_open_v2((env_.workDir() + "/COURSE.DB").c_str(), &fresh, SQLITE_OPEN_READONLY,
                              nullptr),
              SQLITE_OK);
    sqlite3_stmt* stmt = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(fresh, "SELECT typeof(rating), rating FROM COURSE WHERE id = 2",
                                 -1, &stmt, nullptr),
              SQLITE_OK);
    ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
    // The 72.25 inserted for id 2 is stored as the real 72.3, already rounded to one decimal.
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)), "real");
    EXPECT_EQ(sqlite3_column_double(stmt, 1), 72.3);
    sqlite3_finalize(stmt);
    sqlite3_close(fresh);
    ASSERT_EQ(sqlite3_open_v2((env_.workDir() + "/RESULTS.DB").c_str(), &fresh,
                              SQLITE_OPEN_READONLY, nullptr),
              SQLITE_OK);
    ASSERT_EQ(sqlite3_prepare_v2(fresh,
                                 "SELECT min(resultdate), count(*) FROM RESULTS WHERE golfer = 3",
                                 -1, &stmt, nullptr),
              SQLITE_OK);
    ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
    // Dates are stored as year-month-day text, so min() over them gives golfer 3's earliest round.
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)), "2024-05-01");
    EXPECT_EQ(sqlite3_column_int(stmt, 1), 3);
    sqlite3_finalize(stmt);
    sqlite3_close(fresh);
}

// Another program's connection to a table file of the book, for the tests below.
class OtherProgram {
public:
    explicit OtherProgram(const std::string& file) {
        EXPECT_EQ(sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
        // Waits up to 2000 ms for locks held on the file, instead of failing at once as busy.
        sqlite3_busy_timeout(db_, 2000);
    }
    ~OtherProgram() { sqlite3_close(db_); }
    // Not copyable: the destructor closes db_, so a copy would close the connection twice.
    OtherProgram(const OtherProgram&) = delete;
    OtherProgram& operator=(const OtherProgram&) = delete;

    // Runs statements whose rows are not needed; a failure reports SQLite's message along with the
    // statement.
    void run(const std::string& sql) {
        ASSERT_EQ(sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK)
            << sqlite3_errmsg(db_) << " in " << sql;
    }
    // The first column of the first row as text, or "none".
    std::string text(const std::string& sql) {
        sqlite3_stmt* stmt = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr), SQLITE_OK) << sql;
        std::string answer = "none";
        // A failed prepare leaves stmt null; then, as with a query that has no rows, the answer
        // stays none.
        if (stmt != nullptr && sqlite3_step(stmt) == SQLITE_ROW) {
            answer = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
        }
        sqlite3_finalize(stmt);
        return answer;
    }

private:
    sqlite3* db_ = nullptr;
};

// A key longer than its column declares (another program wrote it) does not fit a bookmark: the
// bookmark holds the record's row number instead, also when the moves did not read it, and finds
// the record again; the step's bookmark and the record's own are the same bytes.
TEST_F(FileCursors, ABookmarkOfAKeyTooLongForItFindsTheRecordByItsRowNumber) {
    // name is declared four characters long, yet SQLite stores a value of any length given to it.
    ASSERT_EQ(DbiQExecDirect(db_, qrylangSQL,
                             "CREATE TABLE K ( name VARCHAR(4), n INTEGER, PRIMARY KEY (name) )",
                             nullptr),
              DBIERR_NONE);
    {
        // The block closes this connection before the engine opens K.
        OtherProgram other(env_.workDir() + "/K.DB");
        // Rows a, a 201-character key beginning with b, and c; n is 1, 2 and 3 in key order.
        other.run("INSERT INTO K VALUES ('a', 1), ('b" + std::string(200, 'x') + "', 2), ('c', 3)");
    }
    hDBICur k = open("K");
    CURProps props{};
    ASSERT_EQ(DbiGetCursorProps(k, &props), DBIERR_NONE);
    std::vector<unsigned char> stepMark(props.iBookMarkSize);
    std::vector<unsigned char> mark(props.iBookMarkSize);
    Record record(k);
    // The first step reads a; the adjacent step then moves to the long key and fills stepMark.
    ASSERT_EQ(DbiGetNextRecord(k, dbiNOLOCK, record.data()), DBIERR_NONE);
    ASSERT_EQ(DbiGetAdjacentRecord(k, 1, dbiNOLOCK, record.data(), stepMark.data()), DBIERR_NONE);
    EXPECT_EQ(record.getInt(2), 2);
    ASSERT_EQ(DbiGetBookMark(k, mark.data()), DBIERR_NONE);
    EXPECT_EQ(stepMark, mark);
    ASSERT_EQ(DbiGetNextRecord(k, dbiNOLOCK, record.data()), DBIERR_NONE);
    EXPECT_EQ(record.getInt(2), 3);

    // From record 3, the bookmark returns to the long-keyed record 2, and the step after it
    // reaches 3 again, so the position is fully restored.
    ASSERT_EQ(DbiSetToBookMark(k, mark.data()), DBIERR_NONE);
    ASSERT_EQ(DbiGetRecord(k, dbiNOLOCK, record.data()), DBIERR_NONE);
    EXPECT_EQ(record.getInt(2), 2);
    ASSERT_EQ(DbiGetNextRecord(k, dbiNOLOCK, record.data()), DBIERR_NONE);
    EXPECT_EQ(record.getInt(2), 3);
    EXPECT_EQ(DbiCloseCursor(&k), DBIERR_NONE);
}

// d is DECIMAL(18,2) and w is DECIMAL(12,0). Decimals written through the engine reach the file as
// reals rounded to the column's scale; reals written by OtherProgram read back as decimals with
// that scale's number of digits.
TEST_F(FileCursors, DecimalsAreStoredAsTheirNearestNumberAndReadBackAsTheirDigits) {
    ASSERT_EQ(DbiQExecDirect(db_, qrylangSQL,
                             "CREATE TABLE N ( id INTEGER, d DECIMAL(18,2), w DECIMAL(12,0), "
                             "PRIMARY KEY (id) )",
                             nullptr),
              DBIERR_NONE);
    hDBICur n = open("N");
    OtherProgram other(env_.workDir() + "/N.DB");
    // Written through the engine: what the file then holds (as SQLite quotes it).
    struct Written {
        uint16_t field;
        const char* decimal;
        const char* stored;
    };
    const Written written[] = {
        {2, "12.5", "12.5"},
        {2, "-72.25", "-72.25"},
        {2, "0.125", "0.13"}, // rounded half away from zero
        {2, "-0.001", "0.0"}, // rounds to a zero that is not negative
        {2, "1234567890123.45", "1234567890123.45"},
        {2, "1234567890123456.7", "1.23456789012345674995e+15"}, // 17 digits: the nearest real
        {3, "-42", "-42.0"},                                     // a decimal column holds reals
        {3, "7.5", "8.0"},
    };
    int32_t id = 0;
    for (const Written& w : written) {
        SCOPED_TRACE(w.decimal);
        Record record(n);
        // Each row gets a new id, which is used to read the row back through OtherProgram.
        record.setInt(1, ++id).setDecimal(w.field, bcd(w.decimal));
        ASSERT_EQ(DbiInsertRecord(n, dbiNOLOCK, record.data()), DBIERR_NONE);
        // quote gives SQLite's own text for the stored value, so the expected text also shows the
        // value's type, as in -42.0 for a real.
        EXPECT_EQ(other.text("SELECT quote(" + std::string(w.field == 2 ? "d" : "w") +
                             ") FROM N WHERE id = " + std::to_string(id)),
                  w.stored);
    }
    // Written by another program as reals: what the engine reads.
    struct Read {
        const char* real;
        const char* decimal;
    };
    // Each real is an SQL expression that SQLite evaluates before storing, so 0.1 + 0.2 is stored
    // as their computed sum.
    const Read read[] = {
        {"72.3", "72.30"},   {"0.1 + 0.2", "0.30"},
        {"0.125", "0.13"}, // exactly half a cent: away from zero
        {"2.675", "2.68"}, // the real just below 2.675 still stands for it
        {"-1.005", "-1.01"}, {"-1234567890123.45", "-1234567890123.45"},
        {"-0.0", "0.00"},    {"1e14 + 0.015625", "100000000000000.02"},
    };
    for (const Read& r : read) {
        SCOPED_TRACE(r.real);
        // Only id and d are given, so w stays empty in these rows.
        other.run("INSERT INTO N (id, d) VALUES (" + std::to_string(++id) + ", " + r.real + ")");
        Record key(n);
        key.setInt(1, id);
        // The search leaves the cursor before the row, so the next step reads it.
        ASSERT_EQ(DbiSetToKey(n, keySEARCHEQ, 1, key.data()), DBIERR_NONE);
        Record record(n);
        ASSERT_EQ(DbiGetNextRecord(n, dbiNOLOCK, record.data()), DBIERR_NONE);
        const std::optional<DBIBcd> d = record.getDecimal(2);
        ASSERT_TRUE(d.has_value());
        EXPECT_EQ(bcdText(*d), r.decimal);
    }
    EXPECT_EQ(DbiCloseCursor(&n), DBIERR_NONE);
}

// After an insert, the new row is the cursor's current record. A read of it returns the row as the
// file holds it, rounded, and it also shows a change OtherProgram made before the read, whatever
// call comes in between.
TEST_F(FileCursors, TheRecordReadRightAfterAnInsertIsTheRowAsStoredAndAnyCallBetweenReadsAgain) {
    hDBICur course = open("COURSE");
    OtherProgram other(env_.workDir() + "/COURSE.DB");
    Record record(course);
    // Reads the rating of the last record read as decimal text; the rating must be present.
    const auto rating = [&record] { return bcdText(*record.getDecimal(3)); };

    insertCourse(course, 5, "Links", "72.25", 130); // two decimals into DECIMAL(4,1)
    ASSERT_EQ(DbiGetRecord(course, dbiNOLOCK, record.data()), DBIERR_NONE);
    EXPECT_EQ(rating(), "72.3");
    EXPECT_EQ(record.getText(2), "Links");

    // Between the insert and the read, another program changes the row and this program does
    // something else first: the read is of the row as it is now.
    struct Between {
        const char* what;
        std::function<void()> act;
        // The lock the read takes; the locked case releases it at the end of its pass.
        DBILockType lock;
    };
    const Between cases[] = {
        {"nothing, but the read locks", [] {}, dbiWRITELOCK},
        {"idle", [] { DbiIdle(); }, dbiNOLOCK},
        {"a count",
         [&] {
             uint32_t count = 0;
             EXPECT_EQ(DbiGetRecordCount(course, &count), DBIERR_NONE);
         },
         dbiNOLOCK},
    };
    // Ids 11, 12 and 13, kept apart from 5 and 20, which this test uses elsewhere.
    int32_t id = 10;
    for (const Between& c : cases) {
        SCOPED_TRACE(c.what);
        insertCourse(course, ++id, "Heath", "70.0", 113);
        // Changes the just-inserted row from 70.0 to 69.5 behind the engine's cursor.
        other.run("UPDATE COURSE SET rating = 69.5 WHERE id = " + std::to_string(id));
        c.act();
        ASSERT_EQ(DbiGetRecord(course, c.lock, record.data()), DBIERR_NONE);
        EXPECT_EQ(rating(), "69.5");
        if (c.lock == dbiWRITELOCK) {
            ASSERT_EQ(DbiRelRecordLock(course, 0), DBIERR_NONE);
        }
    }

    // A refused insert leaves nothing open: the next one is in the file when it returns.
    Record duplicate(course);
    duplicate.setInt(1, 5).setText(2, "Again");
    // Id 5 already belongs to Links, so this insert is refused.
    EXPECT_EQ(DbiInsertRecord(course, dbiNOLOCK, duplicate.data()), DBIERR_KEYVIOL);
    insertCourse(course, 20, "Pitch", "60.5", 90);
    EXPECT_EQ(other.text("SELECT name FROM COURSE WHERE id = 20"), "Pitch");
    // The cursor is on the newly inserted row, not on the refused one.
    ASSERT_EQ(DbiGetRecord(course, dbiNOLOCK, record.data()), DBIERR_NONE);
    EXPECT_EQ(record.getText(2), "Pitch");
    EXPECT_EQ(DbiCloseCursor(&course), DBIERR_NONE);
}

} // namespace
} // namespace enginetest
