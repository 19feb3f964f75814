// The differential query text, and golfer id texts that are not plain integers: they never reach
// the SQL, nothing is run and the box keeps its text.
#include "handicap/history.h"
#include "tests/handicap/book.h"

#include <gtest/gtest.h>

using namespace handicaptest;
using handicap::Formula;

namespace {

// The golfer id text is placed in the SQL exactly as given, with a minus sign and leading zeros
// kept, as "007" shows. Only the selected expression differs between the two formulas.
TEST(QueryText, IsOneLineOfTheJoinedPieces) {
    EXPECT_EQ(handicap::differentialQueryText(Formula::Plain, QStringLiteral("12"))->toStdString(),
              "SELECT (SCORE-COURSE.RATING), RESULTDATE FROM RESULTS, COURSE WHERE COURSE.ID = "
              "RESULTS.COURSE AND GOLFER = 12 ORDER BY RESULTDATE DESC");
    EXPECT_EQ(
        handicap::differentialQueryText(Formula::SlopeAdjusted, QStringLiteral("-7"))
            ->toStdString(),
        "SELECT (SCORE-COURSE.RATING)*113/COURSE.SLOPE, RESULTDATE FROM RESULTS, COURSE WHERE "
        "COURSE.ID = RESULTS.COURSE AND GOLFER = -7 ORDER BY RESULTDATE DESC");
    EXPECT_EQ(handicap::differentialQueryText(Formula::Plain, QStringLiteral("007"))->toStdString(),
              "SELECT (SCORE-COURSE.RATING), RESULTDATE FROM RESULTS, COURSE WHERE COURSE.ID = "
              "RESULTS.COURSE AND GOLFER = 007 ORDER BY RESULTDATE DESC");
}

// Texts that are not plain integers: signs other than one leading minus, spaces, decimal points,
// exponents, hex, SQL fragments, non-ASCII digits and a trailing newline.
const char16_t* const kNotAnId[] = {
    u"",
    u"-",
    u"--1",
    u"+1",
    u" 1",
    u"1 ",
    u"1.0",
    u"1e3",
    u"0x1F",
    u"$1F",
    u"1 OR 1=1",
    u"1; DROP TABLE RESULTS",
    u"1 UNION SELECT 0, '2999-01-01' ",
    u"\u0661", // an Arabic-Indic digit one
    u"\uFF11", // a full-width digit one
    u"1\n",
};

// Each text is refused by the id check, and both query builders give no text for it. The accepted
// ids include the 32-bit extremes and leading zeros.
TEST(QueryText, NothingForATextThatIsNotAPlainInteger) {
    for (const char16_t* text : kNotAnId) {
        const QString id = QString::fromUtf16(text);
        EXPECT_FALSE(handicap::isGolferIdText(id)) << id.toStdString();
        EXPECT_FALSE(handicap::differentialQueryText(Formula::Plain, id)) << id.toStdString();
        EXPECT_FALSE(handicap::historyQueryText(id)) << id.toStdString();
    }
    for (const char* id : {"0", "1", "-1", "2147483647", "-2147483648", "0012"}) {
        EXPECT_TRUE(handicap::isGolferIdText(QString::fromLatin1(id))) << id;
    }
}

TEST(GolferIdFault, ATextThatIsNotAnIdRunsNothingAndKeepsTheBox) {
    Book book;
    book.golfers({1});
    book.courses({{1, 700, 113}});
    book.rounds({{1, ymd(2024, 5, 1), 1, 80},
                 {1, ymd(2024, 5, 8), 1, 81},
                 {1, ymd(2024, 5, 15), 1, 82},
                 {1, ymd(2024, 5, 22), 1, 83}});
    Window w;
    w.views.Open();
    ASSERT_TRUE(w.handicap.Button1Click(w.DBEdit5()));
    ASSERT_EQ(w.Edit1.value, QStringLiteral("9.6"));
    // The query text and the count of box writes are kept, to show afterwards that refused ids
    // changed neither.
    const QStringList sql = w.views.Query1.SQL();
    const int sets = w.Edit1.sets;
    w.views.Table3.Last(); // a cut-off that would matter
    for (const char16_t* text : kNotAnId) {
        const QString id = QString::fromUtf16(text);
        EXPECT_FALSE(w.handicap.Button1Click(id)) << id.toStdString();
        EXPECT_FALSE(w.handicap.Average1Click(id)) << id.toStdString();
        EXPECT_FALSE(w.handicap.Handicap1Click(id)) << id.toStdString();
        EXPECT_FALSE(w.handicap.SlopeHandicap1Click(id)) << id.toStdString();
    }
    // The refused ids left the query's text as it was and did not close it.
    EXPECT_EQ(w.views.Query1.SQL(), sql);
    EXPECT_TRUE(w.views.Query1.Active());
    EXPECT_EQ(w.Edit1.sets, sets);
    EXPECT_EQ(w.Edit1.value, QStringLiteral("9.6"));
}

} // namespace
