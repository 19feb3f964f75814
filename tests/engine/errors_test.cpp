/*
 * Tests of how the engine reports failure. It checks the short text for each result code, and that
 * calls are refused before a start or with the wrong interface version. It checks that starts are
 * counted and the last exit closes open handles, and that a failed call leaves an error record
 * (code, four contexts, a stack of entries) that the next calls clear. It also checks that long
 * contexts are cut on a character boundary and that bad handles or null pointers give an error
 * code. The plain TEST cases start and exit the engine on their own, while EngineTexts builds on
 * EngineTest's started book and provokes each failure a user can meet.
 */
#include "tests/engine/enginefixture.h"

#include <cstring>
#include <fstream>
#include <functional>
#include <sqlite3.h>

namespace enginetest {
namespace {

// The four named codes must give their exact texts. Any code in the scanned range that has a text
// must give a non-empty one with no final period. A code without a text must fail.
TEST(EngineErrors, EveryCodeHasAShortTextAndUnknownCodesNone) {
    struct Case {
        DBIResult code;
        const char* text;
    };
    const Case cases[] = {{DBIERR_KEYVIOL, "Key violation"},
                          {DBIERR_LOCKED, "Record locked by another user"},
                          {DBIERR_UNKNOWNDB, "Unknown database"},
                          {DBIERR_EOF, "At end of table"}};
    // Room for DBIMAXMSGLEN characters plus the terminator, the size every text call here is
    // given.
    char text[DBIMAXMSGLEN + 1];
    for (const Case& c : cases) {
        EXPECT_EQ(DbiGetErrorString(c.code, text), DBIERR_NONE);
        EXPECT_STREQ(text, c.text);
    }
    // Codes with no text are skipped, so this loop checks the form of existing texts, not which
    // codes have one.
    for (DBIResult code = 0x2101; code <= 0x2E04; ++code) {
        if (DbiGetErrorString(code, text) == DBIERR_NONE) {
            EXPECT_GT(std::strlen(text), 0U) << code;
            EXPECT_NE(text[std::strlen(text) - 1], '.') << code;
        }
    }
    // Filling with 'x' first means the empty-string check below passes only if the failing call
    // wrote the terminator itself.
    std::memset(text, 'x', sizeof text);
    // The test relies on 0x2999 being a code with no text.
    EXPECT_NE(DbiGetErrorString(0x2999, text), DBIERR_NONE);
    EXPECT_STREQ(text, "");
}

// No DbiInitFn has run in this test, so the engine is not started.
TEST(EngineErrors, CallsBeforeStartAndWrongVersionAreRefused) {
    hDBIDb db = nullptr;
    EXPECT_EQ(DbiOpenDatabase("QUILLPAR", nullptr, dbiREADWRITE, dbiOPENSHARED, nullptr, 0, nullptr,
                              nullptr, &db),
              DBIERR_NOTINITIALIZED);
    DBIErrInfo info{};
    // Even a refused call leaves an error record, and DbiGetErrorInfo answers before a start.
    EXPECT_EQ(DbiGetErrorInfo(1, &info), DBIERR_NONE);
    EXPECT_EQ(info.iError, DBIERR_NOTINITIALIZED);
    // An exit with no start is refused; it is not counted down below zero.
    EXPECT_EQ(DbiExit(), DBIERR_NOTINITIALIZED);
    // A version other than DBIINTFVER is refused and starts nothing, as the second open shows.
    EXPECT_EQ(DbiInitFn(299, nullptr), DBIERR_VERSIONMISMATCH);
    EXPECT_EQ(DbiOpenDatabase("QUILLPAR", nullptr, dbiREADWRITE, dbiOPENSHARED, nullptr, 0, nullptr,
                              nullptr, &db),
              DBIERR_NOTINITIALIZED);
}

TEST(EngineErrors, StartsAreCountedAndTheLastExitClosesHandles) {
    testsupport::TempEnv env;
    // Two starts: the engine now needs two exits before it stops.
    ASSERT_EQ(DbiInitFn(DBIINTFVER, nullptr), DBIERR_NONE);
    ASSERT_EQ(DbiInitFn(DBIINTFVER, nullptr), DBIERR_NONE);
    ASSERT_EQ(DbiAddAlias(nullptr, "Q", "PARADOX", ("PATH:" + env.workDir()).c_str(), 0),
              DBIERR_NONE);
    hDBIDb db = nullptr;
    ASSERT_EQ(DbiOpenDatabase("Q", nullptr, dbiREADWRITE, dbiOPENSHARED, nullptr, 0, nullptr,
                              nullptr, &db),
              DBIERR_NONE);
    // The first exit only counts down to one, so the database still works, as the CREATE TABLE
    // shows.
    EXPECT_EQ(DbiExit(), DBIERR_NONE);
    EXPECT_EQ(DbiQExecDirect(db, qrylangSQL, "CREATE TABLE T ( a INTEGER )", nullptr), DBIERR_NONE);
    // The second exit reaches zero and closes the database handle that is still open.
    EXPECT_EQ(DbiExit(), DBIERR_NONE);
    // A stopped engine refuses every call with NOTINITIALIZED, before it looks at the handle.
    EXPECT_EQ(DbiCloseDatabase(&db), DBIERR_NOTINITIALIZED);
    ASSERT_EQ(DbiInitFn(DBIINTFVER, nullptr), DBIERR_NONE);
    // After a new start, the old handle is unknown, so the answer now is INVALIDHNDL.
    EXPECT_EQ(DbiCloseDatabase(&db), DBIERR_INVALIDHNDL); // closed by the last exit
    EXPECT_EQ(DbiExit(), DBIERR_NONE);
}

TEST(EngineErrors, UnknownAliasAnswers10014WithTheAliasInAContextAndAStack) {
    testsupport::TempEnv env;
    ASSERT_EQ(DbiInitFn(DBIINTFVER, nullptr), DBIERR_NONE);
    hDBIDb db = nullptr;
    // The literal 10014 pins the numeric value a caller receives, while the error record below is
    // compared by name.
    EXPECT_EQ(DbiOpenDatabase("NOSUCH", nullptr, dbiREADWRITE, dbiOPENSHARED, nullptr, 0, nullptr,
                              nullptr, &db),
              10014);
    // A failed open leaves the output handle null.
    EXPECT_EQ(db, nullptr);
    DBIErrInfo info{};
    ASSERT_EQ(DbiGetErrorInfo(1, &info), DBIERR_NONE);
    EXPECT_EQ(info.iError, DBIERR_UNKNOWNDB);
    EXPECT_STREQ(info.szErrCode, "Unknown database");
    EXPECT_STREQ(info.szContext[0], "Alias: NOSUCH");
    // Unused contexts are blanked, so the last context reads as empty.
    EXPECT_STREQ(info.szContext[3], "");

    DBIResult code = 0;
    int32_t native = -1;
    char text[DBIMAXMSGLEN + 1];
    // Entry 1 carries the code, its text and native code 0. Entry 2 carries the context. A third
    // entry is past the end.
    EXPECT_EQ(DbiGetErrorEntry(1, &code, &native, text), DBIERR_NONE);
    EXPECT_EQ(code, DBIERR_UNKNOWNDB);
    EXPECT_EQ(native, 0);
    EXPECT_STREQ(text, "Unknown database");
    EXPECT_EQ(DbiGetErrorEntry(2, &code, &native, text), DBIERR_NONE);
    EXPECT_STREQ(text, "Alias: NOSUCH"); // where, for the data-access layer's message
    EXPECT_EQ(DbiGetErrorEntry(3, &code, &native, text), DBIERR_NOMOREENTRIES);

    // Reading the error again leaves it; the next engine call clears it.
    ASSERT_EQ(DbiGetErrorInfo(1, &info), DBIERR_NONE);
    EXPECT_EQ(info.iError, DBIERR_UNKNOWNDB);
    char unused[DBIMAXMSGLEN + 1];
    // A text lookup followed by a successful DbiAddAlias: after these, the record must read as no
    // error.
    EXPECT_EQ(DbiGetErrorString(DBIERR_EOF, unused), DBIERR_NONE);
    ASSERT_EQ(DbiAddAlias(nullptr, "OTHER", "PARADOX", ("PATH:" + env.workDir()).c_str(), 0),
              DBIERR_NONE);
    ASSERT_EQ(DbiGetErrorInfo(1, &info), DBIERR_NONE);
    EXPECT_EQ(info.iError, DBIERR_NONE);
    EXPECT_STREQ(info.szContext[0], "");
    // The entry stack is emptied too, not just the code and contexts.
    EXPECT_EQ(DbiGetErrorEntry(1, &code, &native, text), DBIERR_NOMOREENTRIES);
    EXPECT_EQ(DbiExit(), DBIERR_NONE);
}

TEST(EngineErrors, LongContextsAreCutOnACharacterBoundary) {
    testsupport::TempEnv env;
    ASSERT_EQ(DbiInitFn(DBIINTFVER, nullptr), DBIERR_NONE);
    std::string name = "a";
    // The name is 1 + 60 × 3 = 181 bytes, far more than a context holds.
    for (int i = 0; i < 60; ++i) {
        name += "\xE2\x82\xAC"; // the euro sign, three bytes
    }
    hDBIDb db = nullptr;
    // The name is no alias, so the open fails and builds the "Alias: …" context that overflows.
    EXPECT_EQ(DbiOpenDatabase(name.c_str(), nullptr, dbiREADWRITE, dbiOPENSHARED, nullptr, 0,
                              nullptr, nullptr, &db),
              DBIERR_UNKNOWNDB);
    DBIErrInfo info{};
    ASSERT_EQ(DbiGetErrorInfo(1, &info), DBIERR_NONE);
    // "Alias: a" is 8 bytes; 39 euro signs fit in 127 bytes, the 40th does not.
    EXPECT_EQ(std::strlen(info.szContext[0]), 8U + 39 * 3);
    EXPECT_EQ(DbiExit(), DBIERR_NONE);
}

TEST(EngineErrors, BadHandlesAndMissingPointersNeverCrash) {
    testsupport::TempEnv env;
    ASSERT_EQ(DbiInitFn(DBIINTFVER, nullptr), DBIERR_NONE);
    // The handles point at a local int: they are non-null, but they are not the engine's. Each
    // call must reject them with INVALIDHNDL.
    int bogus = 0;
    auto* badCursor = reinterpret_cast<hDBICur>(&bogus);
    auto* badDb = reinterpret_cast<hDBIDb>(&bogus);
    unsigned char buffer[64] = {};
    CURProps props{};
    hDBICur cursor = nullptr;
    EXPECT_EQ(DbiGetCursorProps(badCursor, &props), DBIERR_INVALIDHNDL);
    // A null cursor counts as a bad handle. The null handle address given to DbiCloseCursor below
    // instead counts as a missing parameter.
    EXPECT_EQ(DbiGetNextRecord(nullptr, dbiNOLOCK, buffer), DBIERR_INVALIDHNDL);
    EXPECT_EQ(DbiGetNextRecord(badCursor, dbiNOLOCK, buffer), DBIERR_INVALIDHNDL);
    EXPECT_EQ(DbiOpenTable(badDb, "GOLFER", nullptr, dbiREADWRITE, dbiOPENSHARED, &cursor),
              DBIERR_INVALIDHNDL);
    EXPECT_EQ(DbiQExecDirect(badDb, qrylangSQL, "SELECT 1", &cursor), DBIERR_INVALIDHNDL);
    // DbiCloseCursor and DbiCloseDatabase take the address of the handle, so null here is a
    // missing parameter.
    EXPECT_EQ(DbiCloseCursor(nullptr), DBIERR_INVALIDPARAM);
    EXPECT_EQ(DbiCloseDatabase(nullptr), DBIERR_INVALIDPARAM);
    EXPECT_EQ(DbiOpenDatabase(nullptr, nullptr, dbiREADWRITE, dbiOPENSHARED, nullptr, 0, nullptr,
                              nullptr, nullptr),
              DBIERR_INVALIDPARAM);
    // Null name and parameters with a nonzero last argument: refused as bad parameters.
    EXPECT_EQ(DbiAddAlias(nullptr, nullptr, nullptr, nullptr, 1), DBIERR_INVALIDPARAM);
    EXPECT_EQ(DbiGetErrorInfo(1, nullptr), DBIERR_INVALIDPARAM);
    EXPECT_EQ(DbiExit(), DBIERR_NONE);
}

// Every failure a user can meet through the program, each made for real: the texts the program
// may show of it (the code's text, the contexts of the engine error box, the entries the
// data-access layer composes its messages from) are the engine's own words about the user's
// tables and records, never the storage library's.
class EngineTexts : public EngineTest {
protected:
    // Golfer 1 gets a round on 15 March 1997 so that secondRoundOnADate collides on the key
    // (golfer, resultdate). Golfers 1 and 2 exist so that changing golfer 1's number to 2
    // collides.
    void SetUp() override {
        EngineTest::SetUp();
        createSchema();
        results_ = open("RESULTS");
        golfers_ = open("GOLFER");
        insertRound(results_, 1, dayOf(1997, 3, 15), 7, 90);
        Record golfer(golfers_);
        for (int32_t id : {1, 2}) {
            golfer.clear().setInt(1, id).setText(2, "golfer");
            ASSERT_EQ(DbiInsertRecord(golfers_, dbiNOLOCK, golfer.data()), DBIERR_NONE);
        }
    }
    // Only cursors that were set are closed, and each is passed by address as DbiCloseCursor
    // needs.
    void TearDown() override {
        for (hDBICur* cursor : {&results_, &golfers_}) {
            if (*cursor != nullptr) {
                EXPECT_EQ(DbiCloseCursor(cursor), DBIERR_NONE);
            }
        }
        EngineTest::TearDown();
    }
    // The text of error entry `entry`, or "" past the last.
    static std::string entryText(uint16_t entry) {
        DBIResult code = 0;
        int32_t native = 0;
        char text[DBIMAXMSGLEN + 1] = {};
        // Any failure, NOMOREENTRIES included, gives "".
        return DbiGetErrorEntry(entry, &code, &native, text) == DBIERR_NONE ? text : "";
    }
    // Golfer 1 played on 15 March 1997 already.
    DBIResult secondRoundOnADate() {
        Record round(results_);
        // Field numbers follow kResults: 1 golfer, 2 resultdate, 3 course, 4 score. Field 5 is
        // left as the new Record holds it.
        round.setInt(1, 1).setDate(2, dayOf(1997, 3, 15)).setInt(3, 8).setInt(4, 80);
        return DbiInsertRecord(results_, dbiNOLOCK, round.data());
    }
    void writeFile(const std::string& name, const std::string& bytes) const {
        // Raw bytes go into the working directory, where the Files driver looks for table files
        // named like JUNK.DB.
        std::ofstream(env_.workDir() + "/" + name, std::ios::binary) << bytes;
    }

