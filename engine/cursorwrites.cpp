// Table cursors: inserts, modifies and deletes, and the record locks that cursors of this engine
// hold on records against each other. Each write is one transaction of the storage; afterwards
// the cursor stands on the written record (or on the crack where a deleted one was), and every
// cursor on the same table lets go of what it held from earlier reads.
#include "engine/cursor.h"

#include "engine/errors.h"
#include "engine/state.h"

#include <algorithm>

namespace engine {

void TableCursor::checkNotLockedByOther(const std::vector<Value>& identity) const {
    const Cursor* owner = state_.lockOwner(lockKey(identity));
    if (owner != nullptr && owner != this) {
        throw EngineError(DBIERR_LOCKED, contexts());
    }
}

void TableCursor::lockCurrent() {
    checkNotLockedByOther(position_.identity);
    state_.lock(lockKey(position_.identity), this);
}

void TableCursor::releaseLocks(bool all) {
    if (all) {
        state_.unlockAll(this);
    } else if (position_.kind == Position::Record) {
        const std::string key = lockKey(position_.identity);
        if (state_.lockOwner(key) == this) {
            state_.unlock(key);
        }
    }
}

void TableCursor::checkWritable() const {
    if (storage_->readOnly()) {
        throw EngineError(DBIERR_READONLY, contexts());
    }
}

void TableCursor::checkKeyFields(const void* record) const {
    const auto& fields = layout_.fields();
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const bool key = std::find(shape_.identity.begin(), shape_.identity.end(),
                                   static_cast<int>(i)) != shape_.identity.end();
        if ((key || fields[i].required) && layout_.isBlank(record, i)) {
            std::vector<std::string> lines = contexts();
            lines.insert(lines.begin(), "Field: " + fields[i].name);
            throw EngineError(DBIERR_REQUIRED, lines);
        }
    }
}

void TableCursor::positionOnRowid(int64_t rowid) {
    if (!findBy({kRowid}, {Value{rowid}}, nullptr)) {
        position_ = {};
    }
}

void TableCursor::written() {
    state_.tableWritten(file());
}

void TableCursor::insert(DBILockType lock, const void* record) {
    if (record == nullptr) {
        throw EngineError(DBIERR_INVALIDPARAM, contexts());
    }
    checkWritable();
    checkKeyFields(record);
    resetHeld();
    const int64_t rowid = storage_->insert(layout_, record);
    written();
    positionOnRowid(rowid);
    if (lock == dbiWRITELOCK) {
        lockCurrent();
    }
}

std::vector<Value> TableCursor::identityForWrite() {
    checkWritable();
    resetHeld();
    if (position_.kind != Position::Record) {
        throw EngineError(DBIERR_NOCURRREC, contexts());
    }
    checkNotLockedByOther(position_.identity);
    return position_.identity;
}

void TableCursor::modify(const void* record, bool freeLock) {
    if (record == nullptr) {
        throw EngineError(DBIERR_INVALIDPARAM, contexts());
    }
    const std::vector<Value> identity = identityForWrite();
    checkKeyFields(record);
    const std::optional<int64_t> rowid = storage_->update(shape_, identity, layout_, record);
    if (!rowid) {
        throw EngineError(DBIERR_RECDELETED, contexts());
    }
    const std::string oldKey = lockKey(identity);
    const bool hadLock = state_.lockOwner(oldKey) == this;
    if (hadLock) {
        state_.unlock(oldKey);
    }
    written();
    positionOnRowid(*rowid);
    if (hadLock && !freeLock && position_.kind == Position::Record) {
        lockCurrent();
    }
}

void TableCursor::remove() {
    const std::vector<Value> identity = identityForWrite();
    const bool deleted = storage_->remove(shape_, identity);
    const std::string key = lockKey(identity);
    if (state_.lockOwner(key) == this) {
        state_.unlock(key);
    }
    position_.kind = Position::Crack;
    position_.before = true;
    position_.identity.clear();
    if (!deleted) {
        throw EngineError(DBIERR_RECDELETED, contexts());
    }
    written();
}

} // namespace engine
