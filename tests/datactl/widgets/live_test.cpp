// Other programs' posts reach the views through the event loop, without Refresh: a browsing view
// reads its records again with its grid's rows where they were and its current record kept; a
// view being edited keeps its typed values, and so does a round being typed under a golfer view
// that reads again.
#include "datactl/enginerecord.h"
#include "datactl/widgets/dbgrid.h"
#include "store/dbi.h"
#include "store/schema.h"
#include "tests/datactl/widgets/widgettest.h"
#include "tests/support/pgbook.h"

#include <chrono>
#include <stdexcept>

using namespace datactl;
using namespace widgettest;
using datactltest::insertRows;
using datactltest::ymd;

namespace {

using namespace std::chrono_literals;

// Deletes golfer `id` through a database of its own, as another program would.
void deleteGolferElsewhere(int id) {
    hDBIDb db = nullptr;
    hDBICur cur = nullptr;
    const auto check = [](DBIResult r) {
        if (r != DBIERR_NONE) {
            throw std::runtime_error("engine call failed: " + std::to_string(r));
        }
    };
    check(DbiInit(nullptr));
    check(DbiOpenDatabase(store::kAliasName, nullptr, dbiREADWRITE, dbiOPENSHARED, nullptr, 0,
                          nullptr, nullptr, &db));
    check(DbiOpenTable(db, "GOLFER", nullptr, dbiREADWRITE, dbiOPENSHARED, &cur));
    const CursorLayout layout = describeCursor(cur);
    QByteArray key(layout.props.iRecBufSize, '\0');
    check(DbiInitRecord(cur, key.data()));
    writeColumn(cur, layout.columns.at(0), key, FieldValue(std::int32_t{id}));
    check(DbiSetToKey(cur, keySEARCHEQ, 1, key.constData()));
    check(DbiGetNextRecord(cur, dbiNOLOCK, key.data()));
    check(DbiDeleteRecord(cur, nullptr));
    DbiCloseCursor(&cur);
    DbiCloseDatabase(&db);
    DbiExit();
}

class LiveViews : public WidgetTest {
protected:
    LiveViews() {
        world.golfers({1, 2, 3});
        // Golfer 1 plays every other week of 1997: room for rounds in between.
        std::vector<std::vector<FieldValue>> rounds;
        for (int i = 0; i < 30; ++i) {
            rounds.push_back({i32(1), day(2 * i), i32(10), i32(80 + i)});
        }
        insertRows("RESULTS", rounds);
        world.insert("RESULTS", {{i32(2), ymd(1997, 1, 1), i32(10), i32(99)}});
        views.Open();
        grid = new TDBGrid(window.get()); // owned by the window
        grid->setGeometry(0, 0, 380, 200);
        grid->SetColumns({{QStringLiteral("resultdate"), QStringLiteral("Date")},
                          {QStringLiteral("score"), QStringLiteral("Score"), Qt::AlignRight}});
        grid->SetDataSource(&views.DataSource3);
        window.show();
        for (TTable* table : {&views.Table2, &views.Table3}) {
            table->AfterTableChanged = [this](TDataSet&) { ++heard; };
        }
    }

    static FieldValue day(int weeks) { return Date{ymd(1997, 1, 1).day + 7 * weeks}; }
    // The date of window row `row` of the rounds.
    FieldValue dateAt(int row) {
        TDataSet::DisplayRow display(views.Table3, row);
        return views.Table3resultdate->Value();
    }
    // Lets the event loop run until the views heard of `count` changes in all.
    void waitHeard(int count) {
        EXPECT_TRUE(QTest::qWaitFor([&] { return heard >= count; }, 2000))
            << "no change heard through the event loop";
    }

