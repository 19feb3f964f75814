#include "engine/values.h"

#include "store/bcd.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>

namespace engine {
namespace {

// Days from 1970-01-01 for a civil date, and back (the well-known era-based algorithm).
int64_t daysFromCivil(int64_t y, int64_t m, int64_t d) {
    y -= m <= 2 ? 1 : 0;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

void civilFromDays(int64_t z, int64_t& y, int64_t& m, int64_t& d) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp + (mp < 10 ? 3 : -9);
    y = yoe + era * 400 + (m <= 2 ? 1 : 0);
}

// Day 1 (0001-01-01) counted from the Unix epoch.
const int64_t kDayOneEpoch = daysFromCivil(1, 1, 1);

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

struct Decimal {
    bool negative = false;
    std::string digits; // integer digits followed by `scale` fraction digits, no leading zeros
    int scale = 0;
};

std::optional<Decimal> parseDecimal(std::string_view text) {
    Decimal result;
    std::size_t i = 0;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
        result.negative = text[i] == '-';
        ++i;
    }
    std::string intPart;
    std::string fracPart;
    while (i < text.size() && isDigit(text[i])) {
        intPart += text[i++];
    }
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && isDigit(text[i])) {
            fracPart += text[i++];
        }
    }
    if (i != text.size() || (intPart.empty() && fracPart.empty())) {
        return std::nullopt;
    }
    result.digits = intPart + fracPart;
    result.scale = static_cast<int>(fracPart.size());
    return result;
}

// Rounds to `scale` decimals, half away from zero.
void roundTo(Decimal& value, int scale) {
    if (value.scale <= scale) {
        value.digits.append(static_cast<std::size_t>(scale - value.scale), '0');
        value.scale = scale;
        return;
    }
    const std::size_t drop = static_cast<std::size_t>(value.scale - scale);
    const bool up = value.digits[value.digits.size() - drop] >= '5';
    value.digits = value.digits.substr(0, value.digits.size() - drop);
    value.scale = scale;
    if (up) {
        std::size_t pos = value.digits.size();
        while (pos > 0) {
            --pos;
            if (value.digits[pos] == '9') {
                value.digits[pos] = '0';
            } else {
                ++value.digits[pos];
                return;
            }
        }
        std::string carried(1, '1');
        carried += value.digits;
        value.digits = std::move(carried);
    }
}

std::string toText(const Decimal& value) {
    std::string digits = value.digits;
    const std::size_t scale = static_cast<std::size_t>(value.scale);
    if (digits.size() <= scale) {
        digits.insert(0, scale + 1 - digits.size(), '0');
    }
    std::string intPart = digits.substr(0, digits.size() - scale);
    const std::size_t firstNonZero = intPart.find_first_not_of('0');
    intPart = firstNonZero == std::string::npos ? "0" : intPart.substr(firstNonZero);
    std::string text = intPart;
    if (scale > 0) {
        text += '.';
        text += digits.substr(digits.size() - scale);
    }
    const bool zero = value.digits.find_first_not_of('0') == std::string::npos;
    return value.negative && !zero ? "-" + text : text;
}

} // namespace

