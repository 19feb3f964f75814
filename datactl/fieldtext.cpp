// Integer, decimal, float and string text rules. The date rules are in datetext.cpp.
#include "datactl/fieldtext.h"

#include "datactl/blank.h"
#include "datactl/exceptions.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <system_error>

namespace datactl {

namespace {

// Maps only the ASCII digits '0' to '9' to their values 0 to 9 and anything else to -1, so digits
// of other scripts are not taken as numbers.
int asciiDigit(QChar c) {
    const char16_t u = c.unicode();
    return (u >= u'0' && u <= u'9') ? (u - u'0') : -1;
}

// Accepts both letter cases, so 'b' and 'B' both give 11; any other character gives -1.
int hexDigit(QChar c) {
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    return -1;
}

// Used for every way an integer text can fail: bad characters, a wrong hex length, trailing text
// or a value outside the int32 range.
[[noreturn]] void invalidInteger(const QString& text, const QString& displayName) {
    throw EDatabaseError(
        QStringLiteral("'%1' is not a valid integer value for field '%2'").arg(text, displayName));
}

[[noreturn]] void invalidFloat(const QString& text, const QString& displayName) {
    throw EDatabaseError(QStringLiteral("'%1' is not a valid floating point value for field '%2'")
                             .arg(text, displayName));
}

// A number text taken apart by the float grammar: the value is
// (negative ? -1 : 1) * 0.<digits> * 10^(pointPos + exponent), with leading zeros removed from
// `digits` (an all-zero number has no digits at all).
struct NumberParts {
    // A minus sign is kept even when the number is zero; the callers either drop the sign or
    // return plain 0.0 for a zero.
    bool negative = false;
    // Only the significant digits are kept: no leading or trailing zeros and no point, so
    // "0120.50" gives "1205".
    std::string digits;
    // The number of digits before the point once leading zeros are dropped; it goes negative for
    // zeros between the point and the first significant digit.
    std::int64_t pointPos = 0;
    std::int64_t exponent = 0;
};

// The exponent is kept within these bounds; anything beyond is zero or overflow already.
constexpr std::int64_t kExponentCap = 1'000'000'000;

// Accepts blanks, an optional sign, digits with an optional separator and fraction, an optional
// exponent and trailing blanks, and nothing else. For example "0.0725" skips the integer zero,
// lowers pointPos to -1 for the zero after the point and keeps "725": 0.725 * 10^-1 = 0.0725.
std::optional<NumberParts> scanNumber(const QString& text, QChar decimalSeparator) {
    NumberParts parts;
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n && isBlank(text.at(i)))
        ++i;
    if (i < n && (text.at(i) == QLatin1Char('+') || text.at(i) == QLatin1Char('-'))) {
        parts.negative = text.at(i) == QLatin1Char('-');
        ++i;
    }
    bool anyDigit = false;
    bool leading = true; // still in leading zeros
    while (i < n && asciiDigit(text.at(i)) >= 0) {
        anyDigit = true;
        const int d = asciiDigit(text.at(i++));
        if (leading && d == 0)
            continue;
        leading = false;
        parts.digits.push_back(static_cast<char>('0' + d));
        // Every integer digit after the first significant one moves the point one place right:
        // "12.5" gives digits "125" with pointPos 2.
        ++parts.pointPos;
    }
    if (i < n && text.at(i) == decimalSeparator) {
        ++i;
        while (i < n && asciiDigit(text.at(i)) >= 0) {
            anyDigit = true;
            const int d = asciiDigit(text.at(i++));
            if (leading && d == 0) {
                --parts.pointPos; // a zero right after the point moves the first digit down
                continue;
            }
            leading = false;
            parts.digits.push_back(static_cast<char>('0' + d));
        }
    }
    // A text with no mantissa digit, such as "", "-" or ".", is not a number; the exponent is not
    // looked at.
    if (!anyDigit)
        return std::nullopt;
    if (i < n && (text.at(i) == QLatin1Char('E') || text.at(i) == QLatin1Char('e'))) {
        ++i;
        bool negativeExponent = false;
        if (i < n && (text.at(i) == QLatin1Char('+') || text.at(i) == QLatin1Char('-'))) {
            negativeExponent = text.at(i) == QLatin1Char('-');
            ++i;
        }
        bool anyExponentDigit = false;
        while (i < n && asciiDigit(text.at(i)) >= 0) {
            anyExponentDigit = true;
            // Capping each step keeps exponent*10+9 well inside int64, however many exponent
            // digits are typed.
            parts.exponent = std::min(kExponentCap, parts.exponent * 10 + asciiDigit(text.at(i++)));
        }
        // "1E" or "1E+" is rejected: an exponent mark needs at least one digit.
        if (!anyExponentDigit)
            return std::nullopt;
        if (negativeExponent)
            parts.exponent = -parts.exponent;
    }
    while (i < n && isBlank(text.at(i)))
        ++i;
    // Any character left over, such as a second separator or a letter, rejects the whole text.
    if (i != n)
        return std::nullopt;
    // Trailing zeros of the digits carry no value.
    while (!parts.digits.empty() && parts.digits.back() == '0')
        parts.digits.pop_back();
    // Resetting pointPos gives every spelling of zero ("0", "0.00", "0E5") the same parts.
    if (parts.digits.empty())
        parts.pointPos = 0;
    return parts;
}

constexpr std::uint64_t kInt64MaxMagnitude =
    static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());

