// The dataset: a cursor's records seen through a small window of buffered rows around the
// current one, with the browse/edit/insert states, the Modified flag and the events it sends to
// its data sources.
#pragma once

#include "datactl/exceptions.h"
#include "datactl/field.h"
#include "datactl/fieldvalue.h"
#include "datactl/formatsettings.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

namespace datactl {

class TDataSource;
struct EngineColumn;

enum class TDataSetState { dsInactive, dsBrowse, dsEdit, dsInsert, dsSetKey, dsCalcFields };

enum class TDataEvent {
    deFieldChange,
    deRecordChange,
    deDataSetChange,
    deDataSetScroll,
    deLayoutChange,
    deUpdateRecord,
    deUpdateState,
    deCheckBrowseMode,
    deFocusControl
};

// What an error handler of the dataset wants done with the error.
enum class TDataAction { daFail, daAbort, daRetry };

class TDataSet {
public:
    using Notify = std::function<void(TDataSet&)>;
    using ErrorNotify = std::function<void(TDataSet&, const EDatabaseError&, TDataAction&)>;

    virtual ~TDataSet();
    TDataSet(const TDataSet&) = delete;
    TDataSet& operator=(const TDataSet&) = delete;

    const QString& Name() const { return name_; }
    void SetName(const QString& name) { name_ = name; }

    // --- state -----------------------------------------------------------------------------
    TDataSetState State() const { return state_; }
    bool Active() const { return state_ != TDataSetState::dsInactive; }
    void SetActive(bool on) { on ? Open() : Close(); }
    bool Bof() const { return bof_; }
    bool Eof() const { return eof_; }
    bool Modified() const { return modified_; }
    bool IsEmpty() const { return buffers_.empty(); }
    virtual bool CanModify() const { return Active() && !readOnly_; }
    bool ReadOnly() const { return readOnly_; }
    void SetReadOnly(bool on) { readOnly_ = on; }

    // The separators and short date pattern with which the fields show values and read typed
    // text. The system's, read once at start, unless the program or a test sets others; set them
    // before opening, so that every text shown comes from one set of settings.
    const FormatSettings& Settings() const { return settings_; }
    void SetSettings(const FormatSettings& settings) { settings_ = settings; }

    // --- operations ------------------------------------------------------------------------
    void Open();
    void Close();
    void First();
    void Last();
    void Next() { MoveBy(1); }
    void Prior() { MoveBy(-1); }
    int MoveBy(int distance);
    void Insert();
    void Append();
    void Edit();
    void Post();
    void Cancel();
    void Delete();
    void Refresh();
    // Another program changed the records. Browsing, the dataset reads its records again at once
    // as Refresh does, without the browse check: the current record stays current (or, when it
    // is gone, its neighbour as after a delete), and the first row of the window stays first
    // when that record is still there and the current one still fits below it, so that a grid
    // keeps its rows where they were. Editing or inserting, it is left alone and reads again
    // after its post or cancel. Inactive, nothing happens. Sends a dataset change.
    void RereadChanged();
    // True while RereadChanged() sends its dataset change: a detail view whose master record
    // stayed the same leaves its own pending row alone.
    bool RereadingChanged() const { return rereadingChanged_; }
    // The browse check: sends the browse check event, then finishes a pending edit or insert
    // (posted when modified, dropped when not).
    void CheckBrowseMode();
    // The record update step: controls write their typed text into the fields.
    void UpdateRecord();

    // --- positioning without stepping --------------------------------------------------------
    // Moves to the first record, in the cursor's order, whose value of `field` satisfies
    // `match`: a scan of the cursor (no events while it runs), after the browse check. On a
    // match the window is laid out around it and a dataset change is sent; otherwise the
    // dataset stays where it was and false is returned.
    bool Locate(const TField& field, const std::function<bool(const FieldValue&)>& match);
    // Where the current record stands in the range, from 0 (the first) to 1 (the last), as the
    // cursor estimates it from its keys without counting; -1 when it cannot tell.
    double RecordFraction();
    // Moves with one seek to the record standing at about `fraction` of the range (0 the first,
    // 1 the last) and sends a dataset change. False, nothing moved, when the cursor cannot seek
    // by position.
    bool MoveToFraction(double fraction);

