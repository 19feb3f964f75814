// Field values as the book tool writes them in text, whatever the locale: whole numbers in
// decimal digits, dates as ISO YYYY-MM-DD, decimals with a point and their column's decimals.
// The same texts make the CSV files and the checksum of a copy.
#pragma once

#include "store/dbi.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace booktool {

// Day numbers as the engine keeps dates: day 1 is 1 January 0001.
std::string formatDate(int32_t day);

enum class TextProblem {
    None,
    Malformed,       // not in the column's form at all
    NoSuchDate,      // in the form YYYY-MM-DD, but no such day
    TooManyDecimals, // more decimals than the column keeps (other than zeros)
    OutOfRange,      // too large for the column
};

struct ParsedDate {
    int32_t day = 0;
    TextProblem problem = TextProblem::None;
};
ParsedDate parseDate(std::string_view text);

// A whole number: an optional '-' and decimal digits, within the 32-bit range.
struct ParsedInteger {
    int32_t value = 0;
    TextProblem problem = TextProblem::None;
};
ParsedInteger parseInteger(std::string_view text);

// A decimal of `precision` digits, `scale` of them decimals: an optional '-', digits, and a point
// with digits after it. Decimals beyond `scale` are refused unless they are zeros.
struct ParsedDecimal {
    DBIBcd value{};
    TextProblem problem = TextProblem::None;
};
ParsedDecimal parseDecimal(std::string_view text, int precision, int scale);
// With exactly `scale` decimals (more when the value has more that are not zeros); empty for a
// value that is not a valid packed decimal.
std::string formatDecimal(const DBIBcd& value, int scale);

// The shortest text that reads back as the same double.
std::string formatFloat(double value);

// Whether `text` is well-formed UTF-8, and its length in characters.
bool validUtf8(std::string_view text);
std::size_t utf8Length(std::string_view text);

} // namespace booktool
