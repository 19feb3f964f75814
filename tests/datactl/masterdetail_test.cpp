// The golfer-rounds link of the main window's views: ranges, the new round's golfer, and what
// happens to a pending round when the golfer moves or is edited.
#include "tests/datactl/recorder.h"
#include "tests/datactl/world.h"
#include "ui/views.h"

#include <gtest/gtest.h>

using namespace datactl;
using namespace datactltest;
using ui::CourseViews;
using ui::MainViews;

namespace {

FieldValue i32(int v) {
    return FieldValue(std::int32_t{v});
}

class MasterDetail : public ::testing::Test {
protected:
    MasterDetail() {
        world.golfers({1, 2});
        world.insert("RESULTS", {{i32(1), ymd(1997, 3, 15), i32(10), i32(85)},
                                 {i32(1), ymd(1997, 3, 1), i32(10), i32(90)},
                                 {i32(3), ymd(1997, 3, 1), i32(10), i32(77)}});
    }

    std::vector<int> roundScores() {
        std::vector<int> scores;
        views.Table3.First();
        while (!views.Table3.Eof()) {
            scores.push_back(views.Table3score->AsInteger());
            views.Table3.Next();
        }
        views.Table3.First();
        return scores;
    }
    int golfer() const { return views.Table2.FieldByName(QStringLiteral("id")).AsInteger(); }

