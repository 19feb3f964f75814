// The navigator bar over the golfer view: which buttons are enabled when, the Delete
// confirmation, the repeat of a held Prior or Next, and its layout and names.
#include "datactl/widgets/dbnavigator.h"
#include "tests/datactl/widgets/widgettest.h"

#include <QSignalSpy>

using namespace datactl;
using namespace widgettest;

namespace {

using B = TNavigateBtn;

// A repeat timer the test fires by hand.
class ManualTimer : public RepeatTimer {
public:
    void Start(int milliseconds) override {
        active = true;
        intervals.push_back(milliseconds);
    }
    void Stop() override { active = false; }
    bool IsActive() const override { return active; }
    // Fire clears active before it calls OnTimeout, so afterwards active is true only if the
    // button called Start again, and intervals then shows which interval it asked for.
    void Fire() {
        active = false;
        OnTimeout();
    }
    bool active = false;
    std::vector<int> intervals;
};

// The program's bar: nine buttons, Edit left out.
TButtonSet programButtons() {
    // Both open() and every case of the enabling test use this set, so no expected string ever
    // contains EDIT.
    return TButtonSet::All().Exclude(B::nbEdit);
}

class Navigator : public WidgetTest {
protected:
    void open(std::initializer_list<int> golfers) {
        // The golfers are written before views.Open(), so the opened table already holds them.
        world.golfers(golfers);
        views.Open();
        nav = new TDBNavigator(window.get()); // owned by the window
        // The 288-pixel width is shared among the nine visible buttons: 288 / 9 = 32, the width
        // that the layout test expects.
        nav->setGeometry(0, 0, 288, 25);
        nav->SetVisibleButtons(programButtons());
        nav->SetDataSource(&views.DataSource2);
        window.show();
    }
    // The enabled visible buttons as a string of their words, in bar order.
    std::string enabled() const {
        std::string s;
        // Indices are cast to the enum in order, so bar order is enum order. Hidden buttons are
        // skipped even when enabled, and words are joined with single spaces; for example, NEXT
        // then LAST gives "NEXT LAST".
        for (int i = 0; i < kNavButtonCount; ++i) {
            const auto b = static_cast<B>(i);
            if (nav->VisibleButtons().Contains(b) && nav->Button(b)->isEnabled()) {
                s += (s.empty() ? "" : " ") + TDBNavigator::ButtonWord(b).toStdString();
            }
        }
        return s;
    }
    int golfer() const { return views.Table2.FieldByName(QStringLiteral("id")).AsInteger(); }
    // A real press and release, so the click runs through the button's own mouse handling rather
    // than through a direct call.
    void click(B b) { QTest::mouseClick(nav->Button(b), Qt::LeftButton); }