// Exact scaling to four decimals, half to even. Nothing when beyond the int64 range.
std::optional<Bcd> bcdFromParts(const NumberParts& parts) {
    if (parts.digits.empty())
        return Bcd{0};
    // How many of the digits make up the integer count of ten-thousandths.
    const std::int64_t keep = parts.pointPos + parts.exponent + 4;
    // Twenty or more digits, the first non-zero, are at least 10^19 and exceed int64. Nineteen
    // digits still fit the uint64 magnitude and are checked below.
    if (keep > 19)
        return std::nullopt; // at least 10^19 units, beyond any int64
    const auto len = static_cast<std::int64_t>(parts.digits.size());
    std::uint64_t magnitude = 0;
    for (std::int64_t k = 0; k < keep; ++k) {
        // Positions past the stored digits are zeros, so "12" with keep 6 builds 120000.
        const int d = k < len ? parts.digits[static_cast<std::size_t>(k)] - '0' : 0;
        magnitude = magnitude * 10 + static_cast<std::uint64_t>(d);
    }
    // Rounding: the first dropped digit and whether anything non-zero follows it.
    if (keep >= 0 && keep < len) {
        const int first = parts.digits[static_cast<std::size_t>(keep)] - '0';
        const bool rest = keep + 1 < len; // digits has no trailing zeros
        // Ties go to the even unit. "0.00015" gives magnitude 1, an odd unit, so it rounds to 2.
        // "0.00005" gives magnitude 0, an even unit, so it stays 0.
        if (first > 5 || (first == 5 && (rest || magnitude % 2 == 1)))
            ++magnitude;
    }
    if (parts.negative) {
        // The negative side holds one unit more than the positive side, so exactly 2^63 units maps
        // to the int64 minimum.
        if (magnitude > kInt64MaxMagnitude + 1)
            return std::nullopt;
        if (magnitude == kInt64MaxMagnitude + 1)
            return Bcd{std::numeric_limits<std::int64_t>::min()};
        return Bcd{-static_cast<std::int64_t>(magnitude)};
    }
    if (magnitude > kInt64MaxMagnitude)
        return std::nullopt;
    return Bcd{static_cast<std::int64_t>(magnitude)};
}

constexpr std::array<std::int64_t, 5> kPowersOfTen{1, 10, 100, 1000, 10000};

// Half-to-even rounding to `decimals`; nothing when the rounded value leaves the int64 range.
std::optional<Bcd> roundBcdChecked(Bcd value, int decimals) {
    // The value already holds only four decimals, so asking for four or more changes nothing.
    if (decimals >= 4)
        return value;
    // Negative decimal counts are treated as 0. Two decimals give a step of 100 units.
    const std::int64_t step = kPowersOfTen[static_cast<std::size_t>(4 - std::max(decimals, 0))];
    // Division truncates toward zero, so the remainder carries the value's sign; its absolute
    // value is doubled to compare with the step. For 1.2345 (12345 units) and 2 decimals: q is
    // 123, r is 45, 90 < 100, so the result is 1.23. For 12350, q 123 is odd, so it goes up to
    // 1.24; 12250 stays at 1.22.
    std::int64_t q = value.units / step; // toward zero
    const std::int64_t r = value.units % step;
    const std::int64_t twice = 2 * (r < 0 ? -r : r);
    if (twice > step || (twice == step && q % 2 != 0))
        q += value.units < 0 ? -1 : 1;
    // Checking q against the limits divided by step means q * step cannot overflow.
    if (q > std::numeric_limits<std::int64_t>::max() / step ||
        q < std::numeric_limits<std::int64_t>::min() / step)
        return std::nullopt;
    return Bcd{q * step};
}

