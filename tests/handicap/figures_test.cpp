// The handicap figures through the real differential query on small books: the worked figures of
// the live display and the three commands, the cut-off by the selected round, empty values, the
// dateless new round, the box left alone when nothing changes, and the figure text under a
// decimal-comma locale.
#include "tests/handicap/book.h"

#include "datactl/exceptions.h"
#include "datactl/formatsettings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>

using namespace handicaptest;
using handicap::Parameters;

namespace {

enum class Command { Live, Average, Handicap, SlopeHandicap };

// Gives each command a readable name for test names and failure messages; "?" is reached only by a
// value outside the four enumerators.
const char* commandName(Command c) {
    switch (c) {
    case Command::Live:
        return "Live";
    case Command::Average:
        return "Average";
    case Command::Handicap:
        return "Handicap";
    case Command::SlopeHandicap:
        return "SlopeHandicap";
    }
    return "?";
}

// Reads the golfer id from the window's id box and hands it to the matching handler, passing its
// result back; false comes back here only for a value outside the enum.
bool run(Window& w, Command c) {
    const QString id = w.DBEdit5();
    switch (c) {
    case Command::Live:
        return w.handicap.Button1Click(id);
    case Command::Average:
        return w.handicap.Average1Click(id);
    case Command::Handicap:
        return w.handicap.Handicap1Click(id);
    case Command::SlopeHandicap:
        return w.handicap.SlopeHandicap1Click(id);
    }
    return false;
}

// A score and a rating (in tenths) whose difference the engine computes as exactly `d`, both
// plainly and slope-adjusted on a course of slope 113, so that each case gathers the very
// differentials it names.
std::pair<int, int> scoreAndRatingFor(double d) {
    // Rounds the wanted differential to whole tenths, e.g. 9.8 gives 98, so the rating can be
    // formed as an integer.
    const auto tenths = static_cast<int>(std::lround(d * 10));
    // Tries each score from 0 up to 999. The rating is the score in tenths minus the wanted
    // tenths, and ratings outside 1 to 9999 are skipped.
    for (int score = 0; score < 1000; ++score) {
        const int rating = score * 10 - tenths;
        if (rating < 1 || rating > 9999) {
            continue;
        }
        const double plain = score - rating / 10.0;
        // The comparison is exact on doubles, so a pair is taken only if the binary result of
        // score minus rating/10 is d itself. It must also stay d through the slope-113 form, so
        // both formulas gather the same value.
        if (plain == d && plain * 113 / 113 == d) {
            return {score, rating};
        }
    }
    // Reached only if no score from 0 to 999 gives d exactly under both formulas.
    throw std::runtime_error("no score gives that differential");
}

// Index 0 is 30 June 2024 and each higher index is seven days earlier, so index 2 falls 14 days
// before it.
Date dateOf(int newestFirstIndex) {
    return Date{ymd(2024, 6, 30).day - 7 * newestFirstIndex};
}

// One golfer's rounds, newest first, one week apart, each on a course of its own with slope 113.
// The courses of the rounds listed in `deleted` are not in the book.
void fillBook(Book& book, const std::vector<double>& differentials,
              const std::vector<int>& deleted = {}, const std::vector<Date>& dates = {}) {
    // Golfer 2 is in the book but never gets rounds; every round belongs to golfer 1.
    book.golfers({1, 2});
    std::vector<CourseRow> courses;
    std::vector<RoundRow> rounds;
    // Round i plays course i + 1, so each round carries the rating worked out for its own
    // differential.
    for (std::size_t i = 0; i < differentials.size(); ++i) {
        const auto [score, rating] = scoreAndRatingFor(differentials[i]);
        const int course = static_cast<int>(i) + 1;
        // A round whose index is listed in `deleted` still gets its round row, but no course row
        // is written for it.
        if (std::find(deleted.begin(), deleted.end(), static_cast<int>(i)) == deleted.end()) {
            courses.push_back({course, rating, 113});
        }
        // When `dates` is given it replaces the weekly dates and must have one entry per
        // differential, since it is indexed by i.
        rounds.push_back(
            {1, dates.empty() ? dateOf(static_cast<int>(i)) : dates[i], course, score});
    }
    book.courses(courses);
    book.rounds(rounds);
}

std::vector<double> repeat(int times, double d) {
    return std::vector<double>(static_cast<std::size_t>(times), d);
}
// Takes `a` by value, appends `b` to it and returns the joined copy.
std::vector<double> join(std::vector<double> a, const std::vector<double>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
// 1 to 20 in a scattered order, so that the newest are not the lowest.
const std::vector<double> kOneToTwenty = {7,  15, 3,  20, 11, 1,  18, 9, 13, 5,
                                          16, 2,  10, 19, 6,  14, 4,  8, 17, 12};
// Five rounds count one differential by the table, so the lowest, 9.8, decides. The live display
// and the slope command multiply it by 0.96, giving 9.408, which is cut down to 9.4. The plain
// handicap shows 9.8.
const std::vector<double> kFive = {10.2, 12.5, 9.8, 15.0, 11.1};

struct FigureCase {
    const char* name;
    std::vector<double> differentials; // newest first
    Command command;
    // The selected round sets the cut-off, so only it and the rounds older than it are counted.
    int selected; // the selected round, newest first; -1 leaves the results view as it opens
    const char* expected;
    // Indexes, newest first, of the rounds whose course is left out of the book.
    std::vector<int> deleted = {};
    // When non-empty, these replace the weekly dates, and `selected` indexes into them.
    std::vector<Date> dates = {};
};

// Lets gtest print a parameter as its case name and command instead of raw bytes.
std::ostream& operator<<(std::ostream& os, const FigureCase& c) {
    return os << c.name << "/" << commandName(c.command);
}

// Each worked figure on both drivers.
class Figures : public ::testing::TestWithParam<std::tuple<FigureCase, Storage>> {};

TEST_P(Figures, ShowsTheWorkedFigure) {
    const FigureCase& c = std::get<0>(GetParam());
    Book book(std::get<1>(GetParam()));
    fillBook(book, c.differentials, c.deleted, c.dates);
    Window w;
    w.views.Open();
    // Selects by date, taken from the case's own dates when it has them.
    if (c.selected >= 0) {
        w.selectRound(c.dates.empty() ? dateOf(c.selected)
                                      : c.dates[static_cast<std::size_t>(c.selected)]);
    }
    // The command must report that it ran before the box text is compared.
    ASSERT_TRUE(run(w, c.command));
    EXPECT_EQ(w.Edit1.value.toStdString(), c.expected);
}

// On the deleted course, the 1.0 drops out and the 2.0 fills the twentieth place: (2 + 9 × 30) /
// 10 = 27.2, and 26.112 gives 26.1 live. For the negative average, −12.3 / 10 = −1.23 is cut to
// −1.3. With six rounds the table counts two: (4 + 6) / 2 = 5, or 4.8 after 0.96. The average 49 /
// 6 = 8.17 gives 8.1. With the oldest round selected, one round counts none, so the result is 0.
// Its average is 11.1.
INSTANTIATE_TEST_SUITE_P(
    WorkedFigures, Figures,
    ::testing::Combine(
        ::testing::Values(
            FigureCase{"ThreeRoundsCountNone", {10.2, 12.5, 9.8}, Command::Live, -1, "0"},
            FigureCase{"FiveRoundsCountTheLowest", kFive, Command::Live, -1, "9.4"},
            FigureCase{"FiveRoundsCountTheLowest", kFive, Command::SlopeHandicap, 0, "9.4"},
            FigureCase{"FiveRoundsCountTheLowest", kFive, Command::Handicap, 0, "9.8"},
            FigureCase{"FactorReachesAWholeNumberOfTenths",
                       {12.5, 13.0, 14.0, 15.0},
                       Command::Live,
                       -1,
                       "12"},
            FigureCase{"OnlyTheTwentyNewestTheTenLowestOfThem", join(kOneToTwenty, repeat(5, 0.0)),
                       Command::Live, -1, "5.2"},
            FigureCase{"OnlyTheTwentyNewestTheTenLowestOfThem", join(kOneToTwenty, repeat(5, 0.0)),
                       Command::SlopeHandicap, 0, "5.2"},
            FigureCase{"OnlyTheTwentyNewestTheTenLowestOfThem", join(kOneToTwenty, repeat(5, 0.0)),
                       Command::Handicap, 0, "5.5"},
            FigureCase{"EqualLowestDifferentials",
                       {9.0, 7.5, 11.0, 7.5, 12.0, 10.0},
                       Command::Handicap,
                       0,
                       "7.5"},
            FigureCase{"NegativeAverageIsCutTowardsMinusInfinity", join(repeat(9, -1.2), {-1.5}),
                       Command::Average, 0, "-1.3"},
            FigureCase{"RoundOnADeletedCourseGivesItsPlaceToTheNextOlder",
                       join(join({1.0}, repeat(19, 30.0)), {2.0}),
                       Command::Handicap,
                       0,
                       "27.2",
                       {0}},
            FigureCase{"RoundOnADeletedCourseGivesItsPlaceToTheNextOlder",
                       join(join({1.0}, repeat(19, 30.0)), {2.0}),
                       Command::Live,
                       -1,
                       "26.1",
                       {0}},
            FigureCase{"CutOffOnTheOldestRound", kFive, Command::Handicap, 4, "0"},
            FigureCase{"CutOffOnTheOldestRound", kFive, Command::SlopeHandicap, 4, "0"},
            FigureCase{"CutOffOnTheOldestRound", kFive, Command::Average, 4, "11.1"},
            FigureCase{"NoRounds", {}, Command::Live, -1, "0"},
            FigureCase{"NoRounds", {}, Command::Average, -1, "0"},
            FigureCase{"NoRounds", {}, Command::Handicap, -1, "0"},
            FigureCase{"NoRounds", {}, Command::SlopeHandicap, -1, "0"},
            FigureCase{"MarchSelectedCountsTheDecemberBefore",
                       {4.0, 2.0},
                       Command::Average,
                       0,
                       "3",
                       {},
                       {ymd(2024, 3, 10), ymd(2023, 12, 20)}},
            FigureCase{"DecemberSelectedLeavesOutTheMarchAfter",
                       {4.0, 2.0},
                       Command::Average,
                       1,
                       "2",
                       {},
                       {ymd(2024, 3, 10), ymd(2023, 12, 20)}},
            FigureCase{"SixthNewestOfTwentyFiveSelected", join(repeat(5, 0.0), kOneToTwenty),
                       Command::Handicap, 5, "5.5"},
            FigureCase{"SixthNewestOfTwentyFiveSelected", join(repeat(5, 0.0), kOneToTwenty),
                       Command::Average, 5, "10.5"},
            FigureCase{"SixRounds", {8.0, 6.0, 10.0, 4.0, 12.0, 9.0}, Command::Average, 0, "8.1"},
            FigureCase{"SixRounds", {8.0, 6.0, 10.0, 4.0, 12.0, 9.0}, Command::Handicap, 0, "5"},
            FigureCase{
                "SixRounds", {8.0, 6.0, 10.0, 4.0, 12.0, 9.0}, Command::SlopeHandicap, 0, "4.8"},
            FigureCase{"AverageIsCutDownNotRounded", {2.0, 3.0, 4.5}, Command::Average, 0, "3.1"}),
        kBothStorages),
    [](const ::testing::TestParamInfo<std::tuple<FigureCase, Storage>>& p) {
        // The name joins the case, command and driver, so cases that share a name but differ in
        // command stay distinct. Every driver other than Files is named Server.
        const FigureCase& c = std::get<0>(p.param);
        return std::string(c.name) + "_" + commandName(c.command) +
               (std::get<1>(p.param) == Storage::Files ? "_Files" : "_Server");
    });

// Each test gets a fresh book on the parameter's driver. The book must be filled before the views
// open, which is the order `open` keeps.
class OneGolfer : public ::testing::TestWithParam<Storage> {
protected:
    void open(const std::vector<double>& differentials) {
        fillBook(book, differentials);
        w.views.Open();
    }
    Book book{GetParam()};
    Window w;
};
INSTANTIATE_TEST_SUITE_P(Drivers, OneGolfer, kBothStorages, storageName);

// The rounds' differentials land in the list as the case names them, and reading stops at 20
// with the query left on the next row.
TEST_P(OneGolfer, GatheringTakesTheTwentyNewestAndStopsThere) {
    // The twenty scattered values are newest and the five zeros older, so a correct cut at twenty
    // never reads the zeros.
    const std::vector<double> all = join(kOneToTwenty, repeat(5, 0.0));
    open(all);
    // Plain formula for golfer "1", the only golfer given rounds.
    ASSERT_TRUE(handicap::openDifferentialQuery(w.views.Query1, handicap::Formula::Plain,
                                                QStringLiteral("1")));
    const handicap::DifferentialList list = handicap::gather(w.views.Query1, nullptr);
    EXPECT_EQ(list, kOneToTwenty);
    // The five older rows are still unread, so the query is neither at its end nor closed.
    EXPECT_FALSE(w.views.Query1.Eof());
    EXPECT_TRUE(w.views.Query1.Active());
}

TEST_P(OneGolfer, AnEmptyRatingReadsAsZero) {
    book.golfers({1});
    // Course 1 has no rating, so the round played on it gives a differential of 0. Course 2, rated
    // 70.0, gives 73 − 70 = 3.
    book.courses({{1, std::nullopt, 113}, {2, 700, 113}});
    book.rounds({{1, ymd(2024, 5, 1), 1, 80}, {1, ymd(2024, 4, 1), 2, 73}});
    w.views.Open();
    w.selectRound(ymd(2024, 5, 1));
    ASSERT_TRUE(w.handicap.Average1Click(w.DBEdit5()));
    EXPECT_EQ(w.Edit1.value, QStringLiteral("1.5")); // (0 + 3) / 2
}

// A whole-number rating must still divide as real numbers: 15 * 113 / 130 is 13.04, not 13.
TEST_P(OneGolfer, AWholeNumberRatingDividesAsRealNumbers) {
    book.golfers({1});
    book.courses({{1, 700, 130}});
    std::vector<RoundRow> rounds;
    // Four rounds on one course at slope 130 and rating 70.0. By the table, four rounds count one.
    for (int i = 0; i < 4; ++i) {
        rounds.push_back({1, dateOf(i), 1, 85});
    }
    book.rounds(rounds);
    w.views.Open();
    ASSERT_TRUE(w.handicap.Button1Click(w.DBEdit5()));
    EXPECT_EQ(w.Edit1.value, QStringLiteral("12.5")); // 13.0385 * 0.96 = 12.517
}

TEST_P(OneGolfer, TheDatelessNewRoundStopsTheCommandsAndKeepsTheBox) {
    open(kFive);
    // Puts a known text in the box beforehand, so an unwanted write would show.
    w.Edit1.value = QStringLiteral("7.7");
    // Appends a round to the rounds view without giving it a date.
    w.views.Table3.Append();
    for (Command c : {Command::Average, Command::Handicap, Command::SlopeHandicap}) {
        // Each command must throw the variant conversion error on the dateless round, or the test
        // records a failure.
        try {
            run(w, c);
            ADD_FAILURE() << commandName(c) << " ran on a round without a date";
        } catch (const datactl::EVariantError& e) {
            EXPECT_EQ(e.message(), QStringLiteral("Invalid variant type conversion"));
        }
        // A thrown command must not have touched the box.
        EXPECT_EQ(w.Edit1.value, QStringLiteral("7.7"));
    }
    // The live display has no cut-off and is not troubled by it.
    EXPECT_TRUE(w.handicap.Button1Click(w.DBEdit5()));
    EXPECT_EQ(w.Edit1.value, QStringLiteral("9.4"));
}

TEST_P(OneGolfer, TheDatelessNewRoundOfAGolferWithoutRoundsGivesZero) {
    // With no rounds behind it, the dateless new round does not throw, and the handicap is 0.
    open({});
    w.views.Table3.Append();
    EXPECT_TRUE(w.handicap.Handicap1Click(w.DBEdit5()));
    EXPECT_EQ(w.Edit1.value, QStringLiteral("0"));
}

TEST_P(OneGolfer, TheBoxIsSetOnlyWhenTheTextChanges) {
    open(kFive);
    // Selecting the newest round lets every round count, so the live display and the slope command
    // both give 9.4.
    w.selectRound(dateOf(0));
    w.handicap.Button1Click(w.DBEdit5());
    w.handicap.SlopeHandicap1Click(w.DBEdit5()); // the same figure
    // `sets` counts writes to the box, and the second, identical text is not written.
    EXPECT_EQ(w.Edit1.sets, 1);
    // The plain handicap gives 9.8, a new text, so the box is written again.
    w.handicap.Handicap1Click(w.DBEdit5());
    EXPECT_EQ(w.Edit1.sets, 2);
    EXPECT_EQ(w.Edit1.value, QStringLiteral("9.8"));
}

TEST_P(OneGolfer, TheFigureUsesTheLocalesDecimalSeparator) {
    open(kFive);
    // A real decimal-comma locale where the machine has one, otherwise its separators by hand.
    const datactl::FormatSettings comma = datactl::FormatSettings::tryPosixLocale("de_DE.UTF-8")
                                              .value_or(datactl::FormatSettings::forPattern(
                                                  u',', u'.', QStringLiteral("dd.mm.yyyy")));
    // Whichever source was used, the decimal separator must be a comma before the figure is
    // checked.
    ASSERT_EQ(comma.decimalSeparator, QLatin1Char(','));
    // The figure text follows the query's format settings, so these are set on Query1.
    w.views.Query1.SetSettings(comma);
    w.handicap.Button1Click(w.DBEdit5());
    EXPECT_EQ(w.Edit1.value, QStringLiteral("9,4"));
}

// The figure text: the general format, at most 15 significant digits, no thousands separator.
TEST(FigureText, GeneralFormat) {
    // The second character is the separator used in the date pattern that follows it.
    const datactl::FormatSettings dot =
        datactl::FormatSettings::forPattern(u'.', u'/', QStringLiteral("m/d/yy"));
    const datactl::FormatSettings comma =
        datactl::FormatSettings::forPattern(u',', u'.', QStringLiteral("dd.mm.yyyy"));
    struct Case {
        double figure;
        const char* dot;
        const char* comma;
    };
    // The cases cover a whole figure with no trailing ".0", zero, a negative value, and 12345.6
    // with no thousands separator under either setting.
    for (const Case& c : {Case{9.4, "9.4", "9,4"}, Case{12, "12", "12"}, Case{0, "0", "0"},
                          Case{-1.3, "-1.3", "-1,3"}, Case{12345.6, "12345.6", "12345,6"},
                          Case{0.1, "0.1", "0,1"}}) {
        EXPECT_EQ(handicap::figureText(c.figure, dot).toStdString(), c.dot);
        EXPECT_EQ(handicap::figureText(c.figure, comma).toStdString(), c.comma);
    }
}

// The lowest-differentials table and the reduction on lists given outright.
TEST(Reduce, CountsByTheTableAndCutsDownToTenths) {
    // Index k is the number of gathered differentials. Fewer than four count none, and twenty
    // count ten.
    const int counted[21] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 9, 10};
    for (int k = 0; k <= 20; ++k) {
        EXPECT_EQ(handicap::countedDifferentials(k), counted[k]) << k;
    }
    using handicap::Selection;
    // One of five counts: 9.8 × 0.96 = 9.408, cut down to 9.4.
    EXPECT_EQ(handicap::reduce({10.2, 12.5, 9.8, 15.0, 11.1}, Selection::LowestByTable, 0.96), 9.4);
    EXPECT_EQ(handicap::reduce({12.5, 13, 14, 15}, Selection::LowestByTable, 0.96), 12);
    // The result is cut down to tenths, not rounded: 12.99 gives 12.9, and −1.23 gives −1.3.
    EXPECT_EQ(handicap::reduce({12.99}, Selection::AllGathered, 1), 12.9);
    EXPECT_EQ(handicap::reduce({-1.23}, Selection::AllGathered, 1), -1.3);
    // An empty list gives 0 rather than dividing by zero. Three values count none by the table,
    // which also gives 0.
    EXPECT_EQ(handicap::reduce({}, Selection::AllGathered, 1), 0);
    EXPECT_EQ(handicap::reduce({5, 6, 7}, Selection::LowestByTable, 0.96), 0);
}

// Figures worked by hand from the score card: each round's differential is taken on the exact
// decimals (80 on a rating of 70.2 is 9.8, not the 9.799999999999997 of binary arithmetic).
class HandFigures : public ::testing::TestWithParam<Storage> {};
INSTANTIATE_TEST_SUITE_P(Drivers, HandFigures, kBothStorages, storageName);

// Ratings are given in tenths. 75 on 69.7 is 5.3, so with 9.8 the average is 7.55, cut to 7.5. At
// slope 121, 90 on 71.3 is 18.7 × 113 / 121 = 17.46. Multiplied by 0.96 that is 16.77, so 16.7.
TEST_P(HandFigures, DifferentialsAreTakenOnTheExactDecimals) {
    struct Round {
        int score;
        int ratingTenths;
        int slope;
    };
    struct Case {
        const char* name;
        std::vector<Round> rounds; // newest first
        Command command;
        const char* expected;
    } const cases[] = {
        {"80 on 70.2", {{80, 702, 113}}, Command::Average, "9.8"},
        {"four times 80 on 70.2", std::vector<Round>(4, {80, 702, 113}), Command::Handicap, "9.8"},
        {"80 on 70.2 and 75 on 69.7", {{80, 702, 113}, {75, 697, 113}}, Command::Average, "7.5"},
        {"95 on 72.1 and 88 on 71.9", {{95, 721, 125}, {88, 719, 125}}, Command::Average, "19.5"},
        {"four times 90 on 71.3 at slope 121", std::vector<Round>(4, {90, 713, 121}),
         Command::SlopeHandicap, "16.7"},
        {"four times 90 on 71.3 at slope 121", std::vector<Round>(4, {90, 713, 121}), Command::Live,
         "16.7"},
        {"four times 85 on 72.5", std::vector<Round>(4, {85, 725, 113}), Command::SlopeHandicap,
         "12"},
    };
    for (const Case& c : cases) {
        // Labels any failure inside the loop with the case and its command.
        SCOPED_TRACE(std::string(c.name) + " / " + commandName(c.command));
        Book book(GetParam());
        book.golfers({1});
        std::vector<CourseRow> courses;
        std::vector<RoundRow> rounds;
        for (std::size_t i = 0; i < c.rounds.size(); ++i) {
            const int course = static_cast<int>(i) + 1;
            courses.push_back({course, c.rounds[i].ratingTenths, c.rounds[i].slope});
            rounds.push_back({1, dateOf(static_cast<int>(i)), course, c.rounds[i].score});
        }
        book.courses(courses);
        book.rounds(rounds);
        Window w;
        w.views.Open();
        // The newest round is selected, so the cut-off leaves every round of the case in.
        w.selectRound(dateOf(0));
        ASSERT_TRUE(run(w, c.command));
        EXPECT_EQ(w.Edit1.value.toStdString(), c.expected);
    }
}

} // namespace
