// Reading a table's schema from its SQLite file: the mark that makes it one of this engine's
// tables, its columns with their declared types, its primary key and its other plain indexes.
#include "engine/sqlite/sqliteschema.h"

#include <sys/stat.h>

#include <algorithm>
#include <utility>

namespace engine {
namespace {

std::string columnText(sqlite3_stmt* stmt, int column) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
    return text == nullptr ? std::string() : std::string(text);
}

// Prepares and steps the statements of one read, throwing the mapped error on a failure.
class SchemaQuery {
public:
    // The prepared statement is handed to stmt_ before rc is checked, so whatever prepare left
    // behind is released when the constructor throws.
    SchemaQuery(sqlite3* db, const char* sql, const std::vector<std::string>& contexts)
        : db_(db), contexts_(contexts) {
        sqlite3_stmt* raw = nullptr;
        const int rc = sqlite3_prepare_v2(db, sql, -1, &raw, nullptr);
        stmt_.reset(raw);
        if (rc != SQLITE_OK) {
            throw sqliteError(db_, rc, contexts_);
        }
    }
    // Parameters are numbered in the order of the calls, from 1; SQLITE_TRANSIENT makes SQLite
    // copy the text, so the argument may go away before the statement is stepped.
    SchemaQuery& bind(const std::string& text) {
        sqlite3_bind_text(stmt_.get(), ++params_, text.c_str(), -1, SQLITE_TRANSIENT);
        return *this;
    }
    // True on a row and false at the end, so a loop over row() stops cleanly on SQLITE_DONE; any
    // other code throws the mapped error.
    bool row() {
        const int rc = sqlite3_step(stmt_.get());
        if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
            throw sqliteError(db_, rc, contexts_);
        }
        return rc == SQLITE_ROW;
    }
    std::string text(int column) const { return columnText(stmt_.get(), column); }
    int number(int column) const { return sqlite3_column_int(stmt_.get(), column); }
    int64_t wide(int column) const { return sqlite3_column_int64(stmt_.get(), column); }

private:
    sqlite3* db_;
    // Held by reference, so the caller's vector must outlive the query; every query here lives
    // inside a function that takes contexts by reference.
    const std::vector<std::string>& contexts_;
    Statement stmt_;
    int params_ = 0;
};

} // namespace

SqliteSchema readSqliteSchema(sqlite3* db, const std::string& tableName,
                              const std::vector<std::string>& contexts) {
    auto corrupt = [&contexts](std::string reason) {
        std::vector<std::string> lines = contexts;
        lines.push_back(std::move(reason));
        return EngineError(DBIERR_CORRUPT, lines);
    };
    SqliteSchema schema;
    StoredTable& table = schema.table;
    {
        SchemaQuery query(db, "PRAGMA application_id", contexts);
        if (!query.row() || query.number(0) != kApplicationId) {
            throw corrupt("The file is not a table of this engine");
        }
    }
    {
        SchemaQuery query(db,
                          "SELECT name FROM sqlite_schema WHERE type = 'table' AND name = ?1 "
                          "COLLATE NOCASE",
                          contexts);
        if (!query.bind(tableName).row()) {
            throw corrupt("The file holds no table " + tableName);
        }
        table.name = query.text(0);
    }

    // Pairs of (position in the primary key, field number); table_info's pk column counts key
    // positions from 1 and is 0 for a column outside the key.
    std::vector<std::pair<int, std::size_t>> keyParts;
    {
        SchemaQuery query(db, "SELECT name, type, \"notnull\", pk FROM pragma_table_info(?1)",
                          contexts);
        query.bind(table.name);
        while (query.row()) {
            Field field;
            field.name = query.text(0);
            field.declared = query.text(1);
            std::optional<ColumnType> type = parseColumnType(field.declared);
            if (!type) {
                std::vector<std::string> lines = contexts;
                lines.insert(lines.begin(), "Field: " + field.name + " " + field.declared);
                throw EngineError(DBIERR_CORRUPT, lines);
            }
            field.type = *type;
            // Once any BCD column lacks the REAL prefix the flag stays set for the rest of the
            // fields.
            schema.needsUpgrade = schema.needsUpgrade || (field.type.fldType == fldBCD &&
                                                          !hasRealAffinity(field.declared));
            const bool notNull = query.number(2) != 0;
            const int keyPart = query.number(3);
            // Key columns refuse blanks at write time; only other NOT NULL columns are
            // reported as required.
            field.required = notNull && keyPart == 0;
            if (keyPart > 0) {
                keyParts.emplace_back(keyPart, table.fields.size());
            }
            schema.notNull.push_back(notNull);
            table.fields.push_back(std::move(field));
        }
    }
    // Sorting by key position gives the key's declared order: fields a (pk 2) and b (pk 1) give
    // pairs (2,0),(1,1), sorted (1,1),(2,0), so the columns are [1, 0].
    std::sort(keyParts.begin(), keyParts.end());
    if (!keyParts.empty()) {
        StoredIndex primary{"PRIMARY", true, true, {}};
        for (const auto& part : keyParts) {
            primary.columns.push_back(part.second);
        }
        table.indexes.push_back(std::move(primary));
    }

    // The other indexes: every one is kept by an upgrade; a cursor uses the plain lists of
    // columns among them.
    std::vector<StoredIndex> others;
    {
        SchemaQuery query(db,
                          "SELECT l.name, l.\"unique\", l.origin, l.partial, s.sql FROM "
                          "pragma_index_list(?1) AS l LEFT JOIN sqlite_schema AS s ON "
                          "s.type = 'index' AND s.name = l.name",
                          contexts);
        query.bind(table.name);
        while (query.row()) {
            // The stored SQL of every listed index is collected, even indexes that are skipped
            // below; an index SQLite makes for a constraint has NULL SQL and adds nothing.
            if (const std::string sql = query.text(4); !sql.empty()) {
                schema.indexSql.push_back(sql);
            }
            // The index of origin "pk" is the primary key already built from table_info, and a
            // partial index is never kept.
            if (query.text(2) == "pk" || query.number(3) != 0) {
                continue;
            }
            others.push_back({query.text(0), false, query.number(1) != 0, {}});
        }
    }
    for (StoredIndex& index : others) {
        // The column lists are read only after the list statement has run to its end; a cid below
        // zero means the rowid or an expression.
        SchemaQuery query(db, "SELECT cid FROM pragma_index_info(?1) ORDER BY seqno", contexts);
        query.bind(index.name);
        bool plain = true;
        while (query.row()) {
            const int column = query.number(0);
            plain = plain && column >= 0;
            if (column >= 0) {
                index.columns.push_back(static_cast<std::size_t>(column));
            }
        }
        // Only plain, nonempty indexes with fewer than DBIMAXFLDSINKEY columns are kept; any index
        // that fails this remains only in indexSql.
        if (plain && !index.columns.empty() && index.columns.size() < DBIMAXFLDSINKEY) {
            table.indexes.push_back(std::move(index));
        }
    }
    return schema;
}

