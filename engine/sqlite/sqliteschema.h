// A table's schema in its SQLite file: reading it (the one reader, for opening a table and for
// bringing an earlier build's file up to date), the statement that makes a table, and the
// decimal column types a file declares.
#pragma once

#include "engine/sqlite/sqlite.h"
#include "engine/tablestorage.h"

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace engine {

struct SqliteSchema {
    StoredTable table;
    std::vector<bool> notNull;         // per field, as declared
    std::vector<std::string> indexSql; // CREATE INDEX statements made beside the primary key
    // A decimal column is declared as an earlier build did (numeric affinity; see
    // storedColumnType): the file is to be brought up to this build's form.
    bool needsUpgrade = false;
};

// Reads table `tableName` (in any letter case) from the file open on `db`. Throws EngineError
// with `contexts`: DBIERR_CORRUPT when the file is not a table of this engine or holds no such
// table, the mapped SQLite error when it cannot be read.
SqliteSchema readSqliteSchema(sqlite3* db, const std::string& tableName,
                              const std::vector<std::string>& contexts);

// The schemas of the tables opened so far, each kept with the marks of the file it was read from:
// the file on disk (device, inode, size and modification time) and SQLite's schema cookie, which
// every change of a table's columns or indexes moves on, whoever makes it. Opening a table again
// reads only the marks (and the engine's mark on the file) when they still match.
class SqliteSchemaCache {
public:
    // As readSqliteSchema(), for the table file `file` open on `db`.
    SqliteSchema read(sqlite3* db, const std::string& file, const std::string& tableName,
                      const std::vector<std::string>& contexts);

private:
    struct Marks {
        uint64_t device = 0;
        uint64_t inode = 0;
        int64_t size = 0;
        int64_t modifiedSeconds = 0;
        int64_t modifiedNanoseconds = 0;
        int64_t schemaVersion = 0;
        bool operator==(const Marks&) const = default;
    };
    struct Entry {
        Marks marks;
        SqliteSchema schema;
    };
    std::map<std::pair<std::string, std::string>, Entry> entries_;
};

// The type text a table file declares to SQLite for a column declared as `declared`. A DECIMAL
// column becomes "REAL DECIMAL(p,s)": the word REAL gives it SQLite's real affinity, so that its
// values are stored as the double nearest the decimal, whole ones included (under the numeric
// affinity that "DECIMAL" alone gives, a rating of 70.0 is stored as the integer 70). Queries
// compute with the exact decimals all the same (engine/sqlite/sqlitequery.cpp).
// parseColumnType reads the text back as the decimal.
std::string storedColumnType(const std::string& declared);
// Whether a declared type text starts with REAL, the mark of a decimal column stored as real.
bool hasRealAffinity(std::string_view declared);

// The SQLite statement that makes the table.
std::string createTableSql(const TableDefinition& definition);

// Rows of a table whose key columns may be blank (a table written by another program, or by an
// earlier build that did not declare its keys NOT NULL) and are: the cursors navigate by key and
// cannot reach past such a row, and the upgrade cannot keep it. Throws EngineError naming the
// file (the first two of `contexts`), the rows and what to do; the file is left as it is.
void refuseBlankKeys(sqlite3* db, const SqliteSchema& schema,
                     const std::vector<std::string>& contexts);

// Brings a table file of an earlier build up to this build's form on the writable connection
// `db`: the table is rebuilt with its decimal columns declared "REAL DECIMAL(p,s)", in one write
// transaction that keeps every row, its rowid, the primary key and any other index; whole values
// become reals on the way. A file already in this form is not written. Throws EngineError, with
// `contexts`, when the rebuild fails (another process holding the write lock past the busy
// timeout, a full disk); the table is then unchanged.
void upgradeDecimalColumns(sqlite3* db, const std::string& tableName,
                           const std::vector<std::string>& contexts);

} // namespace engine
