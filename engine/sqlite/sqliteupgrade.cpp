// Table files written by earlier builds of the engine, brought up to this build's form.
//
// Earlier builds declared DECIMAL columns with SQLite's numeric affinity, under which a whole
// value such as a rating of 70.0 is stored as the integer 70. The upgrade rebuilds such a table
// with its decimal columns declared "REAL DECIMAL(p,s)" (storedColumnType).
#include "engine/sqlite/sqliteschema.h"

namespace engine {
namespace {

// Copies the table into a new table made by createTableSql from the stored fields (declared and
// stored types, NOT NULL flags), with the first index's columns as primary key when that index is
// primary. It then drops the old table, renames the copy and recreates the indexes, all in one
// execute inside the caller's transaction.
void rebuild(sqlite3* db, const SqliteSchema& schema, const std::vector<std::string>& contexts) {
    const StoredTable& table = schema.table;
    TableDefinition fresh;
    fresh.name = "quillpar_upgrade_" + table.name;
    for (std::size_t i = 0; i < table.fields.size(); ++i) {
        fresh.columns.push_back({table.fields[i].name, table.fields[i].declared,
                                 table.fields[i].type, schema.notNull[i]});
    }
    if (!table.indexes.empty() && table.indexes.front().primary) {
        fresh.primaryKey = table.indexes.front().columns;
    }
    // The rowid is copied explicitly, so record numbers stay the same after the rebuild. The list
    // is rowid followed by each quoted field name.
    std::string columns = "rowid";
    for (const Field& field : table.fields) {
        columns += ", " + quoteIdentifier(field.name);
    }
    const std::string name = quoteIdentifier(table.name);
    std::string sql = createTableSql(fresh) + "; INSERT INTO " + quoteIdentifier(fresh.name) +
                      " (" + columns + ") SELECT " + columns + " FROM " + name + "; DROP TABLE " +
                      name + "; ALTER TABLE " + quoteIdentifier(fresh.name) + " RENAME TO " + name +
                      ";";
    // Dropping the old table drops its indexes, so they are made again from their stored SQL after
    // the rename.
    for (const std::string& index : schema.indexSql) {
        sql += " " + index + ";";
    }
    execute(db, sql.c_str(), contexts);
}

} // namespace

// Throws DBIERR_CORRUPT when a primary key column not declared NOT NULL holds NULL in some row.
// Tables whose first index is not primary, or whose key columns are all NOT NULL, pass without a
// query.
void refuseBlankKeys(sqlite3* db, const SqliteSchema& schema,
                     const std::vector<std::string>& contexts) {
    const StoredTable& table = schema.table;
    if (table.indexes.empty() || !table.indexes.front().primary) {
        return;
    }
    std::string blank;
    std::string keyNames;
    for (const std::size_t key : table.indexes.front().columns) {
        const Field& column = table.fields[key];
        keyNames += (keyNames.empty() ? "" : ", ") + column.name;
        if (!schema.notNull[key]) {
            blank += (blank.empty() ? "" : " OR ") + quoteIdentifier(column.name) + " IS NULL";
        }
    }
    if (blank.empty()) {
        return;
    }
    const std::string from = " FROM " + quoteIdentifier(table.name) + " WHERE " + blank;
    constexpr int kShown = 8;
    // Prepares sql, hands each row to row, and throws the SQLite error unless stepping ended in
    // SQLITE_DONE. A failed prepare skips the loop and keeps its rc.
    auto run = [&](const std::string& sql, auto&& row) {
        sqlite3_stmt* raw = nullptr;
        int rc = sqlite3_prepare_v2(db, sql.c_str(), -1, &raw, nullptr);
        Statement stmt(raw);
        while (rc == SQLITE_OK && (rc = sqlite3_step(raw)) == SQLITE_ROW) {
            row(raw);
            rc = SQLITE_OK;
        }
        if (rc != SQLITE_DONE) {
            throw sqliteError(db, rc, contexts);
        }
    };
    std::vector<int64_t> rows;
    // At most kShown rowids are listed, and count is asked only when some row was found. For
    // example, with rowids 3, 5 and 9 found out of 12 blank rows, the list reads "3, 5, 9 ... (12
    // rows)"; with 3 of 3, no count is added.
    run("SELECT rowid" + from + " ORDER BY rowid LIMIT " + std::to_string(kShown),
        [&](sqlite3_stmt* stmt) { rows.push_back(sqlite3_column_int64(stmt, 0)); });
    if (rows.empty()) {
        return;
    }
    int64_t count = 0;
    run("SELECT count(*)" + from,
        [&](sqlite3_stmt* stmt) { count = sqlite3_column_int64(stmt, 0); });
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
    lines.push_back("Blank key (" + keyNames + ") in the records numbered " + listed);
    lines.push_back("Give each of these records its key or delete it, then open the book again");
    throw EngineError(DBIERR_CORRUPT, lines);
}

void upgradeDecimalColumns(sqlite3* db, const std::string& tableName,
                           const std::vector<std::string>& contexts) {
    std::vector<std::string> lines = contexts;
    lines.push_back("Upgrading the decimal columns of a table written by an earlier version");
    execute(db, "PRAGMA synchronous = FULL", lines);
    ScopedTransaction transaction(db, "BEGIN IMMEDIATE", lines);
    // Read again under the write lock: another process may have upgraded the file meanwhile.
    const SqliteSchema schema = readSqliteSchema(db, tableName, lines);
    if (!schema.needsUpgrade) {
        return;
    }
    // The rebuild runs under the write lock taken by BEGIN IMMEDIATE, and its changes become
    // visible only at the commit.
    rebuild(db, schema, lines);
    transaction.commit(lines);
}

} // namespace engine
