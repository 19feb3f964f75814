// Table cursors: inserts, modifies and deletes, and the record locks that cursors hold on records
// against other cursors, of this process and of others (engine/recordlocks.h). Each write is one
// transaction of the storage; afterwards the cursor stands on the written record (or on the crack
// where a deleted one was), and every cursor on the same table lets go of what it held from
// earlier reads.
#include "engine/cursor.h"

#include "engine/errors.h"
#include "engine/state.h"

#include <algorithm>
#include <string>

namespace engine {
namespace {

// The record's lock for the length of one write: a write of a record that its cursor has not
// locked takes the lock for itself (DBIERR_LOCKED when another cursor or process holds it), so
// that no holder is overrun. A lock the cursor held is made sure of: taken again when the session
// it was held in has ended (DBIERR_LOCKED when another process took it meanwhile), and renewed()
// then tells that the record may have been another's for a while. On leaving, the lock goes
// unless the cursor held it before and the write failed (an edit that failed to post goes on
// holding its record) or keep() was called.
class WriteLock {
public:
    WriteLock(RecordLocks& locks, const LockTarget& target, const Cursor* owner,
              const std::vector<std::string>& contexts)
        : locks_(locks), key_(target.key), hadLock_(locks.holds(target.key, owner)) {
        if (!locks.acquire(target, owner, &renewed_)) {
            throw EngineError(DBIERR_LOCKED, contexts);
        }
    }
    ~WriteLock() {
        if ((!hadLock_ || written_) && !kept_) {
            locks_.release(key_);
        }
    }
    WriteLock(const WriteLock&) = delete;
    WriteLock& operator=(const WriteLock&) = delete;

    bool hadLock() const { return hadLock_; }
    bool renewed() const { return renewed_; }
    void written() { written_ = true; }
    // The write went through and the cursor goes on holding the record.
    void keep() { kept_ = true; }

private:
    RecordLocks& locks_;
    std::string key_;
    bool hadLock_;
    bool renewed_ = false;
    bool written_ = false;
    bool kept_ = false;
};

} // namespace

void TableCursor::lock(const LockTarget& target) {
    if (!state_.locks().acquire(target, this)) {
        throw EngineError(DBIERR_LOCKED, contexts());
    }
}

void TableCursor::lockCurrent() {
    lock(lockTarget(currentIdentity()));
}

void TableCursor::releaseLocks(bool all) {
    if (all) {
        state_.locks().releaseAll(this);
    } else if (position_.kind == Position::Record) {
        const std::string key = lockTarget(currentIdentity()).key;
        if (state_.locks().holds(key, this)) {
            state_.locks().release(key);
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
        // A stored value that could not be read is there all the same.
        if ((key || fields[i].required) && layout_.isBlank(record, i) &&
            !layout_.isUnreadable(record, i)) {
            std::vector<std::string> lines = contexts();
            lines.insert(lines.begin(), "Field: " + fields[i].name);
            throw EngineError(DBIERR_REQUIRED, lines);
        }
    }
}

void TableCursor::positionAfterWrite(int64_t rowid, const std::vector<Value>& identity) {
    // The row is read whole: the caller's next step is to read the record it now stands on.
    written_.reset();
    std::vector<unsigned char> record(layout_.size());
    rowKeys_.wantStored = true;
    bool found = false;
    try {
        found = storage_->numbersRows() ? findBy({kRowid}, {Value{rowid}}, record.data())
                                        : findBy(shape_.identity, identity, record.data());
    } catch (...) {
        rowKeys_.wantStored = false;
        throw;
    }
    rowKeys_.wantStored = false;
    if (!found) {
        position_ = {};
        return;
    }
    written_ = ReadForEdit{currentIdentity(), std::move(record), std::move(rowKeys_.stored)};
    writtenAtCall_ = state_.calls();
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
    std::vector<Value> identity;
    if (!storage_->numbersRows()) {
        for (const int column : shape_.identity) {
            identity.push_back(layout_.fieldValue(static_cast<std::size_t>(column), record));
        }
    }
    // The cursor is placed on the new row as part of the insert; an insert that fails leaves it
    // where it was.
    Position before = position_;
    try {
        storage_->insertThen(layout_, record,
                             [&](int64_t rowid) { positionAfterWrite(rowid, identity); });
    } catch (...) {
        position_ = std::move(before);
        written_.reset();
        throw;
    }
    written();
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
    return currentIdentity();
}

void TableCursor::modify(const void* record, bool freeLock) {
    if (record == nullptr) {
        throw EngineError(DBIERR_INVALIDPARAM, contexts());
    }
    const std::vector<Value> identity = identityForWrite();
    const LockTarget target = lockTarget(identity);
    WriteLock held(state_.locks(), target, this, contexts());
    checkKeyFields(record);
    // The fields the caller changed since it read the record are written; the others must still
    // hold what was read, so that a value another program wrote meanwhile is not overwritten by
    // a stale copy. A field whose stored value could not be read is never written unchanged.
    // When the lock had to be taken again (its session ended), another program may have
    // written the record in between: the changed fields must still hold what was read as well.
    FieldUpdate fields;
    const bool readBefore = readForEdit_ && readForEdit_->identity == identity;
    for (std::size_t i = 0; i < layout_.fields().size(); ++i) {
        const bool same = readBefore && !layout_.differs(readForEdit_->record.data(), record, i);
        if (same || (readBefore && held.renewed())) {
            fields.expected.emplace_back(i, readForEdit_->stored[i]);
        }
        if (!same && !layout_.isUnreadable(record, i)) {
            fields.written.push_back(i);
        }
    }
    int64_t rowid = 0;
    const UpdateResult result = storage_->update(shape_, identity, layout_, record, fields, rowid);
    if (result == UpdateResult::Gone) {
        throw EngineError(DBIERR_RECDELETED, contexts());
    }
    if (result == UpdateResult::Changed) {
        throw EngineError(DBIERR_RECCHANGED, contexts());
    }
    readForEdit_.reset();
    held.written();
    written();
    std::vector<Value> keyNow = identity;
    if (!storage_->numbersRows()) {
        // The key as written: the fields written from the record, the others as they were.
        for (std::size_t i = 0; i < shape_.identity.size(); ++i) {
            const auto column = static_cast<std::size_t>(shape_.identity[i]);
            if (std::find(fields.written.begin(), fields.written.end(), column) !=
                fields.written.end()) {
                keyNow[i] = layout_.fieldValue(column, record);
            }
        }
    }
    positionAfterWrite(rowid, keyNow);
    if (held.hadLock() && !freeLock && position_.kind == Position::Record) {
        // The record keeps its lock, under its new identity when the write changed its key.
        const LockTarget now = lockTarget(currentIdentity());
        if (now.key != target.key) {
            // The write went through: it is reported so even in the unlikely case that another
            // cursor holds the new key already.
            state_.locks().acquire(now, this);
        } else {
            held.keep();
        }
    }
}

void TableCursor::remove() {
    const std::vector<Value> identity = identityForWrite();
    const LockTarget target = lockTarget(identity);
    WriteLock held(state_.locks(), target, this, contexts());
    const bool deleted = storage_->remove(shape_, identity);
    held.written();
    position_.kind = Position::Crack;
    position_.before = true;
    position_.identity.clear();
    if (!deleted) {
        throw EngineError(DBIERR_RECDELETED, contexts());
    }
    written();
}

} // namespace engine
