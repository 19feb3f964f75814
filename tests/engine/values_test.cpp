// The engine's value conversions on their own: decimal text into a column's packed decimal, and
// a packed decimal fitted to a column, each compared byte for byte with the packed form the column
// holds (sign of a zero, nibbles past the last digit); a date's text and its day number.
#include "engine/values.h"
#include "store/bcd.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>

namespace enginetest {
namespace {

// A packed decimal of the digits of `text` ("-012.50": sign, digits, point), as many digits as
// written.
DBIBcd packed(const std::string& text) {
    std::string digits;
    int scale = 0;
    bool point = false;
    for (const char c : text) {
        if (c == '.') {
            point = true;
        } else if (c != '-') {
            digits += c;
            scale += point ? 1 : 0;
        }
    }
    DBIBcd bcd{};
    bcd.iPrecision = static_cast<uint8_t>(digits.size());
    bcd.iSignSpecialPlaces = static_cast<uint8_t>((text.starts_with('-') ? 0x80 : 0) | scale);
    for (std::size_t i = 0; i < digits.size(); ++i) {
        const auto digit = static_cast<uint8_t>(digits[i] - '0');
        bcd.iFraction[i / 2] |= static_cast<uint8_t>(i % 2 == 0 ? digit << 4 : digit);
    }
    return bcd;
}

// The packed decimal a column of `precision` digits holds for `text`: every digit written out
// ("0012.5" for 12.5 in DECIMAL(6,1)), a zero never negative.
std::optional<DBIBcd> columnForm(const char* text) {
    if (text == nullptr) {
        return std::nullopt;
    }
    DBIBcd bcd = packed(text);
    bool zero = true;
    for (const uint8_t byte : bcd.iFraction) {
        zero = zero && byte == 0;
    }
    if (zero) {
        bcd.iSignSpecialPlaces &= 0x3F;
    }
    return bcd;
}

std::string describe(const std::optional<DBIBcd>& bcd) {
    if (!bcd) {
        return "none";
    }
    std::string text = "p" + std::to_string(bcd->iPrecision) + " s" +
                       std::to_string(bcd->iSignSpecialPlaces & 0x3F) +
                       ((bcd->iSignSpecialPlaces & 0x80) != 0 ? " -" : " +");
    for (const uint8_t byte : bcd->iFraction) {
        static constexpr char kHex[] = "0123456789abcdef";
        text += kHex[byte >> 4];
        text += kHex[byte & 0x0F];
    }
    return text;
}

TEST(DecimalConversions, TextIsPackedIntoTheColumnRoundedHalfAwayFromZero) {
    struct Case {
        const char* text;
        int precision;
        int scale;
        const char* column; // what the column holds, or nullptr for none
    };
    const std::string longLeadingZeros = std::string(40, '0') + "12.5";
    const std::string tooManyDigits(33, '1');
    const Case cases[] = {
        {"12.5", 4, 1, "012.5"},
        {"72.25", 4, 1, "072.3"},
        {"-72.25", 4, 1, "-072.3"},
        {"12.349999999999999999999999999999999999", 4, 1, "012.3"}, // the first dropped decides
        {"9.995", 4, 2, "10.00"},                                   // carried through the nines
        {"999.95", 5, 1, "1000.0"},
        {"99.95", 3, 1, nullptr}, // the carry needs a fourth digit
        {".5", 1, 0, "1"},
        {"0.4", 1, 0, "0"},
        {"-0.04", 3, 1, "00.0"}, // a zero is never negative
        {"007.50", 3, 2, "7.50"},
        {"+1.5", 2, 1, "1.5"},
        {"5.", 1, 0, "5"},
        {"0.05", 4, 2, "00.05"},
        {longLeadingZeros.c_str(), 4, 1, "012.5"},
        {"1234.5", 4, 1, nullptr},
        {tooManyDigits.c_str(), 32, 0, nullptr},
        {"12.5", 0, 0, nullptr},
        {"12.5", 33, 1, nullptr},
        {"", 4, 1, nullptr},
        {"-", 4, 1, nullptr},
        {".", 4, 1, nullptr},
        {"1.2.3", 4, 1, nullptr},
        {"1e5", 8, 0, nullptr},
        {" 1", 4, 1, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " as DECIMAL(" + std::to_string(c.precision) + "," +
                     std::to_string(c.scale) + ")");
        EXPECT_EQ(describe(engine::bcdFromText(c.text, c.precision, c.scale)),
                  describe(columnForm(c.column)));
    }
}

TEST(DecimalConversions, ADecimalIsFittedToTheColumnInItsTidyForm) {
    struct Case {
        const char* name;
        DBIBcd given;
        int precision;
        int scale;
        const char* column; // what the column holds, or nullptr for none
    };
    DBIBcd wide = packed("0000000000000000000000000000012.5"); // 32 digits, as a view writes
    DBIBcd negativeZero = packed("-000.0");
    DBIBcd junkAfterDigits = packed("12.5"); // three digits: a nibble and 14 bytes left over
    junkAfterDigits.iFraction[1] |= 0x0F;
    junkAfterDigits.iFraction[9] = 0x42;
    DBIBcd badDigit = packed("012.5");
    badDigit.iFraction[0] = 0x0A;
    DBIBcd badPrecision = packed("12.5");
    badPrecision.iPrecision = 0;
    const Case cases[] = {
        {"wide into the column", wide, 4, 1, "012.5"},
        {"already the column's", packed("-012.5"), 4, 1, "-012.5"},
        {"fewer decimals", packed("12.5"), 5, 2, "012.50"},
        {"negative zero", negativeZero, 4, 1, "000.0"},
        {"junk after the digits", junkAfterDigits, 3, 1, "12.5"},
        {"more decimals: rounded", packed("1.25"), 2, 1, "1.3"},
        {"too wide", packed("1234.5"), 4, 1, nullptr},
        {"not a digit", badDigit, 4, 1, nullptr},
        {"no precision", badPrecision, 4, 1, nullptr},
        {"column without room for the decimals", packed("1.5"), 2, 3, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(describe(engine::fitDecimal(c.given, c.precision, c.scale)),
                  describe(columnForm(c.column)));
    }
}

TEST(DateConversions, EveryDayOfTheCalendarReadsBackAsItsText) {
    // Day 1 is 1 January of year 1; 1 January 1970 is day 719163 (days before it: 1969 years of
    // 365 days and 477 leap days).
    EXPECT_EQ(engine::dayFromIsoDate("0001-01-01"), 1);
    EXPECT_EQ(engine::dayFromIsoDate("1970-01-01"), 719163);
    EXPECT_EQ(engine::isoDateFromDay(719163), "1970-01-01");
    // Every day from year 1 to 9999, through the text and back; a day the text of the next day
    // would not follow fails as well.
    int32_t day = 1;
    for (; day < 3652060; ++day) {
        const std::optional<std::string> text = engine::isoDateFromDay(day);
        ASSERT_TRUE(text.has_value()) << day;
        ASSERT_EQ(engine::dayFromIsoDate(*text), day) << *text;
    }
    EXPECT_EQ(engine::isoDateFromDay(day), std::nullopt); // past 9999-12-31
}

TEST(DateConversions, TextThatIsNoCalendarDateIsRefused) {
    const struct {
        const char* text;
        bool valid;
    } cases[] = {
        {"2024-02-29", true},  {"2000-02-29", true},  {"2023-02-29", false},  {"1900-02-29", false},
        {"2023-04-31", false}, {"2023-12-31", true},  {"2023-13-01", false},  {"2023-00-10", false},
        {"2023-01-00", false}, {"0000-12-31", false}, {"9999-12-31", true},   {"2023/01/01", false},
        {"2023-1-011", false}, {"20a3-01-01", false}, {" 023-01-01", false},  {"2023-01-0:", false},
        {"2023-01-0/", false}, {"2023-01-1", false},  {"2023-01-011", false}, {"", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(engine::dayFromIsoDate(c.text).has_value(), c.valid) << c.text;
    }
}

} // namespace
} // namespace enginetest