// Mantissa digits (no point) and decimal exponent of a finite non-zero double, rounded to
// `precision` significant digits: 72.3 gives "723" with exponent 1.
void decimalDigits(double value, int precision, std::string& digits, int& exponent) {
    // With precision - 1 fraction digits the scientific form always has exactly `precision`
    // mantissa digits, trailing zeros included. 64 characters hold 15 digits, the point and a
    // three-digit exponent.
    std::array<char, 64> buf{};
    const auto res = std::to_chars(buf.data(), buf.data() + buf.size(), std::fabs(value),
                                   std::chars_format::scientific, precision - 1);
    const std::string text(buf.data(), res.ptr);
    const auto e = text.find('e');
    digits.clear();
    for (std::size_t k = 0; k < e; ++k)
        if (text[k] != '.')
            digits.push_back(text[k]);
    // stoi accepts the exponent's explicit sign, so "e+01" gives 1.
    exponent = std::stoi(text.substr(e + 1));
}

// A double from digits and a decimal exponent in the "C" form; nullopt when beyond the range.
std::optional<double> doubleFromDigits(const std::string& digits, std::int64_t exponent,
                                       bool negative) {
    // from_chars reads the "C" form no matter what the locale is, so '.' is always the point here.
    const std::string text = "0." + digits + "e" + std::to_string(exponent);
    double value = 0;
    const auto res = std::from_chars(text.data(), text.data() + text.size(), value);
    if (res.ec == std::errc::result_out_of_range) {
        // The sign of the exponent tells too large from too small: only overflow fails, and
        // underflow reads as 0.
        if (exponent > 0)
            return std::nullopt; // overflow
        value = 0;               // underflow below the smallest subnormal
    } else if (res.ec != std::errc() || !std::isfinite(value)) {
        return std::nullopt;
    }
    return negative ? -value : value;
}

} // namespace

// ---- Numbers in messages ----

QString formatG(double value, const FormatSettings& fs) {
    // 15 significant digits, the most floatText allows, so the numbers in range messages are shown
    // as closely as it can.
    return floatText(value, 15, fs);
}

void checkRange(double value, double minValue, double maxValue, const QString& displayName,
                const FormatSettings& fs) {
    // Both bounds are inclusive. A NaN fails both comparisons and always throws.
    if (value >= minValue && value <= maxValue)
        return;
    throw EDatabaseError(
        QStringLiteral("%1 is not a valid value for field '%2'. The allowed range is %3 to %4")
            .arg(formatG(value, fs), displayName, formatG(minValue, fs), formatG(maxValue, fs)));
}

void checkIntegerRange(std::int32_t value, std::int32_t minValue, std::int32_t maxValue,
                       const QString& displayName, const FormatSettings& fs) {
    // Both limits 0 widen the range to all of int32, so every value passes.
    if (minValue == 0 && maxValue == 0) {
        minValue = std::numeric_limits<std::int32_t>::min();
        maxValue = std::numeric_limits<std::int32_t>::max();
    }
    checkRange(value, minValue, maxValue, displayName, fs);
}

void checkFloatRange(double value, double minValue, double maxValue, const QString& displayName,
                     const FormatSettings& fs) {
    // Both limits 0 turn the check off; a non-zero one enables both bounds, so a limit left at 0
    // is taken as a real bound.
    if (minValue != 0 || maxValue != 0)
        checkRange(value, minValue, maxValue, displayName, fs);
}

// ---- Integer ----

QString integerText(std::int32_t value) {
    // QString::number writes no group separators and always uses ASCII digits.
    return QString::number(value);
}

