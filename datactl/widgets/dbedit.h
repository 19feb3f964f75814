// The data-aware edit box: shows one field of the current record, and writes what the user
// typed into the field when the box loses the focus (or when the dataset asks for pending text
// at a post or a move).
#pragma once

#include "datactl/datalink.h"

#include <QLineEdit>

namespace datactl {

class TDBEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit TDBEdit(QWidget* parent = nullptr);
    ~TDBEdit() override;

    TDataSource* DataSource() const { return link_.DataSource(); }
    void SetDataSource(TDataSource* source);
    const QString& DataField() const { return link_.FieldName(); }
    void SetDataField(const QString& name);
    TField* Field() const { return link_.Field(); }
    TFieldDataLink& DataLink() { return link_; }
    // The typing limit: the field's size for a string field, none (0) for the others.
    int MaxLength() const { return maxLength_; }

    // Writes the typed text into the field now (the record update step for this box alone).
    // Errors go to the caller; the text stays as typed.
    void UpdateRecord();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;

private:
    void DataChange();
    void ShowText(const QString& shown);
    void EditingChange();
    void ActiveChange();
    void UpdateData();
    // The edit request before a change of the text; false when the text may not change.
    bool EditRequest();

    TFieldDataLink link_;
    int maxLength_ = 0;
};

} // namespace datactl
