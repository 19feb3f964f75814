/*
 * Converts field values to and from the tool's fixed text forms. Dates become day numbers counted
 * from 1 January 0001 through std::chrono civil dates, whole numbers are 32-bit integers, decimals
 * go through the store's BCD pack and unpack helpers, and doubles use their shortest round-trip
 * form. The parsers return a TextProblem rather than throwing, and they check the form before the
 * range. The UTF-8 helpers check for strict encoding and count characters.
 */
#include "tools/fieldtext.h"

#include "store/bcd.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <limits>

namespace booktool {
namespace {

using std::chrono::day;
using std::chrono::days;
using std::chrono::month;
using std::chrono::sys_days;
using std::chrono::year;
using std::chrono::year_month_day;

// sys_days of day number 1 (1 January 0001).
const sys_days kDayOne = sys_days{year{1} / month{1} / day{1}};

bool allDigits(std::string_view text) {
    if (text.empty()) {
        return false;
    }
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
    }
    return true;
}

} // namespace

std::string formatDate(int32_t dayNumber) {
    // Day 1 maps to kDayOne itself, so day 2 is 2 January 0001; the year prints with at least four
    // digits.
    const year_month_day date{kDayOne + days{dayNumber - 1}};
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
    return text;
}

ParsedDate parseDate(std::string_view text) {
    // Only exactly ten characters with dashes at 4 and 7 pass; a sign, spaces or a one-digit month
    // are Malformed.
    if (text.size() != 10 || text[4] != '-' || text[7] != '-' || !allDigits(text.substr(0, 4)) ||
        !allDigits(text.substr(5, 2)) || !allDigits(text.substr(8, 2))) {
        return {0, TextProblem::Malformed};
    }
    const auto number = [&](std::size_t at, std::size_t length) {
        int value = 0;
        std::from_chars(text.data() + at, text.data() + at + length, value);
        return value;
    };
    const year_month_day date{year{number(0, 4)}, month{static_cast<unsigned>(number(5, 2))},
                              day{static_cast<unsigned>(number(8, 2))}};
    // Dates such as 2023-02-30 or month 13 are NoSuchDate; year 0000 is refused too, since day
    // numbers start in year 1.
    if (!date.ok() || date.year() < year{1}) {
        return {0, TextProblem::NoSuchDate};
    }
    return {static_cast<int32_t>((sys_days{date} - kDayOne).count() + 1), TextProblem::None};
}

ParsedInteger parseInteger(std::string_view text) {
    // The sign is stripped only for the digit check, and from_chars then reads the whole text
    // including '-'; a lone '-' leaves no digits and is Malformed.
    const std::string_view digits = !text.empty() && text[0] == '-' ? text.substr(1) : text;
    if (!allDigits(digits)) {
        return {0, TextProblem::Malformed};
    }
    int32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Digits that pass the check but overflow int32_t, such as 2147483648, come back as
    // OutOfRange.
    if (error != std::errc{} || end != text.data() + text.size()) {
        return {0, TextProblem::OutOfRange};
    }
    return {value, TextProblem::None};
}

ParsedDecimal parseDecimal(std::string_view text, int precision, int scale) {
    const bool negative = !text.empty() && text[0] == '-';
    const std::string_view unsignedText = negative ? text.substr(1) : text;
    const std::size_t point = unsignedText.find('.');
    std::string_view whole = unsignedText.substr(0, point);
    std::string_view decimals =
        point == std::string_view::npos ? std::string_view{} : unsignedText.substr(point + 1);
    // Each side must have digits when present, so '.5', '5.' and the empty text are Malformed.
    if (!allDigits(whole) || (point != std::string_view::npos && !allDigits(decimals))) {
        return {{}, TextProblem::Malformed};
    }
    // Zeros beyond the scale are dropped first, so with scale 2 '1.500' becomes '1.50' and is
    // accepted, while '1.505' is TooManyDecimals.
    while (decimals.size() > static_cast<std::size_t>(scale) && decimals.back() == '0') {
        decimals.remove_suffix(1);
    }
    if (decimals.size() > static_cast<std::size_t>(scale)) {
        return {{}, TextProblem::TooManyDecimals};
    }
    while (whole.size() > 1 && whole.front() == '0') {
        whole.remove_prefix(1);
    }
    const auto wholeDigits = static_cast<std::size_t>(precision - scale);
    // When precision equals scale there are no whole digits, yet a lone '0', as in '0.25', is
    // still allowed.
    if (whole.size() > wholeDigits && !(whole == "0")) {
        return {{}, TextProblem::OutOfRange};
    }
    // Builds exactly precision digits: with precision 5 and scale 2, '12.3' gives '012', then '3',
    // then one '0', making '01230'.
    std::string digits(wholeDigits - std::min(whole.size(), wholeDigits), '0');
    digits += whole.substr(whole.size() > wholeDigits ? whole.size() - wholeDigits : 0);
    digits += decimals;
    digits.append(static_cast<std::size_t>(scale) - decimals.size(), '0');
    // packBcd can still refuse the digits, which is reported as OutOfRange.
    const std::optional<DBIBcd> packed = store::packBcd(negative, digits, scale);
    if (!packed) {
        return {{}, TextProblem::OutOfRange};
    }
    return {*packed, TextProblem::None};
}

