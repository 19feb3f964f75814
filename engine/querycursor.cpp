// Query cursors: the first step runs when the cursor is opened (so a failing query fails the open
// and the answer's column kinds can be read from its first row); each Next steps once more.
#include "engine/querycursor.h"

#include "engine/database.h"
#include "engine/errors.h"

#include <cstring>

namespace engine {

QueryCursor::QueryCursor(State& state, Database& database, std::unique_ptr<QueryRows> rows)
    : Cursor(state, database), rows_(std::move(rows)) {
    firstRow_ = rows_->step();
    if (!layout_.build(rows_->columns(firstRow_))) {
        throw EngineError(DBIERR_QRYUNSUPPORTED, {"The answer's rows are too large"});
    }
    row_.resize(layout_.size());
    layout_.clear(row_.data());
}

CURProps QueryCursor::props() const {
    CURProps props{};
    props.iFields = static_cast<uint16_t>(layout_.fields().size());
    props.iRecBufSize = layout_.size();
    props.bReadOnly = 1;
    props.bQuery = 1;
    return props;
}

void QueryCursor::setToBegin() {
    rows_->rewind();
    where_ = Where::BeforeFirst;
    firstPending_ = true;
    delivered_ = 0;
    suspended_ = false;
    firstRow_ = rows_->step();
}

DBIResult QueryCursor::next(DBILockType, void* record) {
    if (where_ == Where::AtEnd) {
        return DBIERR_EOF;
    }
    bool onRow = false;
    try {
        if (suspended_) {
            resume();
        }
        onRow = firstRow_;
        if (firstPending_) {
            firstPending_ = false;
        } else {
            onRow = rows_->step();
        }
    } catch (...) {
        where_ = Where::AtEnd;
        throw;
    }
    if (!onRow) {
        where_ = Where::AtEnd;
        rows_->rewind(); // ends the read transaction
        return DBIERR_EOF;
    }
    rows_->read(layout_, row_.data());
    where_ = Where::OnRow;
    ++delivered_;
    if (record != nullptr) {
        std::memcpy(record, row_.data(), row_.size());
    }
    return DBIERR_NONE;
}

void QueryCursor::resetHeld() {
    if (suspended_ || where_ == Where::AtEnd) {
        return; // at the end the statement was reset already
    }
    rows_->rewind(); // ends the read transaction
    suspended_ = true;
}

void QueryCursor::resume() {
    suspended_ = false;
    // The answer is read again from the start: the rows delivered before are passed over, and
    // the step after them stands where the first step of a fresh run would.
    bool onRow = rows_->step();
    for (long i = 0; i < delivered_ && onRow; ++i) {
        onRow = rows_->step();
    }
    firstRow_ = onRow;
    firstPending_ = true;
}

void QueryCursor::current(DBILockType, void* record) {
    if (where_ != Where::OnRow) {
        throw EngineError(DBIERR_NOCURRREC);
    }
    if (record != nullptr) {
        std::memcpy(record, row_.data(), row_.size());
    }
}

} // namespace engine
