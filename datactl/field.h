// Field objects: one per column of a dataset's record, giving typed access to the current
// record's value, its display and edit text and the value from typed text. Each kind applies the
// text rules of datactl/fieldtext.h with the format settings of its dataset, checks its range and
// stores values in its own form (a decimal rounded to its Size decimals, a text cut to its Size).
#pragma once

#include "datactl/fieldvalue.h"
#include "datactl/formatsettings.h"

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
    // Display and edit format strings of numeric and date fields. Kept for the layouts that
    // carry them; the program sets none, and the text rules of each kind apply.
    QString DisplayFormat, EditFormat;

    // The number and date settings the text rules use: those of the dataset, the system's
    // before the field belongs to one.
    const FormatSettings& Settings() const;

    // Current value (of the display row while a grid draws another row).
    const FieldValue& Value() const;
    bool IsNull() const;
    // Empty reads as 0, 0.0, "" and the zero date. A decimal that overflowed the fixed-point
    // form cannot be read as a number or a text: "Value of field '%s' is out of range".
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

    // Text of the value for display (displayText) or editing, through OnGetText when set.
    QString Text() const { return GetTextFor(false); }
    QString DisplayText() const { return GetTextFor(true); }
    // The value from typed text: OnSetText when set, otherwise the kind's parse rules; then the
    // normal set path. A text that does not parse raises and leaves the value as it was.
    void SetText(const QString& text);
    // Whether a typed character may go into the text at all (the typing filter of editors).
    virtual bool IsValidChar(QChar c) const;
    // How many characters an editor lets the user type; 0 for no limit.
    virtual int MaxTextLength() const { return 0; }

    // Asks the control bound to this field to take the focus.
    void FocusControl();

    std::function<void(TField&)> OnChange;
    std::function<void(TField&)> OnValidate;
    std::function<void(TField&, QString& text, bool displayText)> OnGetText;
    std::function<void(TField&, const QString& text)> OnSetText;

protected:
    explicit TField(TFieldType type);
    // The kind's display or edit text of the current value; empty for an empty value.
    virtual QString GetText(bool displayText) const;
    // The parse rules: the empty text empties the field (a string field stores it), any other
    // text is set as the field's value through Coerce.
    virtual void SetTextValue(const QString& text);
    // Converts a value of any kind into the form this field stores, applying the parse rules to
    // a text, the range check and the kind's rounding or cut; the empty text gives an empty
    // value. Throws when it cannot.
    virtual FieldValue Coerce(const FieldValue& value) const = 0;
    [[noreturn]] void ConversionError(const char* kind) const;
    [[noreturn]] void OutOfRangeError() const;
    // Throws the engine's error when the field holds a stored value the engine could not read.
    void CheckReadable() const;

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

// A signed 32-bit integer. MinValue and MaxValue both 0 mean the type's own limits.
class TIntegerField : public TField {
public:
    TIntegerField() : TField(TFieldType::ftInteger) {}

    std::int32_t MinValue() const { return minValue_; }
    void SetMinValue(std::int32_t v) { minValue_ = v; }
    std::int32_t MaxValue() const { return maxValue_; }
    void SetMaxValue(std::int32_t v) { maxValue_ = v; }
    bool IsValidChar(QChar c) const override;

protected:
    QString GetText(bool displayText) const override;
    FieldValue Coerce(const FieldValue& value) const override;

private:
    std::int32_t minValue_ = 0, maxValue_ = 0;
};

// A text of at most Size characters (20 for a field made by hand; the column's size once a view
// makes it from its table). Longer values are cut on store. Transliterate is kept for the
// layouts; the engine's tables hold Unicode text, so there is nothing to convert.
class TStringField : public TField {
public:
    TStringField() : TField(TFieldType::ftString) { SetSize(20); }

    bool Transliterate() const { return transliterate_; }
    void SetTransliterate(bool on) { transliterate_ = on; }
    int MaxTextLength() const override { return Size(); }

protected:
    FieldValue Coerce(const FieldValue& value) const override;

private:
    bool transliterate_ = true;
};

// A double. Text in the general format with up to Precision (2..15) significant digits.
// MinValue and MaxValue are checked only when one of them is non-zero.
class TFloatField : public TField {
public:
    TFloatField() : TField(TFieldType::ftFloat) {}

    int Precision() const { return precision_; }
    void SetPrecision(int precision);
    double MinValue() const { return minValue_; }
    void SetMinValue(double v) { minValue_ = v; }
    double MaxValue() const { return maxValue_; }
    void SetMaxValue(double v) { maxValue_ = v; }
    bool IsValidChar(QChar c) const override;

protected:
    QString GetText(bool displayText) const override;
    FieldValue Coerce(const FieldValue& value) const override;

private:
    int precision_ = 15;
    double minValue_ = 0, maxValue_ = 0;
};

// A fixed-point decimal with four decimals in memory, stored rounded (half to even) to Size
// decimals, the column's scale. A stored number that does not fit the fixed-point form shows as
// "(Overflow)" and cannot be read. MinValue and MaxValue are checked only when one of them is
// non-zero, on the value before it is rounded to Size.
class TBCDField : public TField {
public:
    TBCDField() : TField(TFieldType::ftBCD) { SetSize(4); }

    double MinValue() const { return minValue_; }
    void SetMinValue(double v) { minValue_ = v; }
    double MaxValue() const { return maxValue_; }
    void SetMaxValue(double v) { maxValue_ = v; }
    bool IsValidChar(QChar c) const override;

protected:
    QString GetText(bool displayText) const override;
    FieldValue Coerce(const FieldValue& value) const override;

private:
    // The four-decimal value range-checked and rounded to Size decimals.
    Bcd Store(Bcd value) const;
    double minValue_ = 0, maxValue_ = 0;
};

// A calendar date. The display text follows the short date pattern; the edit text always
// writes the full year, so that editing a date's text and leaving its year alone keeps the year
// even under a two-digit-year pattern.
class TDateField : public TField {
public:
    TDateField() : TField(TFieldType::ftDate) {}

protected:
    QString GetText(bool displayText) const override;
    FieldValue Coerce(const FieldValue& value) const override;
};

} // namespace datactl