int compareValues(const Value& a, const Value& b) {
    auto rank = [](const Value& v) {
        if (std::holds_alternative<std::monostate>(v)) {
            return 0;
        }
        return std::holds_alternative<std::string>(v) ? 2 : 1;
    };
    const int ra = rank(a);
    const int rb = rank(b);
    if (ra != rb) {
        return ra < rb ? -1 : 1;
    }
    if (ra == 0) {
        return 0;
    }
    if (ra == 2) {
        const int c = std::get<std::string>(a).compare(std::get<std::string>(b));
        return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    if (std::holds_alternative<int64_t>(a) && std::holds_alternative<int64_t>(b)) {
        const int64_t x = std::get<int64_t>(a);
        const int64_t y = std::get<int64_t>(b);
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    auto asDouble = [](const Value& v) {
        return std::holds_alternative<double>(v) ? std::get<double>(v)
                                                 : static_cast<double>(std::get<int64_t>(v));
    };
    const double x = asDouble(a);
    const double y = asDouble(b);
    return x < y ? -1 : (x > y ? 1 : 0);
}

std::optional<std::string> isoDateFromDay(int32_t day) {
    if (day < 1) {
        return std::nullopt;
    }
    int64_t y = 0;
    int64_t m = 0;
    int64_t d = 0;
    civilFromDays(kDayOneEpoch + day - 1, y, m, d);
    if (y < 1 || y > 9999) {
        return std::nullopt;
    }
    // "YYYY-MM-DD", written digit by digit (a formatted print costs more than the rest of a
    // post's conversions together).
    std::string iso = "0000-00-00";
    const auto put = [&iso](std::size_t end, int64_t number, int count) {
        for (int i = 0; i < count; ++i) {
            iso[end - static_cast<std::size_t>(i)] = static_cast<char>('0' + number % 10);
            number /= 10;
        }
    };
    put(3, y, 4);
    put(6, m, 2);
    put(9, d, 2);
    return iso;
}

std::optional<int32_t> dayFromIsoDate(std::string_view text) {
    // Every date a cursor reads comes here: the digits are checked together, and the day counted
    // from the days before the year and before the month.
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') {
        return std::nullopt;
    }
    const auto digit = [text](std::size_t i) {
        return static_cast<unsigned>(static_cast<unsigned char>(text[i])) - unsigned{'0'};
    };
    const unsigned y0 = digit(0);
    const unsigned y1 = digit(1);
    const unsigned y2 = digit(2);
    const unsigned y3 = digit(3);
    const unsigned m0 = digit(5);
    const unsigned m1 = digit(6);
    const unsigned d0 = digit(8);
    const unsigned d1 = digit(9);
    // A character below '0' wraps around to a large number: one comparison each finds a
    // non-digit, and the comparisons are joined without a branch between them.
    if ((y0 > 9) | (y1 > 9) | (y2 > 9) | (y3 > 9) | (m0 > 9) | (m1 > 9) | (d0 > 9) | (d1 > 9)) {
        return std::nullopt;
    }
    const int y = static_cast<int>(((y0 * 10 + y1) * 10 + y2) * 10 + y3);
    const int m = static_cast<int>(m0 * 10 + m1);
    const int d = static_cast<int>(d0 * 10 + d1);
    if (y < 1 || m < 1 || m > 12 || d < 1) {
        return std::nullopt;
    }
    // Reject dates like 31 February, which the count would carry into the next month.
    static constexpr int kMonthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    static constexpr int kDaysBefore[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    const int leapDay = leap && m > 2 ? 1 : 0;
    if (d > kMonthDays[m - 1] + (m == 2 && leap ? 1 : 0)) {
        return std::nullopt;
    }
    const int before = y - 1;
    return before * 365 + before / 4 - before / 100 + before / 400 + kDaysBefore[m - 1] + leapDay +
           d;
}

std::optional<std::string> roundDecimalText(std::string_view text, int scale) {
    std::optional<Decimal> value = parseDecimal(text);
    if (!value) {
        return std::nullopt;
    }
    roundTo(*value, scale);
    return toText(*value);
}

std::optional<std::string> bcdToText(const DBIBcd& bcd) {
    const std::optional<store::UnpackedBcd> unpacked = store::unpackBcd(bcd);
    if (!unpacked) {
        return std::nullopt;
    }
    Decimal value;
    value.negative = unpacked->negative;
    value.scale = unpacked->scale;
    for (int i = 0; i < unpacked->precision; ++i) {
        value.digits += static_cast<char>('0' + unpacked->digits[static_cast<std::size_t>(i)]);
    }
    return toText(value);
}

std::optional<DBIBcd> bcdFromText(std::string_view text, int precision, int scale) {
    if (precision < 1 || precision > 32 || scale < 0 || scale > precision) {
        return std::nullopt;
    }
    // One pass over the text, in place (every value read from a decimal column comes here): the
    // integer digits from the first significant one, then `scale` decimals; the first decimal
    // after those decides the rounding. A digit more than the precision holds fails in the end
    // anyway, so the integer part stops being kept there (the text is still checked).
    const auto kept = static_cast<std::size_t>(precision);
    std::array<char, 2 * 32 + 1> digits{};
    std::size_t count = 0;
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
        negative = text[i] == '-';
        ++i;
    }
    bool anyDigit = false;
    bool tooWide = false;
    for (; i < text.size() && isDigit(text[i]); ++i) {
        anyDigit = true;
        if (count == 0 && text[i] == '0') {
            continue;
        }
        if (count == kept) {
            tooWide = true;
        } else {
            digits[count++] = text[i];
        }
    }
    int decimals = 0;
    bool roundUp = false;
    if (i < text.size() && text[i] == '.') {
        for (++i; i < text.size() && isDigit(text[i]); ++i) {
            anyDigit = true;
            if (decimals < scale) {
                digits[count++] = text[i];
            } else if (decimals == scale) {
                roundUp = text[i] >= '5'; // half away from zero
            }
            decimals += decimals <= scale ? 1 : 0;
        }
    }
    if (i != text.size() || !anyDigit || tooWide) {
        return std::nullopt;
    }
    for (; decimals < scale; ++decimals) {
        digits[count++] = '0';
    }
    if (roundUp) {
        std::size_t pos = count;
        while (pos > 0 && digits[pos - 1] == '9') {
            digits[--pos] = '0';
        }
        if (pos > 0) {
            ++digits[pos - 1];
        } else {
            // Every digit carried over (or there were none): a one in front.
            std::copy_backward(digits.begin(), digits.begin() + static_cast<std::ptrdiff_t>(count),
                               digits.begin() + static_cast<std::ptrdiff_t>(count + 1));
            digits[0] = '1';
            ++count;
        }
    }
    std::size_t first = 0;
    while (first < count && digits[first] == '0') {
        ++first;
    }
    const std::size_t significant = count - first;
    if (significant > kept) {
        return std::nullopt;
    }
    std::array<char, 32> packed{};
    std::fill_n(packed.begin(), kept - significant, '0');
    std::copy_n(digits.begin() + static_cast<std::ptrdiff_t>(first), significant,
                packed.begin() + static_cast<std::ptrdiff_t>(kept - significant));
    return store::packBcd(negative, std::string_view(packed.data(), kept), scale);
}

std::optional<DBIBcd> fitDecimal(const DBIBcd& bcd, int precision, int scale) {
    const int from = bcd.iPrecision;
    const int fromScale = store::bcdScale(bcd);
    if (from >= 1 && from <= 32 && fromScale <= from && precision >= 1 && precision <= 32 &&
        scale >= 0 && scale <= precision && fromScale <= scale) {
        // Without rounding, the digits move over as they are, from nibble to nibble: zeros in
        // front, then the significant digits, then zeros for the decimals the decimal lacks.
        // Checked a byte (two digits) at a time; the nibble after an odd last digit is not one.
        int first = from;
        bool valid = true;
        int i = 0;
        while (i + 1 < from && bcd.iFraction[i / 2] == 0) {
            i += 2; // two leading zeros
        }
        for (; i < from; i += 2) {
            const std::uint8_t high = store::bcdNibble(bcd, i);
            const std::uint8_t low = i + 1 < from ? store::bcdNibble(bcd, i + 1) : 0;
            valid = valid && high <= 9 && low <= 9;
            if (first == from && (high | low) != 0) {
                first = high != 0 ? i : i + 1;
            }
        }
        const int significant = from - first;
        const int padding = significant == 0 ? 0 : scale - fromScale;
        if (valid && significant + padding <= precision) {
            DBIBcd fitted{};
            fitted.iPrecision = static_cast<std::uint8_t>(precision);
            const int leading = precision - significant - padding;
            for (int k = 0; k < significant; ++k) {
                store::addBcdDigit(fitted, leading + k, store::bcdNibble(bcd, first + k));
            }
            // A zero is never negative.
            fitted.iSignSpecialPlaces =
                store::bcdSignPlaces(store::bcdNegative(bcd) && significant > 0, scale);
            return fitted;
        }
    }
    const std::optional<std::string> text = bcdToText(bcd);
    return text ? bcdFromText(*text, precision, scale) : std::nullopt;
}

std::optional<Value> storedDecimal(const DBIBcd& bcd, int precision, int scale) {
    const std::optional<DBIBcd> fitted = fitDecimal(bcd, precision, scale);
    const std::optional<store::UnpackedBcd> unpacked =
        fitted ? store::unpackBcd(*fitted) : std::nullopt;
    if (!unpacked) {
        return std::nullopt;
    }
    // Its digits as a whole number of units of 10^-scale. With at most 15 significant digits
    // that number, divided by a power of ten a double holds exactly, gives the double nearest
    // the decimal, as reading its text would.
    static constexpr int kDirectDigits = 15;
    static constexpr int kExactPowers = 22;
    int64_t whole = 0;
    int significant = 0;
    for (int i = 0; i < unpacked->precision && significant <= kDirectDigits; ++i) {
        const int digit = unpacked->digits[static_cast<std::size_t>(i)];
        significant += significant > 0 || digit != 0 ? 1 : 0;
        whole = whole * 10 + digit;
    }
    if (significant <= kDirectDigits && unpacked->scale <= kExactPowers) {
        if (unpacked->scale == 0) {
            return unpacked->negative ? -whole : whole;
        }
        double power = 1;
        for (int i = 0; i < unpacked->scale; ++i) {
            power *= 10;
        }
        const double value = static_cast<double>(whole) / power;
        return unpacked->negative ? -value : value;
    }
    const std::optional<std::string> text = bcdToText(*fitted);
    if (!text) {
        return std::nullopt;
    }
    if (text->find('.') == std::string::npos) {
        return int64_t{std::stoll(*text)};
    }
    return std::strtod(text->c_str(), nullptr);
}

std::string_view cutUtf8(std::string_view text, std::size_t maxChars, std::size_t maxBytes) {
    std::size_t chars = 0;
    std::size_t pos = 0;
    while (pos < text.size() && chars < maxChars) {
        const auto lead = static_cast<unsigned char>(text[pos]);
        std::size_t length = 1;
        if (lead >= 0xF0) {
            length = 4;
        } else if (lead >= 0xE0) {
            length = 3;
        } else if (lead >= 0xC0) {
            length = 2;
        }
        length = std::min(length, text.size() - pos);
        if (pos + length > maxBytes) {
            break;
        }
        pos += length;
        ++chars;
    }
    return text.substr(0, pos);
}

} // namespace engine