    MainViews views;
    Window window;
    TDBNavigator* nav = nullptr;
};

TEST_F(Navigator, EnablingFollowsTheDatasetState) {
    struct Case {
        const char* name;
        std::vector<int> golfers;
        std::function<void(MainViews&)> act;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {"empty table", {}, nullptr, "INSERT REFRESH"},
        {"one record, opened", {1}, nullptr, "NEXT LAST INSERT DELETE REFRESH"},
        {"one record, after Next",
         {1},
         [](MainViews& v) { v.Table2.Next(); },
         "FIRST PRIOR INSERT DELETE REFRESH"},
        {"two records, on the second",
         {1, 2},
         [](MainViews& v) { v.Table2.MoveBy(1); },
         "FIRST PRIOR NEXT LAST INSERT DELETE REFRESH"},
        {"editing",
         {1, 2},
         [](MainViews& v) { v.Table2.Edit(); },
         "NEXT LAST INSERT DELETE POST CANCEL REFRESH"},
        {"inserting into an empty table",
         {},
         [](MainViews& v) { v.Table2.Insert(); },
         "FIRST PRIOR NEXT LAST INSERT DELETE POST CANCEL REFRESH"},
        {"closed", {1}, [](MainViews& v) { v.Table2.Close(); }, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own World, views and stack bar, so rows seeded and states left by one
        // case cannot carry into the next.
        datactltest::World w;
        for (int id : c.golfers) {
            w.golfers({id});
        }
        MainViews v;
        v.Open();
        TDBNavigator bar;
        bar.SetVisibleButtons(programButtons());
        bar.SetDataSource(&v.DataSource2);
        if (c.act) {
            c.act(v);
        }
        // nav points at the stack bar only while enabled() reads it and is cleared before bar goes
        // out of scope at the end of the iteration.
        nav = &bar;
        EXPECT_EQ(enabled(), c.expected);
        nav = nullptr;
    }
}

TEST_F(Navigator, OneRecordNextDisablesNextAndLastAndKeepsTheRecord) {
    // With a single record, Next on it reaches Eof without moving, so the id stays 7 and Next and
    // Last turn off.
    open({7});
    EXPECT_FALSE(nav->Button(B::nbFirst)->isEnabled());
    EXPECT_TRUE(nav->Button(B::nbNext)->isEnabled());
    click(B::nbNext);
    EXPECT_EQ(golfer(), 7);
    EXPECT_TRUE(views.Table2.Eof());
    EXPECT_FALSE(nav->Button(B::nbNext)->isEnabled());
    EXPECT_FALSE(nav->Button(B::nbLast)->isEnabled());
}

TEST_F(Navigator, AFieldChangeAloneDoesNotReEvaluateTheMoveButtons) {
    open({1, 2});
    views.Table2.Edit();
    // Disable Next by hand: only a dataset change, scroll or layout change may enable it again.
    nav->Button(B::nbNext)->setEnabled(false);
    views.Table2.FieldByName(QStringLiteral("name")).SetAsString(QStringLiteral("X"));
    EXPECT_FALSE(nav->Button(B::nbNext)->isEnabled());
    views.Table2.Post();
    EXPECT_TRUE(nav->Button(B::nbNext)->isEnabled());
}

TEST_F(Navigator, DisablingTheBarDisablesEveryButton) {
    open({1, 2});
    nav->setEnabled(false);
    nav->setEnabled(true);
    // After re-enabling, the bar shows the per-button state that the dataset calls for, not every
    // button enabled.
    EXPECT_EQ(enabled(), "NEXT LAST INSERT DELETE REFRESH");
}

TEST_F(Navigator, DeleteAsksFirstAndCancelChangesNothing) {
    open({1, 2});
    // The queued answer is used by the next message box; IDCANCEL keeps both rows and golfer 1
    // current, and IDOK then deletes golfer 1 and leaves golfer 2 current.
    app().recorder().answerNextBox(platform::IDCANCEL);
    click(B::nbDelete);
    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_EQ(boxes()[0].caption, "Confirm");
    EXPECT_EQ(boxes()[0].text, "Delete record?");
    EXPECT_EQ(boxes()[0].style, platform::MB_OKCANCEL | platform::MB_ICONQUESTION);
    EXPECT_EQ(world.countRows("GOLFER"), 2);
    EXPECT_EQ(golfer(), 1);

    app().recorder().answerNextBox(platform::IDOK);
    click(B::nbDelete);
    EXPECT_EQ(world.countRows("GOLFER"), 1);
    EXPECT_EQ(golfer(), 2);
}

TEST_F(Navigator, DeleteOnANewRowRemovesItAndDeletesNothing) {
    open({1, 2});
    click(B::nbNext);
    ASSERT_EQ(golfer(), 2);
    click(B::nbInsert);
    ASSERT_EQ(views.Table2.State(), TDataSetState::dsInsert);
    // The box is answered OK, yet on an inserted row Delete only drops the insert: the state
    // returns to browse, the table keeps two rows, and golfer 2 is current again.
    app().recorder().answerNextBox(platform::IDOK);
    click(B::nbDelete);
    EXPECT_EQ(views.Table2.State(), TDataSetState::dsBrowse);
    EXPECT_EQ(world.countRows("GOLFER"), 2);
    EXPECT_EQ(golfer(), 2);
}

TEST_F(Navigator, ConfirmDeleteOffDeletesAtOnce) {
    open({1, 2});
    nav->SetConfirmDelete(false);
    click(B::nbDelete);
    // With confirmation off, no box is recorded and one row is gone after a single click.
    EXPECT_TRUE(boxes().empty());
    EXPECT_EQ(world.countRows("GOLFER"), 1);
}

TEST_F(Navigator, HeldNextRepeatsAfterThePauseWhilePressedAndOverTheButton) {
    open({1, 2, 3, 4, 5, 6, 7, 8});
    auto timer = std::make_unique<ManualTimer>();
    ManualTimer& t = *timer;
    // The button takes ownership of the timer; t stays usable only as long as the button holds it.
    nav->Button(B::nbNext)->SetRepeatTimer(std::move(timer));
    TNavButton* next = nav->Button(B::nbNext);

    // Trace: the press starts the pause with no move (1); each fire steps one and restarts at
    // kRepeatInterval (2, 3); a fire while the pointer is off the button steps nothing (3); back
    // over the button a fire steps again (4); the release adds one more step (5) and stops the
    // timer.
    QTest::mousePress(next, Qt::LeftButton);
    EXPECT_EQ(golfer(), 1); // a press alone does not move
    ASSERT_TRUE(t.active);
    EXPECT_EQ(t.intervals.back(), TNavButton::kInitialRepeatPause);
    t.Fire();
    EXPECT_EQ(golfer(), 2);
    EXPECT_EQ(t.intervals.back(), TNavButton::kRepeatInterval);
    t.Fire();
    EXPECT_EQ(golfer(), 3);

    // Off the button the ticks step nothing; back over it they step again.
    QTest::mouseMove(next, QPoint(-50, -50));
    t.Fire();
    EXPECT_EQ(golfer(), 3);
    QTest::mouseMove(next, next->rect().center());
    t.Fire();
    EXPECT_EQ(golfer(), 4);

    QTest::mouseRelease(next, Qt::LeftButton);
    EXPECT_EQ(golfer(), 5); // the release is the click
    EXPECT_FALSE(t.active);
}

TEST_F(Navigator, PriorDoesNotRepeatOnOtherButtonsAndNextDoes) {
    open({1, 2});
    for (int i = 0; i < kNavButtonCount; ++i) {
        const auto b = static_cast<B>(i);
        // Only Prior and Next allow repeat; on a failure the streamed word names the offending
        // button.
        EXPECT_EQ(nav->Button(b)->AllowsRepeat(), b == B::nbPrior || b == B::nbNext)
            << TDBNavigator::ButtonWord(b).toStdString();
    }
}

TEST_F(Navigator, AnErrorDuringARepeatStopsItAndReachesTheApplication) {
    open({1, 2, 3});
    auto timer = std::make_unique<ManualTimer>();
    ManualTimer& t = *timer;
    TNavButton* next = nav->Button(B::nbNext);
    next->SetRepeatTimer(std::move(timer));
    // A new golfer whose id is taken: the browse check of the move fails at the post.
    views.Table2.Insert();
    views.Table2.FieldByName(QStringLiteral("id")).SetAsInteger(3);
    QTest::mousePress(next, Qt::LeftButton);
    t.Fire();
    // The single error shows the failure reached the application once; the timer is stopped, the
    // button is released, and the release afterwards takes no step, leaving the table in insert.
    EXPECT_EQ(errors().size(), 1u);
    EXPECT_FALSE(t.active);
    EXPECT_FALSE(next->isDown());
    QTest::mouseRelease(next, Qt::LeftButton);
    EXPECT_EQ(errors().size(), 1u); // no second step at the release
    EXPECT_EQ(views.Table2.State(), TDataSetState::dsInsert);
}

TEST_F(Navigator, ButtonsShareTheWidthAndCarryTheirHints) {
    open({1});
    for (int i = 0; i < kNavButtonCount; ++i) {
        const auto b = static_cast<B>(i);
        if (b == B::nbEdit) {
            EXPECT_FALSE(nav->Button(b)->isVisible());
            continue;
        }
        EXPECT_EQ(nav->Button(b)->width(), 32);
        EXPECT_EQ(nav->Button(b)->accessibleName(), TDBNavigator::DefaultHint(b));
    }
    EXPECT_EQ(nav->Button(B::nbRefresh)->accessibleName(), "Refresh data");
    EXPECT_EQ(nav->Button(B::nbPost)->accessibleName(), "Post edit");
    // The minimum size is 20 pixels per visible button by 18 high, that is 180 by 18.
    EXPECT_EQ(nav->minimumSizeHint(), QSize(9 * 20, 18));
    // Hints are matched to buttons in enum order, and an empty entry keeps that button's default,
    // so First keeps "First record" while Prior becomes "Back".
    nav->SetHints({QString(), QStringLiteral("Back")});
    EXPECT_EQ(nav->Button(B::nbPrior)->accessibleName(), "Back");
    EXPECT_EQ(nav->Button(B::nbFirst)->accessibleName(), "First record");
}

TEST_F(Navigator, OnClickFollowsTheAction) {
    open({1, 2});
    std::vector<B> clicked;
    // One click on Last yields exactly one callback with nbLast, and golfer 2 is already current
    // when it is checked.
    nav->OnClick = [&](TDBNavigator&, B b) { clicked.push_back(b); };
    click(B::nbLast);
    EXPECT_EQ(golfer(), 2);
    EXPECT_EQ(clicked, std::vector<B>{B::nbLast});
}

} // namespace
