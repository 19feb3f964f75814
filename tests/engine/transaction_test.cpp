// A transaction over a database's writes: kept whole on commit, undone whole on abort, on closing
// and on a killed process, and unseen by the database's other users until it is committed.
#include "tests/engine/enginefixture.h"
#include "tests/support/childprocess.h"

#include <sqlite3.h>

#include <chrono>
#include <functional>
#include <set>
#include <string>
#include <utility>

namespace enginetest {
namespace {

class Transactions : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        createSchema();
        golfers_ = open("GOLFER");
        results_ = open("RESULTS");
        // What the book holds before each case: golfers 1 and 2, one round of golfer 1.
        for (int32_t id : {1, 2}) {
            insertGolfer(golfers_, id, "Before");
        }
        insertRound(results_, 1, dayOf(2026, 5, 1), 7, 80);
    }

    void insertGolfer(hDBICur cursor, int32_t id, const std::string& name) {
        Record record(cursor);
        record.clear().setInt(1, id).setText(2, name);
        ASSERT_EQ(DbiInsertRecord(cursor, dbiNOLOCK, record.data()), DBIERR_NONE) << id;
    }

    // Every row of a table file as "key:name-or-score" texts, read by a connection of its own
    // (what another program sees).
    std::set<std::string> stored(const char* table) const {
        const std::string file = env_.workDir() + "/" + table + ".DB";
        const std::string sql = std::string(table) == "GOLFER"
                                    ? "SELECT id || ':' || coalesce(name, '') FROM GOLFER"
                                    : "SELECT golfer || ':' || score FROM RESULTS";
        std::set<std::string> rows;
        sqlite3* db = nullptr;
        if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
            sqlite3_stmt* stmt = nullptr;
            sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr);
            while (sqlite3_step(stmt) == SQLITE_ROW) {
                rows.insert(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
            }
            sqlite3_finalize(stmt);
        }
        sqlite3_close(db);
        return rows;
    }

    // Within a transaction: adds golfer 3 and a round of golfer 2, renames golfer 1, deletes
    // golfer 2.
    void writeInside() {
        insertGolfer(golfers_, 3, "Added");
        insertRound(results_, 2, dayOf(2026, 5, 2), 7, 90);
        Record record(golfers_);
        ASSERT_EQ(DbiSetToBegin(golfers_), DBIERR_NONE);
        ASSERT_EQ(DbiGetNextRecord(golfers_, dbiNOLOCK, record.data()), DBIERR_NONE);
        record.setText(2, "Renamed");
        ASSERT_EQ(DbiModifyRecord(golfers_, record.data(), 1), DBIERR_NONE);
        ASSERT_EQ(DbiGetNextRecord(golfers_, dbiNOLOCK, record.data()), DBIERR_NONE);
        ASSERT_EQ(record.getInt(1), 2);
        ASSERT_EQ(DbiDeleteRecord(golfers_, nullptr), DBIERR_NONE);
    }

    const std::set<std::string> before_golfers{"1:Before", "2:Before"};
    const std::set<std::string> before_results{"1:80"};
    hDBICur golfers_ = nullptr;
    hDBICur results_ = nullptr;
};

TEST_F(Transactions, CommitKeepsEveryWriteOfEveryTableAndNoneShowsBefore) {
    hDBIXact xact = nullptr;
    ASSERT_EQ(DbiBeginTran(db_, xilREADCOMMITTED, &xact), DBIERR_NONE);
    ASSERT_NE(xact, nullptr);
    writeInside();

    // The writing cursor sees its own writes; another program sees none of them yet.
    uint32_t count = 0;
    ASSERT_EQ(DbiGetRecordCount(golfers_, &count), DBIERR_NONE);
    EXPECT_EQ(count, 2U); // 1 and 3
    EXPECT_EQ(stored("GOLFER"), before_golfers);
    EXPECT_EQ(stored("RESULTS"), before_results);

    ASSERT_EQ(DbiEndTran(db_, xact, xendCOMMIT), DBIERR_NONE);
    EXPECT_EQ(stored("GOLFER"), (std::set<std::string>{"1:Renamed", "3:Added"}));
    EXPECT_EQ(stored("RESULTS"), (std::set<std::string>{"1:80", "2:90"}));

    // After the end each write is its own transaction again.
    insertGolfer(golfers_, 4, "After");
    EXPECT_TRUE(stored("GOLFER").contains("4:After"));
}