    // --- fields ----------------------------------------------------------------------------
    const std::vector<std::unique_ptr<TField>>& Fields() const { return fields_; }
    int FieldCount() const { return static_cast<int>(fields_.size()); }
    TField* Field(int index) const;
    TField* FindField(const QString& name) const;
    // Throws "Field '%s' not found".
    TField& FieldByName(const QString& name) const;
    // Adds a persistent field (kept while the dataset is closed). Only while inactive.
    template <class F> F& AddField(const QString& fieldName) {
        auto field = std::make_unique<F>();
        F& ref = *field;
        field->SetFieldName(fieldName);
        AdoptField(std::move(field), true);
        return ref;
    }

    // --- buffered window -------------------------------------------------------------------
    // Rows held around the current one: the largest buffer count of the attached links.
    int BufferCount() const { return bufferCount_; }
    int RecordCount() const { return static_cast<int>(buffers_.size()); }
    int ActiveRecord() const { return active_; }
    // While alive, field reads come from buffered row `row` instead of the current one (a grid
    // drawing its rows).
    class DisplayRow {
    public:
        DisplayRow(TDataSet& dataSet, int row);
        ~DisplayRow();
        DisplayRow(const DisplayRow&) = delete;
        DisplayRow& operator=(const DisplayRow&) = delete;

    private:
        TDataSet& dataSet_;
        int saved_;
    };

    // --- data sources ----------------------------------------------------------------------
    const std::vector<TDataSource*>& DataSources() const { return sources_; }
    // Sends an event to every data source, in the order they were attached.
    void DataEvent(TDataEvent event, TField* field = nullptr, int info = 0);
    // Recomputes the window size after a link changed its buffer count.
    void UpdateBufferCount();

    // --- handlers ---------------------------------------------------------------------------
    Notify BeforeOpen, AfterOpen, BeforeClose, AfterClose;
    Notify BeforeInsert, OnNewRecord, AfterInsert;
    Notify BeforeEdit, AfterEdit;
    Notify BeforePost, AfterPost;
    Notify BeforeCancel, AfterCancel;
    Notify BeforeDelete, AfterDelete;
    ErrorNotify OnEditError, OnPostError, OnDeleteError;

protected:
    TDataSet();

    // One buffered record: its values in field order and where to find it again. A cursor may
    // leave a row's values to be read from its record buffer when they are first asked for
    // (ValuesOf()), so that a run of steps does not convert records no one looks at.
    struct Row {
        mutable std::vector<FieldValue> values; // read through ValuesOf()
        QByteArray bookmark;
        QByteArray record;            // the cursor's record buffer, while `pending`
        mutable bool pending = false; // the values are still to be read from `record`
        friend void swap(Row& a, Row& b) noexcept {
            a.values.swap(b.values);
            a.bookmark.swap(b.bookmark);
            a.record.swap(b.record);
            std::swap(a.pending, b.pending);
        }
    };
    enum class ReadWhere { Current, Next, Prior };

    // The cursor behind the dataset. Reads return false when the cursor has no record there
    // (engine not-found class); other engine failures throw.
    virtual void InternalOpen() = 0;  // open the cursor, bind or make the fields
    virtual void InternalClose() = 0; // release the cursor (and any record lock)
    virtual void CursorToBegin() = 0;
    virtual void CursorToEnd() = 0;
    virtual bool CursorToBookmark(const QByteArray& bookmark) = 0;
    virtual bool CursorRead(ReadWhere where, Row& row) = 0;
    // Reads a row's values from its record, for a cursor that left them pending.
    virtual void ReadPendingValues(const Row& row) const { (void)row; }
    virtual void InternalEdit(Row& current) = 0; // re-read the current record under the lock
    virtual void InternalCancel() = 0;           // release the lock of an edit
    virtual void InternalPost(bool inserting, const Row& row) = 0;
    virtual void InternalDelete(const Row& row) = 0;
    virtual void InternalRefresh() = 0;
    // Filling in the new record before OnNewRecord (the master link's fields).
    virtual void InitNewRecord() {}
    // Whether the cursor cannot store a record with `field` empty (a key field of the table's
    // primary index). The required check at post treats such a field as Required, so that the
    // user is told which field is missing before the engine refuses the record.
    virtual bool KeyRequires(const TField& field) const {
        (void)field;
        return false;
    }
    // Position estimates for a scroll bar: the fraction of the range at which `row` stands, and
    // putting the cursor on the crack before the record at about `fraction` (0 < fraction < 1).
    // A cursor that cannot estimate answers -1 and false.
    virtual double CursorFraction(const Row& /*row*/) { return -1.0; }
    virtual bool CursorToFraction(double /*fraction*/) { return false; }

