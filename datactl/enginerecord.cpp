#include "datactl/enginerecord.h"

#include "datactl/engineerror.h"
#include "store/bcd.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <optional>
#include <string_view>

namespace datactl {
namespace {

// The bytes a value of a fixed-size kind takes in a record buffer; 0 for the others.
std::size_t fixedSize(std::uint16_t type) {
    switch (type) {
    case fldINT32:
    case fldDATE:
        return sizeof(std::int32_t);
    case fldINT16:
        return sizeof(std::int16_t);
    case fldFLOAT:
        return sizeof(double);
    case fldBCD:
        return sizeof(DBIBcd);
    default:
        return 0;
    }
}

bool readableInPlace(const FLDDesc& d, std::uint16_t recordSize) {
    if (d.iNullOffs >= recordSize || d.iOffset + std::size_t{d.iLen} > recordSize) {
        return false;
    }
    if (d.iFldType == fldZSTRING) {
        return d.iLen >= 1;
    }
    const std::size_t size = fixedSize(d.iFldType);
    return size != 0 && d.iLen == size;
}

} // namespace

CursorLayout describeCursor(hDBICur cursor) {
    CursorLayout layout;
    checkEngine(DbiGetCursorProps(cursor, &layout.props));
    std::vector<FLDDesc> descs(layout.props.iFields);
    if (!descs.empty()) {
        checkEngine(DbiGetFieldDescs(cursor, descs.data()));
    }
    layout.columns.reserve(descs.size());
    for (const FLDDesc& d : descs) {
        EngineColumn c;
        c.fieldNo = d.iFldNum;
        c.name =
            QString::fromUtf8(d.szName, static_cast<qsizetype>(strnlen(d.szName, sizeof d.szName)));
        c.type = d.iFldType;
        c.subType = d.iSubType;
        c.units1 = d.iUnits1;
        c.units2 = d.iUnits2;
        c.length = d.iLen;
        c.offset = d.iOffset;
        c.nullOffset = d.iNullOffs;
        c.readsInPlace = readableInPlace(d, layout.props.iRecBufSize);
        layout.columns.push_back(std::move(c));
    }
    return layout;
}

namespace {

// The value of a packed decimal in units of 1/10,000; nothing when it does not fit.
std::optional<std::int64_t> bcdUnits(const DBIBcd& bcd) {
    const std::optional<store::UnpackedBcd> unpacked = store::unpackBcd(bcd);
    if (!unpacked) {
        return std::nullopt;
    }
    const int digits = unpacked->precision;
    const int decimals = unpacked->scale;
    std::int64_t units = 0;
    for (int i = 0; i < digits; ++i) {
        const int digit = unpacked->digits[static_cast<std::size_t>(i)];
        const int place = digits - 1 - i; // power of ten of this digit in the stored number
        if (place < decimals - 4) {
            // Beyond the fourth decimal: only zeros fit.
            if (digit != 0) {
                return std::nullopt;
            }
            continue;
        }
        if (__builtin_mul_overflow(units, 10, &units) ||
            __builtin_add_overflow(units, digit, &units)) {
            return std::nullopt;
        }
    }
    for (int d = decimals; d < 4; ++d) {
        if (__builtin_mul_overflow(units, 10, &units)) {
            return std::nullopt;
        }
    }
    return unpacked->negative ? -units : units;
}

} // namespace

FieldValue bcdFromEngine(const DBIBcd& bcd) {
    const std::optional<std::int64_t> units = bcdUnits(bcd);
    return units ? FieldValue(Bcd{*units}) : FieldValue(BcdOverflow{});
}

DBIBcd bcdToEngine(Bcd value, int decimals) {
    decimals = std::clamp(decimals, 0, 31);
    // Magnitude as unsigned so that the smallest int64 has one too.
    const bool negative = value.units < 0;
    std::uint64_t magnitude = negative ? 0 - static_cast<std::uint64_t>(value.units)
                                       : static_cast<std::uint64_t>(value.units);
    // The 32 digits: the value in units of 10^-decimals, rounded half to even when it has fewer
    // decimals than the four a Bcd holds, followed by zeros when it has more. Only the last 32
    // digits are kept (more cannot happen for 64-bit values; it keeps the buffer safe).
    int zeros = 0;
    if (decimals < 4) {
        std::uint64_t divisor = 1;
        for (int d = decimals; d < 4; ++d) {
            divisor *= 10;
        }
        std::uint64_t quotient = magnitude / divisor;
        const std::uint64_t rest = magnitude % divisor;
        if (rest * 2 > divisor || (rest * 2 == divisor && quotient % 2 == 1)) {
            ++quotient;
        }
        magnitude = quotient;
    } else {
        zeros = decimals - 4;
    }
    std::array<char, 32> digits{};
    digits.fill('0');
    for (std::size_t pos = digits.size() - static_cast<std::size_t>(zeros);
         magnitude > 0 && pos > 0; magnitude /= 10) {
        digits[--pos] = static_cast<char>('0' + magnitude % 10);
    }
    return store::packBcd(negative, std::string_view(digits.data(), digits.size()), decimals)
        .value_or(DBIBcd{});
}

namespace {

// Puts `v` into `slot`, in place when the slot holds a value of the same kind already.
template <class T> void put(FieldValue& slot, T v) {
    if (T* held = std::get_if<T>(&slot)) {
        *held = std::move(v);
    } else {
        slot.emplace<T>(std::move(v));
    }
}

void putBcd(const char* value, FieldValue& into) {
    DBIBcd v{};
    std::memcpy(&v, value, sizeof v);
    if (const std::optional<std::int64_t> units = bcdUnits(v)) {
        put(into, Bcd{*units});
    } else {
        into = BcdOverflow{};
    }
}

void putText(const EngineColumn& column, const char* value, FieldValue& into) {
    // Zero-terminated within the column's bytes; the last byte is the terminator.
    put(into, QString::fromUtf8(
                  value, static_cast<qsizetype>(strnlen(value, std::size_t{column.length} - 1U))));
}

template <class T> T load(const char* value) {
    T v{};
    std::memcpy(&v, value, sizeof v);
    return v;
}

// The value of a column from its bytes `value` (blank already ruled out). Inline: a row's read
// runs it for every field.
inline void decodeColumn(const EngineColumn& column, const char* value, FieldValue& into) {
    switch (column.type) {
    case fldINT32:
        put(into, load<std::int32_t>(value));
        return;
    case fldINT16:
        put(into, std::int32_t{load<std::int16_t>(value)});
        return;
    case fldFLOAT:
        put(into, load<double>(value));
        return;
    case fldBCD:
        putBcd(value, into);
        return;
    case fldDATE:
        put(into, Date{load<std::int32_t>(value)});
        return;
    case fldZSTRING:
        putText(column, value, into);
        return;
    default:
        into = FieldValue{};
        return;
    }
}

// readColumn() into `value`, which keeps its memory when it held a value of the same kind.
void readColumnInto(hDBICur cursor, const EngineColumn& column, const QByteArray& raw,
                    FieldValue& value) {
    if (column.readsInPlace && column.nullOffset < raw.size() &&
        column.offset + qsizetype{column.length} <= raw.size()) {
        // The blank mark: 0 a value, 1 blank, anything else a stored value the engine could
        // not read, whose error the engine tells.
        if (raw[column.nullOffset] == 0) {
            decodeColumn(column, raw.constData() + column.offset, value);
            return;
        }
        if (raw[column.nullOffset] == 1) {
            value = FieldValue{};
            return;
        }
    }
    // Large enough for any fixed-size value; strings get their own buffer.
    std::array<char, 64> small{};
    QByteArray text;
    char* dest = small.data();
    if (column.type == fldZSTRING || column.length > small.size()) {
        text = QByteArray(column.length + 1, '\0');
        dest = text.data();
    }
    DBIBOOL blank = 1;
    if (const DBIResult r = DbiGetField(cursor, column.fieldNo, raw.constData(), dest, &blank);
        r == DBIERR_BADVALUE) {
        value = Unreadable{engineError(r).message(), r};
        return;
    } else {
        checkEngine(r);
    }
    if (blank != 0) {
        value = FieldValue{};
    } else if (column.type == fldZSTRING) {
        value = QString::fromUtf8(text.constData());
    } else {
        decodeColumn(column, dest, value);
    }
}

} // namespace

FieldValue readColumn(hDBICur cursor, const EngineColumn& column, const QByteArray& raw) {
    FieldValue value;
    readColumnInto(cursor, column, raw, value);
    return value;
}

void RecordReader::bind(const std::vector<EngineColumn>& columns,
                        const std::vector<std::unique_ptr<TField>>& fields) {
    columns_.clear();
    columns_.reserve(fields.size());
    inPlaceSize_ = 0;
    for (const auto& field : fields) {
        const auto no = static_cast<std::size_t>(field->FieldNo());
        const EngineColumn* column = no >= 1 && no <= columns.size() ? &columns[no - 1] : nullptr;
        columns_.push_back(column);
        if (column != nullptr && column->readsInPlace) {
            inPlaceSize_ = std::max({inPlaceSize_, qsizetype{column->nullOffset} + 1,
                                     qsizetype{column->offset} + column->length});
        }
    }
}

void RecordReader::read(hDBICur cursor, const QByteArray& raw,
                        std::vector<FieldValue>& values) const {
    values.resize(columns_.size());
    // Every column read in place lies inside a buffer of the record's size: checked once here
    // instead of once per column.
    const bool whole = raw.size() >= inPlaceSize_;
    const char* data = raw.constData();
    for (std::size_t i = 0; i < columns_.size(); ++i) {
        const EngineColumn* column = columns_[i];
        FieldValue& value = values[i];
        if (column == nullptr) {
            value = FieldValue{};
            continue;
        }
        if (whole && column->readsInPlace) {
            const char blankMark = data[column->nullOffset];
            if (blankMark == 0) {
                decodeColumn(*column, data + column->offset, value);
                continue;
            }
            if (blankMark == 1) {
                value = FieldValue{};
                continue;
            }
        }
        readColumnInto(cursor, *column, raw, value);
    }
}

void writeColumn(hDBICur cursor, const EngineColumn& column, QByteArray& raw,
                 const FieldValue& value) {
    void* buffer = raw.data();
    if (isEmpty(value)) {
        checkEngine(DbiPutField(cursor, column.fieldNo, buffer, nullptr));
        return;
    }
    switch (column.type) {
    case fldINT32:
        if (const auto* v = std::get_if<std::int32_t>(&value)) {
            checkEngine(DbiPutField(cursor, column.fieldNo, buffer, v));
        }
        return;
    case fldINT16:
        if (const auto* v = std::get_if<std::int32_t>(&value)) {
            const auto narrow = static_cast<std::int16_t>(*v);
            checkEngine(DbiPutField(cursor, column.fieldNo, buffer, &narrow));
        }
        return;
    case fldFLOAT:
        if (const auto* v = std::get_if<double>(&value)) {
            checkEngine(DbiPutField(cursor, column.fieldNo, buffer, v));
        }
        return;
    case fldBCD:
        if (const auto* v = std::get_if<Bcd>(&value)) {
            const DBIBcd bcd = bcdToEngine(*v, column.units2);
            checkEngine(DbiPutField(cursor, column.fieldNo, buffer, &bcd));
        }
        // An overflowed value read from the table is written back untouched: the caller keeps
        // the record's original bytes for it (so too for an unreadable value of any kind).
        return;
    case fldDATE:
        if (const auto* v = std::get_if<Date>(&value)) {
            checkEngine(DbiPutField(cursor, column.fieldNo, buffer, &v->day));
        }
        return;
    case fldZSTRING:
        if (const auto* v = std::get_if<QString>(&value)) {
            QString cut = column.units1 > 0 ? v->left(column.units1) : *v;
            const QByteArray utf8 = cut.toUtf8();
            checkEngine(DbiPutField(cursor, column.fieldNo, buffer, utf8.constData()));
        }
        return;
    default:
        return;
    }
}

std::unique_ptr<TField> makeFieldFor(const EngineColumn& column) {
    std::unique_ptr<TField> field;
    switch (column.type) {
    case fldINT32:
    case fldINT16:
        field = std::make_unique<TIntegerField>();
        break;
    case fldZSTRING:
        field = std::make_unique<TStringField>();
        field->SetSize(column.units1);
        break;
    case fldBCD:
        field = std::make_unique<TBCDField>();
        field->SetSize(column.units2);
        break;
    case fldFLOAT:
        field = std::make_unique<TFloatField>();
        break;
    case fldDATE:
        field = std::make_unique<TDateField>();
        break;
    default:
        return nullptr;
    }
    field->SetFieldName(column.name);
    return field;
}

bool fieldMatchesColumn(const TField& field, const EngineColumn& column) {
    switch (field.DataType()) {
    case TFieldType::ftInteger:
        return column.type == fldINT32; // plain or auto-increment
    case TFieldType::ftFloat:
        return column.type == fldFLOAT; // plain or money
    case TFieldType::ftBCD:
        return column.type == fldBCD && field.Size() == column.units2;
    case TFieldType::ftString:
        return column.type == fldZSTRING && field.Size() == column.units1;
    case TFieldType::ftDate:
        return column.type == fldDATE;
    case TFieldType::ftBlob:
        return column.type == fldBLOB; // every blob and memo kind
    case TFieldType::ftUnknown:
        break;
    }
    return false;
}

} // namespace datactl
