#include "engine/tablefile.h"

#include "engine/schema.h"
#include "engine/sqlite.h"

#include <sys/stat.h>

#include <algorithm>
#include <optional>
#include <utility>

namespace engine {
namespace {

// The one table of a file of this engine as SQLite declares it.
struct StoredTable {
    TableDefinition definition;
    std::vector<std::string> indexSql; // CREATE INDEX statements made beside the primary key
    bool needsUpgrade = false;
};

std::string text(sqlite3_stmt* stmt, int column) {
    const auto* value = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
    return value == nullptr ? std::string() : std::string(value);
}

class Reader {
public:
    Reader(sqlite3* db, const std::vector<std::string>& contexts) : db_(db), contexts_(contexts) {}

    // The table, or nullopt when the file is not one of this engine's tables.
    std::optional<StoredTable> read() {
        Statement stmt = prepare("PRAGMA application_id");
        if (step(stmt.get()) != SQLITE_ROW || sqlite3_column_int(stmt.get(), 0) != kApplicationId) {
            return std::nullopt;
        }
        StoredTable table;
        stmt = prepare("SELECT name FROM sqlite_schema WHERE type = 'table' AND name NOT LIKE "
                       "'sqlite\\_%' ESCAPE '\\'");
        if (step(stmt.get()) != SQLITE_ROW) {
            return std::nullopt;
        }
        table.definition.name = text(stmt.get(), 0);

        stmt = prepare("SELECT name, type, \"notnull\", pk FROM pragma_table_info(?1)");
        sqlite3_bind_text(stmt.get(), 1, table.definition.name.c_str(), -1, SQLITE_TRANSIENT);
        std::vector<std::pair<int, std::size_t>> keyParts;
        while (step(stmt.get()) == SQLITE_ROW) {
            TableDefinition::Column column;
            column.name = text(stmt.get(), 0);
            column.declared = text(stmt.get(), 1);
            column.notNull = sqlite3_column_int(stmt.get(), 2) != 0;
            const std::optional<ColumnType> type = parseColumnType(column.declared);
            if (!type) {
                return std::nullopt; // not a type of this engine: the open reports it
            }
            column.type = *type;
            table.needsUpgrade = table.needsUpgrade || (column.type.fldType == fldBCD &&
                                                        !hasRealAffinity(column.declared));
            if (const int keyPart = sqlite3_column_int(stmt.get(), 3); keyPart > 0) {
                keyParts.emplace_back(keyPart, table.definition.columns.size());
            }
            table.definition.columns.push_back(std::move(column));
        }
        std::sort(keyParts.begin(), keyParts.end());
        for (const auto& part : keyParts) {
            table.definition.primaryKey.push_back(part.second);
        }

        stmt = prepare("SELECT sql FROM sqlite_schema WHERE type = 'index' AND tbl_name = ?1 "
                       "AND sql IS NOT NULL");
        sqlite3_bind_text(stmt.get(), 1, table.definition.name.c_str(), -1, SQLITE_TRANSIENT);
        while (step(stmt.get()) == SQLITE_ROW) {
            table.indexSql.push_back(text(stmt.get(), 0));
        }
        return table;
    }

    Statement prepare(const char* sql) {
        sqlite3_stmt* raw = nullptr;
        const int rc = sqlite3_prepare_v2(db_, sql, -1, &raw, nullptr);
        Statement stmt(raw);
        if (rc != SQLITE_OK) {
            throw sqliteError(db_, rc, contexts_);
        }
        return stmt;
    }

