/*
 * Keeps the handle tables of a started engine. Databases and cursors are stored by serials from a
 * counter shared across states, and the handles given out are those serials cast to pointers.
 * Lookups turn a handle back into its serial and throw DBIERR_INVALIDHNDL for unknown ones.
 * Closing releases record locks and forgets the one cursor cached for lookups. Transaction ends
 * and writes reach every cursor of the same database or file.
 */
#include "engine/state.h"

#include "engine/schema.h"

namespace engine {

Engine& engine() {
    // The engine is built on the first call and kept for the rest of the process.
    static Engine instance;
    return instance;
}

State::~State() {
    // Cursors are cleared before databases, since each cursor refers to its database.
    cursors_.clear();
    databases_.clear();
}

std::optional<Alias> State::findAlias(const std::string& name) const {
    // Aliases in memory are searched first, so they shadow same-named aliases of the file.
    for (const Alias& alias : memoryAliases_) {
        if (sameName(alias.name, name)) {
            return alias;
        }
    }
    return aliasFile_.find(name);
}

namespace {

uint64_t serialOf(const void* handle) {
    return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(handle));
}

} // namespace

Database& State::database(hDBIDb handle) {
    const auto found = databases_.find(serialOf(handle));
    if (handle == nullptr || found == databases_.end()) {
        throw EngineError(DBIERR_INVALIDHNDL, {"Database handle not open"});
    }
    return *found->second;
}

Cursor& State::cursor(hDBICur handle) {
    const uint64_t serial = serialOf(handle);
    // Serial 0 is never cached, so a null handle still reaches the check below.
    if (serial == lastCursorSerial_ && serial != 0) {
        return *lastCursor_;
    }
    const auto found = cursors_.find(serial);
    if (handle == nullptr || found == cursors_.end()) {
        throw EngineError(DBIERR_INVALIDHNDL, {"Cursor handle not open"});
    }
    lastCursorSerial_ = serial;
    lastCursor_ = found->second.get();
    return *lastCursor_;
}

hDBIDb State::addDatabase(std::unique_ptr<Database> database) {
    const uint64_t serial = newHandle();
    databases_.emplace(serial, std::move(database));
    return reinterpret_cast<hDBIDb>(static_cast<uintptr_t>(serial));
}

hDBICur State::addCursor(std::unique_ptr<Cursor> cursor) {
    const uint64_t serial = newHandle();
    cursors_.emplace(serial, std::move(cursor));
    return reinterpret_cast<hDBICur>(static_cast<uintptr_t>(serial));
}

void State::closeDatabase(hDBIDb handle) {
    Database& db = database(handle);
    // The cache is cleared first, because the cached cursor may be among those erased below.
    lastCursorSerial_ = 0;
    lastCursor_ = nullptr;
    for (auto it = cursors_.begin(); it != cursors_.end();) {
        if (&it->second->database() == &db) {
            locks_.releaseAll(it->second.get());
            it = cursors_.erase(it);
        } else {
            ++it;
        }
    }
    databases_.erase(serialOf(handle));
}

void State::closeCursor(hDBICur handle) {
    Cursor& c = cursor(handle);
    lastCursorSerial_ = 0;
    lastCursor_ = nullptr;
    locks_.releaseAll(&c);
    cursors_.erase(serialOf(handle));
}

hDBIXact State::beginTransaction(hDBIDb handle) {
    Database& db = database(handle);
    const uint64_t serial = newHandle();
    // Transaction handles come from the same counter, so they never equal a database or cursor
    // handle.
    db.beginTransaction(serial);
    return reinterpret_cast<hDBIXact>(static_cast<uintptr_t>(serial));
}

void State::endTransaction(hDBIDb handle, hDBIXact transaction, bool commit) {
    Database& db = database(handle);
    const auto reread = [&] {
        for (auto& [key, cursor] : cursors_) {
            if (&cursor->database() == &db) {
                cursor->resetHeld();
            }
        }
    };
    // Cursors reset what they held whether the end succeeds or throws, and a failure is then
    // rethrown.
    try {
        db.endTransaction(serialOf(transaction), commit);
    } catch (...) {
        reread();
        throw;
    }
    reread();
}

void State::tableWritten(const std::string& file) {
    for (auto& [key, cursor] : cursors_) {
        if (cursor->file() == file) {
            cursor->forceReread();
        }
    }
}

void State::releaseReads() noexcept {
    for (auto& [key, cursor] : cursors_) {
        cursor->resetHeld();
    }
}

} // namespace engine
