#include "datactl/field.h"

#include "datactl/dataset.h"
#include "datactl/exceptions.h"

#include <cmath>
#include <limits>

namespace datactl {
namespace {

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

double bcdToDouble(Bcd value) {
    return static_cast<double>(value.units) / static_cast<double>(Bcd::kScale);
}

} // namespace

TField::TField(TFieldType type) : dataType_(type), alignment_(defaultAlignment(type)) {}

TField::~TField() = default;

const QString& TField::DisplayName() const {
    return displayLabel_.isEmpty() ? fieldName_ : displayLabel_;
}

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

const FieldValue& TField::Value() const {
    static const FieldValue kEmpty;
    return dataSet_ != nullptr ? dataSet_->ValueOf(*this) : kEmpty;
}

bool TField::IsNull() const {
    return isEmpty(Value());
}

void TField::ConversionError(const char* kind) const {
    throw EDatabaseError(QStringLiteral("Field '%1' cannot be accessed as type %2")
                             .arg(DisplayName(), QString::fromLatin1(kind)));
}

std::int32_t TField::AsInteger() const {
    const FieldValue& v = Value();
    if (const auto* i = std::get_if<std::int32_t>(&v)) {
        return *i;
    }
    if (const auto* d = std::get_if<double>(&v)) {
        if (!(std::fabs(*d) < 2147483648.0)) {
            ConversionError("Integer");
        }
        return static_cast<std::int32_t>(std::lround(*d));
    }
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
        const int i = s->trimmed().toInt(&ok);
        if (!ok && !s->isEmpty()) {
            ConversionError("Integer");
        }
        return i;
    }
    return 0;
}

double TField::AsFloat() const {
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
    if (std::holds_alternative<BcdOverflow>(v)) {
        throw EDatabaseError(
            QStringLiteral("Value of field '%1' is out of range").arg(DisplayName()));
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
    const FieldValue& v = Value();
    if (const auto* date = std::get_if<Date>(&v)) {
        return *date;
    }
    if (isEmpty(v)) {
        return Date{};
    }
    ConversionError("Date");
}

QString TField::AsString() const {
    return GetText(false);
}

QString TField::GetTextFor(bool displayText) const {
    QString text = GetText(displayText);
    if (OnGetText) {
        OnGetText(const_cast<TField&>(*this), text, displayText);
    }
    return text;
}

// Plain, locale-free text; the text rules of each kind replace it.
QString TField::GetText(bool /*displayText*/) const {
    const FieldValue& v = Value();
    if (const auto* i = std::get_if<std::int32_t>(&v)) {
        return QString::number(*i);
    }
    if (const auto* d = std::get_if<double>(&v)) {
        return QString::number(*d, 'g', 15);
    }
    if (const auto* b = std::get_if<Bcd>(&v)) {
        return QString::number(bcdToDouble(*b), 'g', 19);
    }
    if (std::holds_alternative<BcdOverflow>(v)) {
        return QStringLiteral("(Overflow)");
    }
    if (const auto* date = std::get_if<Date>(&v)) {
        return QString::number(date->day);
    }
    if (const auto* s = std::get_if<QString>(&v)) {
        return *s;
    }
    return {};
}

void TField::SetText(const QString& text) {
    if (OnSetText) {
        OnSetText(*this, text);
    } else {
        SetTextValue(text);
    }
}

void TField::SetTextValue(const QString& text) {
    if (text.isEmpty() && dataType_ != TFieldType::ftString) {
        Clear();
    } else {
        SetValue(FieldValue(text));
    }
}

void TField::SetValue(const FieldValue& value) {
    if (dataSet_ == nullptr) {
        throw EDatabaseError(QStringLiteral("Field '%1' has no dataset").arg(DisplayName()));
    }
    if (readOnly_) {
        throw EDatabaseError(QStringLiteral("Field '%1' cannot be modified").arg(DisplayName()));
    }
    dataSet_->SetFieldValue(*this, isEmpty(value) ? value : Coerce(value));
}

void TField::FocusControl() {
    if (dataSet_ != nullptr) {
        dataSet_->DataEvent(TDataEvent::deFocusControl, this);
    }
}

FieldValue TIntegerField::Coerce(const FieldValue& value) const {
    if (std::holds_alternative<std::int32_t>(value)) {
        return value;
    }
    if (std::holds_alternative<QString>(value)) {
        bool ok = false;
        const int i = std::get<QString>(value).trimmed().toInt(&ok);
        if (!ok) {
            throw EDatabaseError(QStringLiteral("'%1' is not a valid integer value for field '%2'")
                                     .arg(std::get<QString>(value), DisplayName()));
        }
        return std::int32_t{i};
    }
    if (const auto* d = std::get_if<double>(&value)) {
        if (!(std::fabs(*d) < 2147483648.0)) {
            ConversionError("Integer");
        }
        return static_cast<std::int32_t>(std::lround(*d));
    }
    ConversionError("Integer");
}

FieldValue TStringField::Coerce(const FieldValue& value) const {
    if (const auto* s = std::get_if<QString>(&value)) {
        return Size() > 0 ? s->left(Size()) : *s;
    }
    if (const auto* i = std::get_if<std::int32_t>(&value)) {
        return QString::number(*i);
    }
    if (const auto* d = std::get_if<double>(&value)) {
        return QString::number(*d, 'g', 15);
    }
    ConversionError("String");
}

FieldValue TFloatField::Coerce(const FieldValue& value) const {
    if (std::holds_alternative<double>(value)) {
        return value;
    }
    if (const auto* i = std::get_if<std::int32_t>(&value)) {
        return double{static_cast<double>(*i)};
    }
    if (const auto* b = std::get_if<Bcd>(&value)) {
        return bcdToDouble(*b);
    }
    if (const auto* s = std::get_if<QString>(&value)) {
        bool ok = false;
        const double d = s->trimmed().toDouble(&ok);
        if (!ok) {
            throw EDatabaseError(
                QStringLiteral("'%1' is not a valid floating point value for field '%2'")
                    .arg(*s, DisplayName()));
        }
        return d;
    }
    ConversionError("Float");
}

FieldValue TBCDField::Coerce(const FieldValue& value) const {
    if (std::holds_alternative<Bcd>(value)) {
        return value;
    }
    if (const auto* i = std::get_if<std::int32_t>(&value)) {
        return Bcd{std::int64_t{*i} * Bcd::kScale};
    }
    double d = 0;
    if (const auto* dv = std::get_if<double>(&value)) {
        d = *dv;
    } else if (const auto* s = std::get_if<QString>(&value)) {
        bool ok = false;
        d = s->trimmed().toDouble(&ok);
        if (!ok) {
            throw EDatabaseError(
                QStringLiteral("'%1' is not a valid floating point value for field '%2'")
                    .arg(*s, DisplayName()));
        }
    } else {
        ConversionError("BCD");
    }
    const double scaled = std::nearbyint(d * static_cast<double>(Bcd::kScale));
    if (!(std::fabs(scaled) < 9.2e18)) {
        throw EDatabaseError(
            QStringLiteral("Value of field '%1' is out of range").arg(DisplayName()));
    }
    return Bcd{static_cast<std::int64_t>(scaled)};
}

FieldValue TDateField::Coerce(const FieldValue& value) const {
    if (std::holds_alternative<Date>(value)) {
        return value;
    }
    if (const auto* i = std::get_if<std::int32_t>(&value)) {
        return Date{*i};
    }
    ConversionError("Date");
}

} // namespace datactl
