/*
 * Keeps a window of up to bufferCount_ buffered rows around the current row, active_, and reads it
 * through the cursor primitives that derived classes supply (CursorToBegin, CursorToEnd,
 * CursorRead, CursorToBookmark). Most operations first settle a pending edit through
 * CheckBrowseMode, then rebuild or slide the window, then broadcast an event to every attached
 * source, which passes it to that source's links. The window size is the largest buffer count
 * among the links of all attached sources. State changes go through SetState, which clears
 * modified_ and broadcasts deUpdateState. Optional Before, After and error callbacks wrap each
 * operation.
 */
#include "datactl/dataset.h"

#include "datactl/datalink.h"
#include "datactl/datasource.h"
#include "datactl/enginerecord.h"
#include "datactl/exceptions.h"

#include <algorithm>

namespace datactl {
namespace {

bool isEditing(TDataSetState s) {
    return s == TDataSetState::dsEdit || s == TDataSetState::dsInsert;
}

} // namespace

TDataSet::TDataSet() = default;

TDataSet::~TDataSet() {
    // The most derived class has closed already; only the sources still point here.
    while (!sources_.empty()) {
        // The loop ends only when each SetDataSet(nullptr) call takes that source out of sources_.
        sources_.back()->SetDataSet(nullptr);
    }
}

void TDataSet::CloseForDestruction() noexcept {
    try {
        // Close can throw from its BeforeClose, AfterClose or InternalClose steps.
        Close();
    } catch (...) {
        // A handler failing while the dataset goes away cannot stop it; the cursor is released
        // by the derived destructor either way.
        state_ = TDataSetState::dsInactive;
    }
}

// ---- fields ------------------------------------------------------------------------------------

TField* TDataSet::Field(int index) const {
    if (index < 0 || index >= FieldCount()) {
        throw EDatabaseError(QStringLiteral("Field index out of range"));
    }
    return fields_[static_cast<std::size_t>(index)].get();
}

TField* TDataSet::FindField(const QString& name) const {
    for (const auto& f : fields_) {
        // The same text matches at once; case folding keeps the length, so that names of another
        // length never match.
        const QString& fieldName = f->FieldName();
        if (fieldName.size() == name.size() &&
            (fieldName == name || fieldName.compare(name, Qt::CaseInsensitive) == 0)) {
            return f.get();
        }
    }
    return nullptr;
}

TField& TDataSet::FieldByName(const QString& name) const {
    TField* f = FindField(name);
    if (f == nullptr) {
        throw EDatabaseError(QStringLiteral("Field '%1' not found").arg(name));
    }
    return *f;
}

void TDataSet::AdoptField(std::unique_ptr<TField> field, bool persistent) {
    // Persistent fields can only be added while the dataset is closed. They are inserted after the
    // persistent ones already there and before any made fields: with 2 persistent fields and 3
    // made ones, a new persistent field goes to index 2.
    if (persistent && Active()) {
        throw EDatabaseError(QStringLiteral("Cannot perform this operation on an open dataset"));
    }
    field->dataSet_ = this;
    if (persistent) {
        fields_.insert(fields_.begin() + persistentFieldCount_, std::move(field));
        ++persistentFieldCount_;
    } else {
        fields_.push_back(std::move(field));
    }
}

void TDataSet::DropMadeFields() {
    // Only the made fields are destroyed. The persistent ones get fieldNo_ 0, which leaves them
    // unbound until the next open binds them again.
    fields_.resize(static_cast<std::size_t>(persistentFieldCount_));
    for (auto& f : fields_) {
        f->fieldNo_ = 0;
    }
}

const FieldValue& TDataSet::ValueOf(const TField& field) const {
    static const FieldValue kEmpty;
    // A DisplayRow override (displayRow_ >= 0) takes precedence over the current row. This lets a
    // grid read the values of row 3 while active_ stays put.
    const int row = displayRow_ >= 0 ? displayRow_ : active_;
    const int index = field.Index();
    // An empty window, a row outside it or an unbound field gives the shared empty value; no
    // exception is thrown.
    if (row < 0 || row >= RecordCount() || index < 0) {
        return kEmpty;
    }
    const std::vector<FieldValue>& values = ValuesOf(buffers_[static_cast<std::size_t>(row)]);
    return static_cast<std::size_t>(index) < values.size() ? values[static_cast<std::size_t>(index)]
                                                           : kEmpty;
}

void TDataSet::SetFieldValue(TField& field, const FieldValue& value) {
    if (!isEditing(state_)) {
        throw EDatabaseError(QStringLiteral("Dataset not in edit or insert mode"));
    }
    std::vector<FieldValue>& values = ValuesOf(buffers_.at(static_cast<std::size_t>(active_)));
    const auto index = static_cast<std::size_t>(field.Index());
    // The new value is stored before OnValidate, so the handler sees it, and the old value is kept
    // to put back if validation throws.
    FieldValue old = values.at(index);
    values[index] = value;
    if (field.OnValidate) {
        try {
            field.OnValidate(field);
        } catch (...) {
            ValuesOf(buffers_.at(static_cast<std::size_t>(active_)))[index] = std::move(old);
            throw;
        }
    }
    // The dataset counts as modified, and the links and OnChange hear of the change, only once
    // validation has passed.
    modified_ = true;
    DataEvent(TDataEvent::deFieldChange, &field);
    if (field.OnChange) {
        field.OnChange(field);
    }
}

TDataSet::DisplayRow::DisplayRow(TDataSet& dataSet, int row)
    : dataSet_(dataSet), saved_(dataSet.displayRow_) {
    dataSet_.displayRow_ = row;
}

TDataSet::DisplayRow::~DisplayRow() {
    dataSet_.displayRow_ = saved_;
}

// ---- sources and events -----------------------------------------------------------------------

void TDataSet::AttachSource(TDataSource* source) {
    sources_.push_back(source);
    UpdateBufferCount();
}

void TDataSet::DetachSource(TDataSource* source) {
    std::erase(sources_, source);
    UpdateBufferCount();
}

void TDataSet::DataEvent(TDataEvent event, TField* field, int info) {
    // By index: a handler may attach or detach a source while the event is under way.
    for (std::size_t i = 0; i < sources_.size(); ++i) {
        sources_[i]->DataEvent(event, field, info);
    }
}

void TDataSet::UpdateBufferCount() {
    // The count starts at 1, so a dataset with no links still holds one row.
    int count = 1;
    for (const TDataSource* s : sources_) {
        for (const TDataLink* link : s->Links()) {
            count = std::max(count, link->BufferCount());
        }
    }
    if (count == bufferCount_) {
        return;
    }
    const int old = bufferCount_;
    bufferCount_ = count;
    // While the dataset is editing, inserting or empty, only the count changes, and the next fill
    // uses it.
    if (state_ != TDataSetState::dsBrowse || buffers_.empty()) {
        return; // the next fill uses the new size
    }
    if (count < old) {
        // Keep the current record; drop rows after it first, then before it.
        while (RecordCount() > count && active_ < RecordCount() - 1) {
            buffers_.pop_back();
        }
        while (RecordCount() > count) {
            buffers_.erase(buffers_.begin());
            --active_;
        }
    } else {
        // The current row is copied because FillAround clears the buffers. It keeps its screen row
        // while the window grows around it.
        Row current = buffers_[static_cast<std::size_t>(active_)];
        FillAround(std::move(current), active_);
    }
}

// ---- state ------------------------------------------------------------------------------------

void TDataSet::SetState(TDataSetState state) {
    if (state_ == state) {
        return;
    }
    state_ = state;
    // modified_ is cleared on every real state change, so each new edit starts out unmodified.
    modified_ = false;
    DataEvent(TDataEvent::deUpdateState);
}

TDataSetState TDataSet::SetTempState(TDataSetState state) {
    // This swaps the state in silently, with no event and no reset of modified_, and returns the
    // old state so the caller can restore it.
    const TDataSetState old = state_;
    state_ = state;
    return old;
}

void TDataSet::CheckActive() const {
    if (!Active()) {
        throw EDatabaseError(QStringLiteral("Cannot perform this operation on a closed dataset"));
    }
}

void TDataSet::CheckCanModify() const {
    if (!CanModify()) {
        throw EDatabaseError(QStringLiteral("Cannot modify a read-only dataset"));
    }
}

// ---- window of buffered rows -------------------------------------------------------------------

void TDataSet::ClearBuffers() {
    buffers_.clear();
    // active_ is 0 even when no rows are held.
    active_ = 0;
}

TDataSet::Row TDataSet::BlankRow() const {
    Row row;
    row.values.resize(fields_.size());
    return row;
}

void TDataSet::FillFromStart() {
    ClearBuffers();
    CursorToBegin();
    Row row;
    // The window fills forward until it is full or the records run out. bof_ is set, and eof_ only
    // when nothing was read; row is reset after each move.
    while (RecordCount() < bufferCount_ && CursorRead(ReadWhere::Next, row)) {
        buffers_.push_back(std::move(row));
        row = Row{};
    }
    bof_ = true;
    eof_ = buffers_.empty();
}

void TDataSet::FillFromEnd() {
    ClearBuffers();
    CursorToEnd();
    Row row;
    while (RecordCount() < bufferCount_ && CursorRead(ReadWhere::Prior, row)) {
        // Rows read backward are inserted at the front, so the window stays in record order and
        // the current row is the last one.
        buffers_.insert(buffers_.begin(), std::move(row));
        row = Row{};
    }
    active_ = std::max(0, RecordCount() - 1);
    eof_ = true;
    bof_ = buffers_.empty();
}

// Lays the window out with `current` at `desiredRow` when enough records precede it, the rest
// of the rows filled with the records that follow (and more before it at the end of the range).
void TDataSet::FillAround(Row current, int desiredRow) {
    // The bookmark is copied before current is moved into the buffers.
    const QByteArray mark = current.bookmark;
    ClearBuffers();
    buffers_.push_back(std::move(current));
    Row row;
    // The first pass reads up to desiredRow records before current, the second fills after it, and
    // the third adds more before the top row when the end is reached. Example with 25 rows,
    // desiredRow 10 and 5 records after: 11 rows, then 16, then 9 more before, so active_ becomes
    // 19.
    if (desiredRow > 0 && CursorToBookmark(mark)) {
        while (active_ < desiredRow && CursorRead(ReadWhere::Prior, row)) {
            buffers_.insert(buffers_.begin(), std::move(row));
            row = Row{};
            ++active_;
        }
    }
    if (RecordCount() < bufferCount_ && CursorToBookmark(mark)) {
        while (RecordCount() < bufferCount_ && CursorRead(ReadWhere::Next, row)) {
            buffers_.push_back(std::move(row));
            row = Row{};
        }
    }
    if (RecordCount() < bufferCount_ && CursorToBookmark(buffers_.front().bookmark)) {
        while (RecordCount() < bufferCount_ && CursorRead(ReadWhere::Prior, row)) {
            buffers_.insert(buffers_.begin(), std::move(row));
            row = Row{};
            ++active_;
        }
    }
}

void TDataSet::KeepTopRow(const QByteArray& top) {
    // Nothing changes when there is no old top row, the window is empty, current is already on the
    // first row, or the top row is unchanged.
    if (top.isEmpty() || buffers_.empty() || active_ == 0 || buffers_.front().bookmark == top) {
        return;
    }
    const QByteArray current = buffers_[static_cast<std::size_t>(active_)].bookmark;
    std::vector<Row> window(1);
    // The window is rebuilt from the old top row forward, up to bufferCount_ rows. It is adopted
    // only if the current record falls inside it; otherwise Resync's layout stays.
    if (!CursorToBookmark(top) || !CursorRead(ReadWhere::Current, window.front())) {
        return;
    }
    int found = -1;
    Row row;
    while (static_cast<int>(window.size()) < bufferCount_ && CursorRead(ReadWhere::Next, row)) {
        if (found < 0 && row.bookmark == current) {
            found = static_cast<int>(window.size());
        }
        window.push_back(std::move(row));
        row = Row{};
    }
    if (found >= 0) {
        buffers_ = std::move(window);
        active_ = found;
    }
}

void TDataSet::RefreshIfChanged() {
    if (changedElsewhere_) {
        // The flag is cleared before the refresh, so a nested call does not refresh a second time.
        changedElsewhere_ = false;
        InternalRefresh();
    }
}

void TDataSet::RereadChanged() {
    if (state_ == TDataSetState::dsInactive) {
        return;
    }
    if (state_ != TDataSetState::dsBrowse) {
        // While editing or inserting, the reread is put off; Post, Cancel and Delete apply it
        // through RefreshIfChanged.
        changedElsewhere_ = true;
        return;
    }
    changedElsewhere_ = true;
    RefreshIfChanged();
    // The screen row and the top row are remembered, so the reread window can be laid out as it
    // was on screen.
    const int row = active_;
    QByteArray top;
    if (buffers_.empty()) {
        CursorToBegin();
    } else {
        top = buffers_.front().bookmark;
        CursorToBookmark(buffers_[static_cast<std::size_t>(row)].bookmark);
    }
    Resync(row);
    KeepTopRow(top);
    rereadingChanged_ = true;
    // rereadingChanged_ is set only during this broadcast, and the Done guard clears it even if a
    // handler throws.
    struct Done {
        bool& flag;
        ~Done() { flag = false; }
    } done{rereadingChanged_};
    DataEvent(TDataEvent::deDataSetChange);
}

void TDataSet::Resync(int desiredRow) {
    Row row;
    // The cursor's own record comes first. When the cursor sits between records, the next record
    // is tried, then the prior one at the end of the range; if none of these exist, the window
    // empties.
    if (CursorRead(ReadWhere::Current, row) || CursorRead(ReadWhere::Next, row) ||
        CursorRead(ReadWhere::Prior, row)) {
        FillAround(std::move(row), desiredRow);
        bof_ = false;
        eof_ = false;
    } else {
        ClearBuffers();
        bof_ = true;
        eof_ = true;
    }
}

bool TDataSet::StepForward() {
    // Inside the window a step only moves the index, without any cursor read.
    if (active_ + 1 < RecordCount()) {
        ++active_;
        return true;
    }
    // The cursor is set on the last buffered row first, because other reads may have moved it.
    if (buffers_.empty() || !CursorToBookmark(buffers_.back().bookmark)) {
        return false;
    }
    if (!CursorRead(ReadWhere::Next, spare_)) {
        return false;
    }
    // When the window is full, the rotation moves the oldest row to the back. The swap then puts
    // the new row there and leaves the dropped row in spare_, to be overwritten by the next read.
    if (RecordCount() < bufferCount_) {
        buffers_.push_back(std::move(spare_));
    } else {
        // The window slides by one: the first row goes back to be read into next time.
        std::rotate(buffers_.begin(), buffers_.begin() + 1, buffers_.end());
        swap(buffers_.back(), spare_);
    }
    active_ = RecordCount() - 1;
    return true;
}

bool TDataSet::StepBackward() {
    if (active_ > 0) {
        --active_;
        return true;
    }
    if (buffers_.empty() || !CursorToBookmark(buffers_.front().bookmark)) {
        return false;
    }
    if (!CursorRead(ReadWhere::Prior, spare_)) {
        return false;
    }
    if (RecordCount() < bufferCount_) {
        buffers_.insert(buffers_.begin(), std::move(spare_));
    } else {
        // This mirrors StepForward: the rotation moves the last row to the front, where the new
        // row swaps in, and the dropped row goes to spare_.
        std::rotate(buffers_.begin(), buffers_.end() - 1, buffers_.end());
        swap(buffers_.front(), spare_);
    }
    active_ = 0;
    return true;
}

// ---- operations -------------------------------------------------------------------------------

void TDataSet::Open() {
    // Opening an open dataset does nothing and runs no hooks.
    if (Active()) {
        return;
    }
    if (BeforeOpen) {
        BeforeOpen(*this);
    }
    try {
        InternalOpen();
        FillFromStart();
    } catch (...) {
        ClearBuffers();
        try {
            InternalClose();
        } catch (...) {
            // The open's own error is the one to report.
        }
        DropMadeFields();
        bof_ = eof_ = true;
        throw;
    }
    // Browse state is set only after the fill, so links that react to going active find rows
    // already in the window.
    SetState(TDataSetState::dsBrowse);
    if (AfterOpen) {
        AfterOpen(*this);
    }
}

void TDataSet::Close() {
    if (!Active()) {
        return;
    }
    if (BeforeClose) {
        BeforeClose(*this);
    }
    // A pending edit or insert is dropped; closing the cursor releases any record lock.
    state_ = TDataSetState::dsBrowse;
    // Assigning state_ directly sends no event; the single deUpdateState comes from
    // SetState(dsInactive) below.
    modified_ = false;
    changedElsewhere_ = false;
    ClearBuffers();
    InternalClose();
    bof_ = eof_ = true;
    SetState(TDataSetState::dsInactive);
    // The links hear the inactive state first. Field links look their field up again as they turn
    // inactive and let go of the made fields before those are destroyed here.
    DropMadeFields();
    if (AfterClose) {
        AfterClose(*this);
    }
}

void TDataSet::CheckBrowseMode() {
    CheckActive();
    // Links get deCheckBrowseMode first. An edit or insert then gets its pending text written; it
    // is posted if any value changed and cancelled otherwise. Key entry goes through Post, which
    // stops after UpdateRecord.
    DataEvent(TDataEvent::deCheckBrowseMode);
    switch (state_) {
    case TDataSetState::dsEdit:
    case TDataSetState::dsInsert:
        UpdateRecord();
        if (modified_) {
            Post();
        } else {
            Cancel();
        }
        break;
    case TDataSetState::dsSetKey:
        Post();
        break;
    default:
        break;
    }
}

void TDataSet::UpdateRecord() {
    if (!isEditing(state_) && state_ != TDataSetState::dsSetKey) {
        throw EDatabaseError(QStringLiteral("Dataset not in edit or insert mode"));
    }
    // deUpdateRecord is what makes field links write their pending typed text into their fields.
    DataEvent(TDataEvent::deUpdateRecord);
}

void TDataSet::First() {
    CheckBrowseMode();
    FillFromStart();
    DataEvent(TDataEvent::deDataSetChange);
}

void TDataSet::Last() {
    CheckBrowseMode();
    FillFromEnd();
    DataEvent(TDataEvent::deDataSetChange);
}

int TDataSet::MoveBy(int distance) {
    CheckBrowseMode();
    // A move past an end that has already been reached returns 0. MoveBy(5) with two records left
    // moves 2, sets eof_ and returns 2, and the scroll event carries the 2.
    if ((distance > 0 && eof_) || (distance < 0 && bof_)) {
        return 0;
    }
    bof_ = false;
    eof_ = false;
    int moved = 0;
    while (moved != distance) {
        if (distance > 0) {
            if (!StepForward()) {
                eof_ = true;
                break;
            }
            ++moved;
        } else {
            if (!StepBackward()) {
                bof_ = true;
                break;
            }
            --moved;
        }
    }
    DataEvent(TDataEvent::deDataSetScroll, nullptr, moved);
    return moved;
}

void TDataSet::BeginInsert(bool append) {
    CheckBrowseMode();
    CheckCanModify();
    if (BeforeInsert) {
        BeforeInsert(*this);
    }
    if (append) {
        // Append lays out the last window, drops its first row when the window is full, and adds
        // the blank row after the last record. With bufferCount_ 1 the window holds only the blank
        // row.
        FillFromEnd();
        if (RecordCount() >= bufferCount_ && !buffers_.empty()) {
            buffers_.erase(buffers_.begin());
        }
        buffers_.push_back(BlankRow());
        active_ = RecordCount() - 1;
        bof_ = false;
        eof_ = true;
    } else {
        if (buffers_.empty()) {
            active_ = 0;
        }
        // The record the blank row stands before; a small window may have to drop it, and a
        // cancel comes back to it.
        insertBefore_ = active_ < RecordCount()
                            ? buffers_[static_cast<std::size_t>(active_)].bookmark
                            : QByteArray();
        buffers_.insert(buffers_.begin() + active_, BlankRow());
        // A blank row that pushes the window past its size drops the last row.
        if (RecordCount() > bufferCount_) {
            buffers_.pop_back();
        }
        bof_ = false;
        eof_ = false;
    }
    SetState(TDataSetState::dsInsert);
    try {
        InitNewRecord();
        if (OnNewRecord) {
            OnNewRecord(*this);
        }
    } catch (...) {
        // If InitNewRecord or OnNewRecord throws, the blank row is removed, the state returns to
        // browse, the cursor goes to a neighbouring row, the window is rebuilt, the links are
        // told, and the exception propagates.
        buffers_.erase(buffers_.begin() + active_);
        const int row = active_;
        SetState(TDataSetState::dsBrowse);
        if (row < RecordCount()) {
            CursorToBookmark(buffers_[static_cast<std::size_t>(row)].bookmark);
        } else if (!buffers_.empty()) {
            CursorToBookmark(buffers_.back().bookmark);
        } else {
            CursorToBegin();
        }
        Resync(std::min(row, std::max(0, RecordCount() - 1)));
        DataEvent(TDataEvent::deDataSetChange);
        throw;
    }
    // Defaults set by OnNewRecord do not count as a change, so a CheckBrowseMode that comes before
    // any typing cancels the insert rather than posting it.
    modified_ = false;
    DataEvent(TDataEvent::deDataSetChange);
    if (AfterInsert) {
        AfterInsert(*this);
    }
}

void TDataSet::Insert() {
    BeginInsert(false);
}

void TDataSet::Append() {
    BeginInsert(true);
}

template <class Op> void TDataSet::WithErrorHandler(const ErrorNotify& handler, Op op) {
    // Only EDatabaseError reaches the handler, which starts from daFail. daRetry runs the
    // operation again, daAbort turns the error into EAbort, and any other action rethrows the
    // original error.
    for (;;) {
        try {
            op();
            return;
        } catch (const EDatabaseError& error) {
            if (!handler) {
                throw;
            }
            TDataAction action = TDataAction::daFail;
            handler(*this, error, action);
            if (action == TDataAction::daRetry) {
                continue;
            }
            if (action == TDataAction::daAbort) {
                throw EAbort();
            }
            throw;
        }
    }
}

void TDataSet::Edit() {
    // Editing while already in edit or insert mode does nothing, and an empty dataset starts an
    // insert instead.
    if (isEditing(state_)) {
        return;
    }
    CheckActive();
    if (buffers_.empty()) {
        Insert();
        return;
    }
    CheckBrowseMode();
    CheckCanModify();
    if (BeforeEdit) {
        BeforeEdit(*this);
    }
    // If InternalEdit fails, the state stays browse and neither the deRecordChange event nor
    // AfterEdit happens.
    WithErrorHandler(OnEditError,
                     [this] { InternalEdit(buffers_.at(static_cast<std::size_t>(active_))); });
    SetState(TDataSetState::dsEdit);
    DataEvent(TDataEvent::deRecordChange);
    if (AfterEdit) {
        AfterEdit(*this);
    }
}

void TDataSet::CheckRequiredFields() {
    for (const auto& f : fields_) {
        // Only fields the user could fill are checked. The first null one found gets the focus,
        // then the error is thrown, and the record stays in edit or insert mode.
        if ((f->Required() || KeyRequires(*f)) && !f->ReadOnly() && !f->Calculated() &&
            !f->IsBlob() && f->IsNull()) {
            f->FocusControl();
            throw EDatabaseError(
                QStringLiteral("Field '%1' must have a value").arg(f->DisplayName()));
        }
    }
}

void TDataSet::Post() {
    UpdateRecord();
    // dsSetKey stops here, after UpdateRecord has written its pending text.
    if (!isEditing(state_)) {
        return; // key entry: the key values stay where they were set
    }
    DataEvent(TDataEvent::deCheckBrowseMode);
    CheckRequiredFields();
    if (BeforePost) {
        BeforePost(*this);
    }
    // Whether this was an insert is taken before the state changes.
    const bool inserting = state_ == TDataSetState::dsInsert;
    WithErrorHandler(OnPostError, [this, inserting] {
        InternalPost(inserting, buffers_.at(static_cast<std::size_t>(active_)));
    });
    const int row = active_;
    SetState(TDataSetState::dsBrowse);
    // A reread that was put off during the edit is applied before the window is rebuilt around the
    // written record at its old screen row.
    RefreshIfChanged();
    Resync(row); // the engine leaves the cursor on the written record
    DataEvent(TDataEvent::deDataSetChange);
    if (AfterPost) {
        AfterPost(*this);
    }
}

void TDataSet::Cancel() {
    if (!isEditing(state_)) {
        return;
    }
    DataEvent(TDataEvent::deCheckBrowseMode);
    if (BeforeCancel) {
        BeforeCancel(*this);
    }
    int row = active_;
    // Cancelling an edit discards the change and returns the cursor to the same record, which is
    // then reread.
    if (state_ == TDataSetState::dsEdit) {
        InternalCancel();
        CursorToBookmark(buffers_.at(static_cast<std::size_t>(row)).bookmark);
    } else {
        // Drop the blank row; the record it stood before (or else after) becomes current.
        buffers_.erase(buffers_.begin() + row);
        if (row < RecordCount()) {
            CursorToBookmark(buffers_[static_cast<std::size_t>(row)].bookmark);
        } else if (!eof_ && CursorToBookmark(insertBefore_)) {
            // The record after the blank row fell out of the window: back to it.
        } else if (!buffers_.empty()) {
            row = RecordCount() - 1;
            CursorToBookmark(buffers_.back().bookmark);
        } else {
            CursorToBegin();
        }
    }
    insertBefore_.clear();
    SetState(TDataSetState::dsBrowse);
    RefreshIfChanged();
    Resync(row);
    DataEvent(TDataEvent::deDataSetChange);
    if (AfterCancel) {
        AfterCancel(*this);
    }
}

void TDataSet::Delete() {
    CheckActive();
    // Deleting during an insert or key entry just cancels it.
    if (state_ == TDataSetState::dsInsert || state_ == TDataSetState::dsSetKey) {
        Cancel();
        return;
    }
    CheckCanModify();
    if (buffers_.empty()) {
        throw EDatabaseError(QStringLiteral("Cannot perform this operation on an empty dataset"));
    }
    DataEvent(TDataEvent::deCheckBrowseMode);
    if (BeforeDelete) {
        BeforeDelete(*this);
    }
    WithErrorHandler(OnDeleteError,
                     [this] { InternalDelete(buffers_.at(static_cast<std::size_t>(active_))); });
    // The current row is kept, so the record after the deleted one takes its place on screen.
    const int row = active_;
    SetState(TDataSetState::dsBrowse);
    RefreshIfChanged();
    Resync(row); // the cursor is on the crack where the record was
    DataEvent(TDataEvent::deDataSetChange);
    if (AfterDelete) {
        AfterDelete(*this);
    }
}

void TDataSet::Refresh() {
    CheckBrowseMode();
    // The current record is reread and keeps its screen row; with an empty window the refresh
    // starts from the first record.
    InternalRefresh();
    const int row = active_;
    if (buffers_.empty()) {
        CursorToBegin();
    } else {
        CursorToBookmark(buffers_[static_cast<std::size_t>(row)].bookmark);
    }
    Resync(row);
    DataEvent(TDataEvent::deDataSetChange);
}

bool TDataSet::Locate(const TField& field, const std::function<bool(const FieldValue&)>& match) {
    CheckBrowseMode();
    const auto index = static_cast<std::size_t>(field.Index());
    // Records are scanned one by one from the first. The match is laid out at the current screen
    // row, capped at bufferCount_ - 1. When nothing matches, the window stays as it was and no
    // event is sent.
    CursorToBegin();
    Row row;
    while (CursorRead(ReadWhere::Next, row)) {
        if (const auto& values = ValuesOf(row); index < values.size() && match(values[index])) {
            FillAround(std::move(row), std::min(active_, bufferCount_ - 1));
            bof_ = false;
            eof_ = false;
            DataEvent(TDataEvent::deDataSetChange);
            return true;
        }
        row = Row{};
    }
    return false;
}

double TDataSet::RecordFraction() {
    // -1 means no position. The first row at bof_ gives 0, and the last row at eof_ gives 1; any
    // other position comes from the cursor.
    if (!Active() || buffers_.empty()) {
        return -1.0;
    }
    if (bof_ && active_ == 0) {
        return 0.0;
    }
    if (eof_ && active_ == RecordCount() - 1) {
        return 1.0;
    }
    return CursorFraction(buffers_[static_cast<std::size_t>(active_)]);
}

bool TDataSet::MoveToFraction(double fraction) {
    CheckBrowseMode();
    // Fractions at or beyond the ends go to First and Last.
    if (fraction <= 0.0) {
        First();
        return true;
    }
    if (fraction >= 1.0) {
        Last();
        return true;
    }
    if (!CursorToFraction(fraction)) {
        return false;
    }
    Row row;
    // Next is tried first, and Prior covers a fraction that lands past the last record.
    if (CursorRead(ReadWhere::Next, row) || CursorRead(ReadWhere::Prior, row)) {
        // The record keeps the screen row that matches its place in the range.
        const int desired = static_cast<int>(fraction * (bufferCount_ - 1) + 0.5);
        FillAround(std::move(row), desired);
        bof_ = false;
        eof_ = false;
    } else {
        ClearBuffers();
        bof_ = true;
        eof_ = true;
    }
    DataEvent(TDataEvent::deDataSetChange);
    return true;
}

void TDataSet::BindFieldsToColumns(const std::vector<EngineColumn>& columns) {
    // With persistent fields, each one must find a column by name (case ignored) of a matching
    // type, or the open fails. Without them, one field is made per column that makeFieldFor
    // accepts, and columns it returns null for are skipped.
    if (HasPersistentFields()) {
        for (const auto& field : Fields()) {
            const auto column =
                std::find_if(columns.begin(), columns.end(), [&](const EngineColumn& c) {
                    return c.name.compare(field->FieldName(), Qt::CaseInsensitive) == 0;
                });
            if (column == columns.end()) {
                throw EDatabaseError(
                    QStringLiteral("Field '%1' not found").arg(field->DisplayName()));
            }
            if (!fieldMatchesColumn(*field, *column)) {
                throw EDatabaseError(QStringLiteral("Field '%1' is not of the expected type")
                                         .arg(field->DisplayName()));
            }
            BindField(*field, column->fieldNo);
        }
        return;
    }
    for (const EngineColumn& c : columns) {
        if (std::unique_ptr<TField> field = makeFieldFor(c)) {
            // The reference is taken before ownership moves into the dataset.
            TField& ref = *field;
            AdoptField(std::move(field), false);
            BindField(ref, c.fieldNo);
        }
    }
}

} // namespace datactl
