// The engine's CREATE TABLE reader: any text either is refused with an engine error or gives a
// definition whose SQLite statement runs as it stands (names are quoted, never spliced into the
// statement), making a table with exactly the columns read.
#include "engine/errors.h"
#include "engine/schema.h"
#include "engine/sqlite/sqliteschema.h"

#include <sqlite3.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

[[noreturn]] void fail(const std::string& text, const std::string& sql, const char* why) {
    std::fprintf(stderr, "CREATE TABLE reader: %s\ninput: %s\nsql: %s\n", why, text.c_str(),
                 sql.c_str());
    std::abort();
}

int countColumns(sqlite3* db, const std::string& table) {
    sqlite3_stmt* stmt = nullptr;
    const std::string sql = "SELECT count(*) FROM pragma_table_info(?)";
    sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr);
    sqlite3_bind_text(stmt, 1, table.c_str(), -1, SQLITE_TRANSIENT);
    const int count = sqlite3_step(stmt) == SQLITE_ROW ? sqlite3_column_int(stmt, 0) : -1;
    sqlite3_finalize(stmt);
    return count;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    engine::TableDefinition definition;
    try {
        definition = engine::parseCreateTable(text);
    } catch (const engine::EngineError&) {
        return 0;
    }
    const std::string sql = engine::createTableSql(definition);
    sqlite3* db = nullptr;
    if (sqlite3_open(":memory:", &db) != SQLITE_OK) {
        std::abort();
    }
    // One statement only: a tail after the first statement would mean the text escaped.
    sqlite3_stmt* stmt = nullptr;
    const char* tail = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &stmt, &tail) !=
        SQLITE_OK) {
        fail(text, sql, sqlite3_errmsg(db));
    }
    if (tail != nullptr &&
        std::string_view(tail).find_first_not_of(" \t\r\n") != std::string_view::npos) {
        fail(text, sql, "more than one statement");
    }
    if (sqlite3_step(stmt) != SQLITE_DONE) {
        fail(text, sql, sqlite3_errmsg(db));
    }
    sqlite3_finalize(stmt);
    if (countColumns(db, definition.name) != static_cast<int>(definition.columns.size())) {
        fail(text, sql, "the table's columns differ from the definition");
    }
    sqlite3_close(db);
    return 0;
}