    hDBICur results_ = nullptr;
    hDBICur golfers_ = nullptr;
};

TEST_F(EngineTexts, NoTextAUserCanMeetSpeaksOfTheStorageLibrary) {
    struct Case {
        const char* name;
        DBIResult code;
        std::function<DBIResult()> failure;
    };
    // The cases that open a cursor put it here; the loop closes it after each case.
    hDBICur scratch = nullptr;
    const Case cases[] = {
        {"a second round on the same date", DBIERR_KEYVIOL, [&] { return secondRoundOnADate(); }},
        {"a golfer given another golfer's number", DBIERR_KEYVIOL,
         [&] {
             // Reads golfer 1 and gives it number 2, a key golfer 2 already holds.
             Record golfer(golfers_);
             EXPECT_EQ(DbiSetToBegin(golfers_), DBIERR_NONE);
             EXPECT_EQ(DbiGetNextRecord(golfers_, dbiNOLOCK, golfer.data()), DBIERR_NONE);
             golfer.setInt(1, 2);
             return DbiModifyRecord(golfers_, golfer.data(), 1);
         }},
        {"a round without its date", DBIERR_REQUIRED,
         [&] {
             Record round(results_);
             // The date is left out, and it is part of the primary key, so the insert needs it.
             round.setInt(1, 1).setInt(4, 80);
             return DbiInsertRecord(results_, dbiNOLOCK, round.data());
         }},
        {"a record another cursor holds", DBIERR_LOCKED,
         [&] {
             Record golfer(golfers_);
             EXPECT_EQ(DbiSetToBegin(golfers_), DBIERR_NONE);
             // The first cursor write-locks golfer 1. A second cursor on the same table then asks
             // for the same lock. The loop releases it after every case.
             EXPECT_EQ(DbiGetNextRecord(golfers_, dbiWRITELOCK, golfer.data()), DBIERR_NONE);
             scratch = open("GOLFER");
             return DbiGetNextRecord(scratch, dbiWRITELOCK, golfer.data());
         }},
        {"an unknown alias", DBIERR_UNKNOWNDB,
         [&] {
             hDBIDb db = nullptr;
             return DbiOpenDatabase("NOSUCH", nullptr, dbiREADWRITE, dbiOPENSHARED, nullptr, 0,
                                    nullptr, nullptr, &db);
         }},
        {"an alias whose directory is gone", DBIERR_INVALIDPATH,
         [&] {
             // A subdirectory that was never made.
             const std::string params = "PATH:" + env_.workDir() + "/gone";
             EXPECT_EQ(DbiAddAlias(nullptr, "GONE", "PARADOX", params.c_str(), 0), DBIERR_NONE);
             hDBIDb db = nullptr;
             return DbiOpenDatabase("GONE", nullptr, dbiREADWRITE, dbiOPENSHARED, nullptr, 0,
                                    nullptr, nullptr, &db);
         }},
        {"a lost table file", DBIERR_NOSUCHTABLE,
         [&] {
             return DbiOpenTable(db_, "LOST.DB", nullptr, dbiREADWRITE, dbiOPENSHARED, &scratch);
         }},
        {"a table made twice", DBIERR_TABLEEXISTS,
         [&] { return DbiQExecDirect(db_, qrylangSQL, kGolfer, nullptr); }},
        {"a table file that is not a database", DBIERR_CORRUPT,
         [&] {
             // 4096 bytes of 'j' have no database header, so opening the file must give CORRUPT.
             writeFile("JUNK.DB", std::string(4096, 'j'));
             return DbiOpenTable(db_, "JUNK.DB", nullptr, dbiREADWRITE, dbiOPENSHARED, &scratch);
         }},
        {"another program's database file", DBIERR_CORRUPT,
         [&] {
             sqlite3* other = nullptr;
             const std::string file = env_.workDir() + "/OTHER.DB";
             // A valid SQLite file with a table but no application_id, unlike the next case.
             EXPECT_EQ(sqlite3_open(file.c_str(), &other), SQLITE_OK);
             EXPECT_EQ(sqlite3_exec(other, "CREATE TABLE t (a)", nullptr, nullptr, nullptr),
                       SQLITE_OK);
             sqlite3_close(other);
             return DbiOpenTable(db_, "OTHER.DB", nullptr, dbiREADWRITE, dbiOPENSHARED, &scratch);
         }},
        {"a table another program wrote with a blank key", DBIERR_CORRUPT,
         [&] {
             sqlite3* other = nullptr;
             const std::string file = env_.workDir() + "/BLANK.DB";
             EXPECT_EQ(sqlite3_open(file.c_str(), &other), SQLITE_OK);
             // The file sets an application_id and stores a NULL in the key column. The engine is
             // expected to reject such a blank key as corrupt.
             EXPECT_EQ(
                 sqlite3_exec(other,
                              "PRAGMA application_id = 1364214098; "
                              "CREATE TABLE \"BLANK\" (\"code\" VARCHAR(8), \"name\" VARCHAR(128), "
                              "PRIMARY KEY (\"code\")); INSERT INTO BLANK VALUES (NULL, 'x')",
                              nullptr, nullptr, nullptr),
                 SQLITE_OK);
             sqlite3_close(other);
             return DbiOpenTable(db_, "BLANK.DB", nullptr, dbiREADWRITE, dbiOPENSHARED, &scratch);
         }},
        {"a query on an unknown field", DBIERR_QRYBADFIELD,
         [&] { return DbiQExecDirect(db_, qrylangSQL, "SELECT handicap FROM GOLFER", &scratch); }},
        {"a query on an unknown table", DBIERR_QRYBADFIELD,
         [&] { return DbiQExecDirect(db_, qrylangSQL, "SELECT * FROM NOWHERE", &scratch); }},
        {"a malformed query", DBIERR_QRYSYNTAX,
         [&] { return DbiQExecDirect(db_, qrylangSQL, "SELECT id FROM", &scratch); }},
        {"a write through a query answer", DBIERR_READONLY,
         [&] {
             EXPECT_EQ(DbiQExecDirect(db_, qrylangSQL, "SELECT id FROM GOLFER", &scratch),
                       DBIERR_NONE);
             Record row(golfers_);
             // The buffer comes from the GOLFER cursor; the insert into the query cursor must be
             // refused as read-only.
             return DbiInsertRecord(scratch, dbiNOLOCK, row.data());
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Reset so that a case opening no cursor does not close the previous case's cursor again.
        scratch = nullptr;
        const DBIResult result = c.failure();
        EXPECT_EQ(result, c.code);
        DBIErrInfo info{};
        // The returned code must also be the one in the error record. storageWording then scans
        // every text a user could see.
        ASSERT_EQ(DbiGetErrorInfo(1, &info), DBIERR_NONE);
        EXPECT_EQ(info.iError, c.code);
        EXPECT_EQ(storageWording(), "");
        if (scratch != nullptr) {
            EXPECT_EQ(DbiCloseCursor(&scratch), DBIERR_NONE);
        }
        // Run after every case, it releases the lock taken in the lock case, and the test expects
        // success in the other cases too.
        EXPECT_EQ(DbiRelRecordLock(golfers_, 1), DBIERR_NONE);
    }
}

// Entry 2 names RESULTS.DB, the table holding the colliding key, and there is no third entry.
TEST_F(EngineTexts, AKeyViolationNamesTheTableThatHoldsTheKey) {
    ASSERT_EQ(secondRoundOnADate(), DBIERR_KEYVIOL);
    EXPECT_EQ(entryText(1), "Key violation");
    EXPECT_EQ(entryText(2), "A record with this key already exists in RESULTS.DB");
    EXPECT_EQ(entryText(3), "");
}

} // namespace
} // namespace enginetest