TEST_F(Transactions, AbortClosingTheDatabaseOrTheEngineUndoEveryWrite) {
    const auto abort = [&](hDBIXact xact) {
        EXPECT_EQ(DbiEndTran(db_, xact, xendABORT), DBIERR_NONE);
    };
    const auto closeDatabase = [&](hDBIXact) { EXPECT_EQ(DbiCloseDatabase(&db_), DBIERR_NONE); };
    const auto exitEngine = [&](hDBIXact) {
        EXPECT_EQ(DbiCloseDatabase(&db_), DBIERR_NONE);
        EXPECT_EQ(DbiExit(), DBIERR_NONE);
        ASSERT_EQ(DbiInitFn(DBIINTFVER, nullptr), DBIERR_NONE);
    };
    for (const auto& [name, end] :
         {std::pair<const char*, std::function<void(hDBIXact)>>{"abort", abort},
          {"close the database", closeDatabase},
          {"exit the engine", exitEngine}}) {
        SCOPED_TRACE(name);
        hDBIXact xact = nullptr;
        ASSERT_EQ(DbiBeginTran(db_, xilREADCOMMITTED, &xact), DBIERR_NONE);
        writeInside();
        end(xact);
        EXPECT_EQ(stored("GOLFER"), before_golfers);
        EXPECT_EQ(stored("RESULTS"), before_results);
        if (db_ == nullptr) {
            ASSERT_EQ(DbiOpenDatabase("QUILLPAR", nullptr, dbiREADWRITE, dbiOPENSHARED, nullptr, 0,
                                      nullptr, nullptr, &db_),
                      DBIERR_NONE);
            golfers_ = open("GOLFER");
            results_ = open("RESULTS");
        }
        // The cursors go on from where the book stands.
        Record record(golfers_);
        ASSERT_EQ(DbiSetToBegin(golfers_), DBIERR_NONE);
        ASSERT_EQ(DbiGetNextRecord(golfers_, dbiNOLOCK, record.data()), DBIERR_NONE);
        EXPECT_EQ(record.getText(2), "Before");
    }
}

TEST_F(Transactions, ACursorClosedBeforeTheCommitKeepsItsWritesForIt) {
    hDBIXact xact = nullptr;
    ASSERT_EQ(DbiBeginTran(db_, xilREADCOMMITTED, &xact), DBIERR_NONE);
    insertGolfer(golfers_, 3, "Added");
    ASSERT_EQ(DbiCloseCursor(&golfers_), DBIERR_NONE);
    EXPECT_EQ(stored("GOLFER"), before_golfers);
    ASSERT_EQ(DbiEndTran(db_, xact, xendCOMMIT), DBIERR_NONE);
    EXPECT_EQ(stored("GOLFER"), (std::set<std::string>{"1:Before", "2:Before", "3:Added"}));
}

TEST_F(Transactions, MisuseIsRefusedWithoutEndingTheTransaction) {
    hDBIXact xact = nullptr;
    ASSERT_EQ(DbiBeginTran(db_, xilREADCOMMITTED, &xact), DBIERR_NONE);
    hDBIXact second = nullptr;
    EXPECT_EQ(DbiBeginTran(db_, xilREPEATABLEREAD, &second), DBIERR_ACTIVETRAN);
    EXPECT_EQ(second, nullptr);
    EXPECT_EQ(DbiBeginTran(db_, xilREADCOMMITTED, nullptr), DBIERR_INVALIDPARAM);
    EXPECT_EQ(DbiEndTran(db_, nullptr, xendCOMMIT), DBIERR_NOACTIVETRAN);
    EXPECT_EQ(DbiEndTran(nullptr, xact, xendCOMMIT), DBIERR_INVALIDHNDL);

    // A second cursor writing a table the transaction writes is refused at once; the first
    // cursor's writes stay in the transaction.
    insertGolfer(golfers_, 3, "First");
    hDBICur other = open("GOLFER");
    Record record(other);
    record.clear().setInt(1, 4).setText(2, "Second");
    EXPECT_EQ(DbiInsertRecord(other, dbiNOLOCK, record.data()), DBIERR_BUSY);
    // Refused for what it is, not after waiting out the busy timeout for the transaction's end.
    EXPECT_NE(errorContexts().find("Another cursor writes this table in the same transaction"),
              std::string::npos)
        << errorContexts();
    EXPECT_EQ(DbiCloseCursor(&other), DBIERR_NONE);

    ASSERT_EQ(DbiEndTran(db_, xact, xendCOMMIT), DBIERR_NONE);
    EXPECT_EQ(DbiEndTran(db_, xact, xendCOMMIT), DBIERR_NOACTIVETRAN);
    EXPECT_EQ(stored("GOLFER"), (std::set<std::string>{"1:Before", "2:Before", "3:First"}));
}

// A process killed within its transaction leaves none of its writes and a sound table, which
// the next writer can write at once.
TEST_F(Transactions, AKilledProcessLeavesNoneOfItsTransactionsWrites) {
    ASSERT_EQ(DbiCloseCursor(&golfers_), DBIERR_NONE);
    testsupport::ChildProcess writer(WRITER_PROBE_PATH,
                                     {env_.configHome(), "100", "0", "transaction"});
    ASSERT_TRUE(writer.started());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (writer.pump(std::chrono::milliseconds(10)) < 500 &&
           std::chrono::steady_clock::now() < deadline) {
    }
    ASSERT_TRUE(writer.kill()) << "the writer stopped by itself";
    ASSERT_GE(writer.lines().size(), 500U);

    EXPECT_EQ(stored("GOLFER"), before_golfers);
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2((env_.workDir() + "/GOLFER.DB").c_str(), &db, SQLITE_OPEN_READWRITE,
                              nullptr),
              SQLITE_OK);
    std::string integrity;
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &stmt, nullptr);
    if (sqlite3_step(stmt) == SQLITE_ROW) {
        integrity = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    EXPECT_EQ(integrity, "ok");

    golfers_ = open("GOLFER");
    insertGolfer(golfers_, 100, "After the kill");
    EXPECT_TRUE(stored("GOLFER").contains("100:After the kill"));
}

} // namespace
} // namespace enginetest
