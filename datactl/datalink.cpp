/*
 * Attaches a link to a data source and turns the source's events into calls on the link's owner.
 * SetDataSource registers the link with the source through AddLink and RemoveLink, then recomputes
 * the active and editing flags in UpdateState. ActiveChanged and EditingChanged run only when a
 * flag actually flips. DataEvent hands each event kind to a virtual hook. The field, navigator and
 * grid links override those hooks to run their std::function callbacks, and any callback may be
 * empty. The field link looks its TField up by name each time it turns active or the layout
 * changes, and it tracks whether its control holds text that is not yet written.
 */
#include "datactl/datalink.h"

namespace datactl {

TDataLink::~TDataLink() {
    // Detach without calling back into a half-destroyed derived link.
    if (source_ != nullptr) {
        TDataSource* source = source_;
        // source_ is cleared before RemoveLink, so the link already counts as detached while the
        // source removes it.
        source_ = nullptr;
        source->RemoveLink(this);
    }
}

void TDataLink::SetDataSource(TDataSource* source) {
    // Setting the same source again does nothing: no re-registration, no flag update and no
    // callbacks.
    if (source == source_) {
        return;
    }
    if (source_ != nullptr) {
        source_->RemoveLink(this);
    }
    source_ = source;
    if (source_ != nullptr) {
        source_->AddLink(this);
    }
    // After any change of source the flags follow the new source's state; with no source the state
    // counts as dsInactive, so the link turns inactive and stops editing.
    UpdateState();
}

void TDataLink::SetBufferCount(int count) {
    // Counts below 1 become 1. The dataset then takes the largest count among all its links as its
    // window size: with a grid at 25 and an edit box at 1, it buffers 25 rows.
    count = std::max(1, count);
    if (count == bufferCount_) {
        return;
    }
    bufferCount_ = count;
    if (TDataSet* ds = DataSet()) {
        ds->UpdateBufferCount();
    }
}

void TDataLink::SetReadOnly(bool on) {
    readOnly_ = on;
    UpdateState();
}

int TDataLink::ActiveRecord() const {
    const TDataSet* ds = DataSet();
    // An inactive link, or one with no dataset, reports row 0.
    return (ds != nullptr && active_) ? ds->ActiveRecord() : 0;
}

int TDataLink::RecordCount() const {
    const TDataSet* ds = DataSet();
    // A link sees at most its own buffer count of rows. With a 25-row window, a field link with
    // count 1 sees min(25, 1) = 1.
    return (ds != nullptr && active_) ? std::min(ds->RecordCount(), bufferCount_) : 0;
}

bool TDataLink::Edit() {
    // A read-only link does not pass the request on. The answer is editing_ as it stands
    // afterwards, which any deUpdateState event caused by the request will have updated.
    if (!readOnly_ && source_ != nullptr) {
        source_->Edit();
    }
    return editing_;
}

void TDataLink::UpdateRecord() {
    if (TDataSet* ds = DataSet()) {
        ds->UpdateRecord();
    }
}

void TDataLink::UpdateState() {
    const TDataSetState state = source_ != nullptr ? source_->State() : TDataSetState::dsInactive;
    SetActive(state != TDataSetState::dsInactive);
    // dsSetKey counts as editing as well; a read-only link never edits, whatever the state.
    SetEditing(!readOnly_ && (state == TDataSetState::dsEdit || state == TDataSetState::dsInsert ||
                              state == TDataSetState::dsSetKey));
}

void TDataLink::SetActive(bool on) {
    if (on != active_) {
        active_ = on;
        ActiveChanged();
    }
}

void TDataLink::SetEditing(bool on) {
    if (on != editing_) {
        editing_ = on;
        EditingChanged();
    }
}

void TDataLink::DataEvent(TDataEvent event, TField* field, int info) {
    switch (event) {
    case TDataEvent::deFieldChange:
    case TDataEvent::deRecordChange:
        RecordChanged(field);
        break;
    case TDataEvent::deDataSetChange:
        DataSetChanged();
        break;
    case TDataEvent::deDataSetScroll:
        DataSetScrolled(info);
        break;
    case TDataEvent::deLayoutChange:
        LayoutChanged();
        break;
    case TDataEvent::deUpdateRecord:
        // A deUpdateRecord that arrives while UpdateData is running is ignored, and the Reset
        // guard clears the flag even if UpdateData throws.
        if (!updating_) {
            updating_ = true;
            struct Reset {
                bool& flag;
                ~Reset() { flag = false; }
            } reset{updating_};
            UpdateData();
        }
        break;
    case TDataEvent::deCheckBrowseMode:
        CheckBrowseMode();
        break;
    case TDataEvent::deFocusControl:
        FocusControl(field);
        break;
    case TDataEvent::deUpdateState:
        UpdateState();
        break;
    }
}

// ---- TFieldDataLink ---------------------------------------------------------------------------

namespace {
// Callbacks are optional, and an unset one is skipped.
void call(const std::function<void()>& f) {
    if (f) {
        f();
    }
}
} // namespace

void TFieldDataLink::SetFieldName(const QString& name) {
    if (name != fieldName_) {
        fieldName_ = name;
        UpdateField();
    }
}

bool TFieldDataLink::CanModify() const {
    return !ReadOnly() && field_ != nullptr && !field_->ReadOnly() && DataSet() != nullptr &&
           DataSet()->CanModify();
}

void TFieldDataLink::Reset() {
    RecordChanged(nullptr);
}

void TFieldDataLink::UpdateField() {
    TField* found = nullptr;
    // The field is found only while the link is active and has a name; otherwise field_ becomes
    // null. Both callbacks fire even when the field found is the same as before.
    if (Active() && !fieldName_.isEmpty()) {
        found = DataSet()->FindField(fieldName_);
    }
    field_ = found;
    // Any pending typed text belongs to the old field and is dropped.
    modified_ = false;
    call(OnActiveChange);
    call(OnDataChange);
}

void TFieldDataLink::ActiveChanged() {
    UpdateField();
}

void TFieldDataLink::LayoutChanged() {
    UpdateField();
}

void TFieldDataLink::EditingChanged() {
    call(OnEditingChange);
}

void TFieldDataLink::RecordChanged(TField* field) {
    // A null field means the whole record changed; a change to some other field leaves this
    // control alone.
    if (field == nullptr || field == field_) {
        modified_ = false;
        call(OnDataChange);
    }
}

void TFieldDataLink::UpdateData() {
    // The pending text is written only when a field is bound, but the modified mark is cleared in
    // either case.
    if (modified_) {
        if (field_ != nullptr) {
            call(OnUpdateData);
        }
        modified_ = false;
    }
}

void TFieldDataLink::FocusControl(TField* field) {
    // Only a request for this link's own field moves the focus.
    if (field != nullptr && field == field_) {
        call(OnFocusControl);
    }
}

// ---- TNavDataLink -----------------------------------------------------------------------------

void TNavDataLink::ActiveChanged() {
    call(OnActiveChange);
}
void TNavDataLink::EditingChanged() {
    call(OnEditingChange);
}
void TNavDataLink::DataSetChanged() {
    call(OnDataSetChange);
}

// ---- TGridDataLink ----------------------------------------------------------------------------

void TGridDataLink::ActiveChanged() {
    call(OnActiveChange);
}
void TGridDataLink::EditingChanged() {
    call(OnEditingChange);
}
void TGridDataLink::RecordChanged(TField* field) {
    if (OnRecordChange) {
        OnRecordChange(field);
    }
}
void TGridDataLink::DataSetChanged() {
    call(OnDataSetChange);
}
void TGridDataLink::DataSetScrolled(int distance) {
    // Without a scroll handler, a scroll is handled as a full change of the dataset.
    if (OnDataSetScroll) {
        OnDataSetScroll(distance);
    } else {
        DataSetChanged();
    }
}
void TGridDataLink::LayoutChanged() {
    call(OnLayoutChange);
}
void TGridDataLink::UpdateData() {
    call(OnUpdateData);
}
void TGridDataLink::FocusControl(TField* field) {
    if (OnFocusControl) {
        OnFocusControl(field);
    }
}

} // namespace datactl
