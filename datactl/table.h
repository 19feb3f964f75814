// A table view: a dataset on one engine table cursor, with an index chosen by field names and an
// optional master-detail link that keeps it ranged to the master's current record.
#pragma once

#include "datactl/datalink.h"
#include "datactl/dataset.h"
#include "datactl/enginerecord.h"
#include "datactl/session.h"

#include <QStringList>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace datactl {

class TTable;

// The master link of a detail table: a link of the master's data source with a buffer count of
// 1 that re-ranges the detail to the master fields' values.
class TTableDataLink : public TDataLink {
public:
    explicit TTableDataLink(TTable& detail) : detail_(detail) {}

    const QString& MasterFieldNames() const { return fieldNames_; }
    void SetMasterFieldNames(const QString& names);
    // The master's fields, found by name while the link is active.
    const std::vector<TField*>& MasterFields() const { return fields_; }
    // Looks the master fields up by name; none when the master lacks one of them.
    void FindFields();

protected:
    void ActiveChanged() override;
    void RecordChanged(TField* field) override;
    void LayoutChanged() override;
    void CheckBrowseMode() override;

private:
    TTable& detail_;
    QString fieldNames_;
    std::vector<TField*> fields_;
};

// While open, the view hears of other programs' posts to its table through its session, and reads
// its records again (TDataSet::RereadChanged()).
class TTable : public TDataSet, private Session::ChangeListener {
public:
    TTable();
    ~TTable() override;

    const QString& DatabaseName() const { return databaseName_; }
    void SetDatabaseName(const QString& name);
    const QString& TableName() const { return tableName_; }
    void SetTableName(const QString& name);
    const QString& IndexFieldNames() const { return indexFieldNames_; }
    void SetIndexFieldNames(const QString& names);
    TDataSource* MasterSource() const { return masterLink_.DataSource(); }
    void SetMasterSource(TDataSource* source) { masterLink_.SetDataSource(source); }
    const QString& MasterFields() const { return masterLink_.MasterFieldNames(); }
    void SetMasterFields(const QString& names) { masterLink_.SetMasterFieldNames(names); }
    const TTableDataLink& MasterLink() const { return masterLink_; }
    // Also false while the engine opened the table for reading only (a write-protected file).
    bool CanModify() const override { return TDataSet::CanModify() && !cursorReadOnly_; }

    // Another program changed records of the table that this view may show: called after the
    // view read its records again, or, while it is editing or inserting, once it knows to read
    // them after its post or cancel.
    Notify AfterTableChanged;
    // Where a failure of that re-read or of AfterTableChanged goes: they run from the event loop,
    // outside any user action. Without it the failure is dropped, and the view shows what it
    // read before.
    std::function<void(std::exception_ptr)> OnTableChangedError;

protected:
    void InternalOpen() override;
    void InternalClose() override;
    void CursorToBegin() override;
    void CursorToEnd() override;
    bool CursorToBookmark(const QByteArray& bookmark) override;
    bool CursorRead(ReadWhere where, Row& row) override;
    void ReadPendingValues(const Row& row) const override;
    void InternalEdit(Row& current) override;
    void InternalCancel() override;
    void InternalPost(bool inserting, const Row& row) override;
    void InternalDelete(const Row& row) override;
    void InternalRefresh() override;
    void InitNewRecord() override;
    bool KeyRequires(const TField& field) const override;
    double CursorFraction(const Row& row) override;
    bool CursorToFraction(double fraction) override;

private:
    friend class TTableDataLink;

    void TableChanged(const TableChange& change) noexcept override;
    // Whether records whose first primary-key field holds `key` can be in the view's range.
    bool RangeMayHold(int key) const;

    void CheckInactive() const;
    void ChooseIndex();
    void BindFields();
    void ReadValues(const QByteArray& raw, Row& row) const;
    void WriteValues(QByteArray& raw, const Row& row) const;
    bool ReadOk(DBIResult result) const;
    // A write's result: one refused as read-only (a right the role lost on a server book) makes
    // the view read-only and is refused with the framework's own message.
    void CheckWrite(DBIResult result);
    // The master-detail re-range: browse check, then the new range when it differs.
    void MasterChanged();
    void MasterDisabled();
    bool ApplyRange(const std::vector<FieldValue>& key);

    QString databaseName_, tableName_, indexFieldNames_;
    TTableDataLink masterLink_{*this};
    std::shared_ptr<Session> session_;
    hDBICur cursor_ = nullptr;
    std::vector<EngineColumn> columns_;
    RecordReader reader_;
    std::vector<int> keyFieldNos_;     // columns of the index in use, in key order
    std::vector<int> primaryFieldNos_; // columns of the primary index
    std::uint16_t recordSize_ = 0;
    std::uint16_t bookmarkSize_ = 0;
    bool cursorReadOnly_ = false;
    // Whether cursorReadOnly_ was asked again after the first read: a server book's cursor may
    // only learn then that the user lost a right since the table was last read.
    bool readOnlyAfterRead_ = false;
    bool locked_ = false;
    QByteArray editRaw_; // the record as read under the edit lock
    // The bookmark of the record the engine cursor stands on, when known; empty otherwise.
    QByteArray positionedAt_;
    std::optional<std::vector<FieldValue>> range_;
    // The key values of the first and the last record of the range, read when a position
    // estimate first needs them and forgotten whenever the range or the records change.
    struct KeyExtent {
        std::vector<FieldValue> first, last;
    };
    std::optional<KeyExtent> extent_;
    bool LoadExtent();
    // The first key column on which the range's first and last records differ, or -1.
    int SpreadKeyColumn() const;
};

} // namespace datactl
