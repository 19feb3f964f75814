// The packed decimal of the engine interface (DBIBcd), as both sides of it read and write one:
// iPrecision digits, four bits each, the most significant first; iSignSpecialPlaces holds the
// sign in its top bit and the number of decimals in its low six bits.
#pragma once

#include "store/dbi.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace store {

struct UnpackedBcd {
    bool negative = false;
    int precision = 0;                     // digits, 1 to 32
    int scale = 0;                         // decimals among them
    std::array<std::uint8_t, 32> digits{}; // values 0..9, the first `precision` used
};

// The number of decimals of a packed decimal, and whether it is negative.
inline int bcdScale(const DBIBcd& bcd) {
    return bcd.iSignSpecialPlaces & 0x3F;
}
inline bool bcdNegative(const DBIBcd& bcd) {
    return (bcd.iSignSpecialPlaces & 0x80U) != 0;
}
// The sign and decimals byte of a packed decimal.
inline std::uint8_t bcdSignPlaces(bool negative, int scale) {
    return static_cast<std::uint8_t>((negative ? 0x80 : 0) | scale);
}

// The four bits of digit `i` (0 the most significant); a value above 9 is no digit.
inline std::uint8_t bcdNibble(const DBIBcd& bcd, int i) {
    const std::uint8_t byte = bcd.iFraction[i / 2];
    return static_cast<std::uint8_t>(i % 2 == 0 ? byte >> 4 : byte & 0x0F);
}
// Puts `digit` at position `i` of a packed decimal whose digits there are still zero.
inline void addBcdDigit(DBIBcd& bcd, int i, std::uint8_t digit) {
    bcd.iFraction[i / 2] |= static_cast<std::uint8_t>(i % 2 == 0 ? digit << 4 : digit);
}

// The digits of a packed decimal; nullopt when its precision, scale or a digit is out of range.
inline std::optional<UnpackedBcd> unpackBcd(const DBIBcd& bcd) {
    UnpackedBcd out;
    out.precision = bcd.iPrecision;
    out.scale = bcdScale(bcd);
    out.negative = bcdNegative(bcd);
    if (out.precision < 1 || out.precision > 32 || out.scale > out.precision) {
        return std::nullopt;
    }
    for (int i = 0; i < out.precision; ++i) {
        const std::uint8_t digit = bcdNibble(bcd, i);
        if (digit > 9) {
            return std::nullopt;
        }
        out.digits[static_cast<std::size_t>(i)] = digit;
    }
    return out;
}

// Packs `digits` ('0' to '9', 1 to 32 of them: the precision) with `scale` of them decimals. A
// zero is never negative. nullopt for a digit count, scale or character out of range.
inline std::optional<DBIBcd> packBcd(bool negative, std::string_view digits, int scale) {
    if (digits.empty() || digits.size() > 32 || scale < 0 ||
        static_cast<std::size_t>(scale) > digits.size()) {
        return std::nullopt;
    }
    DBIBcd bcd{};
    bcd.iPrecision = static_cast<std::uint8_t>(digits.size());
    bool zero = true;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (digits[i] < '0' || digits[i] > '9') {
            return std::nullopt;
        }
        const auto digit = static_cast<std::uint8_t>(digits[i] - '0');
        zero = zero && digit == 0;
        addBcdDigit(bcd, static_cast<int>(i), digit);
    }
    bcd.iSignSpecialPlaces = bcdSignPlaces(negative && !zero, scale);
    return bcd;
}

} // namespace store
