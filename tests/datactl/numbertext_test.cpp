/*
 * Checks the text conversions of field values: parsing and printing 32-bit integers, fixed-point
 * decimals held as 64-bit counts of ten-thousandths (72.3 is 723000), and doubles in the general
 * format, along with range checks, the typing filter for each kind and cutting strings to a size.
 * A parser that refuses text raises an EDatabaseError whose message quotes the text and names the
 * field. databaseError captures that message so that each case compares the message itself.
 * Decimal and float text follow the decimal separator of the FormatSettings passed in, kPoint or
 * kComma. Each printer's output is read back by its parser to the same value or text.
 */
#include "datactl/exceptions.h"
#include "datactl/fieldtext.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>

using namespace datactl;

namespace {

std::string s(const QString& text) {
    return text.toStdString();
}
// Reads test literals as UTF-8 so that the non-ASCII cases reach the parsers and filters as single
// characters.
QString q(const char* text) {
    return QString::fromUtf8(text);
}

// The two settings differ in every separator: kPoint has '.' decimals with m/d/yy dates, and
// kComma has ',' decimals with '.' dates, so a case passes only under the separator it names.
const FormatSettings kPoint =
    FormatSettings::forPattern(QLatin1Char('.'), QLatin1Char('/'), QStringLiteral("m/d/yy"));
const FormatSettings kComma =
    FormatSettings::forPattern(QLatin1Char(','), QLatin1Char('.'), QStringLiteral("dd.mm.yyyy"));

// The message of the EDatabaseError that `action` raises; a failure when it raises none.
std::string databaseError(const std::function<void()>& action) {
    // Only EDatabaseError is caught, so any other exception escapes and fails the test on its own;
    // leaving the try normally means nothing was raised.
    try {
        action();
    } catch (const EDatabaseError& e) {
        return s(e.message());
    }
    ADD_FAILURE() << "no EDatabaseError";
    return {};
}

// The limits of a 32-bit integer field and of a decimal's 64-bit units; in decimal form kUnitsMax
// is 922337203685477.5807.
constexpr std::int32_t kIntMin = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kIntMax = std::numeric_limits<std::int32_t>::max();
constexpr std::int64_t kUnitsMin = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kUnitsMax = std::numeric_limits<std::int64_t>::max();

} // namespace

// ---- Integer ----

TEST(IntegerText, ParsesDecimalAndHexadecimal) {
    // Leading blanks and tabs, a sign, leading zeros and -0 are accepted. A $, x, X or 0x prefix
    // reads up to eight hex digits as the 32-bit pattern, so 0x80000000 gives kIntMin and
    // 0XFFFFFFFF gives -1 rather than overflowing.
    const std::pair<const char*, std::int32_t> cases[] = {
        {"85", 85},
        {" 85", 85},
        {"\t 85", 85},
        {"+85", 85},
        {"-3", -3},
        {"007", 7},
        {"-0", 0},
        {"2147483647", kIntMax},
        {"-2147483648", kIntMin},
        {"$FF", 255},
        {"xff", 255},
        {"X7fffffff", kIntMax},
        {"0x80000000", kIntMin},
        {"0XFFFFFFFF", -1},
        {"  $10", 16},
        {"$0000000A", 10},
    };
    for (const auto& [text, value] : cases)
        EXPECT_EQ(parseIntegerText(q(text), QStringLiteral("score")), value) << text;
}

TEST(IntegerText, RefusesWithTheInvalidIntegerMessage) {
    // 2^31 and the like are not numbers of the type at all: the invalid-integer message, never
    // the range message.
    const char* cases[] = {
        "12a",
        "85 ",
        "",
        " ",
        "+",
        "-",
        "2147483648",
        "-2147483649",
        "99999999999999999999",
        "$",
        "0x",
        "x",
        "$100000000",
        "$000000001",
        "-$10",
        "+0x10",
        "1 2",
        "$G",
        "0x1g",
        "8.5",
        "1e3",
        "\uff11\uff12",
        "- 5",
        "0x 1",
    };
    // Trailing blanks, a sign before a hex prefix, a blank after a sign or prefix, decimals,
    // exponents, nine hex digits even when the leading ones are zeros, and non-ASCII characters
    // all get the same message.
    for (const char* text : cases)
        EXPECT_EQ(databaseError([&] { parseIntegerText(q(text), QStringLiteral("score")); }),
                  std::string("'") + text + "' is not a valid integer value for field 'score'")
            << text;
}

