// Reading a table's schema from its SQLite file: the mark that makes it one of this engine's
// tables, its columns with their declared types, its primary key and its other plain indexes.
#include "engine/sqlitetable.h"

#include <algorithm>
#include <utility>

namespace engine {
namespace {

// SQLite answers a NULL column with a null pointer, which std::string cannot be built from, so it
// becomes an empty string.
std::string columnText(sqlite3_stmt* stmt, int column) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
    return text == nullptr ? std::string() : std::string(text);
}

} // namespace

void SqliteTable::readSchema(const std::string& tableName) {
    // The reason goes after the table's contexts. The error is returned rather than thrown, so
    // each caller throws it.
    auto corrupt = [this](std::string reason) {
        std::vector<std::string> lines = contexts();
        lines.push_back(std::move(reason));
        return EngineError(DBIERR_CORRUPT, lines);
    };

    // A file without this engine's application id is refused before any of its tables is read.
    sqlite3_stmt* stmt = statement("PRAGMA application_id");
    {
        ResetOnExit reset(stmt);
        const int rc = sqlite3_step(stmt);
        if (rc != SQLITE_ROW) {
            fail(rc);
        }
        if (sqlite3_column_int(stmt, 0) != kApplicationId) {
            throw corrupt("The file is not a table of this engine");
        }
    }

    stmt = statement("SELECT name FROM sqlite_schema WHERE type = 'table' AND name = ?1 "
                     "COLLATE NOCASE");
    {
        ResetOnExit reset(stmt);
        sqlite3_bind_text(stmt, 1, tableName.c_str(), -1, SQLITE_TRANSIENT);
        const int rc = sqlite3_step(stmt);
        if (rc != SQLITE_ROW) {
            // SQLITE_DONE means no table matched, which is reported as corruption. Any other code
            // is a failure of SQLite itself.
            if (rc != SQLITE_DONE) {
                fail(rc);
            }
            throw corrupt("The file holds no table " + tableName);
        }
        table_.name = columnText(stmt, 0);
    }

    // Each pair holds a column's place in the primary key (1-based) and its index in
    // table_.fields.
    std::vector<std::pair<int, std::size_t>> keyParts;
    stmt = statement("SELECT name, type, \"notnull\", pk FROM pragma_table_info(?1)");
    {
        ResetOnExit reset(stmt);
        sqlite3_bind_text(stmt, 1, table_.name.c_str(), -1, SQLITE_TRANSIENT);
        int rc = SQLITE_ROW;
        while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
            Field field;
            field.name = columnText(stmt, 0);
            field.declared = columnText(stmt, 1);
            std::optional<ColumnType> type = parseColumnType(field.declared);
            if (!type) {
                std::vector<std::string> lines = contexts();
                // Unlike corrupt(), this puts the offending field first, ahead of the contexts.
                lines.insert(lines.begin(), "Field: " + field.name + " " + field.declared);
                throw EngineError(DBIERR_CORRUPT, lines);
            }
            field.type = *type;
            const int keyPart = sqlite3_column_int(stmt, 3);
            // Key columns refuse blanks at write time; only other NOT NULL columns are
            // reported as required.
            field.required = sqlite3_column_int(stmt, 2) != 0 && keyPart == 0;
            if (keyPart > 0) {
                keyParts.emplace_back(keyPart, table_.fields.size());
            }
            table_.fields.push_back(std::move(field));
        }
        if (rc != SQLITE_DONE) {
            fail(rc);
        }
    }
    // Sorting by key position gives key order rather than column order. Columns (a pk=2, b, c
    // pk=1) give {(2,0),(1,2)}, which sorts to {(1,2),(2,0)}, so PRIMARY covers columns [2, 0].
    std::sort(keyParts.begin(), keyParts.end());
    if (!keyParts.empty()) {
        // PRIMARY is made only when some column has pk > 0, and it is then the first entry of
        // table_.indexes.
        StoredIndex primary{"PRIMARY", true, true, {}};
        for (const auto& part : keyParts) {
            primary.columns.push_back(part.second);
        }
        table_.indexes.push_back(std::move(primary));
    }

    // The other indexes, as long as they are plain lists of columns.
    std::vector<StoredIndex> others;
    stmt = statement("SELECT name, \"unique\", origin, partial FROM pragma_index_list(?1)");
    {
        ResetOnExit reset(stmt);
        sqlite3_bind_text(stmt, 1, table_.name.c_str(), -1, SQLITE_TRANSIENT);
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            // The primary key's own index (origin "pk") is already PRIMARY, and partial indexes
            // are left out.
            if (columnText(stmt, 2) == "pk" || sqlite3_column_int(stmt, 3) != 0) {
                continue;
            }
            others.push_back({columnText(stmt, 0), false, sqlite3_column_int(stmt, 1) != 0, {}});
        }
    }
    for (StoredIndex& index : others) {
        // Index names are gathered first, and then each index's columns are read in key order
        // (seqno).
        stmt = statement("SELECT cid FROM pragma_index_info(?1) ORDER BY seqno");
        ResetOnExit reset(stmt);
        sqlite3_bind_text(stmt, 1, index.name.c_str(), -1, SQLITE_TRANSIENT);
        bool plain = true;
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            const int column = sqlite3_column_int(stmt, 0);
            // A negative cid is the rowid or an expression, which makes the index not plain, so it
            // is dropped.
            plain = plain && column >= 0;
            if (column >= 0) {
                index.columns.push_back(static_cast<std::size_t>(column));
            }
        }
        // An index is also dropped when it has DBIMAXFLDSINKEY columns or more.
        if (plain && !index.columns.empty() && index.columns.size() < DBIMAXFLDSINKEY) {
            table_.indexes.push_back(std::move(index));
        }
    }
}

} // namespace engine