    World world;
    Log log; // outlives the views whose handlers write to it
    MainViews views;
};

TEST_F(MasterDetail, OpensInOrderAndRangesToTheCurrentGolferInDateOrder) {
    std::vector<std::string> opened;
    for (TTable* t : {&views.Table1, &views.Table2, &views.Table3}) {
        t->AfterOpen = [&opened](TDataSet& ds) { opened.push_back(ds.Name().toStdString()); };
    }
    // When the golfer view's data change arrives, the rounds are already those of golfer 1.
    int roundsSeen = -1;
    views.DataSource2.OnDataChange = [&](TDataSource&, TField*) {
        roundsSeen = views.Table3.Active() ? views.Table3.RecordCount() : -1;
    };
    views.Open();
    EXPECT_EQ(opened, (std::vector<std::string>{"Table1", "Table2", "Table3"}));
    EXPECT_EQ(roundsSeen, -1); // RESULTS opens after GOLFER's first data change
    EXPECT_EQ(roundScores(), (std::vector<int>{90, 85}));
    views.Table2.Next();
    EXPECT_EQ(roundsSeen, 0);
    EXPECT_TRUE(views.Table3.IsEmpty());
    views.Table2.Prior();
    EXPECT_EQ(roundsSeen, 1);
    EXPECT_EQ(roundScores(), (std::vector<int>{90, 85}));
    ASSERT_EQ(views.Table3.FieldCount(), 4);
    EXPECT_EQ(views.Table3.Field(1), views.Table3resultdate);
    EXPECT_TRUE(views.Table3resultdate->Required());
    EXPECT_EQ(views.Table3course->Alignment(), TAlignment::taLeftJustify);
}

TEST_F(MasterDetail, NewRoundGetsTheGolferAndAnUnchangedOneIsDroppedOnAMove) {
    views.Open();
    views.Table3.Append();
    EXPECT_EQ(views.Table3golfer->AsInteger(), 1);
    EXPECT_FALSE(views.Table3.Modified());
    views.Table2.Next();
    EXPECT_EQ(views.Table3.State(), TDataSetState::dsBrowse);
    EXPECT_EQ(world.countRows("RESULTS"), 3);

    // Edit on a golfer without rounds starts a new round for that golfer.
    views.Table3.Edit();
    EXPECT_EQ(views.Table3.State(), TDataSetState::dsInsert);
    EXPECT_EQ(views.Table3golfer->AsInteger(), 2);
}

TEST_F(MasterDetail, ChangedRoundIsPostedBeforeTheGolferMovesAndADuplicateKeepsTheGolfer) {
    views.Open();
    views.Table3.Insert();
    views.Table3resultdate->SetAsDate(ymd(1997, 3, 15)); // golfer 1 played that day already
    views.Table3score->SetAsInteger(80);
    try {
        views.Table2.Next();
        FAIL() << "a duplicate round was accepted";
    } catch (const EDBEngineError& e) {
        EXPECT_EQ(e.errorCode() >> 8, ERRCAT_INTEGRITY);
        EXPECT_EQ(
            e.message(),
            QStringLiteral("Key violation. A record with this key already exists in RESULTS.DB"));
    }
    EXPECT_EQ(golfer(), 1);
    EXPECT_EQ(views.Table3.State(), TDataSetState::dsInsert);
    EXPECT_EQ(views.Table3score->AsInteger(), 80);

    views.Table3resultdate->SetAsDate(ymd(1997, 4, 1));
    views.Table2.Next();
    EXPECT_EQ(golfer(), 2);
    views.Table2.Prior();
    EXPECT_EQ(roundScores(), (std::vector<int>{90, 85, 80}));
}

TEST_F(MasterDetail, EditingTheGolferSettlesThePendingRoundWithoutMovingTheRounds) {
    views.Open();
    views.Table3.Next(); // on the round of 15 March
    views.Table3.Insert();
    views.Table3resultdate->SetAsDate(ymd(1997, 3, 8));
    views.Table3score->SetAsInteger(88);
    recordHandlers(views.DataSource3, log);
    views.Table2.Edit();
    EXPECT_EQ(views.Table2.State(), TDataSetState::dsEdit);
    EXPECT_EQ(views.Table3.State(), TDataSetState::dsBrowse);
    EXPECT_EQ(views.Table3score->AsInteger(), 88); // the posted round stays current
    // The post refreshed the rounds once; the golfer's record change did not re-range them.
    EXPECT_EQ(log, (Log{"UpdateData", "UpdateData", "StateChange", "DataChange -"}));
    EXPECT_EQ(world.countRows("RESULTS"), 4);
}

// Deleting a golfer leaves his rounds in RESULTS; a golfer given his id later has them again.
TEST_F(MasterDetail, GolferDeletedAndGivenTheSameIdAgainShowsHisRounds) {
    views.Open();
    ASSERT_EQ(golfer(), 1);
    views.Table2.Delete();
    EXPECT_EQ(golfer(), 2);
    EXPECT_TRUE(views.Table3.IsEmpty());
    EXPECT_EQ(world.countRows("GOLFER"), 1);
    EXPECT_EQ(world.countRows("RESULTS"), 3);

    views.Table2.Append();
    views.Table2.FieldByName(QStringLiteral("id")).SetAsInteger(1);
    views.Table2.Post();
    EXPECT_EQ(golfer(), 1);
    EXPECT_EQ(roundScores(), (std::vector<int>{90, 85}));
}

TEST_F(MasterDetail, RoundChangesNeverReachTheGolferSource) {
    views.Open();
    recordHandlers(views.DataSource2, log);
    views.Table3.Edit();
    views.Table3score->SetAsInteger(84);
    views.Table3.Post();
    views.Table3.Delete();
    EXPECT_TRUE(log.empty());
}

TEST_F(MasterDetail, ClosingTheGolfersRemovesTheRange) {
    views.Open();
    views.Table2.Close();
    EXPECT_EQ(views.Table3.RecordCount(), 1); // one buffered row of the whole table
    int rows = 0;
    for (views.Table3.First(); !views.Table3.Eof(); views.Table3.Next()) {
        ++rows;
    }
    EXPECT_EQ(rows, 3);
}

TEST_F(MasterDetail, RequiredCheckNamesResultdateBeforeScoreAndAsksForTheFocus) {
    views.Open();
    RecordingLink dateBox("date", 1, log);
    dateBox.SetDataSource(&views.DataSource3);
    views.Table3.Append();
    auto postMessage = [&] {
        try {
            views.Table3.Post();
        } catch (const EDatabaseError& e) {
            return e.message();
        }
        return QString();
    };
    log.clear();
    EXPECT_EQ(postMessage(), QStringLiteral("Field 'resultdate' must have a value"));
    EXPECT_EQ(log.back(), "date focus resultdate");
    EXPECT_EQ(views.Table3.State(), TDataSetState::dsInsert);
    views.Table3resultdate->SetAsDate(ymd(1998, 1, 2));
    EXPECT_EQ(postMessage(), QStringLiteral("Field 'score' must have a value"));
    views.Table3score->SetAsInteger(79);
    EXPECT_EQ(postMessage(), QString());
    EXPECT_EQ(world.countRows("RESULTS"), 4);
}

} // namespace