// Each listed value, both limits included, is printed by integerText and parsed back to itself.
TEST(IntegerText, TextAndRoundTrip) {
    for (const std::int32_t v : {kIntMin, kIntMin + 1, -72, -1, 0, 1, 72, 113, kIntMax}) {
        const QString text = integerText(v);
        EXPECT_EQ(parseIntegerText(text, QStringLiteral("id")), v) << s(text);
    }
    EXPECT_EQ(s(integerText(-3)), "-3");
    EXPECT_EQ(s(integerText(kIntMin)), "-2147483648");
}

// Range messages print the value and both limits in the general format with the settings' decimal
// separator: 2147483648.0 shows as 2147483648, and under kComma 0.5 shows as 0,5.
TEST(RangeCheck, MessagesPrintNumbersInTheGeneralFormat) {
    EXPECT_EQ(
        databaseError([] { checkIntegerRange(150, 55, 100, QStringLiteral("slope"), kPoint); }),
        "150 is not a valid value for field 'slope'. The allowed range is 55 to 100");
    EXPECT_EQ(databaseError([] {
                  checkRange(2147483648.0, kIntMin, kIntMax, QStringLiteral("score"), kPoint);
              }),
              "2147483648 is not a valid value for field 'score'. The allowed range is "
              "-2147483648 to 2147483647");
    EXPECT_EQ(
        databaseError([] { checkFloatRange(0.5, 1.5, 2.5, QStringLiteral("rating"), kComma); }),
        "0,5 is not a valid value for field 'rating'. The allowed range is 1,5 to 2,5");

    // Limits of 0 and 0: the type's own for integers, no check at all for floats.
    EXPECT_NO_THROW(checkIntegerRange(kIntMin, 0, 0, QStringLiteral("score"), kPoint));
    EXPECT_NO_THROW(checkIntegerRange(kIntMax, 0, 0, QStringLiteral("score"), kPoint));
    EXPECT_NO_THROW(checkFloatRange(-1e300, 0, 0, QStringLiteral("rating"), kPoint));
    // The limits themselves lie inside the range: 100 passes against 55 to 100.
    EXPECT_NO_THROW(checkRange(100, 55, 100, QStringLiteral("slope"), kPoint));
}

// Digits and both signs pass every kind. A point passes only the kPoint decimals and floats, and a
// comma only the kComma ones. e and E pass only floats, even though parseBcdText reads exponents.
// Blanks, $, letters and non-ASCII characters pass none.
TEST(ValidChars, TypingFilterPerKind) {
    struct Case {
        char16_t c;
        bool integer, decimalPoint, floatPoint, decimalComma, floatComma;
    };
    const Case cases[] = {
        {u'0', true, true, true, true, true},      {u'9', true, true, true, true, true},
        {u'+', true, true, true, true, true},      {u'-', true, true, true, true, true},
        {u'.', false, true, true, false, false},   {u',', false, false, false, true, true},
        {u'e', false, false, true, false, true},   {u'E', false, false, true, false, true},
        {u'a', false, false, false, false, false}, {u' ', false, false, false, false, false},
        {u'$', false, false, false, false, false}, {u'\uff11', false, false, false, false, false},
    };
    for (const Case& c : cases) {
        const QChar ch(c.c);
        SCOPED_TRACE(s(QString(ch)));
        EXPECT_EQ(isValidIntegerChar(ch), c.integer);
        EXPECT_EQ(isValidBcdChar(ch, kPoint), c.decimalPoint);
        EXPECT_EQ(isValidFloatChar(ch, kPoint), c.floatPoint);
        EXPECT_EQ(isValidBcdChar(ch, kComma), c.decimalComma);
        EXPECT_EQ(isValidFloatChar(ch, kComma), c.floatComma);
    }
}

// ---- Decimal ----

