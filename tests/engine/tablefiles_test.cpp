// Table files as another program or an accident may leave them: something that is not a file in a
// table's place, and rows whose key is blank. Each is reported once, naming the file and what is
// wrong with it, and nothing in the directory changes.
#include "tests/engine/enginefixture.h"

#include <sqlite3.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

namespace enginetest {
namespace {

namespace fs = std::filesystem;

// Every entry of `dir` with its size (0 for what is not a regular file), side files included.
std::map<std::string, std::uintmax_t> listing(const std::string& dir) {
    // The map is keyed by file name, so comparing two listings shows any entry added, removed or
    // resized; a rewrite that keeps the size shows only through bytesOf.
    std::map<std::string, std::uintmax_t> entries;
    for (const auto& entry : fs::directory_iterator(dir)) {
        // The error_code overloads keep the dangling and looping links planted below from
        // throwing: is_regular_file reports false, and the entry is listed with size 0.
        std::error_code error;
        const bool regular = entry.is_regular_file(error);
        entries[entry.path().filename().string()] = regular ? entry.file_size(error) : 0;
    }
    return entries;
}

// Reads the whole file as raw bytes, so a change of content shows even when the size stays the
// same.
std::string bytesOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

using TableFiles = EngineTest;

TEST_F(TableFiles, SomethingElseInATablesPlaceIsNamedWithWhatItIs) {
    // Only these tables are made, since every plant below would fail if RESULTS.DB already stood
    // there.
    for (const char* statement : {kGolfer, kCourse}) {
        ASSERT_EQ(DbiQExecDirect(db_, qrylangSQL, statement, nullptr), DBIERR_NONE);
    }
    const std::string place = env_.workDir() + "/RESULTS.DB";
    // Each case plants one kind of entry at RESULTS.DB with a POSIX call that returns 0 on
    // success, and gives the description the engine must report.
    const struct {
        const char* name;
        std::function<int()> plant;
        std::string what;
    } cases[] = {
        {"a directory", [&] { return ::mkdir(place.c_str(), 0700); },
         "It is a directory, not a table file"},
        {"a named pipe", [&] { return ::mkfifo(place.c_str(), 0600); },
         "It is a named pipe (FIFO), not a table file"},
        {"a link to nothing", [&] { return ::symlink("gone.DB", place.c_str()); },
         "It is a symbolic link to a missing file (gone.DB)"},
        {"a loop of links", [&] { return ::symlink("RESULTS.DB", place.c_str()); },
         "It is a symbolic link in a loop (RESULTS.DB)"},
    };
    // The cases share one path, so each ends by removing what it planted; otherwise the next plant
    // finds the path taken.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(c.plant(), 0);
        // Taken after planting, so the planted entry belongs to the expected listing and only what
        // the engine adds or changes counts.
        const auto before = listing(env_.workDir());

        hDBICur cursor = nullptr;
        EXPECT_EQ(DbiOpenTable(db_, "RESULTS", nullptr, dbiREADWRITE, dbiOPENSHARED, &cursor),
                  DBIERR_FILEOPEN);
        // The exact context for the open, e.g. for the directory: "Table: RESULTS.DB | File:
        // <workDir>/RESULTS.DB | It is a directory, not a table file |  | ", with no remedy given.
        EXPECT_EQ(errorContexts(),
                  "Table: RESULTS.DB | File: " + place + " | " + c.what + " |  | ");
        // Neither made again beside it nor taken for an existing table.
        EXPECT_EQ(DbiQExecDirect(db_, qrylangSQL, kResults, nullptr), DBIERR_FILEOPEN);
        // Only the description is required here, so the rest of this context may differ from the
        // open's.
        EXPECT_NE(errorContexts().find(c.what), std::string::npos) << errorContexts();
        EXPECT_EQ(DbiQExecDirect(db_, qrylangSQL, "SELECT * FROM RESULTS", &cursor),
                  DBIERR_FILEOPEN);
        EXPECT_NE(errorContexts().find(c.what), std::string::npos) << errorContexts();

        EXPECT_EQ(listing(env_.workDir()), before) << "a file was made or changed";
        // fs::remove deletes a link itself, not its target, and the directory while it is still
        // empty.
        fs::remove(place);
    }
}

// A table written by another program (here through SQLite itself) in an earlier form, whose key
// columns were not declared NOT NULL.
void writeTable(const std::string& file, const std::string& create,
                const std::vector<std::string>& inserts) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    std::string sql =
        "PRAGMA application_id = 1364214098; PRAGMA journal_mode = WAL; " + create + ";";
    for (const std::string& insert : inserts) {
        sql += " INSERT INTO T VALUES " + insert + ";";
    }
    char* error = nullptr;
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK) << error;
    sqlite3_free(error);
    sqlite3_close(db);
}

