// The handicap history on a book kept on the PostgreSQL server: at every round of every golfer of
// a generated book, the history's figure is the one the Handicap and Slope Handicap commands give
// with that round selected, both read through the server driver.
#include "handicap/history.h"
#include "store/views.h"
#include "tests/datactl/world.h"
#include "tests/handicap/book.h"
#include "tests/support/pgbook.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>

namespace {

using handicaptest::Window;

// A schema of its own on the server, and a temporary configuration whose QUILLPAR alias names it,
// with the three tables made by their definitions through the engine.
struct ServerBook {
    testsupport::PgSchema schema;
    datactltest::World world{"POSTGRES", "CONNECT:" + schema.conninfo()};
};

TEST(ServerHistory, GivesTheCommandsFigureAtEveryRound) {
    ServerBook book;
    std::mt19937 random(20251213);
    const auto between = [&random](int lo, int hi) {
        return std::uniform_int_distribution<int>(lo, hi)(random);
    };
    // Courses of ratings with one decimal and slopes from 55 to 155, one without a rating, one
    // without a slope and one of slope 0; now and then a round on a course that is not in the
    // book (16).
    std::string sql = "INSERT INTO course VALUES ";
    for (int id = 1; id <= 12; ++id) {
        sql += "(" + std::to_string(id) + ", 'Course', " + std::to_string(between(600, 799) / 10) +
               "." + std::to_string(between(0, 9)) + ", " + std::to_string(between(55, 155)) +
               "), ";
    }
    sql += "(13, 'No rating', NULL, 120), (14, 'No slope', 70.4, NULL), (15, 'Flat', 70.0, 0);";
    sql += "INSERT INTO golfer SELECT g, 'Golfer' FROM generate_series(1, 8) AS g;";
    sql += "INSERT INTO results (golfer, resultdate, course, score) VALUES ";
    int rounds = 0;
    for (int golfer = 1; golfer <= 8; ++golfer) {
        std::set<int> days;
        const int count = golfer == 8 ? 3 : between(10, 45);
        while (static_cast<int>(days.size()) < count) {
            days.insert(between(0, 3000));
        }
        for (int day : days) {
            const int course = between(1, 40) == 1 ? 16 : between(1, 15);
            sql += std::string(rounds++ > 0 ? ", " : "") + "(" + std::to_string(golfer) +
                   ", date '2015-01-01' + " + std::to_string(day) + ", " + std::to_string(course) +
                   ", " + std::to_string(between(62, 125)) + ")";
        }
    }
    book.schema.execute(sql);

    Window w;
    w.views.Open();
    datactl::TQuery history;
    history.SetDatabaseName(QString::fromLatin1(store::views::kDatabaseName));
    int compared = 0;
    for (w.views.Table2.First(); !w.views.Table2.Eof(); w.views.Table2.Next()) {
        for (const handicap::Parameters& parameters :
             {handicap::kHandicap, handicap::kSlopeHandicap}) {
            const auto read = handicap::readHistory(history, w.DBEdit5(), parameters);
            ASSERT_TRUE(read.has_value());
            std::size_t next = 0;
            for (w.views.Table3.First(); !w.views.Table3.Eof(); w.views.Table3.Next()) {
                if (w.views.Table3course->AsInteger() == 16) {
                    continue;
                }
                ASSERT_LT(next, read->size());
                const handicap::HistoryRound& round = (*read)[next++];
                ASSERT_EQ(round.date, w.views.Table3resultdate->AsDate());
                w.handicap.run(w.DBEdit5(), parameters);
                EXPECT_EQ(handicap::figureText(round.figure, history.Settings()), w.Edit1.value)
                    << "golfer " << w.DBEdit5().toStdString() << " at day " << round.date.day;
                ++compared;
            }
            EXPECT_EQ(next, read->size());
        }
    }
    EXPECT_GT(compared, 200);
}

} // namespace
