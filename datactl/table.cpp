/*
 * Runs a dataset over one engine table cursor. InternalOpen acquires a session, opens the cursor,
 * picks the index named by IndexFieldNames, binds fields and applies the master range, and
 * InternalClose undoes each step. TTableDataLink watches the master's data source and calls back
 * MasterChanged or MasterDisabled, which re-range the cursor through ApplyRange. Cursor moves
 * share positionedAt_, the bookmark the engine stands on, so repeated steps skip a seek; writes,
 * range changes and jumps clear it. extent_ caches the range's first and last keys for scroll-bar
 * estimates.
 */
#include "datactl/table.h"

#include "datactl/engineerror.h"

#include <algorithm>
#include <cmath>

namespace datactl {
namespace {

// A key value as a number on which positions can be interpolated, or nothing for text.
std::optional<double> keyNumber(const FieldValue& value) {
    // Puts each numeric kind on one scale: integers and doubles as they are, a Bcd as its units
    // divided by Bcd::kScale, a Date as its day number. Any other kind (text) yields nothing, so
    // no position is estimated on it.
    if (const auto* i = std::get_if<std::int32_t>(&value)) {
        return *i;
    }
    if (const auto* d = std::get_if<double>(&value)) {
        return *d;
    }
    if (const auto* b = std::get_if<Bcd>(&value)) {
        return static_cast<double>(b->units) / Bcd::kScale;
    }
    if (const auto* t = std::get_if<Date>(&value)) {
        return t->day;
    }
    return std::nullopt;
}

// The key value of the same kind as `like` nearest to the number `n`.
FieldValue keyValueFrom(const FieldValue& like, double n) {
    // Inverse of keyNumber for the kind of `like`: integers and dates are rounded to the nearest
    // whole number, a Bcd is scaled back by Bcd::kScale and rounded to units, and any other kind
    // gets the double itself. For example 114.6 against an int32 key gives 115.
    if (std::holds_alternative<std::int32_t>(like)) {
        return static_cast<std::int32_t>(std::llround(n));
    }
    if (std::holds_alternative<Bcd>(like)) {
        return Bcd{std::llround(n * Bcd::kScale)};
    }
    if (std::holds_alternative<Date>(like)) {
        return Date{static_cast<std::int32_t>(std::llround(n))};
    }
    return n;
}

// Splits on ';', drops empty parts and trims each, so " A; B;;C " becomes "A;B;C". Names typed
// with spaces then compare equal to an index's own field list.
QString normalizedFieldList(const QString& names) {
    QStringList parts = names.split(u';', Qt::SkipEmptyParts);
    for (QString& p : parts) {
        p = p.trimmed();
    }
    return parts.join(u';');
}

} // namespace

// ---- TTableDataLink ---------------------------------------------------------------------------

void TTableDataLink::SetMasterFieldNames(const QString& names) {
    // The names are stored even while the link is inactive; FindFields resolves them now, and
    // again on each later activation or layout change. The detail is told only when both it and
    // the link are active, since an inactive detail has no cursor to range.
    fieldNames_ = names;
    FindFields();
    if (detail_.Active() && Active()) {
        detail_.MasterChanged();
    }
}

void TTableDataLink::FindFields() {
    // Clearing first means every early return leaves no fields, and an empty list is what the
    // detail reads as not ranged.
    fields_.clear();
    TDataSet* master = DataSet();
    if (!Active() || master == nullptr) {
        return;
    }
    // Fields collect here and are kept only when every name resolves: "A;B" on a master that has
    // only A leaves fields_ empty.
    std::vector<TField*> found;
    for (const QString& name : normalizedFieldList(fieldNames_).split(u';', Qt::SkipEmptyParts)) {
        TField* f = master->FindField(name);
        if (f == nullptr) {
            return; // a link without all its fields ranges nothing
        }
        found.push_back(f);
    }
    fields_ = std::move(found);
}

void TTableDataLink::ActiveChanged() {
    // Re-resolves before deciding, because activation may bring a different master layout. An
    // active link with all its fields re-ranges the detail; a closing link, or one missing a
    // field, releases the detail's range.
    FindFields();
    if (!detail_.Active()) {
        return;
    }
    if (Active() && !fields_.empty()) {
        detail_.MasterChanged();
    } else {
        detail_.MasterDisabled();
    }
}

void TTableDataLink::RecordChanged(TField* field) {
    // A null field is taken as a change of the whole record and always re-ranges; a named field
    // re-ranges only when it is one of the link's master fields.
    if (field != nullptr && std::find(fields_.begin(), fields_.end(), field) == fields_.end()) {
        return; // another master field changed: the range stays
    }
    detail_.MasterChanged();
}

void TTableDataLink::LayoutChanged() {
    // Same decision as ActiveChanged but without checking the link's own activity: a layout change
    // can drop a master field by name, which turns the range off.
    FindFields();
    if (!detail_.Active()) {
        return;
    }
    if (fields_.empty()) {
        detail_.MasterDisabled();
    } else {
        detail_.MasterChanged();
    }
}

void TTableDataLink::CheckBrowseMode() {
    // The master's browse check reaches the detail only while the detail is open.
    if (detail_.Active()) {
        detail_.CheckBrowseMode();
    }
}

// ---- TTable -----------------------------------------------------------------------------------

TTable::TTable() = default;

TTable::~TTable() {
    CloseForDestruction();
}

// Database, table and index names are fixed while open, since the cursor was opened on them; each
// setter calls this first and throws instead of changing them.
void TTable::CheckInactive() const {
    if (Active()) {
        throw EDatabaseError(QStringLiteral("Cannot perform this operation on an open dataset"));
    }
}

void TTable::SetDatabaseName(const QString& name) {
    CheckInactive();
    databaseName_ = name;
}

void TTable::SetTableName(const QString& name) {
    CheckInactive();
    tableName_ = name;
}

void TTable::SetIndexFieldNames(const QString& names) {
    CheckInactive();
    indexFieldNames_ = names;
}

void TTable::CheckWrite(DBIResult result) {
    // The read-only flag is set before throwing, so CanModify reports false from then on. Every
    // other result goes through checkEngine.
    if (result == DBIERR_READONLY) {
        cursorReadOnly_ = true;
        throw EDatabaseError(QStringLiteral("Cannot modify a read-only dataset"));
    }
    checkEngine(result);
}

bool TTable::ReadOk(DBIResult result) const {
    // Three outcomes: success is true, any result in the not-found category is false, and every
    // other engine error throws.
    if (result == DBIERR_NONE) {
        return true;
    }
    if (errorCategory(result) == ERRCAT_NOTFOUND) {
        return false;
    }
    throw engineError(result);
}

void TTable::InternalOpen() {
    // Order matters: the cursor needs the session, and the index must be chosen before ApplyRange,
    // which writes the key columns listed in keyFieldNos_. The listener is added last, so no
    // change notice reaches a half-open view.
    session_ = Session::acquire(databaseName_);
    const QByteArray name = tableName_.toUtf8();
    checkEngine(DbiOpenTable(session_->handle(), name.constData(), nullptr,
                             ReadOnly() ? dbiREADONLY : dbiREADWRITE, dbiOPENSHARED, &cursor_));
    CursorLayout layout = describeCursor(cursor_);
    columns_ = std::move(layout.columns);
    recordSize_ = layout.props.iRecBufSize;
    bookmarkSize_ = layout.props.iBookMarkSize;
    // A first answer from the open; resetting readOnlyAfterRead_ makes CursorRead ask the engine
    // once more after the first read of this opening.
    cursorReadOnly_ = layout.props.bReadOnly != 0;
    readOnlyAfterRead_ = false;
    ChooseIndex();
    BindFields();
    // FindFields runs again because the master's fields may only now be resolvable; with all of
    // them found, the detail opens already ranged to the master's current values.
    masterLink_.FindFields();
    if (masterLink_.Active() && !masterLink_.MasterFields().empty()) {
        std::vector<FieldValue> key;
        for (const TField* f : masterLink_.MasterFields()) {
            key.push_back(f->Value());
        }
        ApplyRange(key);
    }
    session_->addChangeListener(this);
}

void TTable::TableChanged(const TableChange& change) noexcept {
    // The view's name is brought to the notice's form, upper case with a trailing ".DB" removed,
    // so "results.db" compares as "RESULTS".
    QString table = tableName_.toUpper();
    if (table.endsWith(QStringLiteral(".DB"))) {
        table.chop(3);
    }
    // Notices for other tables, for a closed view, or for a key the range cannot hold are ignored,
    // sparing a re-read.
    if (!Active() || change.table != table || (change.key && !RangeMayHold(*change.key))) {
        return;
    }
    // The method is noexcept and runs from the session's notice, so every failure of the re-read
    // or of the handler is caught here and handed to OnTableChangedError.
    try {
        RereadChanged();
        if (AfterTableChanged) {
            AfterTableChanged(*this);
        }
    } catch (...) {
        if (OnTableChangedError) {
            try {
                OnTableChangedError(std::current_exception());
            } catch (...) { // NOLINT(bugprone-empty-catch): a reporter that fails has nowhere to go
            }
        }
    }
}

bool TTable::RangeMayHold(int key) const {
    // Answers true unless it can be sure: the range must exist, the index in use must start with
    // the primary key's first field, and the range's first value must be an int32. With a range on
    // {7}, a notice for key 9 gives false and one for key 7 gives true.
    if (!range_ || range_->empty() || keyFieldNos_.empty() || primaryFieldNos_.empty() ||
        keyFieldNos_.front() != primaryFieldNos_.front()) {
        return true;
    }
    const auto* from = std::get_if<std::int32_t>(&range_->front());
    return from == nullptr || *from == key;
}

void TTable::ChooseIndex() {
    std::vector<IDXDesc> indexes;
    CURProps props{};
    // The cursor's properties give iIndexes, the size of the description array, and iCurIndex, the
    // index the cursor stands on.
    checkEngine(DbiGetCursorProps(cursor_, &props));
    indexes.resize(props.iIndexes);
    if (!indexes.empty()) {
        checkEngine(DbiGetIndexDescs(cursor_, indexes.data()));
    }
    auto keyFields = [](const IDXDesc& idx) {
        std::vector<int> nos;
        // Stops at iFldsInKey or the array size DBIMAXFLDSINKEY, whichever comes first, so a large
        // count cannot read past aiKeyFld.
        for (std::uint16_t i = 0; i < idx.iFldsInKey && i < DBIMAXFLDSINKEY; ++i) {
            nos.push_back(idx.aiKeyFld[i]);
        }
        return nos;
    };
    auto fieldList = [this, &keyFields](const IDXDesc& idx) {
        QStringList names;
        for (int no : keyFields(idx)) {
            // Field numbers are 1-based; numbers outside the columns are skipped, which shortens
            // that index's name list.
            if (no >= 1 && static_cast<std::size_t>(no) <= columns_.size()) {
                names << columns_[static_cast<std::size_t>(no - 1)].name;
            }
        }
        return names.join(u';');
    };

    primaryFieldNos_.clear();
    // Only the first index flagged primary counts; with none, primaryFieldNos_ stays empty and
    // KeyRequires and RangeMayHold treat no field as key.
    for (const IDXDesc& idx : indexes) {
        if (idx.bPrimary != 0) {
            primaryFieldNos_ = keyFields(idx);
            break;
        }
    }

    const QString wanted = normalizedFieldList(indexFieldNames_);
    // With no names asked for, the cursor keeps its index; a current id of 0 is matched to the
    // primary-flagged entry.
    if (wanted.isEmpty()) {
        keyFieldNos_.clear();
        for (const IDXDesc& idx : indexes) {
            if (idx.iIndexId == props.iCurIndex || (props.iCurIndex == 0 && idx.bPrimary != 0)) {
                keyFieldNos_ = keyFields(idx);
                break;
            }
        }
        return;
    }
    const IDXDesc* chosen = nullptr;
    // Only ascending, non-expression indexes qualify; the first whose field list equals the wanted
    // names, ignoring case, wins.
    for (const IDXDesc& idx : indexes) {
        if (idx.bDescending == 0 && idx.bExpIdx == 0 &&
            fieldList(idx).compare(wanted, Qt::CaseInsensitive) == 0) {
            chosen = &idx;
            break;
        }
    }
    if (chosen == nullptr) {
        // Failing that, an index that starts with the wanted fields serves, so "A" chooses "A;B";
        // the appended ';' keeps "A" from matching "AB;C".
        for (const IDXDesc& idx : indexes) {
            if (idx.bDescending == 0 && idx.bExpIdx == 0 &&
                fieldList(idx).startsWith(wanted + u';', Qt::CaseInsensitive)) {
                chosen = &idx;
                break;
            }
        }
    }
    if (chosen == nullptr) {
        throw EDatabaseError(QStringLiteral("Table '%1' has no index for fields '%2'")
                                 .arg(tableName_, indexFieldNames_));
    }
    // The switch is skipped when the chosen index is already current.
    if (chosen->iIndexId != props.iCurIndex) {
        checkEngine(DbiSwitchToIndex(cursor_, nullptr, chosen->iIndexId));
    }
    keyFieldNos_ = keyFields(*chosen);
}

void TTable::BindFields() {
    BindFieldsToColumns(columns_);
    reader_.bind(columns_, Fields());
}

void TTable::InternalClose() {
    // The listener goes first, so a change notice cannot start a re-read on a cursor being torn
    // down.
    if (session_) {
        session_->removeChangeListener(this);
    }
    extent_.reset();
    positionedAt_.clear();
    range_.reset();
    editRaw_.clear();
    if (cursor_ != nullptr) {
        // A held edit lock is released while the cursor still exists.
        if (locked_) {
            DbiRelRecordLock(cursor_, 0);
        }
        DbiCloseCursor(&cursor_);
        cursor_ = nullptr;
    }
    locked_ = false;
    reader_.clear();
    columns_.clear();
    keyFieldNos_.clear();
    primaryFieldNos_.clear();
    session_.reset();
}

void TTable::ReadValues(const QByteArray& raw, Row& row) const {
    // Decoding clears pending: the row's values now match the record they came from.
    reader_.read(cursor_, raw, row.values);
    row.pending = false;
}

void TTable::ReadPendingValues(const Row& row) const {
    // Decodes the row's own record buffer, filled earlier by CursorRead, when values are asked for
    // after the read.
    reader_.read(cursor_, row.record, row.values);
}

void TTable::WriteValues(QByteArray& raw, const Row& row) const {
    for (int i = 0; i < FieldCount(); ++i) {
        const TField* f = Field(i);
        // Only fields backed by a column are written: FieldNo 0 or below has none, and calculated
        // fields are not stored. Field i's value is at position i of the row's values, its column
        // at FieldNo - 1.
        if (f->FieldNo() > 0 && !f->Calculated()) {
            writeColumn(cursor_, columns_[static_cast<std::size_t>(f->FieldNo() - 1)], raw,
                        ValuesOf(row).at(static_cast<std::size_t>(i)));
        }
    }
}

void TTable::CursorToBegin() {
    positionedAt_.clear();
    checkEngine(DbiSetToBegin(cursor_));
}

void TTable::CursorToEnd() {
    positionedAt_.clear();
    checkEngine(DbiSetToEnd(cursor_));
}

bool TTable::CursorToBookmark(const QByteArray& bookmark) {
    // An empty bookmark never locates a record.
    if (bookmark.isEmpty()) {
        return false;
    }
    // Already there: the engine keeps stepping from where it stands, which is what makes a run
    // of Next or Prior cheap. (After a step the row's bookmark and this one share their bytes.)
    if ((bookmark.constData() == positionedAt_.constData() &&
         bookmark.size() == positionedAt_.size()) ||
        bookmark == positionedAt_) {
        return true;
    }
    // Cleared before the seek, so a failed or throwing seek leaves the position unknown rather
    // than wrong.
    positionedAt_.clear();
    if (!ReadOk(DbiSetToBookMark(cursor_, bookmark.constData()))) {
        return false;
    }
    positionedAt_ = bookmark;
    return true;
}

bool TTable::CursorRead(ReadWhere where, Row& row) {
    // The engine fills the row's own record buffer whole (a reused row keeps its memory); the
    // values are read from it when they are first asked for.
    QByteArray& raw = row.record;
    // Reallocated only when the size differs, so a reused row keeps its buffer.
    if (raw.size() != recordSize_) {
        raw = QByteArray(recordSize_, '\0');
    }
    // Unknown until the read succeeds, as in CursorToBookmark.
    positionedAt_.clear();
    // A step reads the record and its bookmark in one call. The bookmark is written in place
    // when the row's is its own already (a reused row): the engine writes every byte of it.
    if (row.bookmark.size() != bookmarkSize_) {
        row.bookmark.resize(bookmarkSize_);
    }
    DBIResult r = DBIERR_NONE;
    switch (where) {
    case ReadWhere::Current:
        r = DbiGetRecord(cursor_, dbiNOLOCK, raw.data());
        break;
    case ReadWhere::Next:
    case ReadWhere::Prior:
        r = DbiGetAdjacentRecord(cursor_, where == ReadWhere::Next ? 1 : 0, dbiNOLOCK, raw.data(),
                                 row.bookmark.data());
        break;
    }
    // Asked once per opening, after the first read whatever its outcome; the flag can only turn on
    // here, never back off.
    if (!readOnlyAfterRead_) {
        readOnlyAfterRead_ = true;
        CURProps props{};
        if (DbiGetCursorProps(cursor_, &props) == DBIERR_NONE) {
            cursorReadOnly_ = cursorReadOnly_ || props.bReadOnly != 0;
        }
    }
    if (!ReadOk(r)) {
        return false;
    }
    // An adjacent read already filled the bookmark; a read of the current record does not, so it
    // is fetched separately.
    if (where == ReadWhere::Current) {
        checkEngine(DbiGetBookMark(cursor_, row.bookmark.data()));
    }
    row.pending = true;
    // Assigning shares the row bookmark's bytes, which lets CursorToBookmark's pointer comparison
    // succeed on the next step from this row.
    positionedAt_ = row.bookmark;
    return true;
}

void TTable::InternalEdit(Row& current) {
    // If the record cannot be found again by its bookmark, the edit fails as a deleted record.
    if (!CursorToBookmark(current.bookmark)) {
        throw engineError(DBIERR_RECDELETED);
    }
    QByteArray raw(recordSize_, '\0');
    // Re-read under a write lock, so the edit starts from the record's current content rather than
    // what was shown; editRaw_ keeps that image as the base for the post.
    checkEngine(DbiGetRecord(cursor_, dbiWRITELOCK, raw.data()));
    locked_ = true;
    editRaw_ = raw;
    ReadValues(raw, current);
}

void TTable::InternalCancel() {
    if (locked_) {
        DbiRelRecordLock(cursor_, 0);
        locked_ = false;
    }
    editRaw_.clear();
}

void TTable::InternalPost(bool inserting, const Row& row) {
    extent_.reset();
    QByteArray raw;
    // A write moves the engine's cursor to the written record (or leaves it where it failed).
    struct Forget {
        QByteArray& at;
        ~Forget() { at.clear(); }
    } forget{positionedAt_};
    if (inserting) {
        // An insert starts from a record initialised by the engine, so columns without a field
        // object keep that initial content.
        raw = QByteArray(recordSize_, '\0');
        checkEngine(DbiInitRecord(cursor_, raw.data()));
        WriteValues(raw, row);
        CheckWrite(DbiInsertRecord(cursor_, dbiNOLOCK, raw.constData()));
        return;
    }
    // Columns without a field object (and overflowed decimals) keep what the record held.
    raw = editRaw_;
    WriteValues(raw, row);
    // Repositioned after the values are written and before the modify, since the cursor may have
    // moved since the edit began.
    if (!CursorToBookmark(row.bookmark)) {
        throw engineError(DBIERR_RECDELETED);
    }
    CheckWrite(DbiModifyRecord(cursor_, raw.constData(), 1));
    // The lock flag and saved image are dropped only after a successful modify; if CheckWrite
    // throws they stay, so a later cancel still releases the lock.
    locked_ = false;
    editRaw_.clear();
}

void TTable::InternalDelete(const Row& row) {
    extent_.reset();
    struct Forget {
        QByteArray& at;
        ~Forget() { at.clear(); }
    } forget{positionedAt_};
    // A record that cannot be found again is already gone: that counts as deleted. The cursor
    // must not delete whatever record it happens to stand on instead.
    if (CursorToBookmark(row.bookmark)) {
        QByteArray raw(recordSize_, '\0');
        // A scratch record buffer is passed; only results outside the not-found category go
        // through CheckWrite.
        const DBIResult r = DbiDeleteRecord(cursor_, raw.data());
        if (errorCategory(r) != ERRCAT_NOTFOUND) {
            CheckWrite(r);
        }
    }
    // Runs whether or not the record was found, so a delete from edit mode leaves no lock held.
    if (locked_) {
        DbiRelRecordLock(cursor_, 0);
        locked_ = false;
    }
    editRaw_.clear();
}

void TTable::InternalRefresh() {
    // Extent and position are forgotten because a forced re-read can change both.
    extent_.reset();
    positionedAt_.clear();
    checkEngine(DbiForceReread(cursor_));
}

bool TTable::KeyRequires(const TField& field) const {
    // A field counts as key when its column is in the primary index; fields without a column never
    // do.
    return field.FieldNo() > 0 && std::find(primaryFieldNos_.begin(), primaryFieldNos_.end(),
                                            field.FieldNo()) != primaryFieldNos_.end();
}

void TTable::InitNewRecord() {
    // Each new detail row gets the master's values in the fields named by IndexFieldNames, paired
    // in order up to the shorter list: master fields "ID" with index names "A;B" set only A, and
    // with no index names nothing is set.
    const auto& masters = masterLink_.MasterFields();
    if (!masterLink_.Active() || masters.empty()) {
        return;
    }
    const QStringList indexNames =
        normalizedFieldList(indexFieldNames_).split(u';', Qt::SkipEmptyParts);
    for (std::size_t i = 0; i < masters.size() && i < static_cast<std::size_t>(indexNames.size());
         ++i) {
        FieldByName(indexNames[static_cast<qsizetype>(i)]).SetValue(masters[i]->Value());
    }
}

bool TTable::ApplyRange(const std::vector<FieldValue>& key) {
    // Re-applying the same key returns false without touching the cursor, which lets MasterChanged
    // skip First().
    if (range_ && *range_ == key) {
        return false;
    }
    extent_.reset();
    positionedAt_.clear();
    // The dsSetKey state holds while the key buffer is filled and is restored on both the success
    // and the throw path.
    const TDataSetState saved = SetTempState(TDataSetState::dsSetKey);
    try {
        QByteArray raw(recordSize_, '\0');
        checkEngine(DbiInitRecord(cursor_, raw.data()));
        // Only as many key columns as both lists have are set, so key {7} on index "A;B" fills
        // only A; both range ends are built from this one buffer and count.
        const std::size_t n = std::min(key.size(), keyFieldNos_.size());
        for (std::size_t i = 0; i < n; ++i) {
            writeColumn(cursor_, columns_.at(static_cast<std::size_t>(keyFieldNos_[i] - 1)), raw,
                        key[i]);
        }
        const auto count = static_cast<std::uint16_t>(n);
        checkEngine(DbiSetRange(cursor_, count, raw.constData(), 1, count, raw.constData(), 1));
    } catch (...) {
        RestoreState(saved);
        throw;
    }
    RestoreState(saved);
    // range_ records the key as given, even when longer than the index, so a later equal key is
    // recognised by the check above.
    range_ = key;
    return true;
}

void TTable::MasterChanged() {
    if (!Active() || masterLink_.MasterFields().empty()) {
        return;
    }
    const TDataSource* master = masterLink_.DataSource();
    // While the master is in dsSetKey its field values are a search key rather than a record, so
    // they do not range the detail.
    if (master != nullptr && master->State() == TDataSetState::dsSetKey) {
        return;
    }
    std::vector<FieldValue> key;
    for (const TField* f : masterLink_.MasterFields()) {
        key.push_back(f->Value());
    }
    // The master read its records again for another program's post and stayed on the same
    // record: a row being typed here is not this program's move, and is left alone.
    if (master != nullptr && master->DataSet() != nullptr &&
        master->DataSet()->RereadingChanged() && range_ && *range_ == key) {
        return;
    }
    // The browse check runs before the range moves; First follows only when the range actually
    // changed, so an unchanged key keeps the detail's current record.
    CheckBrowseMode();
    if (ApplyRange(key)) {
        First();
    }
}

void TTable::MasterDisabled() {
    if (!Active() || !range_) {
        return;
    }
    // The master went away: a pending row is dropped, not posted, and the whole table shows.
    Cancel();
    positionedAt_.clear();
    // Cancel comes first, so the pending row is gone before the cursor's range is reset.
    checkEngine(DbiResetRange(cursor_));
    range_.reset();
    extent_.reset();
    First();
}

// ---- position estimates for a scroll bar -------------------------------------------------------
// A table knows no record numbers; a position is estimated on the index instead. The first key
// column on which the range's first and last records differ spans the range, and a record's
// place is where its value of that column lies between theirs (for RESULTS over all golfers:
// the golfer number; within one golfer: the date). A move to a position is one seek on that key.

bool TTable::LoadExtent() {
    // The cached extent is reused until a range change, post, delete or refresh resets it.
    if (extent_) {
        return true;
    }
    // With no key columns there is nothing to interpolate on.
    if (keyFieldNos_.empty()) {
        return false;
    }
    positionedAt_.clear();
    QByteArray first(recordSize_, '\0');
    QByteArray last(recordSize_, '\0');
    // The range's first and last records are read directly; an empty range makes a read not-found
    // and yields no extent. The cursor moves, hence positionedAt_ is cleared above.
    checkEngine(DbiSetToBegin(cursor_));
    if (!ReadOk(DbiGetNextRecord(cursor_, dbiNOLOCK, first.data()))) {
        return false;
    }
    checkEngine(DbiSetToEnd(cursor_));
    if (!ReadOk(DbiGetPriorRecord(cursor_, dbiNOLOCK, last.data()))) {
        return false;
    }
    KeyExtent extent;
    for (int no : keyFieldNos_) {
        const EngineColumn& column = columns_.at(static_cast<std::size_t>(no - 1));
        extent.first.push_back(readColumn(cursor_, column, first));
        extent.last.push_back(readColumn(cursor_, column, last));
    }
    extent_ = std::move(extent);
    return true;
}

int TTable::SpreadKeyColumn() const {
    // For first {3, day 100} and last {3, day 160}, column 0 is equal, so column 1 is chosen. A
    // differing column that is text, or whose last is not above its first, gives -1 without trying
    // later columns.
    for (std::size_t i = 0; i < extent_->first.size(); ++i) {
        if (extent_->first[i] != extent_->last[i]) {
            const auto a = keyNumber(extent_->first[i]);
            const auto b = keyNumber(extent_->last[i]);
            return (a && b && *b > *a) ? static_cast<int>(i) : -1;
        }
    }
    return -1;
}

double TTable::CursorFraction(const Row& row) {
    // Every failure returns -1.0, meaning no estimate.
    if (!LoadExtent()) {
        return -1.0;
    }
    const int k = SpreadKeyColumn();
    if (k < 0) {
        return -1.0;
    }
    const int fieldNo = keyFieldNos_[static_cast<std::size_t>(k)];
    // The key column is matched to its field object by field number, and the row's value is taken
    // at that field's index.
    const auto field = std::find_if(Fields().begin(), Fields().end(),
                                    [fieldNo](const auto& f) { return f->FieldNo() == fieldNo; });
    if (field == Fields().end()) {
        return -1.0;
    }
    const auto index = static_cast<std::size_t>((*field)->Index());
    const std::vector<FieldValue>& values = ValuesOf(row);
    const auto value = index < values.size() ? keyNumber(values[index]) : std::nullopt;
    if (!value) {
        return -1.0;
    }
    // Both ends are numeric with b above a, as SpreadKeyColumn checked, so there is no division by
    // zero. a = 100, b = 160 and a value of 130 give 0.5; values outside the range clamp to 0 or
    // 1.
    const double a = *keyNumber(extent_->first[static_cast<std::size_t>(k)]);
    const double b = *keyNumber(extent_->last[static_cast<std::size_t>(k)]);
    return std::clamp((*value - a) / (b - a), 0.0, 1.0);
}

bool TTable::CursorToFraction(double fraction) {
    if (!LoadExtent()) {
        return false;
    }
    const int k = SpreadKeyColumn();
    if (k < 0) {
        return false;
    }
    const auto kk = static_cast<std::size_t>(k);
    const double a = *keyNumber(extent_->first[kk]);
    const double b = *keyNumber(extent_->last[kk]);
    positionedAt_.clear();
    QByteArray key(recordSize_, '\0');
    checkEngine(DbiInitRecord(cursor_, key.data()));
    // The key repeats the first record's values on the columns before the spread column, equal
    // across the range, and puts the interpolated value in it: fraction 0.25 between 100 and 160
    // gives 115.
    for (std::size_t i = 0; i <= kk; ++i) {
        const FieldValue value =
            i < kk ? extent_->first[i] : keyValueFrom(extent_->first[kk], a + fraction * (b - a));
        writeColumn(cursor_, columns_.at(static_cast<std::size_t>(keyFieldNos_[i] - 1)), key,
                    value);
    }
    // A greater-or-equal seek on those kk + 1 columns lands on the first record at or after the
    // key; not-found returns false.
    return ReadOk(
        DbiSetToKey(cursor_, keySEARCHGEQ, static_cast<std::uint16_t>(kk + 1), key.constData()));
}

} // namespace datactl