    int step(sqlite3_stmt* stmt) {
        const int rc = sqlite3_step(stmt);
        if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
            throw sqliteError(db_, rc, contexts_);
        }
        return rc;
    }

private:
    sqlite3* db_;
    const std::vector<std::string>& contexts_;
};

// Rolls the transaction back unless it was committed.
class Transaction {
public:
    Transaction(sqlite3* db, const std::vector<std::string>& contexts) : db_(db) {
        execute(db_, "BEGIN IMMEDIATE", contexts);
    }
    ~Transaction() {
        if (open_) {
            sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        }
    }
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    void commit(const std::vector<std::string>& contexts) {
        execute(db_, "COMMIT", contexts);
        open_ = false;
    }

private:
    sqlite3* db_;
    bool open_ = true;
};

void rebuild(sqlite3* db, const StoredTable& table, const std::vector<std::string>& contexts) {
    TableDefinition fresh = table.definition;
    fresh.name = "quillpar_upgrade_" + table.definition.name;
    std::string columns = "rowid";
    for (const auto& column : table.definition.columns) {
        columns += ", " + quoteIdentifier(column.name);
    }
    const std::string name = quoteIdentifier(table.definition.name);
    std::string sql = createTableSql(fresh) + "; INSERT INTO " + quoteIdentifier(fresh.name) +
                      " (" + columns + ") SELECT " + columns + " FROM " + name + "; DROP TABLE " +
                      name + "; ALTER TABLE " + quoteIdentifier(fresh.name) + " RENAME TO " + name +
                      ";";
    for (const std::string& index : table.indexSql) {
        sql += " " + index + ";";
    }
    execute(db, sql.c_str(), contexts);
}

// Rows of a table whose key columns may be blank (a table written by another program, or by an
// earlier build that did not declare its keys NOT NULL) and are: the cursors navigate by key and
// cannot reach past such a row, and the upgrade cannot keep it. The file and the rows are named
// with what to do, and the file is left as it is.
void refuseBlankKeys(sqlite3* db, const StoredTable& table,
                     const std::vector<std::string>& contexts) {
    std::string blank;
    std::string keyNames;
    for (const std::size_t key : table.definition.primaryKey) {
        const auto& column = table.definition.columns[key];
        keyNames += (keyNames.empty() ? "" : ", ") + column.name;
        if (!column.notNull) {
            blank += (blank.empty() ? "" : " OR ") + quoteIdentifier(column.name) + " IS NULL";
        }
    }
    if (blank.empty()) {
        return;
    }
    const std::string from = " FROM " + quoteIdentifier(table.definition.name) + " WHERE " + blank;
    constexpr int kShown = 8;
    std::vector<int64_t> rows;
    Reader reader(db, contexts);
    Statement stmt = reader.prepare(
        ("SELECT rowid" + from + " ORDER BY rowid LIMIT " + std::to_string(kShown)).c_str());
    while (reader.step(stmt.get()) == SQLITE_ROW) {
        rows.push_back(sqlite3_column_int64(stmt.get(), 0));
    }
    if (rows.empty()) {
        return;
    }
    stmt = reader.prepare(("SELECT count(*)" + from).c_str());
    reader.step(stmt.get());
    const int64_t count = sqlite3_column_int64(stmt.get(), 0);
    std::string listed;
    for (const int64_t row : rows) {
        listed += (listed.empty() ? "" : ", ") + std::to_string(row);
    }
    if (count > static_cast<int64_t>(rows.size())) {
        listed += " ... (" + std::to_string(count) + " rows)";
    }
    // The table and its file, then the rows and what to do.
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < contexts.size() && i < 2; ++i) {
        lines.push_back(contexts[i]);
    }
    lines.push_back("Blank key (" + keyNames + ") in the rows with rowid " + listed);
    lines.push_back("Give each of these rows its key or delete it (with the sqlite3 shell, say)");
    throw EngineError(DBIERR_CORRUPT, lines);
}

} // namespace

void upgradeTableFile(const std::string& file, const std::vector<std::string>& contexts) {
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0 || (info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
        return;
    }
    Connection db;
    try {
        db = openConnection(file, SQLITE_OPEN_READWRITE, contexts);
    } catch (const EngineError&) {
        return; // the caller's own open reports why the file cannot be opened
    }
    if (sqlite3_db_readonly(db.get(), "main") != 0) {
        return;
    }
    std::vector<std::string> lines = contexts;
    lines.push_back("Upgrading the decimal columns of a table written by an earlier version");
    std::optional<StoredTable> table;
    try {
        table = Reader(db.get(), lines).read();
    } catch (const EngineError&) {
        return; // not a database at all: the caller's own open reports it, naming no upgrade
    }
    if (table) {
        refuseBlankKeys(db.get(), *table, contexts);
    }
    if (!table || !table->needsUpgrade) {
        return;
    }
    execute(db.get(), "PRAGMA synchronous = FULL", lines);
    Transaction transaction(db.get(), lines);
    // Read again under the write lock: another process may have upgraded the file meanwhile.
    table = Reader(db.get(), lines).read();
    if (!table || !table->needsUpgrade) {
        return;
    }
    rebuild(db.get(), *table, lines);
    transaction.commit(lines);
}

} // namespace engine
