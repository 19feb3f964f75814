// Conversions between the record-buffer forms of values and what a storage stores.
#pragma once

#include "store/dbi.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace engine {

// One value as a storage holds it: NULL, integer, real or text.
using Value = std::variant<std::monostate, int64_t, double, std::string>;
// The same, handed over without copying the text (valid while the storage's row is).
using ValueView = std::variant<std::monostate, int64_t, double, std::string_view>;

// The ordering of values: NULL < numbers < text, numbers compared by value.
int compareValues(const Value& a, const Value& b);

// Day numbers: day 1 is 1 January 0001 (proleptic Gregorian).
std::optional<std::string> isoDateFromDay(int32_t day); // "YYYY-MM-DD", years 1..9999
std::optional<int32_t> dayFromIsoDate(std::string_view text);

// A decimal number as exact text: optional '-', digits, optional '.' and digits.
// Rounds `text` half away from zero to `scale` decimals; nullopt when the text is not a number.
std::optional<std::string> roundDecimalText(std::string_view text, int scale);

// Text of a packed decimal (exact, with its own number of decimals); nullopt when malformed.
std::optional<std::string> bcdToText(const DBIBcd& bcd);
// Packs decimal text into `precision` digits with `scale` decimals, rounding half away from zero.
// nullopt when the text is not a number or its integer part does not fit.
std::optional<DBIBcd> bcdFromText(std::string_view text, int precision, int scale);

// A packed decimal as a column of `precision` digits with `scale` decimals holds it, rounded half
// away from zero; nullopt when it is malformed or does not fit.
std::optional<DBIBcd> fitDecimal(const DBIBcd& bcd, int precision, int scale);

// What a storage keeps for a packed decimal written to a column of `precision` digits with
// `scale` decimals, rounded half away from zero: a whole number when the column has no decimals,
// else the nearest real. nullopt when the decimal is malformed or does not fit the column.
std::optional<Value> storedDecimal(const DBIBcd& bcd, int precision, int scale);

// The longest prefix of `text` with at most `maxChars` characters and `maxBytes` bytes that
// does not split a UTF-8 sequence.
std::string_view cutUtf8(std::string_view text, std::size_t maxChars, std::size_t maxBytes);

} // namespace engine
