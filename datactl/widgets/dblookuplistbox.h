// The lookup list: the records of a list dataset in its index order, each shown by its list
// field, with the selected row's key value. Only the rows that fit are read (the list's link
// asks the dataset for as many records as it shows); each row is an item of the Qt list, so
// screen readers see the rows as in any list box.
#pragma once

#include "datactl/datalink.h"
#include "datactl/fieldvalue.h"

#include <QListWidget>

#include <functional>

namespace datactl {

class TDBLookupListBox : public QListWidget {
    Q_OBJECT
public:
    explicit TDBLookupListBox(QWidget* parent = nullptr);
    ~TDBLookupListBox() override;

    TDataSource* ListSource() const { return link_.DataSource(); }
    void SetListSource(TDataSource* source);
    const QString& KeyField() const { return keyField_; }
    void SetKeyField(const QString& name);
    const QString& ListField() const { return listField_; }
    void SetListField(const QString& name);

    // Empty, or the key field's value of the selected row.
    const FieldValue& KeyValue() const { return keyValue_; }
    // Moves the list dataset to the record with this key (to the first record when there is
    // none or the value is empty) and selects it.
    void SetKeyValue(const FieldValue& value);

    // The incremental search: the text typed so far, restarted after this pause.
    const QString& SearchText() const { return search_; }
    static constexpr int kSearchPauseMs = 2000;
    static constexpr int kMaxSearchLength = 32;
    // The clock of the search pause in milliseconds; tests put in one of their own.
    std::function<qint64()> Clock;

    int VisibleRowCount() const { return rows_; }

    std::function<void(TDBLookupListBox&)> OnClick;
    std::function<void(TDBLookupListBox&)> OnDblClick;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    TField* KeyFieldObject() const;
    TField* ListFieldObject() const;
    TDataSet* DataSet() const { return link_.Active() ? link_.DataSet() : nullptr; }
    void Refill();
    int RowHeight() const;
    void UpdateRowCount();
    // Whether the current record is the key value's row, the row shown highlighted.
    bool Highlighted() const;
    // Moves the list dataset to the key value's record, or to the first when there is none.
    void GoToKeyValue();
    // Takes the current record as the selection: its key value, then the click event.
    void SelectCurrent();
    void Search(QChar c);

    TGridDataLink link_; // a link with a buffer count of the rows shown
    QString keyField_, listField_;
    FieldValue keyValue_;
    QString search_;
    qint64 lastKeyAt_ = 0;
    int rows_ = 1;
    int wheelPending_ = 0;
};

} // namespace datactl
