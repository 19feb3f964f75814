/*
 * Runs a database's share of the engine over its storage driver: it opens tables under the alias,
 * keeps the single transaction id, merges the driver's change notices into a queue handed out in
 * batches, and routes each SQL statement by its first keyword to table creation or a query cursor.
 * Each error it raises carries the alias as a context line, alone or followed by the driver's own
 * lines from contexts().
 */
#include "engine/database.h"

#include "engine/errors.h"
#include "engine/querycursor.h"
#include "engine/schema.h"
#include "engine/sqltokens.h"
#include "engine/state.h"

#include <algorithm>
#include <array>

namespace engine {
namespace {

// Statements of SQL that are well formed but that the engine does not run.
constexpr std::array kUnsupportedKeywords = {
    "INSERT", "UPDATE",   "DELETE",    "REPLACE", "DROP",    "ALTER",  "PRAGMA",
    "ATTACH", "DETACH",   "VACUUM",    "REINDEX", "ANALYZE", "BEGIN",  "COMMIT",
    "END",    "ROLLBACK", "SAVEPOINT", "RELEASE", "EXPLAIN", "VALUES", "UPSERT"};

} // namespace

// A failing rollback is swallowed, since a destructor must not throw.
Database::~Database() {
    if (transaction_ != 0) {
        try {
            driver_->rollbackTransaction();
        } catch (...) { // NOLINT(bugprone-empty-catch): closing goes on; nothing was kept
        }
    }
}

void Database::beginTransaction(uint64_t id) {
    if (transaction_ != 0) {
        throw EngineError(DBIERR_ACTIVETRAN, contexts());
    }
    // The driver begins first, so that when it throws, transaction_ stays 0 and a later begin is
    // not refused.
    driver_->beginTransaction();
    transaction_ = id;
}

void Database::endTransaction(uint64_t id, bool commit) {
    if (id == 0 || id != transaction_) {
        throw EngineError(DBIERR_NOACTIVETRAN, contexts());
    }
    // Cleared before the driver is called, so the transaction is over even when the commit or
    // rollback throws.
    transaction_ = 0;
    if (commit) {
        driver_->commitTransaction();
    } else {
        driver_->rollbackTransaction();
    }
}

std::unique_ptr<TableStorage> Database::openTable(const std::string& tableName, bool readOnly) {
    std::string name = tableName;
    // Only a suffix after at least one character is cut: "COURSE.DB" opens "COURSE", while ".DB"
    // alone is kept whole.
    if (name.size() > 3 && sameName(name.substr(name.size() - 3), ".DB")) {
        name.resize(name.size() - 3);
    }
    return driver_->openTable(name, readOnly || readOnly_, {"Alias: " + alias_});
}

std::vector<TableChange> Database::takeChanges(std::size_t max) {
    for (TableChange& change : driver_->takeChanges()) {
        // A whole table's change covers every key of it.
        auto same = std::find_if(changes_.begin(), changes_.end(), [&](const TableChange& known) {
            // An incoming change is a duplicate when a known one is for the same table and either
            // covers the whole table or has the same key.
            return known.table == change.table && (!known.key || known.key == change.key);
        });
        if (same != changes_.end()) {
            continue;
        }
        // A new whole-table change replaces that table's earlier per-key ones: with changes for
        // keys 1 and 2 queued, it leaves one entry.
        if (!change.key) {
            std::erase_if(changes_,
                          [&](const TableChange& known) { return known.table == change.table; });
        }
        changes_.push_back(std::move(change));
    }
    // The oldest changes go first: with 5 queued and max 3, three are returned and two wait.
    const std::size_t count = std::min(max, changes_.size());
    std::vector<TableChange> taken(changes_.begin(),
                                   changes_.begin() + static_cast<std::ptrdiff_t>(count));
    changes_.erase(changes_.begin(), changes_.begin() + static_cast<std::ptrdiff_t>(count));
    return taken;
}

std::vector<std::string> Database::contexts() const {
    std::vector<std::string> lines = {"Alias: " + alias_};
    for (std::string& line : driver_->contexts()) {
        lines.push_back(std::move(line));
    }
    return lines;
}

std::unique_ptr<Cursor> Database::execute(State& state, const std::string& text, bool wantCursor) {
    const std::string keyword = firstKeyword(text);
    if (keyword.empty()) {
        throw EngineError(DBIERR_QRYSYNTAX, {"Empty or malformed statement"});
    }
    if (keyword == "CREATE") {
        // Skips past the first CREATE, 6 characters, so that the next keyword must be TABLE.
        const std::string rest = text.substr(upper(text).find("CREATE") + 6);
        if (firstKeyword(rest) != "TABLE") {
            throw EngineError(DBIERR_QRYUNSUPPORTED, {"Only CREATE TABLE is supported"});
        }
        createTable(text);
        return nullptr;
    }
    if (keyword == "SELECT" || keyword == "WITH") {
        return select(state, text, wantCursor);
    }
    // A known statement other than CREATE and SELECT is unsupported; any other keyword is a syntax
    // error.
    for (const char* unsupported : kUnsupportedKeywords) {
        if (keyword == unsupported) {
            throw EngineError(DBIERR_QRYUNSUPPORTED, {"Statement not supported: " + keyword,
                                                      "Only CREATE TABLE and SELECT are run"});
        }
    }
    throw EngineError(DBIERR_QRYSYNTAX, {"Unknown statement: " + keyword});
}

void Database::createTable(const std::string& text) {
    if (readOnly_) {
        throw EngineError(DBIERR_READONLY, contexts());
    }
    const TableDefinition definition = parseCreateTable(text);
    std::vector<Field> fields;
    for (const auto& column : definition.columns) {
        Field field;
        field.name = column.name;
        field.type = column.type;
        fields.push_back(field);
    }
    // The columns are laid out as records before the driver is asked, so a table with records too
    // large is refused before anything is created.
    RecordLayout layout;
    if (!layout.build(std::move(fields))) {
        throw EngineError(DBIERR_QRYBADTYPE, {"The table's records are too large"});
    }
    driver_->createTable(definition, {"Alias: " + alias_});
}

std::unique_ptr<Cursor> Database::select(State& state, const std::string& text, bool wantCursor) {
    // The driver's query is made even when no cursor is wanted; without wantCursor the cursor is
    // destroyed on return.
    auto cursor =
        std::make_unique<QueryCursor>(state, *this, driver_->query(text, {"Alias: " + alias_}));
    if (!wantCursor) {
        return nullptr;
    }
    return cursor;
}

} // namespace engine