namespace {

// The number a pragma answers, e.g. "PRAGMA schema_version".
int64_t pragmaNumber(sqlite3* db, const char* sql, const std::vector<std::string>& contexts) {
    SchemaQuery query(db, sql, contexts);
    return query.row() ? query.wide(0) : 0;
}

} // namespace

SqliteSchema SqliteSchemaCache::read(sqlite3* db, const std::string& file,
                                     const std::string& tableName,
                                     const std::vector<std::string>& contexts) {
    struct stat info {};
    // A file that cannot be stat'ed is read without the cache, and nothing is stored for it.
    if (::stat(file.c_str(), &info) != 0) {
        return readSqliteSchema(db, tableName, contexts);
    }
    // A file without the mark is never cached; the uncached read throws DBIERR_CORRUPT for it.
    if (pragmaNumber(db, "PRAGMA application_id", contexts) != kApplicationId) {
        return readSqliteSchema(db, tableName, contexts); // which reports what the file is not
    }
    // The marks are taken before the schema is read: a change that comes in between leaves marks
    // older than the schema kept, which the next open finds moved on.
    Marks marks;
    marks.device = static_cast<uint64_t>(info.st_dev);
    marks.inode = static_cast<uint64_t>(info.st_ino);
    marks.size = static_cast<int64_t>(info.st_size);
    marks.modifiedSeconds = static_cast<int64_t>(info.st_mtim.tv_sec);
    marks.modifiedNanoseconds = static_cast<int64_t>(info.st_mtim.tv_nsec);
    marks.schemaVersion = pragmaNumber(db, "PRAGMA schema_version", contexts);
    const auto key = std::make_pair(file, tableName);
    const auto found = entries_.find(key);
    // All six marks must be equal; any difference re-reads the schema and replaces the entry
    // below.
    if (found != entries_.end() && found->second.marks == marks) {
        return found->second.schema;
    }
    SqliteSchema schema = readSqliteSchema(db, tableName, contexts);
    entries_.insert_or_assign(key, Entry{marks, schema});
    return schema;
}

// The declared text comes back unchanged when it does not parse, is not a decimal, or already
// starts with the prefix; otherwise the prefix and a space are put before it, as in "DECIMAL(5,1)"
// becoming the prefix followed by " DECIMAL(5,1)".
std::string storedColumnType(const std::string& declared) {
    const std::optional<ColumnType> type = parseColumnType(declared);
    if (!type || type->fldType != fldBCD || hasRealAffinity(declared)) {
        return declared;
    }
    return std::string(kDecimalStoragePrefix) + " " + declared;
}

bool hasRealAffinity(std::string_view declared) {
    // rfind from position 0 is a starts-with test on the normalized text.
    return normalizedType(declared).rfind(kDecimalStoragePrefix, 0) == 0;
}

std::string createTableSql(const TableDefinition& definition) {
    std::string sql = "CREATE TABLE " + quoteIdentifier(definition.name) + " (";
    for (std::size_t i = 0; i < definition.columns.size(); ++i) {
        const auto& column = definition.columns[i];
        // primaryKey holds field numbers, and every key column is written NOT NULL whether or not
        // it is declared so.
        const bool key = std::find(definition.primaryKey.begin(), definition.primaryKey.end(), i) !=
                         definition.primaryKey.end();
        sql += (i == 0 ? "" : ", ") + quoteIdentifier(column.name) + " " +
               storedColumnType(column.declared);
        if (column.notNull || key) {
            sql += " NOT NULL";
        }
    }
    // The key is a table-level clause in key order: fields a, b, c with primaryKey {2, 0} end with
    // PRIMARY KEY (c, a), each name quoted.
    if (!definition.primaryKey.empty()) {
        sql += ", PRIMARY KEY (";
        for (std::size_t i = 0; i < definition.primaryKey.size(); ++i) {
            sql += (i == 0 ? "" : ", ") +
                   quoteIdentifier(definition.columns[definition.primaryKey[i]].name);
        }
        sql += ")";
    }
    return sql + ")";
}

} // namespace engine