std::int32_t parseIntegerText(const QString& text, const QString& displayName) {
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n && isBlank(text.at(i)))
        ++i;

    // Hexadecimal: "$", "x", "X", "0x" or "0X", then one to eight digits.
    qsizetype hexStart = -1;
    // A hex prefix must follow the leading blanks directly, and no sign may come before it.
    // Exactly 1 to 8 hex digits must follow, with no trailing blanks.
    if (i < n && (text.at(i) == QLatin1Char('$') || text.at(i) == QLatin1Char('x') ||
                  text.at(i) == QLatin1Char('X')))
        hexStart = i + 1;
    else if (i + 1 < n && text.at(i) == QLatin1Char('0') &&
             (text.at(i + 1) == QLatin1Char('x') || text.at(i + 1) == QLatin1Char('X')))
        hexStart = i + 2;
    if (hexStart >= 0) {
        const qsizetype count = n - hexStart;
        if (count < 1 || count > 8)
            invalidInteger(text, displayName);
        std::uint32_t bits = 0;
        for (qsizetype k = hexStart; k < n; ++k) {
            const int d = hexDigit(text.at(k));
            if (d < 0)
                invalidInteger(text, displayName);
            bits = (bits << 4) | static_cast<std::uint32_t>(d);
        }
        // Eight digits fill all 32 bits, so "$FFFFFFFF" reads as -1 and "$80000000" as the int32
        // minimum.
        return static_cast<std::int32_t>(bits);
    }

    bool negative = false;
    if (i < n && (text.at(i) == QLatin1Char('+') || text.at(i) == QLatin1Char('-'))) {
        negative = text.at(i) == QLatin1Char('-');
        ++i;
    }
    // Clamping at 2^31 + 1 keeps long digit runs from overflowing and still leaves them out of
    // range.
    constexpr std::int64_t kLimit = std::int64_t{1} << 31;
    std::int64_t magnitude = 0;
    bool anyDigit = false;
    for (; i < n && asciiDigit(text.at(i)) >= 0; ++i) {
        anyDigit = true;
        magnitude = std::min(kLimit + 1, magnitude * 10 + asciiDigit(text.at(i)));
    }
    // Trailing blanks fail through i != n. A minus sign allows 2^31, the int32 minimum; without
    // one the top is 2^31 - 1.
    if (!anyDigit || i != n || magnitude > (negative ? kLimit : kLimit - 1))
        invalidInteger(text, displayName);
    return static_cast<std::int32_t>(negative ? -magnitude : magnitude);
}

bool isValidIntegerChar(QChar c) {
    // Only signs and ASCII digits pass, so hex prefixes and letters cannot be typed through this
    // filter.
    return c == QLatin1Char('+') || c == QLatin1Char('-') || asciiDigit(c) >= 0;
}

// ---- Decimal ----

QString bcdText(Bcd value, const FormatSettings& fs) {
    const bool negative = value.units < 0;
    // Negating through uint64 also handles the int64 minimum. For -12500 units: magnitude 12500,
    // integer part 1, fraction 2500 gives "2500", trimmed to "25", so the text is "-1.25" with a
    // '.' separator.
    const std::uint64_t magnitude = negative ? 0 - static_cast<std::uint64_t>(value.units)
                                             : static_cast<std::uint64_t>(value.units);
    const auto scale = static_cast<std::uint64_t>(Bcd::kScale);
    QString text = negative ? QStringLiteral("-") : QString();
    text += QString::number(magnitude / scale);
    if (std::uint64_t fraction = magnitude % scale; fraction != 0) {
        QString decimals = QString::number(fraction).rightJustified(4, QLatin1Char('0'));
        while (decimals.endsWith(QLatin1Char('0')))
            decimals.chop(1);
        text += fs.decimalSeparator + decimals;
    }
    return text;
}

Bcd parseBcdText(const QString& text, const QString& displayName, const FormatSettings& fs,
                 int decimals) {
    // A text that will not scan, will not fit in int64 units or overflows on rounding gets the
    // floating point message.
    const auto parts = scanNumber(text, fs.decimalSeparator);
    if (!parts)
        invalidFloat(text, displayName);
    const auto scaled = bcdFromParts(*parts);
    if (!scaled)
        invalidFloat(text, displayName);
    // decimals is the number of places kept, so with 2 a typed "1.005" becomes 1.00, and "1.015"
    // becomes 1.02.
    const auto rounded = roundBcdChecked(*scaled, decimals);
    if (!rounded)
        invalidFloat(text, displayName);
    return *rounded;
}

// When rounding up would leave int64, the value is truncated toward zero to the step instead, so
// this never fails.
Bcd roundBcd(Bcd value, int decimals) {
    if (auto rounded = roundBcdChecked(value, decimals))
        return *rounded;
    const std::int64_t step = kPowersOfTen[static_cast<std::size_t>(4 - std::max(decimals, 0))];
    return Bcd{value.units / step * step};
}

