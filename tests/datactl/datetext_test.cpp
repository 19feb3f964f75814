/*
 * Tests the date code of the field-text layer. It checks day numbers counted from 1 January of
 * year 1, the display and edit text built from a short-date pattern, the parsing of typed dates
 * and the error raised for bad ones. A few fixed FormatSettings stand for common patterns. Ymd
 * splits a Date back into its parts. Each test walks a table of cases, and kThisYear is handed to
 * parseDateText so that results never depend on the clock.
 */
#include "datactl/exceptions.h"
#include "datactl/fieldtext.h"

#include <gtest/gtest.h>

#include <string>

using namespace datactl;

namespace {

// Turns a QString into std::string so that gtest can compare it with char literals and print it
// readably on failure.
std::string s(const QString& text) {
    return text.toStdString();
}

// Passed as parseDateText's third argument. A date typed without a year takes this one ("3/15"
// gives 15 March 2025), and a year of one or two digits lands in its century ("97" gives 2097, "0"
// gives 2000).
constexpr int kThisYear = 2025;

// The second character given is the date separator, the one that stands for each "/" in the
// pattern. "yy" shows a two-digit year for display, while the edit text always carries four
// digits.
const FormatSettings kUs =
    FormatSettings::forPattern(QLatin1Char('.'), QLatin1Char('/'), QStringLiteral("m/d/yy"));
// The same separators as kGb, but with a two-digit year, so display and edit text differ as they
// do for kUs.
const FormatSettings kGbShort =
    FormatSettings::forPattern(QLatin1Char('.'), QLatin1Char('/'), QStringLiteral("dd/mm/yy"));
const FormatSettings kGb =
    FormatSettings::forPattern(QLatin1Char('.'), QLatin1Char('/'), QStringLiteral("dd/mm/yyyy"));
const FormatSettings kDe =
    FormatSettings::forPattern(QLatin1Char(','), QLatin1Char('.'), QStringLiteral("dd.mm.yyyy"));
const FormatSettings kIso =
    FormatSettings::forPattern(QLatin1Char('.'), QLatin1Char('-'), QStringLiteral("yyyy-mm-dd"));

struct Ymd {
    int year, month, day;
};

// A Date that is out of range comes back as year 0 (see the checks on Date{0} and Date{3652060}
// below).
Ymd ymdOf(Date date) {
    Ymd v{};
    ymdFromDate(date, v.year, v.month, v.day);
    return v;
}

} // namespace

TEST(DateNumbers, DayOneIsTheFirstOfJanuaryOfYearOne) {
    EXPECT_EQ(dateFromYmd(1, 1, 1).day, 1);
    EXPECT_EQ(dateFromYmd(1997, 3, 15).day, 729098);
    EXPECT_EQ(dateFromYmd(9999, 12, 31).day, 3652059);
    EXPECT_EQ(dateFromYmd(2000, 2, 29).day, 730179);
    // Each of these gives day 0, the invalid date. They cover 29 February in 1997 and in 1900 (a
    // century year not divisible by 400, unlike 2000 above), year 0 and year 10000, month 13, 31
    // April, and day 0.
    for (const Ymd bad : {Ymd{1997, 2, 29}, Ymd{1900, 2, 29}, Ymd{0, 1, 1}, Ymd{10000, 1, 1},
                          Ymd{1997, 13, 1}, Ymd{1997, 4, 31}, Ymd{1997, 1, 0}})
        EXPECT_EQ(dateFromYmd(bad.year, bad.month, bad.day).day, 0) << bad.year << bad.month;

    const Ymd back = ymdOf(Date{729098});
    EXPECT_EQ(back.year, 1997);
    EXPECT_EQ(back.month, 3);
    EXPECT_EQ(back.day, 15);
    // 3652060 is one past 9999-12-31 (3652059), so both ends outside the valid range read back as
    // year 0.
    EXPECT_EQ(ymdOf(Date{0}).year, 0);
    EXPECT_EQ(ymdOf(Date{3652060}).year, 0);
    // An invalid or negative day has no text, neither for display nor for editing.
    EXPECT_EQ(s(dateText(Date{0}, kUs)), "");
    EXPECT_EQ(s(dateEditText(Date{-5}, kUs)), "");
}