    void AdoptField(std::unique_ptr<TField> field, bool persistent);
    // Removes the fields made at open; persistent ones stay (unbound).
    void DropMadeFields();
    void BindField(TField& field, int fieldNo) { field.fieldNo_ = fieldNo; }
    // Binds the fields to the cursor's columns at open. Fields of the view's own are matched by
    // name, ignoring case, and must agree in kind and size ("Field '%s' not found", "Field '%s'
    // is not of the expected type"); without them, one field is made per column.
    void BindFieldsToColumns(const std::vector<EngineColumn>& columns);
    bool HasPersistentFields() const { return persistentFieldCount_ > 0; }
    // A state change that sends no event, for the moment of setting a key.
    TDataSetState SetTempState(TDataSetState state);
    void RestoreState(TDataSetState state) { state_ = state; }
    // Must be called from the destructor of the most derived class, while its cursor still
    // exists: closes without handlers throwing out of the destructor.
    void CloseForDestruction() noexcept;
    // Re-read around the cursor's position (after post, cancel, delete, refresh).
    void Resync(int desiredRow);
    void CheckActive() const;
    void CheckCanModify() const;
    // The values of `row`, read from its record first when they are pending.
    std::vector<FieldValue>& ValuesOf(const Row& row) const {
        if (row.pending) {
            ReadPendingValues(row);
            row.pending = false;
        }
        return row.values;
    }

private:
    friend class TField;
    friend class TDataSource;

    void SetState(TDataSetState state);
    void BeginInsert(bool append);
    void FillFromStart();
    void FillFromEnd();
    void FillAround(Row current, int desiredRow);
    // After Resync(): lays the window out from the record `top` on, when it is still there and
    // the current record is among the rows that fit below it.
    void KeepTopRow(const QByteArray& top);
    // Reads again what another program changed meanwhile, before a re-read.
    void RefreshIfChanged();
    bool StepForward();
    bool StepBackward();
    void CheckRequiredFields();
    void ClearBuffers();
    Row BlankRow() const;
    const FieldValue& ValueOf(const TField& field) const;
    void SetFieldValue(TField& field, const FieldValue& value);
    void AttachSource(TDataSource* source);
    void DetachSource(TDataSource* source);
    template <class Op> void WithErrorHandler(const ErrorNotify& handler, Op op);

    QString name_;
    TDataSetState state_ = TDataSetState::dsInactive;
    bool bof_ = true;
    bool eof_ = true;
    bool modified_ = false;
    bool readOnly_ = false;
    FormatSettings settings_ = FormatSettings::system();
    std::vector<std::unique_ptr<TField>> fields_;
    int persistentFieldCount_ = 0;
    std::vector<Row> buffers_;
    // The row a step reads into: the row the window drops comes back here, so that a run of steps
    // reuses the same memory.
    Row spare_;
    int active_ = 0;
    int displayRow_ = -1;
    QByteArray insertBefore_; // bookmark of the record a new row was inserted before
    int bufferCount_ = 1;
    std::vector<TDataSource*> sources_;
    bool changedElsewhere_ = false; // while editing: re-read after the post or cancel
    bool rereadingChanged_ = false;
};

} // namespace datactl
