// The four computations on a generated book of a few thousand rounds, against a recomputation
// written here from the book's own rounds and courses: for every golfer the live figure, and for
// every round of every golfer selected in turn the three commands.
#include "handicap/history.h"
#include "tests/handicap/book.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <ostream>
#include <random>
#include <set>

using namespace handicaptest;

namespace {

struct Generated {
    std::map<int, CourseRow> courses;            // by id: the courses in the book
    std::map<int, std::vector<RoundRow>> rounds; // by golfer, newest first
    std::vector<int> golfers;
};

// Courses of ratings from 60.0 to 79.9 (whole ones among them or not) and slopes from 55 to 155,
// plus a course without a rating, one without a slope and one of slope 0; rounds refer now and
// then to a course that is not in the book. Golfers have from 0 to 90 rounds on distinct days
// over several years.
Generated generate(Book& book, std::uint32_t seed, bool wholeRatings) {
    std::mt19937 random(seed);
    auto between = [&random](int lo, int hi) {
        return std::uniform_int_distribution<int>(lo, hi)(random);
    };
    Generated g;
    std::vector<CourseRow> courses;
    for (int id = 1; id <= 40; ++id) {
        // With whole ratings, one in five is a whole number; otherwise none is.
        const int tenths = wholeRatings && between(0, 4) == 0
                               ? between(60, 79) * 10
                               : between(60, 79) * 10 + between(1, 9);
        courses.push_back({id, tenths, between(55, 155)});
    }
    courses.push_back({41, std::nullopt, 120});
    courses.push_back({42, 712, std::nullopt});
    courses.push_back({43, 698, 0});
    for (const CourseRow& c : courses) {
        g.courses[c.id] = c;
    }
    book.courses(courses);

    std::vector<RoundRow> all;
    for (int golfer = 1; golfer <= 60; ++golfer) {
        g.golfers.push_back(golfer);
        const int count = golfer % 10 == 0 ? between(0, 5) : between(0, 90);
        std::set<int> days;
        while (static_cast<int>(days.size()) < count) {
            days.insert(ymd(2015, 1, 1).day + between(0, 9 * 365));
        }
        std::vector<RoundRow>& mine = g.rounds[golfer];
        for (auto day = days.rbegin(); day != days.rend(); ++day) {
            const int course = between(1, 60) <= 57 ? between(1, 43) : between(44, 46);
            mine.push_back({golfer, Date{*day}, course, between(62, 125)});
        }
        all.insert(all.end(), mine.begin(), mine.end());
    }
    book.golfers(g.golfers);
    // In date order across the golfers, the way a book fills up.
    std::stable_sort(all.begin(), all.end(),
                     [](const RoundRow& a, const RoundRow& b) { return a.date < b.date; });
    book.rounds(all);
    return g;
}

// What the SQL engine answers for a round: NULL (read as 0) where a rating or a slope is
// missing or the slope is 0, otherwise the double nearest the exact decimal result: the
// difference in tenths is exact, and one division of two integers that doubles hold exactly
// rounds once.
double differential(const RoundRow& round, const CourseRow& course, bool slope) {
    if (!course.ratingTenths) {
        return 0;
    }
    const long long tenths = round.score * 10LL - *course.ratingTenths;
    if (!slope) {
        return static_cast<double>(tenths) / 10.0;
    }
    if (!course.slope || *course.slope == 0) {
        return 0;
    }
    return static_cast<double>(tenths * 113) / static_cast<double>(*course.slope * 10LL);
}

struct Expected {
    bool slope;
    bool byTable;
    double factor;
};

QString expectedFigure(const Generated& g, int golfer, std::optional<Date> cutOff,
                       const Expected& e) {
    static const int kCounted[21] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4,
                                     4, 5, 5, 6, 6, 7, 7, 8, 9, 10};
    std::vector<double> values;
    for (const RoundRow& r : g.rounds.at(golfer)) { // newest first
        if (values.size() == 20) {
            break;
        }
        const auto course = g.courses.find(r.course);
        if (course == g.courses.end() || (cutOff && r.date > *cutOff)) {
            continue;
        }
        values.push_back(differential(r, course->second, e.slope));
    }
    const std::size_t n =
        e.byTable ? static_cast<std::size_t>(kCounted[values.size()]) : values.size();
    std::partial_sort(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(n),
                      values.end());
    double sum = 0;
    for (std::size_t i = 0; i < n; ++i) {
        sum += values[i];
    }
    long double mean = static_cast<long double>(sum) / static_cast<long double>(n == 0 ? 1 : n);
    const long double scaled = e.factor == 1 ? mean * 10 : mean * e.factor * 10;
    const double figure = static_cast<double>(std::floor(static_cast<double>(scaled)) * 0.1L);
    return QString::number(figure, 'g', 15);
}

struct BookKind {
    const char* name;
    std::uint32_t seed;
    bool wholeRatings;
};

std::ostream& operator<<(std::ostream& os, const BookKind& k) {
    return os << k.name;
}

// Each book on both drivers.
class Randomized : public ::testing::TestWithParam<std::tuple<BookKind, Storage>> {};

