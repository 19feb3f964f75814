/*
 * Bridges SQLite and engine values: failed calls become EngineError codes, column values become
 * owned or reused Values, and Values are bound as parameters. columnValue and assignValue read
 * through columnView, whose text borrows the statement's memory until it steps again, so both copy
 * it. openConnection and execute throw through sqliteError, so each failure carries SQLite's
 * extended code and message beside the engine code.
 */
#include "engine/sqlite/sqlite.h"

#include <type_traits>

namespace engine {

EngineError sqliteError(sqlite3* db, int rc, std::vector<std::string> contexts) {
    // Without a connection only rc is known, so its generic text stands in for the connection's
    // last message.
    const int extended = db != nullptr ? sqlite3_extended_errcode(db) : rc;
    const std::string message = db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    DBIResult code = DBIERR_FILEIO;
    // Constraint codes are told apart first: a duplicate key and a missing required value get
    // their own codes, and any other constraint failure ends as DBIERR_FILEIO.
    switch (extended) {
    case SQLITE_CONSTRAINT_PRIMARYKEY:
    case SQLITE_CONSTRAINT_UNIQUE:
    case SQLITE_CONSTRAINT_ROWID:
        code = DBIERR_KEYVIOL;
        break;
    case SQLITE_CONSTRAINT_NOTNULL:
        code = DBIERR_REQUIRED;
        break;
    default:
        // The low byte of an extended code is its primary code, so SQLITE_BUSY_SNAPSHOT, say, maps
        // to DBIERR_BUSY.
        switch (extended & 0xFF) {
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
            code = DBIERR_BUSY;
            break;
        case SQLITE_NOTADB:
        case SQLITE_CORRUPT:
            code = DBIERR_CORRUPT;
            break;
        case SQLITE_CANTOPEN:
            code = DBIERR_FILEOPEN;
            break;
        case SQLITE_NOMEM:
            code = DBIERR_OUTOFMEMORY;
            break;
        case SQLITE_READONLY:
            code = DBIERR_READONLY;
            break;
        default:
            break;
        }
    }
    return EngineError(code, std::move(contexts), extended, message);
}

Value columnValue(sqlite3_stmt* stmt, int column) {
    return std::visit(
        [](const auto& value) -> Value {
            if constexpr (std::is_same_v<std::decay_t<decltype(value)>, std::string_view>) {
                return std::string(value);
            } else {
                return value;
            }
        },
        columnView(stmt, column));
}

void assignValue(Value& target, const ValueView& view) {
    std::visit(
        [&target](const auto& value) {
            if constexpr (std::is_same_v<std::decay_t<decltype(value)>, std::string_view>) {
                // Assigning into the string already there keeps its capacity, so rereading a text
                // column row after row need not allocate each time.
                if (auto* text = std::get_if<std::string>(&target)) {
                    text->assign(value);
                } else {
                    target.emplace<std::string>(value);
                }
            } else {
                target = value;
            }
        },
        view);
}

std::string quoteIdentifier(std::string_view name) {
    // Each double quote inside is doubled: a"b becomes "a""b".
    std::string quoted = "\"";
    for (char c : name) {
        quoted += c;
        if (c == '"') {
            quoted += '"';
        }
    }
    return quoted + "\"";
}

void bindValue(sqlite3_stmt* stmt, int param, const Value& value) {
    if (const auto* number = std::get_if<int64_t>(&value)) {
        sqlite3_bind_int64(stmt, param, *number);
    } else if (const auto* real = std::get_if<double>(&value)) {
        sqlite3_bind_double(stmt, param, *real);
    } else if (const auto* text = std::get_if<std::string>(&value)) {
        // SQLITE_TRANSIENT has SQLite copy the text, so the Value may change or go away once
        // bound; any other alternative binds NULL.
        sqlite3_bind_text(stmt, param, text->data(), static_cast<int>(text->size()),
                          SQLITE_TRANSIENT);
    } else {
        sqlite3_bind_null(stmt, param);
    }
}

Connection openConnection(const std::string& file, int flags, std::vector<std::string> contexts) {
    sqlite3* raw = nullptr;
    // No mutex of SQLite's own per connection: every call into the engine holds the engine's
    // lock, so a connection is never used by two threads at once, and each column read of a row
    // is then a plain function call.
    const int rc = sqlite3_open_v2(file.c_str(), &raw,
                                   flags | SQLITE_OPEN_NOFOLLOW | SQLITE_OPEN_NOMUTEX, nullptr);
    // Owned before rc is checked, since a failed open can still leave a handle that must be
    // closed.
    Connection db(raw);
    if (rc != SQLITE_OK) {
        throw sqliteError(db.get(), rc, std::move(contexts));
    }
    // Extended codes let sqliteError tell constraint kinds apart; the busy timeout retries a
    // locked file for up to 5 seconds before a call answers SQLITE_BUSY.
    sqlite3_extended_result_codes(db.get(), 1);
    sqlite3_busy_timeout(db.get(), 5000);
    return db;
}

void execute(sqlite3* db, const char* sql, const std::vector<std::string>& contexts) {
    const int rc = sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) {
        throw sqliteError(db, rc, contexts);
    }
}

} // namespace engine