    MainViews views;
    Window window;
    TDBGrid* grid = nullptr;
    int heard = 0;
};

TEST_F(LiveViews, ARoundPostedElsewhereShowsWithTheGridsRowsWhereTheyWere) {
    TTable& rounds = views.Table3;
    ASSERT_GE(rounds.BufferCount(), 5) << "the grid shows a few rows";
    for (int i = 0; i < 12; ++i) {
        rounds.Next();
    }
    rounds.MoveBy(-3);
    const int row = rounds.ActiveRecord();
    ASSERT_GT(row, 1) << "the current round is below the grid's top row";
    const FieldValue top = dateAt(0);
    const FieldValue current = views.Table3resultdate->Value();
    const int shown = rounds.RecordCount();
    int changes = 0;
    views.DataSource3.OnDataChange = [&](TDataSource&, TField*) { ++changes; };

    // A round between the top row and the current one, and one for another golfer.
    const FieldValue between = Date{std::get<Date>(top).day + 7};
    insertRows("RESULTS", {{i32(1), between, i32(11), i32(70)}});
    waitHeard(1);

    EXPECT_EQ(dateAt(0), top) << "the grid's top row moved";
    EXPECT_EQ(dateAt(1), between) << "the new round is not in its place";
    EXPECT_EQ(views.Table3resultdate->Value(), current) << "another round became current";
    EXPECT_EQ(rounds.ActiveRecord(), row + 1);
    EXPECT_EQ(rounds.RecordCount(), shown);
    EXPECT_EQ(rounds.State(), TDataSetState::dsBrowse);
    EXPECT_EQ(changes, 1) << "the grid and the edits were not told as by a refresh";
    EXPECT_TRUE(errors().empty());
}

TEST_F(LiveViews, TheCurrentGolferDeletedElsewhereGivesWayToTheNextWithItsRounds) {
    views.Table2.Next();
    ASSERT_EQ(views.Table2.FieldByName(QStringLiteral("id")).AsInteger(), 2);
    ASSERT_EQ(views.Table3.RecordCount(), 1);
    deleteGolferElsewhere(2);
    waitHeard(1);
    EXPECT_EQ(views.Table2.FieldByName(QStringLiteral("id")).AsInteger(), 3);
    EXPECT_TRUE(views.Table3.IsEmpty()) << "the rounds did not follow the golfer";
    EXPECT_TRUE(errors().empty());
}

TEST_F(LiveViews, AViewBeingEditedIsLeftAloneAndReadsAgainAfterItsPost) {
    TTable& rounds = views.Table3;
    TTable& golfers = views.Table2;
    golfers.Edit();
    golfers.FieldByName(QStringLiteral("name")).SetAsString(QStringLiteral("typed"));
    rounds.Append();
    views.Table3resultdate->SetValue(day(100));
    views.Table3score->SetAsInteger(77);
    ASSERT_EQ(golfers.State(), TDataSetState::dsEdit);
    ASSERT_EQ(rounds.State(), TDataSetState::dsInsert);

    // A golfer and a round of golfer 1 posted elsewhere: the golfer view is edited, the
    // rounds are being typed; both stay as they are.
    insertRows("GOLFER", {{i32(9), QStringLiteral("elsewhere")}});
    insertRows("RESULTS", {{i32(1), day(99), i32(11), i32(70)}});
    waitHeard(2);
    EXPECT_EQ(golfers.State(), TDataSetState::dsEdit);
    EXPECT_EQ(golfers.FieldByName(QStringLiteral("name")).AsString(), QStringLiteral("typed"));
    EXPECT_EQ(rounds.State(), TDataSetState::dsInsert);
    EXPECT_EQ(views.Table3score->AsInteger(), 77);

    rounds.Post();
    EXPECT_EQ(views.Table3score->AsInteger(), 77);
    rounds.Prior();
    EXPECT_EQ(views.Table3resultdate->Value(), day(99)) << "the post did not read again";
    golfers.Cancel();
    EXPECT_EQ(golfers.FieldByName(QStringLiteral("name")).AsString(), QStringLiteral("Golfer 1"));
    EXPECT_TRUE(errors().empty());
}

TEST_F(LiveViews, ARoundBeingTypedSurvivesTheGolferViewReadingAgain) {
    views.Table3.Append();
    views.Table3resultdate->SetValue(day(100));
    views.Table3score->SetAsInteger(77);
    insertRows("GOLFER", {{i32(9), QStringLiteral("elsewhere")}});
    waitHeard(1);
    EXPECT_EQ(views.Table2.State(), TDataSetState::dsBrowse);
    EXPECT_EQ(views.Table3.State(), TDataSetState::dsInsert) << "the round was posted or dropped";
    EXPECT_EQ(views.Table3score->AsInteger(), 77);
    EXPECT_EQ(world.countRows("RESULTS"), 31);
}

} // namespace

namespace {

// Two databases on one server book: the views' and the one insertRows() opens.
class LiveServerBook : public ::testing::Test {
protected:
    LiveServerBook() { app().clearErrors(); }

    testsupport::PgSchema schema;
    datactltest::World world{"POSTGRES", "CONNECT:" + schema.conninfo()};
};

TEST_F(LiveServerBook, PostsOfAnotherDatabaseShowWithinASecondAndOnlyWhereTheyBelong) {
    world.golfers({1, 3});
    MainViews views;
    views.Open();
    views.Table2.Next();
    ASSERT_EQ(views.Table2.FieldByName(QStringLiteral("id")).AsInteger(), 3);
    int golfersHeard = 0;
    int roundsHeard = 0;
    views.Table2.AfterTableChanged = [&](TDataSet&) { ++golfersHeard; };
    views.Table3.AfterTableChanged = [&](TDataSet&) { ++roundsHeard; };

    insertRows("GOLFER", {{i32(2), QStringLiteral("Golfer 2")}});
    EXPECT_TRUE(QTest::qWaitFor([&] { return golfersHeard > 0; }, 1000));
    EXPECT_EQ(views.Table2.FieldByName(QStringLiteral("id")).AsInteger(), 3);
    views.Table2.Prior();
    EXPECT_EQ(views.Table2.FieldByName(QStringLiteral("id")).AsInteger(), 2)
        << "the golfers were not read again";
    views.Table2.Next();

    // Rounds of golfer 1 are none of the rounds view's business while it shows golfer 3's.
    insertRows("RESULTS", {{i32(1), ymd(1997, 5, 1), i32(10), i32(80)},
                           {i32(3), ymd(1997, 5, 1), i32(10), i32(81)}});
    EXPECT_TRUE(QTest::qWaitFor([&] { return roundsHeard > 0; }, 1000));
    QTest::qWait(200);
    EXPECT_EQ(roundsHeard, 1);
    EXPECT_EQ(views.Table3score->AsInteger(), 81);
    EXPECT_TRUE(app().errors().empty());
}

} // namespace
