// Table cursors: ranges, seeks by key and moves. A run of moves in one direction keeps one scan of
// the storage stepping; anything else that places the cursor ends that scan, and the next move
// starts a new one from the cursor's position.
#include "engine/cursor.h"

#include "engine/errors.h"
#include "engine/state.h"

#include <algorithm>
#include <string>

namespace engine {

std::vector<Value> TableCursor::keyFromRecord(uint16_t fields, const void* key) const {
    std::vector<Value> values;
    for (std::size_t i = 0; i < fields; ++i) {
        values.push_back(layout_.fieldValue(static_cast<std::size_t>(shape_.order[i]), key));
    }
    return values;
}

void TableCursor::setRange(uint16_t fields1, const void* key1, bool incl1, uint16_t fields2,
                           const void* key2, bool incl2) {
    if (keyFields_ == 0) {
        throw EngineError(DBIERR_NOTSUPPORTED, {"Not available on this kind of cursor"});
    }
    if (fields1 > keyFields_ || fields2 > keyFields_) {
        throw EngineError(DBIERR_INVALIDPARAM, {"More key fields than the index has"});
    }
    KeyRange range;
    if (key1 != nullptr && fields1 > 0) {
        range.low = KeyBound{keyFromRecord(fields1, key1), incl1};
    }
    if (key2 != nullptr && fields2 > 0) {
        range.high = KeyBound{keyFromRecord(fields2, key2), incl2};
    }
    resetHeld();
    range_ = std::move(range);
    position_ = {};
}

void TableCursor::resetRange() {
    resetHeld();
    range_ = {};
    position_ = {};
}

void TableCursor::setToBegin() {
    resetHeld();
    position_ = {};
}

void TableCursor::setToEnd() {
    resetHeld();
    position_ = {};
    position_.kind = Position::Eof;
}

void TableCursor::setToKey(DBISearchCond cond, uint16_t fields, const void* key) {
    if (keyFields_ == 0) {
        throw EngineError(DBIERR_NOTSUPPORTED, {"Not available on this kind of cursor"});
    }
    if (key == nullptr || fields == 0 || fields > keyFields_ ||
        (cond != keySEARCHEQ && cond != keySEARCHGT && cond != keySEARCHGEQ)) {
        throw EngineError(DBIERR_INVALIDPARAM, contexts());
    }
    std::vector<Value> prefix = keyFromRecord(fields, key);
    resetHeld();
    position_ = {};
    position_.kind = Position::Crack;
    position_.before = cond != keySEARCHGT;
    position_.key = prefix;
    if (cond == keySEARCHEQ && !storage_->anyWithPrefix(shape_, range_, prefix)) {
        throw EngineError(DBIERR_RECNOTFOUND, contexts());
    }
}

void TableCursor::onRow(RowKeys& keys) {
    // Swapped, not copied: the vectors go back and forth between the position and the scratch
    // keys of the next read, and keep their memory.
    position_.kind = Position::Record;
    position_.before = true;
    position_.key.swap(keys.key);
    position_.identity.swap(keys.identity);
    position_.rowid = keys.rowid;
}

void TableCursor::resetHeld() {
    storage_->endScan();
}

void TableCursor::forceReread() {
    resetHeld();
    storage_->forgetReads();
}

DBIResult TableCursor::move(bool forward, DBILockType lock, void* record) {
    if (!storage_->scanning() || heldForward_ != forward) {
        resetHeld();
        std::optional<ScanStart> start;
        switch (position_.kind) {
        case Position::Bof:
            if (!forward) {
                return DBIERR_BOF;
            }
            break;
        case Position::Eof:
            if (forward) {
                return DBIERR_EOF;
            }
            break;
        case Position::Record:
            start = ScanStart{forward ? ScanStart::Greater : ScanStart::Less, position_.key};
            break;
        case Position::Crack:
            start = ScanStart{
                forward ? (position_.before ? ScanStart::GreaterEqual : ScanStart::Greater)
                        : (position_.before ? ScanStart::Less : ScanStart::LessEqual),
                position_.key};
            break;
        }
        storage_->startScan(shape_, range_, forward, start);
        heldForward_ = forward;
    }
    if (storage_->step(shape_, layout_, record, rowKeys_)) {
        onRow(rowKeys_);
        if (lock == dbiWRITELOCK) {
            lockCurrent();
        }
        return DBIERR_NONE;
    }
    position_ = {};
    position_.kind = forward ? Position::Eof : Position::Bof;
    return forward ? DBIERR_EOF : DBIERR_BOF;
}

DBIResult TableCursor::next(DBILockType lock, void* record) {
    return move(true, lock, record);
}
DBIResult TableCursor::prior(DBILockType lock, void* record) {
    return move(false, lock, record);
}

bool TableCursor::findBy(const std::vector<int>& columns, const std::vector<Value>& values,
                         void* record) {
    if (!storage_->find(shape_, columns, values, layout_, record, rowKeys_)) {
        return false;
    }
    onRow(rowKeys_);
    return true;
}

void TableCursor::current(DBILockType lock, void* record) {
    resetHeld();
    if (position_.kind != Position::Record) {
        throw EngineError(DBIERR_NOCURRREC, contexts());
    }
    // Right after a write that left the cursor here, the row as read back then is the answer.
    // A lock is taken before a fresh read, never on a copy.
    std::optional<ReadForEdit> written = std::move(written_);
    written_.reset();
    if (written && lock == dbiNOLOCK && record != nullptr && writtenAtCall_ + 1 == state_.calls() &&
        written->identity == currentIdentity()) {
        std::copy(written->record.begin(), written->record.end(),
                  static_cast<unsigned char*>(record));
        readForEdit_ = std::move(written);
        return;
    }
    const std::vector<Value> identity = currentIdentity();
    readForEdit_.reset();
    // The lock comes before the read: a record read first could be posted by another program
    // before the lock is granted, and the edit would then start from a stale copy and overwrite
    // that post unseen. A lock taken here is let go again when the read fails.
    const std::string lockKey = lockTarget(identity).key;
    const bool newLock = lock == dbiWRITELOCK && !state_.locks().holds(lockKey, this);
    if (lock == dbiWRITELOCK) {
        lockCurrent();
    }
    rowKeys_.wantStored = record != nullptr;
    bool found = false;
    try {
        found = findBy(shape_.identity, identity, record);
    } catch (...) {
        rowKeys_.wantStored = false;
        if (newLock) {
            state_.locks().release(lockKey);
        }
        throw;
    }
    rowKeys_.wantStored = false;
    if (!found) {
        if (newLock) {
            state_.locks().release(lockKey);
        }
        throw EngineError(DBIERR_RECDELETED, contexts());
    }
    if (record != nullptr) {
        const auto* bytes = static_cast<const unsigned char*>(record);
        readForEdit_ = ReadForEdit{identity, {bytes, bytes + layout_.size()}, rowKeys_.stored};
    }
}

uint32_t TableCursor::count() {
    resetHeld();
    return storage_->count(shape_, range_);
}

} // namespace engine
