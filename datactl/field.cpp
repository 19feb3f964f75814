/*
 * Implements the field objects that expose one value of a dataset's current record. Each field
 * reads its value through its dataset, or an empty value when it has none, and converts it with
 * the As... accessors and GetText. Writes go through SetValue, which rejects fields without a
 * dataset or marked read-only. SetValue passes each non-empty value through the kind's Coerce
 * before handing it to the dataset. The integer, string, float, decimal and date subclasses
 * override text, allowed characters and Coerce, with parsing, range checks and text forms taken
 * from shared helpers and the dataset's format settings.
 */
#include "datactl/field.h"

#include "datactl/dataset.h"
#include "datactl/exceptions.h"
#include "datactl/fieldtext.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>

namespace datactl {
namespace {

// Numeric kinds are right-aligned; strings, dates and every other kind are left-aligned.
TAlignment defaultAlignment(TFieldType type) {
    switch (type) {
    case TFieldType::ftInteger:
    case TFieldType::ftFloat:
    case TFieldType::ftBCD:
        return TAlignment::taRightJustify;
    default:
        return TAlignment::taLeftJustify;
    }
}

// True only for a QString with no characters. The Coerce methods of the integer, float, decimal
// and date fields turn it into an empty value, which clears the field.
bool isEmptyText(const FieldValue& value) {
    const auto* s = std::get_if<QString>(&value);
    return s != nullptr && s->isEmpty();
}

// The shortest text that reads back as `value`, in the "C" form ("72.35", "1e+300").
QString shortestText(double value) {
    // 32 bytes hold the longest shortest form of a double (about 24 characters), so to_chars
    // succeeds here and res.ptr marks the end of the text.
    std::array<char, 32> buf{};
    const auto res = std::to_chars(buf.data(), buf.data() + buf.size(), value);
    return QString::fromLatin1(buf.data(), res.ptr - buf.data());
}

// A fixed '.' decimal separator, used to parse the output of shortestText whatever the dataset's
// own settings are.
const FormatSettings kCForm =
    FormatSettings::forPattern(QLatin1Char('.'), QLatin1Char('/'), QStringLiteral("m/d/yy"));

} // namespace

TField::TField(TFieldType type) : dataType_(type), alignment_(defaultAlignment(type)) {}

TField::~TField() = default;

const QString& TField::DisplayName() const {
    // An empty label falls back to the field name. The result refers to a member and stays valid
    // while the field lives.
    return displayLabel_.isEmpty() ? fieldName_ : displayLabel_;
}

// Linear search of the dataset's field list by pointer; -1 when the field is unattached or not in
// the list.
int TField::Index() const {
    if (dataSet_ == nullptr) {
        return -1;
    }
    const auto& fields = dataSet_->Fields();
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (fields[i].get() == this) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

const FormatSettings& TField::Settings() const {
    return dataSet_ != nullptr ? dataSet_->Settings() : FormatSettings::system();
}

const FieldValue& TField::Value() const {
    // A static empty value, so a field without a dataset can still return a reference.
    static const FieldValue kEmpty;
    return dataSet_ != nullptr ? dataSet_->ValueOf(*this) : kEmpty;
}

bool TField::IsNull() const {
    return isEmpty(Value());
}

void TField::OutOfRangeError() const {
    throw EDatabaseError(QStringLiteral("Value of field '%1' is out of range").arg(DisplayName()));
}

void TField::ConversionError(const char* kind) const {
    throw EDatabaseError(QStringLiteral("Field '%1' cannot be accessed as type %2")
                             .arg(DisplayName(), QString::fromLatin1(kind)));
}

void TField::CheckReadable() const {
    // Every As... accessor calls this first. An unreadable stored value therefore surfaces as an
    // engine exception with the engine's message and code, but no stack entries.
    if (const auto* unreadable = std::get_if<Unreadable>(&Value())) {
        throw EDBEngineError(unreadable->message, unreadable->code, {});
    }
}

std::int32_t TField::AsInteger() const {
    CheckReadable();
    const FieldValue& v = Value();
    if (const auto* i = std::get_if<std::int32_t>(&v)) {
        return *i;
    }
    if (const auto* d = std::get_if<double>(&v)) {
        // The negated test also rejects NaN, since any comparison with NaN is false. Magnitudes of
        // 2^31 or more fail. lround rounds halves away from zero, so 2.5 gives 3.
        if (!(std::fabs(*d) < 2147483648.0)) {
            ConversionError("Integer");
        }
        return static_cast<std::int32_t>(std::lround(*d));
    }
    // A decimal goes through AsFloat, so an overflowed one raises the out-of-range error there,
    // before any integer check.
    if (std::holds_alternative<Bcd>(v) || std::holds_alternative<BcdOverflow>(v)) {
        const double d = AsFloat();
        if (!(std::fabs(d) < 2147483648.0)) {
            ConversionError("Integer");
        }
        return static_cast<std::int32_t>(std::lround(d));
    }
    if (const auto* date = std::get_if<Date>(&v)) {
        return date->day;
    }
    if (const auto* s = std::get_if<QString>(&v)) {
        bool ok = false;
        // Surrounding blanks are ignored. An empty string reads as 0, but "  " trims to nothing,
        // fails to parse and is not empty, so it throws.
        const int i = s->trimmed().toInt(&ok);
        if (!ok && !s->isEmpty()) {
            ConversionError("Integer");
        }
        return i;
    }
    return 0;
}

double TField::AsFloat() const {
    CheckReadable();
    const FieldValue& v = Value();
    if (const auto* i = std::get_if<std::int32_t>(&v)) {
        return *i;
    }
    if (const auto* d = std::get_if<double>(&v)) {
        return *d;
    }
    if (const auto* b = std::get_if<Bcd>(&v)) {
        return bcdToDouble(*b);
    }
    // OutOfRangeError throws, so an overflowed decimal never reaches the checks below.
    if (std::holds_alternative<BcdOverflow>(v)) {
        OutOfRangeError();
    }
    if (const auto* date = std::get_if<Date>(&v)) {
        return date->day;
    }
    if (const auto* s = std::get_if<QString>(&v)) {
        bool ok = false;
        const double d = s->trimmed().toDouble(&ok);
        if (!ok && !s->isEmpty()) {
            ConversionError("Float");
        }
        return d;
    }
    return 0.0;
}

Date TField::AsDate() const {
    CheckReadable();
    const FieldValue& v = Value();
    if (const auto* date = std::get_if<Date>(&v)) {
        return *date;
    }
    // Only an empty value reads as the default Date; every other kind raises the conversion error.
    if (isEmpty(v)) {
        return Date{};
    }
    ConversionError("Date");
}

QString TField::AsString() const {
    CheckReadable();
    // Checked before GetText, which would otherwise return the "(Overflow)" placeholder as if it
    // were the value.
    if (std::holds_alternative<BcdOverflow>(Value())) {
        OutOfRangeError();
    }
    return GetText(false);
}

QString TField::GetTextFor(bool displayText) const {
    // A stored value the engine could not read shows as the engine's error, in every kind.
    const auto* unreadable = std::get_if<Unreadable>(&Value());
    // The display path shows an unreadable value as its engine message in parentheses instead of
    // throwing as the As... accessors do. OnGetText may still replace either text.
    QString text = unreadable != nullptr ? QStringLiteral("(%1)").arg(unreadable->message)
                                         : GetText(displayText);
    if (OnGetText) {
        // const_cast because the handler takes a mutable field while this method is const.
        OnGetText(const_cast<TField&>(*this), text, displayText);
    }
    return text;
}

// The stored text of a string field, and a plain text of any other value for kinds without
// rules of their own.
QString TField::GetText(bool /*displayText*/) const {
    const FieldValue& v = Value();
    if (const auto* s = std::get_if<QString>(&v)) {
        return *s;
    }
    if (const auto* i = std::get_if<std::int32_t>(&v)) {
        return integerText(*i);
    }
    if (const auto* d = std::get_if<double>(&v)) {
        return floatText(*d, 15, Settings());
    }
    if (const auto* b = std::get_if<Bcd>(&v)) {
        return bcdText(*b, Settings());
    }
    if (std::holds_alternative<BcdOverflow>(v)) {
        return QStringLiteral("(Overflow)");
    }
    if (const auto* date = std::get_if<Date>(&v)) {
        return dateText(*date, Settings());
    }
    return {};
}

bool TField::IsValidChar(QChar /*c*/) const {
    return true;
}

void TField::SetText(const QString& text) {
    // A handler replaces the default conversion entirely; the text is stored only if the handler
    // calls SetTextValue or SetValue itself.
    if (OnSetText) {
        OnSetText(*this, text);
    } else {
        SetTextValue(text);
    }
}

void TField::SetTextValue(const QString& text) {
    SetValue(FieldValue(text));
}

void TField::SetValue(const FieldValue& value) {
    if (dataSet_ == nullptr) {
        throw EDatabaseError(QStringLiteral("Field '%1' has no dataset").arg(DisplayName()));
    }
    if (readOnly_) {
        throw EDatabaseError(QStringLiteral("Field '%1' cannot be modified").arg(DisplayName()));
    }
    // Empty values skip Coerce and reach the dataset unchanged. Other values are converted to the
    // field's kind, and a failed conversion throws before anything is stored.
    dataSet_->SetFieldValue(*this, isEmpty(value) ? value : Coerce(value));
}

void TField::FocusControl() {
    if (dataSet_ != nullptr) {
        // Asks the dataset to raise a focus event naming this field; without a dataset nothing
        // happens.
        dataSet_->DataEvent(TDataEvent::deFocusControl, this);
    }
}

// ---- integer ----------------------------------------------------------------------------------

bool TIntegerField::IsValidChar(QChar c) const {
    return isValidIntegerChar(c);
}

QString TIntegerField::GetText(bool /*displayText*/) const {
    const auto* i = std::get_if<std::int32_t>(&Value());
    // Only an int32 value has text here; any other kind shows as empty.
    return i != nullptr ? integerText(*i) : QString();
}

FieldValue TIntegerField::Coerce(const FieldValue& value) const {
    if (isEmptyText(value)) {
        return {};
    }
    std::int32_t result = 0;
    if (const auto* i = std::get_if<std::int32_t>(&value)) {
        result = *i;
    } else if (const auto* s = std::get_if<QString>(&value)) {
        result = parseIntegerText(*s, DisplayName());
    } else if (std::holds_alternative<double>(value) || std::holds_alternative<Bcd>(value)) {
        // Range-checked as a double first: only then does it fit the 32 bits.
        const auto* d = std::get_if<double>(&value);
        // Minimum and maximum both 0 mean no limits were set, so the int32 bounds apply. The check
        // runs on the double, so 3e9 is rejected before the cast, which for an out-of-range value
        // would be undefined.
        const bool typeLimits = minValue_ == 0 && maxValue_ == 0;
        // In the default rounding mode nearbyint rounds halves to even: 2.5 gives 2 and 3.5 gives
        // 4.
        const double rounded =
            std::nearbyint(d != nullptr ? *d : bcdToDouble(std::get<Bcd>(value)));
        checkRange(rounded, typeLimits ? std::numeric_limits<std::int32_t>::min() : minValue_,
                   typeLimits ? std::numeric_limits<std::int32_t>::max() : maxValue_, DisplayName(),
                   Settings());
        result = static_cast<std::int32_t>(rounded);
    } else {
        ConversionError("Integer");
    }
    // Checked against the field's own limits for every path, including int32 values and parsed
    // text that skipped the double check.
    checkIntegerRange(result, minValue_, maxValue_, DisplayName(), Settings());
    return result;
}

// ---- string -----------------------------------------------------------------------------------

FieldValue TStringField::Coerce(const FieldValue& value) const {
    QString text;
    if (const auto* s = std::get_if<QString>(&value)) {
        text = *s;
    } else if (const auto* i = std::get_if<std::int32_t>(&value)) {
        text = integerText(*i);
    } else if (const auto* d = std::get_if<double>(&value)) {
        text = floatText(*d, 15, Settings());
    } else {
        ConversionError("String");
    }
    // Size 0 means no limit. Otherwise the text is cut to Size. Bcd and Date values are not
    // accepted and raise the conversion error above.
    return Size() > 0 ? cutToSize(text, Size()) : text;
}

// ---- float ------------------------------------------------------------------------------------

void TFloatField::SetPrecision(int precision) {
    // Example: 1 becomes 2 and 20 becomes 15.
    precision_ = std::clamp(precision, 2, 15);
}

bool TFloatField::IsValidChar(QChar c) const {
    return isValidFloatChar(c, Settings());
}

QString TFloatField::GetText(bool /*displayText*/) const {
    const auto* d = std::get_if<double>(&Value());
    return d != nullptr ? floatText(*d, precision_, Settings()) : QString();
}

FieldValue TFloatField::Coerce(const FieldValue& value) const {
    if (isEmptyText(value)) {
        return {};
    }
    double result = 0;
    if (const auto* d = std::get_if<double>(&value)) {
        result = *d;
    } else if (const auto* i = std::get_if<std::int32_t>(&value)) {
        result = *i;
    } else if (const auto* b = std::get_if<Bcd>(&value)) {
        result = bcdToDouble(*b);
    } else if (const auto* s = std::get_if<QString>(&value)) {
        result = parseFloatText(*s, DisplayName(), Settings());
    } else {
        ConversionError("Float");
    }
    checkFloatRange(result, minValue_, maxValue_, DisplayName(), Settings());
    return result;
}

// ---- decimal ----------------------------------------------------------------------------------

bool TBCDField::IsValidChar(QChar c) const {
    return isValidBcdChar(c, Settings());
}

QString TBCDField::GetText(bool /*displayText*/) const {
    const FieldValue& v = Value();
    if (const auto* b = std::get_if<Bcd>(&v)) {
        return bcdText(*b, Settings());
    }
    return std::holds_alternative<BcdOverflow>(v) ? QStringLiteral("(Overflow)") : QString();
}

Bcd TBCDField::Store(Bcd value) const {
    // Range-checked as a double, then rounded to Size decimals. Size is clamped to 0..4, the
    // decimals a Bcd holds, so Size 6 still rounds to four.
    checkFloatRange(bcdToDouble(value), minValue_, maxValue_, DisplayName(), Settings());
    return roundBcd(value, std::clamp(Size(), 0, 4));
}

FieldValue TBCDField::Coerce(const FieldValue& value) const {
    if (isEmptyText(value)) {
        return {};
    }
    if (const auto* b = std::get_if<Bcd>(&value)) {
        return Store(*b);
    }
    if (const auto* i = std::get_if<std::int32_t>(&value)) {
        // Widened to 64 bits before scaling, so every int32 fits in the fixed-point units.
        return Store(Bcd{std::int64_t{*i} * Bcd::kScale});
    }
    if (const auto* s = std::get_if<QString>(&value)) {
        return Store(parseBcdText(*s, DisplayName(), Settings()));
    }
    if (const auto* d = std::get_if<double>(&value)) {
        // Through the shortest decimal text of the double, so that 72.35 set as a float is the
        // decimal 72.35 and rounds like the typed text, not like its binary neighbour.
        if (!std::isfinite(*d)) {
            OutOfRangeError();
        }
        Bcd scaled;
        try {
            // Parsed with the fixed '.' form because shortestText always writes '.', independent
            // of the dataset's separator.
            scaled = parseBcdText(shortestText(*d), DisplayName(), kCForm);
        } catch (const EDatabaseError&) {
            // A double the decimal form cannot hold, such as 1e+300, first meets the field's own
            // range check, which may give its message. If that check passes, the generic
            // out-of-range error is raised instead.
            checkFloatRange(*d, minValue_, maxValue_, DisplayName(), Settings());
            OutOfRangeError();
        }
        return Store(scaled);
    }
    ConversionError("BCD");
}

// ---- date -------------------------------------------------------------------------------------

QString TDateField::GetText(bool displayText) const {
    const auto* date = std::get_if<Date>(&Value());
    if (date == nullptr) {
        return {};
    }
    // Display text and edit text use different date formats from the same settings.
    return displayText ? dateText(*date, Settings()) : dateEditText(*date, Settings());
}

FieldValue TDateField::Coerce(const FieldValue& value) const {
    if (isEmptyText(value)) {
        return {};
    }
    if (std::holds_alternative<Date>(value)) {
        // A Date passes unchanged. An int32 is taken as its day number with no range check, the
        // reverse of AsInteger on a date.
        return value;
    }
    if (const auto* i = std::get_if<std::int32_t>(&value)) {
        return Date{*i};
    }
    if (const auto* s = std::get_if<QString>(&value)) {
        // Text is parsed with the dataset's date settings, so the accepted form follows them.
        return parseDateText(*s, Settings());
    }
    ConversionError("Date");
}

} // namespace datactl