TEST(BcdText, ParsesExactlyToFourDecimalsHalfToEven) {
    struct Case {
        const FormatSettings* fs;
        const char* text;
        std::int64_t units;
    };
    // Digits past the fourth decimal are rounded half to even on the exact text. 0.00015 lies
    // exactly between 1 and 2 units and goes to the even 2, and 0.00025 lies between 2 and 3 and
    // also goes to 2. Any further nonzero digit, as in 0.000250001, breaks the tie. Exponents are
    // applied before the range check, so 1e-999999999999 is 0 and 9223372036854775807e-4 is
    // kUnitsMax.
    const Case cases[] = {
        {&kPoint, "72.3", 723000},
        {&kPoint, "72.25", 722500},
        {&kPoint, " -0.5 ", -5000},
        {&kPoint, "+1e2", 1000000},
        {&kPoint, "1.5E-1", 1500},
        {&kPoint, ".5", 5000},
        {&kPoint, "5.", 50000},
        {&kPoint, "0.00005", 0},     // half: to the even 0
        {&kPoint, "0.00015", 2},     // half: to the even 2
        {&kPoint, "0.00025", 2},     // half: to the even 2
        {&kPoint, "0.000250001", 3}, // above half
        {&kPoint, "0.000149999", 1}, // below half
        {&kPoint, "-0.00015", -2},
        {&kPoint, "0.1000000000000000000000000000005", 1000}, // a double would blur this
        {&kPoint, "922337203685477.5807", kUnitsMax},
        {&kPoint, "-922337203685477.5808", kUnitsMin},
        {&kPoint, "922337203685477.58074", kUnitsMax},
        {&kPoint, "9223372036854775807e-4", kUnitsMax},
        {&kPoint, "1e-999999999999", 0},
        {&kPoint, "0e999999999999", 0},
        {&kPoint, "-0", 0},
        {&kPoint, "000000000000000000000000001", 10000},
        {&kPoint, "0.000000000000000000000000001e27", 10000},
        {&kComma, "72,3", 723000},
        {&kComma, "-1,25e1", -125000},
    };
    for (const Case& c : cases)
        EXPECT_EQ(parseBcdText(q(c.text), QStringLiteral("rating"), *c.fs).units, c.units)
            << c.text;
}

