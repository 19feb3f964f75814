/*
 * Keeps the database's transaction as a list of connections, each inside its own BEGIN IMMEDIATE.
 * join() adds a connection at its first write while active_, and commit() and rollback() end each
 * one in join order. finish() empties the list and releases adopted connections, so every end
 * leaves the object inactive.
 */
#include "engine/sqlite/sqlitetransaction.h"

#include <algorithm>

namespace engine {

SqliteTransaction::~SqliteTransaction() {
    rollback();
}

void SqliteTransaction::begin() {
    finish();
    active_ = true;
}

void SqliteTransaction::join(sqlite3* db, const std::string& file,
                             const std::vector<std::string>& contexts) {
    // When inactive, or when this connection already joined, there is nothing to begin: the write
    // runs in autocommit or in the transaction already open.
    if (!active_ || std::any_of(members_.begin(), members_.end(),
                                [&](const Member& m) { return m.db == db; })) {
        return;
    }
    if (std::any_of(members_.begin(), members_.end(),
                    [&](const Member& m) { return m.file == file; })) {
        std::vector<std::string> lines = contexts;
        lines.emplace_back("Another cursor writes this table in the same transaction");
        throw EngineError(DBIERR_BUSY, lines);
    }
    // Reserve room first: once the transaction has begun, the member must be on the list.
    members_.reserve(members_.size() + 1);
    execute(db, "BEGIN IMMEDIATE", contexts);
    members_.push_back({db, file, contexts});
}

void SqliteTransaction::adopt(Connection db) {
    adopted_.push_back(std::move(db));
}

void SqliteTransaction::commit() {
    std::size_t committed = 0;
    try {
        for (; committed < members_.size(); ++committed) {
            const Member& member = members_[committed];
            execute(member.db, "COMMIT", member.contexts);
        }
    } catch (...) {
        // Only members not yet committed are rolled back, and only while still inside a
        // transaction (autocommit 0). The ROLLBACK's own result is ignored, so the COMMIT's error
        // is the one rethrown.
        for (std::size_t i = committed; i < members_.size(); ++i) {
            if (sqlite3_get_autocommit(members_[i].db) == 0) {
                sqlite3_exec(members_[i].db, "ROLLBACK", nullptr, nullptr, nullptr);
            }
        }
        finish();
        throw;
    }
    finish();
}

void SqliteTransaction::rollback() noexcept {
    for (const Member& member : members_) {
        if (sqlite3_get_autocommit(member.db) == 0) {
            sqlite3_exec(member.db, "ROLLBACK", nullptr, nullptr, nullptr);
        }
    }
    finish();
}

void SqliteTransaction::finish() noexcept {
    members_.clear();
    adopted_.clear(); // closes the connections of tables closed meanwhile
    active_ = false;
}

} // namespace engine