std::string formatDecimal(const DBIBcd& value, int scale) {
    const std::optional<store::UnpackedBcd> bcd = store::unpackBcd(value);
    if (!bcd) {
        return {};
    }
    const int wholeDigits = bcd->precision - bcd->scale;
    std::string whole;
    // Leading zeros are skipped, so an all-zero whole part leaves whole empty and prints as '0'.
    for (int i = 0; i < wholeDigits; ++i) {
        const auto digit = bcd->digits[static_cast<std::size_t>(i)];
        if (!whole.empty() || digit != 0) {
            whole += static_cast<char>('0' + digit);
        }
    }
    std::string decimals;
    for (int i = wholeDigits; i < bcd->precision; ++i) {
        decimals += static_cast<char>('0' + bcd->digits[static_cast<std::size_t>(i)]);
    }
    const auto wanted = static_cast<std::size_t>(std::max(0, scale));
    // Trims zeros past the requested scale, then pads up to it: a stored 1.2300 with scale 2
    // prints 1.23, and a stored 1.5 with scale 3 prints 1.500.
    while (decimals.size() > wanted && decimals.back() == '0') {
        decimals.pop_back();
    }
    if (decimals.size() < wanted) {
        decimals.append(wanted - decimals.size(), '0');
    }
    // A negative zero prints without its sign.
    const bool zero = whole.empty() && decimals.find_first_not_of('0') == std::string::npos;
    std::string text = bcd->negative && !zero ? "-" : "";
    text += whole.empty() ? "0" : whole;
    if (!decimals.empty()) {
        text += "." + decimals;
    }
    return text;
}

std::string formatFloat(double value) {
    char text[64];
    const auto [end, error] = std::to_chars(text, text + sizeof text, value);
    return error == std::errc{} ? std::string(text, end) : std::string();
}

bool validUtf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        std::size_t length = 0;
        uint32_t code = 0;
        if (lead < 0x80) {
            ++i;
            continue;
        }
        if ((lead & 0xE0U) == 0xC0U) {
            length = 2;
            code = lead & 0x1FU;
        } else if ((lead & 0xF0U) == 0xE0U) {
            length = 3;
            code = lead & 0x0FU;
        } else if ((lead & 0xF8U) == 0xF0U) {
            length = 4;
            code = lead & 0x07U;
        } else {
            return false;
        }
        if (i + length > text.size()) {
            return false;
        }
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0U) != 0x80U) {
                return false;
            }
            code = (code << 6U) | (next & 0x3FU);
        }
        // Overlong forms, surrogates and code points past U+10FFFF are not UTF-8.
        static constexpr uint32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
        // A two-byte form of '/' (C0 AF) decodes to 0x2F, which is below kLeast[2], and is
        // refused.
        if (code < kLeast[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
            return false;
        }
        i += length;
    }
    return true;
}

std::size_t utf8Length(std::string_view text) {
    std::size_t count = 0;
    for (const char c : text) {
        // Counts every byte that is not a continuation byte (10xxxxxx), so the result is the
        // character count only for valid UTF-8; a two-byte 'é' counts as one.
        count += (static_cast<unsigned char>(c) & 0xC0U) != 0x80U ? 1 : 0;
    }
    return count;
}

} // namespace booktool
