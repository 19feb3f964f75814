// Small owners for SQLite connections and statements, and the mapping of SQLite failures to
// engine errors.
#pragma once

#include "engine/errors.h"
#include "engine/values.h"

#include <sqlite3.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

struct ConnectionCloser {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
using Connection = std::unique_ptr<sqlite3, ConnectionCloser>;

struct StatementFinalizer {
    void operator()(sqlite3_stmt* stmt) const { sqlite3_finalize(stmt); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementFinalizer>;

// Resets a statement when the scope ends, so that it holds no read or write transaction; its
// parameters are cleared as well, unless the statement's every use binds all of them anew.
class ResetOnExit {
public:
    enum class Bindings { Clear, Keep };
    explicit ResetOnExit(sqlite3_stmt* stmt, Bindings bindings = Bindings::Clear)
        : stmt_(stmt), clear_(bindings == Bindings::Clear) {}
    ~ResetOnExit() {
        sqlite3_reset(stmt_);
        if (clear_) {
            sqlite3_clear_bindings(stmt_);
        }
    }
    ResetOnExit(const ResetOnExit&) = delete;
    ResetOnExit& operator=(const ResetOnExit&) = delete;

private:
    sqlite3_stmt* stmt_;
    bool clear_;
};

// The engine error for a failed SQLite call on `db` (code `rc`), with the given contexts.
EngineError sqliteError(sqlite3* db, int rc, std::vector<std::string> contexts);

Value columnValue(sqlite3_stmt* stmt, int column);
// The column's value without copying its text (valid until the statement steps again). Inline:
// it runs for every column of every row a cursor steps onto.
inline ValueView columnView(sqlite3_stmt* stmt, int column) {
    // One call into the statement for the column; what follows reads the value it answers.
    sqlite3_value* value = sqlite3_column_value(stmt, column);
    switch (sqlite3_value_type(value)) {
    case SQLITE_INTEGER:
        return int64_t{sqlite3_value_int64(value)};
    case SQLITE_FLOAT:
        return sqlite3_value_double(value);
    case SQLITE_NULL:
        return {};
    default: {
        const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(value));
        return std::string_view(text == nullptr ? "" : text,
                                static_cast<std::size_t>(sqlite3_value_bytes(value)));
    }
    }
}
// Sets `target` to the value of `view`, reusing the text's memory when it holds text already.
void assignValue(Value& target, const ValueView& view);
void bindValue(sqlite3_stmt* stmt, int param, const Value& value);

// Opens a connection with the engine's settings (busy timeout, full synchronous writes).
// Throws the mapped error, with `contexts`, when the file cannot be opened.
Connection openConnection(const std::string& file, int flags, std::vector<std::string> contexts);

// Runs statements that return nothing of interest; throws on failure.
void execute(sqlite3* db, const char* sql, const std::vector<std::string>& contexts);

// A transaction on `db` for the scope, begun with `begin` ("BEGIN" for reads, "BEGIN IMMEDIATE"
// for writes); rolled back when the scope is left without commit(), e.g. by an exception.
class ScopedTransaction {
public:
    ScopedTransaction(sqlite3* db, const char* begin, const std::vector<std::string>& contexts)
        : db_(db) {
        execute(db_, begin, contexts);
    }
    ~ScopedTransaction() {
        if (open_) {
            sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        }
    }
    ScopedTransaction(const ScopedTransaction&) = delete;
    ScopedTransaction& operator=(const ScopedTransaction&) = delete;

    // A commit that fails leaves the transaction to the destructor's rollback.
    void commit(const std::vector<std::string>& contexts) {
        execute(db_, "COMMIT", contexts);
        open_ = false;
    }

private:
    sqlite3* db_;
    bool open_ = true;
};

// Quotes an identifier for SQLite.
std::string quoteIdentifier(std::string_view name);

// The application id marking a file as one of this engine's tables ("QPAR").
inline constexpr int kApplicationId = 0x51504152;

} // namespace engine