TEST(DateText, DisplayAndEditTextPerLocale) {
    struct Case {
        FormatSettings fs;
        Ymd date;
        const char* display;
        const char* edit;
    };
    // Year 5 displays as "05" under "yy" but is edited as "0005". The four digits keep it in year
    // 5 when the text is parsed back, instead of moving it to 2005.
    const Case cases[] = {
        {kUs, {1997, 3, 15}, "3/15/97", "3/15/1997"},
        {kUs, {2005, 1, 2}, "1/2/05", "1/2/2005"},
        {kUs, {5, 1, 2}, "1/2/05", "1/2/0005"},
        {kGbShort, {1997, 3, 15}, "15/03/97", "15/03/1997"},
        {kGb, {2005, 1, 2}, "02/01/2005", "02/01/2005"},
        {kDe, {1997, 3, 15}, "15.03.1997", "15.03.1997"},
        {kIso, {1997, 3, 15}, "1997-03-15", "1997-03-15"},
        // "/" in a pattern is the date separator; quoted text and other characters stay as they
        // are.
        {FormatSettings::forPattern(QLatin1Char(','), QLatin1Char('.'), QStringLiteral("d/m/yyyy")),
         {1997, 3, 5},
         "5.3.1997",
         "5.3.1997"},
        {FormatSettings::forPattern(QLatin1Char('.'), QLatin1Char('/'), QStringLiteral("D/M/YY")),
         {1997, 3, 5},
         "5/3/97",
         "5/3/1997"},
        {FormatSettings::forPattern(QLatin1Char('.'), QLatin1Char('-'),
                                    QStringLiteral("'day' d \"m\" m-yyyy")),
         {1997, 3, 5},
         "day 5 m 3-1997",
         "5-3-1997"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(s(c.fs.shortDateFormat));
        const Date date = dateFromYmd(c.date.year, c.date.month, c.date.day);
        EXPECT_EQ(s(dateText(date, c.fs)), c.display);
        EXPECT_EQ(s(dateEditText(date, c.fs)), c.edit);
    }
}

TEST(DateText, ParsesTypedDates) {
    struct Case {
        FormatSettings fs;
        const char* text;
        Ymd date;
    };
    // The cases show the parsing rules: spaces around numbers are allowed, one trailing separator
    // is accepted, and a missing year takes kThisYear. A four-digit year is kept as written
    // ("0097" stays 97), and leading zeros do not count toward a field's digits.
    const Case cases[] = {
        {kUs, "2/29/1996", {1996, 2, 29}},
        {kUs, "2/29/2000", {2000, 2, 29}},
        {kUs, "3/15", {kThisYear, 3, 15}},
        {kUs, "3/15/97", {2097, 3, 15}}, // a two-digit year falls in the current century
        {kUs, "3/15/1997", {1997, 3, 15}},
        {kUs, "01/02/1997/", {1997, 1, 2}}, // one trailing separator
        {kUs, "3/15/", {kThisYear, 3, 15}},
        {kUs, " 3 / 15 / 1997  ", {1997, 3, 15}},
        {kUs, "1/1/0", {2000, 1, 1}},
        {kUs, "1/1/0001", {1, 1, 1}}, // a year written out in four digits stays as it is
        {kUs, "3/15/0097", {97, 3, 15}},
        {kUs, "12/31/9999", {9999, 12, 31}},
        {kUs, "00003/15/1997", {1997, 3, 15}}, // leading zeros do not use up the digits
        {kGb, "15/3/1997", {1997, 3, 15}},
        {kGb, "15/3", {kThisYear, 3, 15}},
        {kDe, "15.3.1997", {1997, 3, 15}},
        {kDe, "15.03.97", {2097, 3, 15}},
        {kIso, "1997-3-15", {1997, 3, 15}},
        {kIso, "97-3-15", {2097, 3, 15}},
        {kIso, "3-15", {kThisYear, 3, 15}}, // two numbers: month-day unless day-first
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const Date date = parseDateText(QString::fromUtf8(c.text), c.fs, kThisYear);
        EXPECT_EQ(date, dateFromYmd(c.date.year, c.date.month, c.date.day));
        // Guards against both sides being day 0. If a case's expected date were itself invalid,
        // the equality above would still pass.
        EXPECT_NE(date.day, 0);
    }
    // Without a year given, the system clock's.
    EXPECT_NE(parseDateText(QStringLiteral("3/15"), kUs).day, 0);
}

TEST(DateText, RefusesWithTheInvalidDateMessage) {
    struct Case {
        FormatSettings fs;
        const char* text;
    };
    // Refused inputs include impossible days, a fifth year digit, year 0000, one number alone,
    // empty fields, more than one trailing separator, a separator the pattern does not use, a
    // full-width digit and a sign. They also include field orders that put a day above 12 in the
    // month place, as kGb does with "3/15/1997".
    const Case cases[] = {
        {kUs, "2/29/1997"},
        {kUs, "2/29/1900"},
        {kUs, "13/1/1997"},
        {kUs, "0/1/1997"},
        {kUs, "1/0/1997"},
        {kUs, "4/31/1997"},
        {kUs, "01/02/19970"},
        {kUs, "1/1/10000"},
        {kUs, "1/1/0000"},
        {kUs, "3"},
        {kUs, "3/"},
        {kUs, "/3/15"},
        {kUs, "3//15"},
        {kUs, "3/15/1997/1"},
        {kUs, "3/15/1997//"},
        {kUs, "3/15//"},
        {kUs, "3-15-1997"},
        {kUs, "a"},
        {kUs, ""},
        {kUs, "3/15/1997x"},
        {kUs, "3/15 1997"},
        {kUs, "\uff13/15/1997"},
        {kUs, "-3/15/1997"},
        {kUs, "+3/15/1997"},
        {kGb, "3/15/1997"},
        {kDe, "15/3/1997"},
        {kDe, "15.3.1997.."},
    };
    for (const Case& c : cases) {
        const QString text = QString::fromUtf8(c.text);
        // Any exception other than EConvertError escapes the loop and fails the test, and a text
        // that parses without throwing is reported through ADD_FAILURE.
        try {
            parseDateText(text, c.fs, kThisYear);
            ADD_FAILURE() << c.text << " was accepted";
        } catch (const EConvertError& e) {
            EXPECT_EQ(s(e.message()), std::string("'") + c.text + "' is not a valid date");
        }
    }
}

// A round of 15 March 1997 under "m/d/yy" shows 3/15/97, but its editor holds 3/15/1997: moving
// it to the 16th keeps it in 1997 (re-reading the display text would have put it in 2097).
TEST(DateText, EditingTheDayOfAnOldRoundKeepsItsYear) {
    const Date round = dateFromYmd(1997, 3, 15);
    EXPECT_EQ(s(dateText(round, kUs)), "3/15/97");
    QString edit = dateEditText(round, kUs);
    ASSERT_EQ(s(edit), "3/15/1997");
    // Changes only the day in the edit text. The four-digit year written there is what keeps 1997.
    edit.replace(QStringLiteral("/15/"), QStringLiteral("/16/"));
    EXPECT_EQ(parseDateText(edit, kUs, kThisYear), dateFromYmd(1997, 3, 16));
    // A two-digit year typed by hand still means the current century.
    EXPECT_EQ(parseDateText(QStringLiteral("3/16/97"), kUs, kThisYear), dateFromYmd(2097, 3, 16));
}

TEST(DateText, EditTextReadsBackAsTheSameDate) {
    // The last valid day number, 3652059 (9999-12-31).
    const int last = dateFromYmd(9999, 12, 31).day;
    for (const FormatSettings& fs : {kUs, kGbShort, kDe, kIso}) {
        SCOPED_TRACE(s(fs.shortDateFormat));
        // Steps by 37 while below day 800, covering years 1 to 3 closely (1, 38, …, 778, 815),
        // then by 7919 up to year 9999.
        for (int day = 1; day <= last; day += day < 800 ? 37 : 7919) {
            const QString text = dateEditText(Date{day}, fs);
            ASSERT_EQ(parseDateText(text, fs, kThisYear).day, day) << s(text);
        }
        // The stepping rarely lands on the last day, so that day is checked on its own.
        EXPECT_EQ(parseDateText(dateEditText(Date{last}, fs), fs, kThisYear).day, last);
    }
}
