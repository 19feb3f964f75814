// Field objects: one per column of a dataset's record, giving typed access to the current
// record's value. The display/edit text of each kind and its parse rules plug in through
// GetText/SetText (and the OnGetText/OnSetText handlers); the plain typed access is here.
#pragma once

#include "datactl/fieldvalue.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

namespace datactl {

class TDataSet;

enum class TFieldType { ftUnknown, ftString, ftInteger, ftFloat, ftBCD, ftDate, ftBlob };
enum class TAlignment { taLeftJustify, taRightJustify, taCenter };

class TField {
public:
    virtual ~TField();
    TField(const TField&) = delete;
    TField& operator=(const TField&) = delete;

    TFieldType DataType() const { return dataType_; }
    TDataSet* DataSet() const { return dataSet_; }

    const QString& FieldName() const { return fieldName_; }
    void SetFieldName(const QString& name) { fieldName_ = name; }
    const QString& DisplayLabel() const { return displayLabel_; }
    void SetDisplayLabel(const QString& label) { displayLabel_ = label; }
    // DisplayLabel when set, otherwise FieldName. Messages name fields by it.
    const QString& DisplayName() const;
    // The component name of a persistent field ("Table3score"); empty for made fields.
    const QString& Name() const { return name_; }
    void SetName(const QString& name) { name_ = name; }

    // 1-based column number once bound to an open dataset's column, 0 otherwise.
    int FieldNo() const { return fieldNo_; }
    // Position in the dataset's field list.
    int Index() const;

    bool Required() const { return required_; }
    void SetRequired(bool on) { required_ = on; }
    bool ReadOnly() const { return readOnly_; }
    void SetReadOnly(bool on) { readOnly_ = on; }
    bool Calculated() const { return calculated_; }
    void SetCalculated(bool on) { calculated_ = on; }
    TAlignment Alignment() const { return alignment_; }
    void SetAlignment(TAlignment a) { alignment_ = a; }
    int Size() const { return size_; }
    void SetSize(int size) { size_ = size; }
    bool IsBlob() const { return dataType_ == TFieldType::ftBlob; }

    // Lookup settings; kept, not acted on by the dataset core.
    QString LookupKeyFields, LookupResultField, KeyFields;

    // Current value (of the display row while a grid draws another row).
    const FieldValue& Value() const;
    bool IsNull() const;
    // Empty reads as 0, 0.0, "" and the zero date.
    std::int32_t AsInteger() const;
    double AsFloat() const;
    QString AsString() const;
    Date AsDate() const;

    // Setting requires the dataset in edit or insert state and a field that is not read-only.
    // Runs OnValidate, writes the record buffer, marks the record modified, sends the field
    // change event and then runs OnChange.
    void SetValue(const FieldValue& value);
    void SetAsInteger(std::int32_t value) { SetValue(FieldValue(value)); }
    void SetAsFloat(double value) { SetValue(FieldValue(value)); }
    void SetAsString(const QString& value) { SetValue(FieldValue(value)); }
    void SetAsDate(Date value) { SetValue(FieldValue(value)); }
    void Clear() { SetValue(FieldValue()); }

    // Text of the value for display (displayText) or editing, and the value from typed text.
    // The defaults are plain conversions; the text rules of each kind override them.
    QString Text() const { return GetTextFor(false); }
    QString DisplayText() const { return GetTextFor(true); }
    void SetText(const QString& text);

    // Asks the control bound to this field to take the focus.
    void FocusControl();

    std::function<void(TField&)> OnChange;
    std::function<void(TField&)> OnValidate;
    std::function<void(TField&, QString& text, bool displayText)> OnGetText;
    std::function<void(TField&, const QString& text)> OnSetText;

protected:
    explicit TField(TFieldType type);
    virtual QString GetText(bool displayText) const;
    virtual void SetTextValue(const QString& text);
    // Converts a value of another kind into this field's kind (throws when it cannot).
    virtual FieldValue Coerce(const FieldValue& value) const = 0;
    [[noreturn]] void ConversionError(const char* kind) const;

private:
    friend class TDataSet;
    QString GetTextFor(bool displayText) const;

    TFieldType dataType_;
    TDataSet* dataSet_ = nullptr;
    QString fieldName_, displayLabel_, name_;
    int fieldNo_ = 0;
    bool required_ = false, readOnly_ = false, calculated_ = false;
    TAlignment alignment_;
    int size_ = 0;
};

class TIntegerField : public TField {
public:
    TIntegerField() : TField(TFieldType::ftInteger) {}

protected:
    FieldValue Coerce(const FieldValue& value) const override;
};

class TStringField : public TField {
public:
    TStringField() : TField(TFieldType::ftString) { SetSize(20); }

protected:
    FieldValue Coerce(const FieldValue& value) const override;
};

class TFloatField : public TField {
public:
    TFloatField() : TField(TFieldType::ftFloat) {}

protected:
    FieldValue Coerce(const FieldValue& value) const override;
};

// Size is the number of decimals of the column.
class TBCDField : public TField {
public:
    TBCDField() : TField(TFieldType::ftBCD) { SetSize(4); }

protected:
    FieldValue Coerce(const FieldValue& value) const override;
};

class TDateField : public TField {
public:
    TDateField() : TField(TFieldType::ftDate) {}

protected:
    FieldValue Coerce(const FieldValue& value) const override;
};

} // namespace datactl
