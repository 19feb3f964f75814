// The texts of values in CSV files and checksums: dates, whole numbers and decimals, read back
// as written, and refused with the right reason.
#include "tools/fieldtext.h"

#include <gtest/gtest.h>

namespace booktool {
namespace {

// Day numbers start at 1 for 0001-01-01, so 0001-12-31 is day 365 and 0004-02-29 is 365 * 3 + 31 +
// 29 = 1155, because none of the years 1 to 3 has a leap day.
TEST(FieldText, EveryDayReadsBackAsItsOwnDate) {
    // Across the calendar's edges: the first day, leap days of every kind, the last day.
    for (const auto& [text, day] : std::vector<std::pair<std::string, int32_t>>{
             {"0001-01-01", 1}, {"0001-12-31", 365}, {"0004-02-29", 365 * 3 + 31 + 29}}) {
        EXPECT_EQ(formatDate(day), text);
        EXPECT_EQ(parseDate(text).day, day) << text;
    }
    // The bound for the sweep below comes from parsing the last date, and the next line checks
    // that parse succeeded before its day is used.
    const int32_t last = parseDate("9999-12-31").day;
    ASSERT_EQ(parseDate("9999-12-31").problem, TextProblem::None);
    // A step of 997 samples a few thousand days spread over every year range; each sample must
    // format and parse back to the same day number.
    for (int32_t day = 1; day <= last; day += 997) {
        const ParsedDate back = parseDate(formatDate(day));
        ASSERT_EQ(back.problem, TextProblem::None) << formatDate(day);
        ASSERT_EQ(back.day, day) << formatDate(day);
    }
    // 2000 is a leap year, unlike 1900 in the next test, so 29 February and 1 March are
    // consecutive day numbers.
    EXPECT_EQ(parseDate("2000-02-29").day + 1, parseDate("2000-03-01").day);
}

// NoSuchDate is for text of the right shape whose values name no day, including year 0, month 0 or
// 13, and 29 February in a non-leap year; Malformed is for text of the wrong shape.
TEST(FieldText, DatesThatAreMalformedOrDoNotExistAreToldApart) {
    struct Case {
        const char* text;
        TextProblem problem;
    } const cases[] = {
        {"2023-02-29", TextProblem::NoSuchDate},
        {"1900-02-29", TextProblem::NoSuchDate},
        {"2024-04-31", TextProblem::NoSuchDate},
        {"2024-13-01", TextProblem::NoSuchDate},
        {"2024-00-10", TextProblem::NoSuchDate},
        {"0000-01-01", TextProblem::NoSuchDate},
        {"2024-02-29", TextProblem::None},
        {"2024-2-29", TextProblem::Malformed},
        {"29.02.2024", TextProblem::Malformed},
        {"2024-02-29 ", TextProblem::Malformed},
        {"", TextProblem::Malformed},
        {"+024-02-29", TextProblem::Malformed},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parseDate(c.text).problem, c.problem) << c.text;
    }
}

// The range is that of int32_t: 2147483647 is accepted and one more is OutOfRange, while leading
// zeros are allowed.
TEST(FieldText, WholeNumbersAreDigitsWithinTheirRange) {
    EXPECT_EQ(parseInteger("-2147483648").value, INT32_MIN);
    EXPECT_EQ(parseInteger("2147483647").value, INT32_MAX);
    EXPECT_EQ(parseInteger("007").value, 7);
    EXPECT_EQ(parseInteger("2147483648").problem, TextProblem::OutOfRange);
    // Only bare digits with an optional leading minus are accepted, so a sign without digits, a
    // plus sign, spaces, exponents and hex prefixes are all Malformed.
    for (const char* bad : {"", "-", "+5", "5.0", " 5", "5 ", "1e3", "x1", "0x10"}) {
        EXPECT_EQ(parseInteger(bad).problem, TextProblem::Malformed) << bad;
    }
}

TEST(FieldText, DecimalsKeepTheirColumnsDecimalsAndRefuseMore) {
    struct Case {
        const char* text;
        TextProblem problem;
        const char* written; // as formatDecimal gives it back
    } const cases[] = {
        {"72.5", TextProblem::None, "72.5"},         {"72", TextProblem::None, "72.0"},
        {"72.50", TextProblem::None, "72.5"}, // a zero past the column's decimals loses nothing
        {"-0.0", TextProblem::None, "0.0"},          {"-3.2", TextProblem::None, "-3.2"},
        {"007.1", TextProblem::None, "7.1"},         {"999.9", TextProblem::None, "999.9"},
        {"72.55", TextProblem::TooManyDecimals, ""}, {"72.05", TextProblem::TooManyDecimals, ""},
        {"1000.0", TextProblem::OutOfRange, ""},     {"72,5", TextProblem::Malformed, ""},
        {".5", TextProblem::Malformed, ""},          {"7.", TextProblem::Malformed, ""},
        {"1e2", TextProblem::Malformed, ""},         {"", TextProblem::Malformed, ""},
    };
    for (const Case& c : cases) {
        // With 4 and 1, the largest value accepted is 999.9 and 1000.0 is OutOfRange; a second
        // decimal is TooManyDecimals unless it is zero, as 72.50 shows.
        const ParsedDecimal parsed = parseDecimal(c.text, 4, 1);
        EXPECT_EQ(parsed.problem, c.problem) << c.text;
        if (parsed.problem == TextProblem::None) {
            // formatDecimal always writes one decimal here: 72 becomes "72.0", leading zeros are
            // dropped, and -0.0 becomes "0.0".
            EXPECT_EQ(formatDecimal(parsed.value, 1), c.written) << c.text;
        }
    }
}

TEST(FieldText, UnicodeTextIsCheckedAndCountedInCharacters) {
    EXPECT_TRUE(validUtf8("Zoë Øvergaard 🏌"));
    // The length is counted in characters, not bytes: "Zoë" takes four bytes in UTF-8 but counts
    // as 3.
    EXPECT_EQ(utf8Length("Zoë"), 3U);
    for (const char* bad : {"\xC3", "\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "a\xFFz"}) {
        EXPECT_FALSE(validUtf8(bad)) << bad;
    }
}

} // namespace
} // namespace booktool