bool isValidBcdChar(QChar c, const FormatSettings& fs) {
    return isValidIntegerChar(c) || c == fs.decimalSeparator;
}

double bcdToDouble(Bcd value) {
    // Above 2^53 units the double cannot hold every unit exactly.
    return static_cast<double>(value.units) / static_cast<double>(Bcd::kScale);
}

// ---- Float ----

QString floatText(double value, int precision, const FormatSettings& fs) {
    if (std::isnan(value))
        return QStringLiteral("NAN");
    if (std::isinf(value))
        return value < 0 ? QStringLiteral("-INF") : QStringLiteral("INF");
    if (value == 0)
        return QStringLiteral("0");
    // Zero, NaN and infinities are handled before the clamp, so only finite non-zero values reach
    // decimalDigits.
    precision = std::clamp(precision, 2, 15);

    std::string digits;
    int exponent = 0;
    decimalDigits(value, precision, digits, exponent);
    // Next to the largest double the rounded digits can lie beyond the range; those values show
    // cut down instead, so that the text still reads back.
    if (!doubleFromDigits(digits, exponent + 1, false)) {
        std::size_t k = digits.size();
        while (k > 0 && digits[k - 1] == '0')
            digits[--k] = '9';
        if (k > 0)
            --digits[k - 1];
    }
    // At least one digit is always kept.
    while (digits.size() > 1 && digits.back() == '0')
        digits.pop_back();

    std::string out = value < 0 ? "-" : "";
    const auto sep = QString(fs.decimalSeparator);
    QString text;
    const auto count = static_cast<int>(digits.size());
    // Scientific form for very small or very large exponents: 0.00001234 has exponent -5 and gives
    // "1.234E-5". With precision 2, 1234567 gives digits "12", exponent 6 and "1.2E6".
    if (exponent < -4 || exponent >= precision) {
        out += digits.substr(0, 1);
        text = QString::fromStdString(out);
        if (count > 1)
            text += sep + QString::fromStdString(digits.substr(1));
        text += QStringLiteral("E") + QString::number(exponent);
    } else if (exponent < 0) {
        text = QString::fromStdString(out) + QStringLiteral("0") + sep +
               QString(-exponent - 1, QLatin1Char('0')) + QString::fromStdString(digits);
    } else {
        // 72.3 keeps two integer digits, giving "72.3". With 1200, the digits "12" are padded to
        // four, giving "1200".
        const auto intDigits = static_cast<std::size_t>(exponent + 1);
        if (digits.size() <= intDigits) {
            out += digits + std::string(intDigits - digits.size(), '0');
            text = QString::fromStdString(out);
        } else {
            out += digits.substr(0, intDigits);
            text = QString::fromStdString(out) + sep +
                   QString::fromStdString(digits.substr(intDigits));
        }
    }
    return text;
}

double parseFloatText(const QString& text, const QString& displayName, const FormatSettings& fs) {
    const auto parts = scanNumber(text, fs.decimalSeparator);
    if (!parts)
        invalidFloat(text, displayName);
    // Any zero text, signed or not, gives 0.0 without going through from_chars.
    if (parts->digits.empty())
        return 0.0;
    const auto value =
        doubleFromDigits(parts->digits, parts->pointPos + parts->exponent, parts->negative);
    if (!value)
        invalidFloat(text, displayName);
    // A result that is zero, such as a negative underflow, is returned as plain 0.0, so no
    // negative zero is stored.
    return *value == 0 ? 0.0 : *value;
}

bool isValidFloatChar(QChar c, const FormatSettings& fs) {
    // The exponent mark may be typed in either case; the sign after it is already allowed as an
    // integer character.
    return isValidBcdChar(c, fs) || c == QLatin1Char('E') || c == QLatin1Char('e');
}

// ---- String ----

QString cutToSize(const QString& text, int size) {
    // A size of zero or less leaves nothing.
    if (size <= 0)
        return {};
    if (text.size() <= size)
        return text;
    qsizetype n = size;
    // Size counts UTF-16 units; a cut that would split a surrogate pair drops the whole pair, so
    // the result can be one unit shorter than size. text.at(n) exists because text is longer than
    // size here.
    if (text.at(n - 1).isHighSurrogate() && text.at(n).isLowSurrogate())
        --n;
    return text.left(n);
}

} // namespace datactl
