/*
 * Runs an SQL statement through the engine's direct execution and reads its answer forward only,
 * with every change refused. InternalOpen takes the database's shared session, executes, and binds
 * the fields and record reader to the described columns. rowsRead_ counts the rows read and
 * doubles as the bookmark. last_ keeps the raw record so a read of the current row decodes it
 * again. Going back to the start or refreshing runs the statement again.
 */
#include "datactl/query.h"

#include "datactl/engineerror.h"

namespace datactl {
namespace {

[[noreturn]] void readOnlyQuery() {
    throw EDatabaseError(QStringLiteral("Cannot modify a read-only dataset"));
}

} // namespace

TQuery::~TQuery() {
    CloseForDestruction();
}

void TQuery::SetSQL(const QStringList& lines) {
    // The cursor, columns and bound fields all come from the statement, so the text may not change
    // under them.
    if (Active()) {
        throw EDatabaseError(QStringLiteral("Cannot perform this operation on an open dataset"));
    }
    sql_ = lines;
}

void TQuery::Execute() {
    const QByteArray text = sql_.join(u'\n').toUtf8();
    checkEngine(DbiQExecDirect(session_->handle(), qrylangSQL, text.constData(), &cursor_));
    // A statement that is not a SELECT gives no cursor.
    if (cursor_ == nullptr) {
        throw EDatabaseError(QStringLiteral("The query returned no result set"));
    }
    // A new execution starts the row count, and so the bookmarks, from zero.
    rowsRead_ = 0;
    last_.clear();
}

void TQuery::InternalOpen() {
    session_ = Session::acquire(databaseName_);
    Execute();
    CursorLayout layout = describeCursor(cursor_);
    columns_ = std::move(layout.columns);
    recordSize_ = layout.props.iRecBufSize;
    BindFieldsToColumns(columns_);
    reader_.bind(columns_, Fields());
}

void TQuery::InternalClose() {
    if (cursor_ != nullptr) {
        DbiCloseCursor(&cursor_);
        cursor_ = nullptr;
    }
    reader_.clear();
    columns_.clear();
    last_.clear();
    rowsRead_ = 0;
    session_.reset();
}

// The answer is streamed: going back to the start runs the statement again.
void TQuery::CursorToBegin() {
    // No row read yet means the cursor still stands before the first row, so nothing needs to run
    // again.
    if (rowsRead_ == 0) {
        return;
    }
    DbiCloseCursor(&cursor_);
    cursor_ = nullptr;
    Execute();
}

void TQuery::CursorToEnd() {
    throw EDatabaseError(QStringLiteral("Operation not allowed on a unidirectional dataset"));
}

// Only the row just read can be returned to: the cursor stands on it.
bool TQuery::CursorToBookmark(const QByteArray& bookmark) {
    // A bookmark is the row count as decimal text: after three reads only "3" matches.
    return !bookmark.isEmpty() && bookmark == QByteArray::number(rowsRead_);
}

bool TQuery::CursorRead(ReadWhere where, Row& row) {
    if (where == ReadWhere::Prior) {
        return false;
    }
    if (where == ReadWhere::Current) {
        if (last_.isEmpty()) {
            return false;
        }
    } else {
        // The buffer is sized by the record size the engine described on open.
        QByteArray raw(recordSize_, '\0');
        const DBIResult r = DbiGetNextRecord(cursor_, dbiNOLOCK, raw.data());
        if (r != DBIERR_NONE) {
            // The not-found category marks the end of the answer; last_ is left as it was.
            if (errorCategory(r) == ERRCAT_NOTFOUND) {
                return false;
            }
            throw engineError(r);
        }
        ++rowsRead_;
        last_ = raw;
    }
    // Fresh and current reads alike decode from last_.
    reader_.read(cursor_, last_, row.values);
    row.pending = false;
    row.bookmark = QByteArray::number(rowsRead_);
    return true;
}

void TQuery::InternalEdit(Row& /*current*/) {
    readOnlyQuery();
}
void TQuery::InternalPost(bool /*inserting*/, const Row& /*row*/) {
    readOnlyQuery();
}
void TQuery::InternalDelete(const Row& /*row*/) {
    readOnlyQuery();
}

// A refresh re-runs the statement, so the answer starts again from its first row.
void TQuery::InternalRefresh() {
    DbiCloseCursor(&cursor_);
    cursor_ = nullptr;
    Execute();
}

} // namespace datactl