TEST_F(TableFiles, BlankKeysNameTheFileAndTheRowsAndLeaveTheFileAsItIs) {
    const std::string results = "CREATE TABLE \"T\" (\"golfer\" INTEGER, \"resultdate\" DATE, "
                                "\"course\" INTEGER, \"score\" INTEGER, \"slopescore\" "
                                "DECIMAL(4,1), PRIMARY KEY (\"golfer\", \"resultdate\"))";
    // (A single INTEGER key is SQLite's rowid, which is never blank.)
    const std::string members =
        "CREATE TABLE \"T\" (\"code\" VARCHAR(8), \"name\" VARCHAR(128), PRIMARY KEY (\"code\"))";
    // SQLite lets a non-INTEGER primary key hold NULL in many rows, so all ten rows insert with a
    // blank code.
    std::vector<std::string> manyBlank;
    for (int i = 0; i < 10; ++i) {
        manyBlank.push_back("(NULL, 'member " + std::to_string(i) + "')");
    }
    // Records are numbered from 1 in insertion order, so the first case names rows 2 and 4; for
    // ten blank rows, the first eight are listed with the total. fix clears every blank key.
    const struct {
        const char* name;
        std::string create;
        std::vector<std::string> rows;
        std::string blankRows;
        std::string fix;
    } cases[] = {
        {"rounds of an earlier build, due for an upgrade",
         results,
         {"(1, '2024-05-01', 1, 80, NULL)", "(NULL, '2024-05-02', 1, 81, NULL)",
          "(2, '2024-05-03', 1, 82, NULL)", "(3, NULL, 1, 83, NULL)"},
         "Blank key (golfer, resultdate) in the records numbered 2, 4",
         "DELETE FROM T WHERE golfer IS NULL OR resultdate IS NULL"},
        {"no upgrade due",
         members,
         {"('a', 'one')", "(NULL, 'nobody')", "('b', 'two')"},
         "Blank key (code) in the records numbered 2",
         "UPDATE T SET code = 'c' WHERE code IS NULL"},
        {"more rows than are listed", members, manyBlank,
         "Blank key (code) in the records numbered 1, 2, 3, 4, 5, 6, 7, 8 ... (10 rows)",
         "UPDATE T SET code = rowid"},
    };
    // Gives each case its own file, T1.DB to T3.DB.
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string table = "T" + std::to_string(++n);
        const std::string file = env_.workDir() + "/" + table + ".DB";
        writeTable(file, c.create, c.rows);
        {
            // The table inside is named like its file.
            sqlite3* db = nullptr;
            ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
            // Renaming after writeTable lets its inserts keep naming T.
            ASSERT_EQ(sqlite3_exec(db, ("ALTER TABLE T RENAME TO " + table).c_str(), nullptr,
                                   nullptr, nullptr),
                      SQLITE_OK);
            sqlite3_close(db);
        }
        // Both are taken after the rename, so only what the failed open does is compared; a side
        // file it left would show in the listing.
        const std::string bytes = bytesOf(file);
        const auto before = listing(env_.workDir());

        hDBICur cursor = nullptr;
        EXPECT_EQ(DbiOpenTable(db_, table.c_str(), nullptr, dbiREADWRITE, dbiOPENSHARED, &cursor),
                  DBIERR_CORRUPT);
        EXPECT_EQ(errorContexts(), "Table: " + table + ".DB | File: " + file + " | " + c.blankRows +
                                       " | Give each of these records its key or delete it, "
                                       "then open the book again | ");
        EXPECT_EQ(bytesOf(file), bytes) << "the file changed";
        EXPECT_EQ(listing(env_.workDir()), before);

        // Done what the message says, the table opens.
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
        std::string fix = c.fix;
        // Puts this case's table in place of T, e.g. "DELETE FROM T WHERE ..." becomes "DELETE
        // FROM T1 WHERE ..."; without " T ", find returns npos and replace throws
        // std::out_of_range.
        fix.replace(fix.find(" T "), 3, " " + table + " ");
        ASSERT_EQ(sqlite3_exec(db, fix.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
        ASSERT_EQ(DbiOpenTable(db_, table.c_str(), nullptr, dbiREADWRITE, dbiOPENSHARED, &cursor),
                  DBIERR_NONE)
            << errorContexts();
        EXPECT_EQ(DbiCloseCursor(&cursor), DBIERR_NONE);
    }
}

} // namespace
} // namespace enginetest
