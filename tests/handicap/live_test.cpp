// The live display as the main window wires it: every data change of the golfer view runs the
// live computation with the text of the golfer id box; changes of the rounds do not.
#include "tests/handicap/book.h"

#include <gtest/gtest.h>

using namespace handicaptest;

namespace {

// On both drivers.
class Live : public ::testing::TestWithParam<Storage> {
protected:
    Live() {
        w.views.DataSource2.OnDataChange = [this](datactl::TDataSource&, datactl::TField*) {
            ++changes;
            w.handicap.Button1Click(w.DBEdit5());
        };
    }

    // Golfer 1 with four rounds (differential 9.8 lowest: 9.4), golfer 2 with five (12.5: 12);
    // every course of slope 113, so that both formulas agree.
    void twoGolfers() {
        book.golfers({1, 2});
        book.courses({{1, 700, 113}, {2, 702, 113}, {3, 675, 113}});
        book.rounds({{1, ymd(2024, 5, 1), 2, 80},  // 9.8
                     {1, ymd(2024, 5, 8), 1, 85},  // 15
                     {1, ymd(2024, 5, 15), 1, 82}, // 12
                     {1, ymd(2024, 5, 22), 1, 81}, // 11
                     {2, ymd(2024, 5, 2), 3, 80},  // 12.5
                     {2, ymd(2024, 5, 9), 1, 90},  // 20
                     {2, ymd(2024, 5, 16), 1, 90},
                     {2, ymd(2024, 5, 23), 1, 90},
                     {2, ymd(2024, 5, 30), 1, 90}});
    }

    Book book{GetParam()};
    Window w;
    int changes = 0;
};

INSTANTIATE_TEST_SUITE_P(Drivers, Live, kBothStorages, storageName);

TEST_P(Live, NoGolferAtStartUpLeavesTheBoxEmpty) {
    w.views.Open();
    EXPECT_GT(changes, 0);
    EXPECT_TRUE(w.Edit1.value.isEmpty());
    EXPECT_EQ(w.Edit1.sets, 0);
}

TEST_P(Live, StartUpShowsTheFirstGolferAndNextTheNext) {
    twoGolfers();
    w.views.Open();
    EXPECT_EQ(w.Edit1.value, QStringLiteral("9.4"));
    w.views.Table2.Next();
    EXPECT_EQ(w.Edit1.value, QStringLiteral("12"));
    w.views.Table2.Prior();
    EXPECT_EQ(w.Edit1.value, QStringLiteral("9.4"));
}

TEST_P(Live, AnUnsavedNewGolferKeepsThePreviousFigure) {
    twoGolfers();
    w.views.Open();
    w.views.Table2.Next();
    const int before = changes;
    w.views.Table2.Append();
    EXPECT_GT(changes, before);
    EXPECT_TRUE(w.DBEdit5().isEmpty());
    EXPECT_EQ(w.Edit1.value, QStringLiteral("12"));
    // Cancelling shows the figure of the golfer who is current again.
    w.views.Table2.Cancel();
    EXPECT_EQ(w.Edit1.value,
              w.DBEdit5() == QStringLiteral("2") ? QStringLiteral("12") : QStringLiteral("9.4"));
}

TEST_P(Live, DeletingTheOnlyGolferKeepsTheFigure) {
    book.golfers({1});
    book.courses({{1, 700, 113}});
    book.rounds({{1, ymd(2024, 5, 1), 1, 80},
                 {1, ymd(2024, 5, 8), 1, 81},
                 {1, ymd(2024, 5, 15), 1, 82},
                 {1, ymd(2024, 5, 22), 1, 83}});
    w.views.Open();
    EXPECT_EQ(w.Edit1.value, QStringLiteral("9.6")); // 10 * 0.96
    w.views.Table2.Delete();
    EXPECT_TRUE(w.views.Table2.IsEmpty());
    EXPECT_EQ(w.Edit1.value, QStringLiteral("9.6"));
}

TEST_P(Live, ANewRoundChangesNothingUntilTheGolferViewChanges) {
    twoGolfers();
    w.views.Open();
    const int before = changes;
    w.views.Table3.Append();
    w.views.Table3resultdate->SetAsDate(ymd(2024, 6, 1));
    w.views.Table3course->SetAsInteger(1);
    w.views.Table3score->SetAsInteger(71); // differential 1: now the lowest
    w.views.Table3.Post();
    EXPECT_EQ(changes, before);
    EXPECT_EQ(w.Edit1.value, QStringLiteral("9.4"));
    w.views.Table2.Next();
    w.views.Table2.Prior();
    EXPECT_EQ(w.Edit1.value, QStringLiteral("0.9")); // k = 5, N = 1: 1 * 0.96
}

} // namespace