TEST(BcdText, RefusesWithTheInvalidFloatMessage) {
    struct Case {
        const FormatSettings* fs;
        const char* text;
    };
    // The wrong separator for the settings, a missing digit around a point or exponent, thousands
    // separators, inner blanks, hex, and values beyond the unit range after rounding
    // (922337203685477.5808, 1e15, 1e400) all get the floating-point message, never a range
    // message.
    const Case cases[] = {
        {&kPoint, "72,3"},
        {&kComma, "72.3"},
        {&kPoint, ""},
        {&kPoint, " "},
        {&kPoint, "+"},
        {&kPoint, "-"},
        {&kPoint, "."},
        {&kPoint, "-."},
        {&kPoint, "1e"},
        {&kPoint, "1e+"},
        {&kPoint, "e5"},
        {&kPoint, "1.2.3"},
        {&kPoint, "1,000"},
        {&kComma, "1.000"},
        {&kPoint, "1 2"},
        {&kPoint, "abc"},
        {&kPoint, "--1"},
        {&kPoint, "1e5.5"},
        {&kPoint, "0x10"},
        {&kPoint, "1 e5"},
        {&kPoint, "922337203685477.5808"},
        {&kPoint, "-922337203685477.5809"},
        {&kPoint, "1e15"},
        {&kPoint, "1e400"},
        {&kPoint, "99999999999999999999"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(databaseError([&] { parseBcdText(q(c.text), QStringLiteral("rating"), *c.fs); }),
                  std::string("'") + c.text +
                      "' is not a valid floating point value for field 'rating'")
            << c.text;
}

TEST(BcdText, RoundsToTheFieldsDecimalsHalfToEven) {
    // Rounding to one decimal works on the units: 722500 (72.25) lies halfway and goes to the even
    // 722000, 723500 goes to 724000, and 722501, just above half, goes up to 723000; negatives
    // mirror this.
    const std::pair<std::int64_t, std::int64_t> oneDecimal[] = {
        {722500, 722000},   {723500, 724000},   {722600, 723000}, {722499, 722000},
        {-722500, -722000}, {-723500, -724000}, {700000, 700000}, {722501, 723000},
    };
    for (const auto& [units, rounded] : oneDecimal)
        EXPECT_EQ(roundBcd(Bcd{units}, 1).units, rounded) << units;
    // With no decimals, 2.5 goes to 2 and 3.5 to 4; asking for all four decimals leaves the units
    // unchanged.
    EXPECT_EQ(roundBcd(Bcd{25000}, 0).units, 20000);
    EXPECT_EQ(roundBcd(Bcd{35000}, 0).units, 40000);
    EXPECT_EQ(roundBcd(Bcd{12345}, 4).units, 12345);
    // Rounding up would leave the fixed-point range: toward zero instead.
    EXPECT_EQ(roundBcd(Bcd{kUnitsMax}, 1).units, kUnitsMax / 1000 * 1000);

    // The parse with the field's decimals: 72.25 stored as 72.2, 72.35 as 72.4, 72.26 as 72.3.
    const std::pair<const char*, const char*> stored[] = {
        {"72.25", "72.2"}, {"72.35", "72.4"},    {"72.26", "72.3"},
        {"70.0", "70"},    {"72.24995", "72.2"}, // scaled to 72.2500 first, then half to even
    };
    for (const auto& [typed, shown] : stored)
        EXPECT_EQ(s(bcdText(parseBcdText(q(typed), QStringLiteral("rating"), kPoint, 1), kPoint)),
                  shown)
            << typed;
    // Here the parse itself fails: 922337203685477.58 at one decimal would round up past
    // kUnitsMax, so it is refused rather than cut toward zero as roundBcd does.
    EXPECT_EQ(databaseError([] {
                  parseBcdText(QStringLiteral("922337203685477.58"), QStringLiteral("rating"),
                               kPoint, 1);
              }),
              "'922337203685477.58' is not a valid floating point value for field 'rating'");
}

TEST(BcdText, DisplayTextAndRoundTrip) {
    // bcdText drops trailing zeros and a bare separator, so 700000 shows as 70 and -1 unit as
    // -0.0001, while kUnitsMin prints in full.
    const std::pair<std::int64_t, const char*> shown[] = {
        {723000, "72.3"}, {1130000, "113"}, {700000, "70"},    {-1, "-0.0001"},
        {0, "0"},         {-30000, "-3"},   {10001, "1.0001"}, {kUnitsMin, "-922337203685477.5808"},
    };
    for (const auto& [units, text] : shown)
        EXPECT_EQ(s(bcdText(Bcd{units}, kPoint)), text);
    EXPECT_EQ(s(bcdText(Bcd{723000}, kComma)), "72,3");

    // Each units value printed under either settings parses back exactly, both ends of the range
    // included.
    for (const FormatSettings* fs : {&kPoint, &kComma})
        for (const std::int64_t units :
             {kUnitsMin, kUnitsMin + 1, std::int64_t{-723000}, std::int64_t{-1}, std::int64_t{0},
              std::int64_t{1}, std::int64_t{5}, std::int64_t{123456789}, kUnitsMax}) {
            const QString text = bcdText(Bcd{units}, *fs);
            EXPECT_EQ(parseBcdText(text, QStringLiteral("rating"), *fs).units, units) << s(text);
        }
}

// ---- Float ----

TEST(FloatText, GeneralFormat) {
    struct Case {
        double value;
        int precision;
        const FormatSettings* fs;
        const char* text;
    };
    // precision counts significant digits. 123456789012345 fits in 15 and prints plainly, while
    // 1e15 needs the exponent form, which has no plus sign or leading zeros (1E15, 1E-5). -0.0
    // prints as 0, and a precision of 99 still prints 72.3, as 15 does.
    const Case cases[] = {
        {72.3, 15, &kPoint, "72.3"},
        {70.0, 15, &kPoint, "70"},
        {-3, 15, &kPoint, "-3"},
        {0.1 + 0.2, 15, &kPoint, "0.3"},
        {1.0 / 3, 15, &kPoint, "0.333333333333333"},
        {123456789012345.0, 15, &kPoint, "123456789012345"},
        {1e15, 15, &kPoint, "1E15"},
        {1.5e300, 15, &kPoint, "1.5E300"},
        {0.0001, 15, &kPoint, "0.0001"},
        {1e-5, 15, &kPoint, "1E-5"},
        {-2.5e-7, 15, &kPoint, "-2.5E-7"},
        {2147483647.0, 15, &kPoint, "2147483647"},
        {-0.0, 15, &kPoint, "0"},
        {DBL_MAX, 15, &kPoint, "1.79769313486231E308"}, // cut down: rounded up it would not read
        {-DBL_MAX, 2, &kPoint, "-1.7E308"},
        {72.3, 2, &kPoint, "72"},
        {72.3, 99, &kPoint, "72.3"},
        {72.3, 15, &kComma, "72,3"},
        {1.5e-9, 15, &kComma, "1,5E-9"},
        {std::numeric_limits<double>::infinity(), 15, &kPoint, "INF"},
        {std::numeric_limits<double>::quiet_NaN(), 15, &kPoint, "NAN"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(s(floatText(c.value, c.precision, *c.fs)), c.text) << c.text;
    // formatG prints kIntMin as a whole number, the form the range messages use.
    EXPECT_EQ(s(formatG(-2147483648.0, kPoint)), "-2147483648");
}

TEST(FloatText, ParsesTheSameGrammarAsDecimals) {
    // Floats follow the decimal grammar, blanks, sign and exponent included; an underflow such as
    // 1E-400 reads as 0.
    const std::pair<const char*, double> cases[] = {
        {"72.3", 72.3}, {" 1e2 ", 100}, {"-.5", -0.5},
        {"1E-400", 0},  {"-0", 0},      {"1.7976931348623157e308", DBL_MAX},
    };
    for (const auto& [text, value] : cases)
        EXPECT_EQ(parseFloatText(q(text), QStringLiteral("slopescore"), kPoint), value) << text;
    EXPECT_EQ(parseFloatText(QStringLiteral("72,3"), QStringLiteral("rating"), kComma), 72.3);

    // An overflow past DBL_MAX is refused, and so are NAN and INF, although floatText prints both.
    for (const char* text : {"1e400", "1.8E308", "72,3", "", "-", "1,000", "1e", "NAN", "INF"})
        EXPECT_EQ(databaseError([&] { parseFloatText(q(text), QStringLiteral("rating"), kPoint); }),
                  std::string("'") + text +
                      "' is not a valid floating point value for field 'rating'")
            << text;
}

TEST(FloatText, EditTextReadsBackToTheSameText) {
    // A 15-digit text need not give back the same double, so the check is on text: print, parse
    // and print again must give the same text, even for DBL_MAX, whose 15-digit form is cut down
    // so that it still reads, and for denormals.
    const double values[] = {DBL_MAX,
                             -DBL_MAX,
                             DBL_MIN,
                             std::numeric_limits<double>::denorm_min(),
                             0.1,
                             1.0 / 3,
                             72.3,
                             -1e-300,
                             1e21,
                             123456.789,
                             1.7976931348623e308,
                             9.99999999999999e14,
                             -4.5e-5,
                             0};
    for (const FormatSettings* fs : {&kPoint, &kComma})
        for (const double v : values) {
            const QString text = floatText(v, 15, *fs);
            const double back = parseFloatText(text, QStringLiteral("rating"), *fs);
            EXPECT_EQ(s(floatText(back, 15, *fs)), s(text)) << v;
        }
}

// ---- String ----

TEST(StringText, CutToSizeKeepsSurrogatePairsWhole) {
    const QString face = QString::fromUtf8("a\xF0\x9F\x98\x80"
                                           "b"); // a, one emoji (2 units), b
    // cutToSize counts UTF-16 units and never splits a surrogate pair. A cut at 2 would fall
    // inside the emoji, so only "a" remains, while 3 takes the emoji whole. A size of 0 gives an
    // empty string, and 200 units cut to 128 keep exactly 128.
    EXPECT_EQ(cutToSize(face, 2), QStringLiteral("a"));
    EXPECT_EQ(cutToSize(face, 3), face.left(3));
    EXPECT_EQ(cutToSize(face, 10), face);
    EXPECT_EQ(cutToSize(face, 0), QString());
    EXPECT_EQ(cutToSize(QString(200, QLatin1Char('x')), 128).size(), 128);
}
