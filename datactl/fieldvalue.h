// The values a field holds in a record buffer.
#pragma once

#include <QString>

#include <compare>
#include <cstdint>
#include <variant>

namespace datactl {

// A fixed-point decimal with four decimals: the value times 10,000.
struct Bcd {
    std::int64_t units = 0;
    static constexpr std::int64_t kScale = 10000;
    friend auto operator<=>(const Bcd&, const Bcd&) = default;
};

// A stored decimal that does not fit the fixed-point form (more than four decimals or too many
// digits). It shows as "(Overflow)" and cannot be read as a value.
struct BcdOverflow {
    friend bool operator==(const BcdOverflow&, const BcdOverflow&) = default;
};

// A stored value that the engine cannot read as the column's kind (text in a number column,
// written by another program): it shows as the engine's conversion error, reading it as a value
// fails with that error, and a post leaves it as stored unless a new value replaces it.
struct Unreadable {
    QString message;        // the engine's composed error text
    std::uint16_t code = 0; // the engine's result code
    friend bool operator==(const Unreadable&, const Unreadable&) = default;
};

// A calendar date as a day number: day 1 is 1 January 0001 (proleptic Gregorian). Day 0 is the
// zero date, what an empty date field reads as.
struct Date {
    std::int32_t day = 0;
    friend auto operator<=>(const Date&, const Date&) = default;
};

// Empty (monostate) or one value of the field's kind.
using FieldValue =
    std::variant<std::monostate, std::int32_t, double, Bcd, BcdOverflow, Date, QString, Unreadable>;

inline bool isEmpty(const FieldValue& value) {
    return std::holds_alternative<std::monostate>(value);
}

} // namespace datactl