TEST_P(Randomized, EveryComputationAgreesWithTheRecomputation) {
    const BookKind& kind = std::get<0>(GetParam());
    Book book(std::get<1>(GetParam()));
    const Generated g = generate(book, kind.seed, kind.wholeRatings);
    Window w;
    w.views.Open();
    int rounds = 0, disagreements = 0;
    auto compare = [&](const char* what, int golfer, std::optional<Date> cutOff,
                       const Expected& e) {
        const QString expected = expectedFigure(g, golfer, cutOff, e);
        if (w.Edit1.value != expected && ++disagreements <= 20) {
            ADD_FAILURE() << what << " of golfer " << golfer << " at day "
                          << (cutOff ? cutOff->day : 0) << ": " << w.Edit1.value.toStdString()
                          << ", recomputed " << expected.toStdString();
        }
    };
    for (w.views.Table2.First(); !w.views.Table2.Eof(); w.views.Table2.Next()) {
        const int golfer = w.views.Table2.FieldByName(QStringLiteral("id")).AsInteger();
        ASSERT_TRUE(w.handicap.Button1Click(w.DBEdit5()));
        compare("Live", golfer, std::nullopt, {true, true, 0.96});
        for (w.views.Table3.First(); !w.views.Table3.Eof(); w.views.Table3.Next()) {
            const Date selected = w.views.Table3resultdate->AsDate();
            ++rounds;
            w.handicap.Average1Click(w.DBEdit5());
            compare("Average", golfer, selected, {false, false, 1});
            w.handicap.Handicap1Click(w.DBEdit5());
            compare("Handicap", golfer, selected, {false, true, 1});
            w.handicap.SlopeHandicap1Click(w.DBEdit5());
            compare("SlopeHandicap", golfer, selected, {true, true, 0.96});
        }
    }
    std::size_t total = 0;
    for (const auto& [golfer, mine] : g.rounds) {
        total += mine.size();
    }
    EXPECT_EQ(rounds, static_cast<int>(total));
    EXPECT_GT(total, 2000u);
    EXPECT_EQ(disagreements, 0);
}

// A golfer's whole history read in one query: at every round, the figure of each command run with
// that round selected, for every golfer. The rounds on a course that is not in the book are left
// out of the history, as the commands leave them out of their differentials.
TEST_P(Randomized, HistoryGivesTheCommandsFigureAtEveryRound) {
    const BookKind& kind = std::get<0>(GetParam());
    Book book(std::get<1>(GetParam()));
    const Generated g = generate(book, kind.seed, kind.wholeRatings);
    Window w;
    w.views.Open();
    datactl::TQuery history;
    history.SetDatabaseName(QStringLiteral("QUILLPAR"));
    const std::pair<const char*, handicap::Parameters> commands[] = {
        {"Average", handicap::kAverage},
        {"Handicap", handicap::kHandicap},
        {"SlopeHandicap", handicap::kSlopeHandicap}};
    int compared = 0, disagreements = 0;
    for (w.views.Table2.First(); !w.views.Table2.Eof(); w.views.Table2.Next()) {
        const int golfer = w.views.Table2.FieldByName(QStringLiteral("id")).AsInteger();
        for (const auto& [name, parameters] : commands) {
            const auto rounds = handicap::readHistory(history, w.DBEdit5(), parameters);
            ASSERT_TRUE(rounds.has_value());
            std::vector<double> figures;
            std::size_t next = 0; // the history's round for the selected one
            for (w.views.Table3.First(); !w.views.Table3.Eof(); w.views.Table3.Next()) {
                const Date selected = w.views.Table3resultdate->AsDate();
                if (!g.courses.contains(w.views.Table3course->AsInteger())) {
                    continue;
                }
                ASSERT_LT(next, rounds->size());
                const handicap::HistoryRound& round = (*rounds)[next++];
                ASSERT_EQ(round.date, selected);
                ASSERT_EQ(round.score, w.views.Table3score->AsInteger());
                w.handicap.run(w.DBEdit5(), parameters);
                ++compared;
                const QString figure = handicap::figureText(round.figure, history.Settings());
                if (figure != w.Edit1.value && ++disagreements <= 20) {
                    ADD_FAILURE() << name << " of golfer " << golfer << " at day " << selected.day
                                  << ": history " << figure.toStdString() << ", command "
                                  << w.Edit1.value.toStdString();
                }
            }
            EXPECT_EQ(next, rounds->size()) << "golfer " << golfer;
            // The rounds marked as counting at the newest are the lowest differentials there.
            if (!rounds->empty() && parameters.selection == handicap::Selection::LowestByTable) {
                const auto newest =
                    rounds->end() - std::min<std::ptrdiff_t>(20, rounds->end() - rounds->begin());
                double highestCounted = -1e300, lowestOther = 1e300;
                int counted = 0;
                for (auto r = rounds->begin(); r != rounds->end(); ++r) {
                    const double d = parameters.formula == handicap::Formula::Plain
                                         ? r->plainDifferential
                                         : r->slopeDifferential;
                    if (r->counted) {
                        ++counted;
                        EXPECT_GE(r - newest, 0) << "a counted round older than the newest 20";
                        highestCounted = std::max(highestCounted, d);
                    } else if (r >= newest) {
                        lowestOther = std::min(lowestOther, d);
                    }
                }
                EXPECT_EQ(counted,
                          handicap::countedDifferentials(static_cast<int>(rounds->end() - newest)));
                EXPECT_LE(highestCounted, lowestOther) << "golfer " << golfer;
            }
        }
    }
    EXPECT_GT(compared, 6000);
    EXPECT_EQ(disagreements, 0);
}

// A whole-number rating is where an engine that kept integers as integers would divide the
// slope-adjusted differential as integers.
INSTANTIATE_TEST_SUITE_P(
    Books, Randomized,
    ::testing::Combine(::testing::Values(BookKind{"FractionalRatings", 20240611, false},
                                         BookKind{"WithWholeRatings", 19970315, true}),
                       kBothStorages),
    [](const ::testing::TestParamInfo<std::tuple<BookKind, Storage>>& p) {
        return std::string(std::get<0>(p.param).name) +
               (std::get<1>(p.param) == Storage::Files ? "_Files" : "_Server");
    });

} // namespace
