// Links: what a data-aware control (or a detail table's master link) attaches to a data source.
// A link receives the source's events with its buffer count deciding the delivery round, keeps
// its active and editing flags, and turns the events into the calls its owner needs.
#pragma once

#include "datactl/dataset.h"
#include "datactl/datasource.h"

#include <functional>

namespace datactl {

class TDataLink {
public:
    TDataLink() = default;
    virtual ~TDataLink();
    TDataLink(const TDataLink&) = delete;
    TDataLink& operator=(const TDataLink&) = delete;

    TDataSource* DataSource() const { return source_; }
    void SetDataSource(TDataSource* source);
    TDataSet* DataSet() const { return source_ != nullptr ? source_->DataSet() : nullptr; }

    // 1 for single-record controls and master links, the visible rows for a grid.
    int BufferCount() const { return bufferCount_; }
    void SetBufferCount(int count);
    bool Active() const { return active_; }
    bool Editing() const { return editing_; }
    bool ReadOnly() const { return readOnly_; }
    void SetReadOnly(bool on);

    // Row of the current record in the dataset's window and the rows held.
    int ActiveRecord() const;
    int RecordCount() const;

    // The edit request through the source; answers whether the link is now editing.
    bool Edit();
    // Asks the dataset for the record update step.
    void UpdateRecord();

    // Called by the data source for every event it passes on.
    virtual void DataEvent(TDataEvent event, TField* field, int info);

protected:
    virtual void ActiveChanged() {}
    virtual void EditingChanged() {}
    virtual void RecordChanged(TField* /*field*/) {}
    virtual void DataSetChanged() { RecordChanged(nullptr); }
    virtual void DataSetScrolled(int /*distance*/) { DataSetChanged(); }
    virtual void LayoutChanged() { DataSetChanged(); }
    virtual void UpdateData() {}
    virtual void CheckBrowseMode() {}
    virtual void FocusControl(TField* /*field*/) {}

private:
    friend class TDataSource;
    void UpdateState();
    void SetActive(bool on);
    void SetEditing(bool on);

    TDataSource* source_ = nullptr;
    int bufferCount_ = 1;
    bool active_ = false;
    bool editing_ = false;
    bool readOnly_ = false;
    bool updating_ = false;
};

// The link of a control bound to one field (an edit box, the lookup list).
class TFieldDataLink : public TDataLink {
public:
    const QString& FieldName() const { return fieldName_; }
    void SetFieldName(const QString& name);
    TField* Field() const { return field_; }
    bool CanModify() const;
    // The control holds typed text not yet written into the field.
    bool Modified() const { return modified_; }
    void Modify() { modified_ = true; }
    void Reset();

    std::function<void()> OnDataChange;    // the record or the field's value changed
    std::function<void()> OnEditingChange; // editing flag changed
    std::function<void()> OnActiveChange;  // active flag changed (also a new field)
    std::function<void()> OnUpdateData;    // write the pending text into the field now
    std::function<void()> OnFocusControl;  // the field asks for the focus

protected:
    void ActiveChanged() override;
    void EditingChanged() override;
    void RecordChanged(TField* field) override;
    void LayoutChanged() override;
    void UpdateData() override;
    void FocusControl(TField* field) override;

private:
    void UpdateField();
    QString fieldName_;
    TField* field_ = nullptr;
    bool modified_ = false;
};

// The link of a navigator bar: it re-enables its buttons on every change.
class TNavDataLink : public TDataLink {
public:
    std::function<void()> OnActiveChange;
    std::function<void()> OnEditingChange;
    std::function<void()> OnDataSetChange;

protected:
    void ActiveChanged() override;
    void EditingChanged() override;
    void DataSetChanged() override;
};

// The link of a grid: its buffer count is the number of visible rows.
class TGridDataLink : public TDataLink {
public:
    std::function<void()> OnActiveChange;
    std::function<void()> OnEditingChange;
    std::function<void()> OnDataSetChange;
    std::function<void(int distance)> OnDataSetScroll;
    std::function<void()> OnLayoutChange;
    std::function<void(TField*)> OnRecordChange;
    std::function<void()> OnUpdateData;
    std::function<void(TField*)> OnFocusControl;

protected:
    void ActiveChanged() override;
    void EditingChanged() override;
    void RecordChanged(TField* field) override;
    void DataSetChanged() override;
    void DataSetScrolled(int distance) override;
    void LayoutChanged() override;
    void UpdateData() override;
    void FocusControl(TField* field) override;
};

} // namespace datactl
