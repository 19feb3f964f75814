// The main window on a score book of its own: layout, resize rule, Delete, help contexts, the
// live handicap wiring, page keys and accessible names.
#include "ui/mainform.h"

#include "platform/services.h"
#include "tests/datactl/world.h"
#include "tests/ui/uitest.h"

#include <gtest/gtest.h>

#include <set>

#include <QAccessible>
#include <QAction>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QScrollBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>

namespace {

using datactl::FieldValue;
using datactltest::ymd;

FieldValue i32(int v) {
    return FieldValue(std::int32_t{v});
}

class MainFormTest : public ::testing::Test {
protected:
    MainFormTest() {
        uitest::app().clearErrors();
        uitest::app().setHelpFile("QUILLPAR.HLP");
        world.insert("COURSE", {{i32(10), QStringLiteral("Old Course"), 72.0, i32(113)}});
        world.golfers({1, 2});
        world.insert("RESULTS", {{i32(1), ymd(1997, 3, 1), i32(10), i32(90)},
                                 {i32(1), ymd(1997, 3, 15), i32(10), i32(85)},
                                 {i32(1), ymd(1997, 4, 2), i32(10), i32(88)}});
    }

    TMainForm& form() {
        if (!form_) {
            form_ = std::make_unique<TMainForm>();
        }
        return *form_;
    }
    void showForm() {
        form().show();
        form().activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&form()));
    }

    datactltest::World world;
    std::unique_ptr<TMainForm> form_;
};

TEST_F(MainFormTest, LayoutHoldsTheComponentsWithTheirSettings) {
    TMainForm& f = form();
    EXPECT_EQ(f.objectName(), "MainForm");
    EXPECT_EQ(f.windowTitle(), "Quillpar");
    EXPECT_EQ(f.pos(), QPoint(421, 111));
    EXPECT_EQ(f.PageControl1->currentWidget(), f.TabSheet2);
    EXPECT_EQ(f.PageControl1->tabText(0), "&Courses");
    EXPECT_EQ(f.PageControl1->tabText(1), "&Golfers");
    EXPECT_EQ(f.GroupBox1->title(), "Handicap");
    EXPECT_TRUE(f.Edit1->isReadOnly());
    EXPECT_EQ(f.Label1->text(), "&Course ID:");
    EXPECT_EQ(f.Label6->text(), "Golfer &Name:");

    // Positions and sizes are the design's, scaled for this screen.
    const ui::LayoutScaling& s = f.Scaling();
    const auto scaled = [&s](int x, int y, int w, int h) {
        return QRect(s.apply(x), s.apply(y), s.apply(w), s.apply(h));
    };
    EXPECT_EQ(f.DBNavigator1->geometry(), scaled(0, 0, 288, 31));
    EXPECT_EQ(f.DBEdit2->geometry(), scaled(118, 86, 169, 24));
    EXPECT_EQ(f.Label4->geometry(), scaled(0, 167, 119, 21));
    EXPECT_EQ(f.GroupBox1->geometry(), scaled(296, 16, 105, 81));
    EXPECT_EQ(f.Edit1->geometry(), scaled(8, 32, 89, 24));
    EXPECT_EQ(f.DBEdit6->geometry(), scaled(118, 69, 169, 24));

    // Bindings.
    const std::pair<datactl::TDBEdit*, const char*> fields[] = {
        {f.DBEdit1, "id"},    {f.DBEdit2, "name"}, {f.DBEdit3, "rating"},
        {f.DBEdit4, "slope"}, {f.DBEdit5, "id"},   {f.DBEdit6, "name"}};
    for (const auto& [edit, field] : fields) {
        EXPECT_EQ(edit->DataField(), QLatin1String(field)) << edit->objectName().toStdString();
    }
    EXPECT_EQ(f.DBEdit1->DataSource(), &f.DataSource1);
    EXPECT_EQ(f.DBEdit5->DataSource(), &f.DataSource2);
    EXPECT_EQ(f.DBEdit2->MaxLength(), 128);
    EXPECT_EQ(f.DBEdit6->MaxLength(), 128);
    EXPECT_EQ(f.DBEdit1->MaxLength(), 0);
    EXPECT_EQ(f.DBNavigator2->DataSource(), &f.DataSource2);
    EXPECT_FALSE(f.DBNavigator1->VisibleButtons().Contains(datactl::TNavigateBtn::nbEdit));
    EXPECT_TRUE(f.DBNavigator1->VisibleButtons().Contains(datactl::TNavigateBtn::nbRefresh));
    EXPECT_EQ(f.DBGrid1->DataSource(), &f.DataSource3);

    // The views are open and the first golfer is shown.
    EXPECT_TRUE(f.Table1.Active() && f.Table2.Active() && f.Table3.Active());
    EXPECT_EQ(f.DBEdit5->text(), "1");

    // The pop-up menu's items in order, none with a shortcut, all enabled; after them a separator
    // and the handicap history.
    const QList<QAction*> items = f.PopupMenu1->actions();
    ASSERT_EQ(items.size(), 7);
    const char* names[] = {"Average1", "Delete1", "Handicap1", "Print1", "SlopeHandicap1"};
    const char* captions[] = {"&Average", "&Delete", "&Handicap", "&Print", "&Slope Handicap"};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(items[i]->objectName(), QLatin1String(names[i]));
        EXPECT_EQ(items[i]->text(), QLatin1String(captions[i]));
        EXPECT_TRUE(items[i]->shortcut().isEmpty());
        EXPECT_TRUE(items[i]->isEnabled());
    }
    EXPECT_TRUE(items[5]->isSeparator());
    EXPECT_EQ(items[6]->objectName(), "HandicapHistory1");
    EXPECT_EQ(items[6]->text(), "Handicap Histor&y...");
    EXPECT_TRUE(items[6]->isEnabled());
    // Each item has an access key of its own, so that a key runs its item at once.
    std::set<QChar> keys;
    for (QAction* action : items) {
        if (action->isSeparator()) {
            continue;
        }
        const QString text = action->text();
        const auto amp = text.indexOf(QLatin1Char('&'));
        ASSERT_GE(amp, 0) << text.toStdString();
        EXPECT_TRUE(keys.insert(text.at(amp + 1).toLower()).second) << text.toStdString();
    }
    EXPECT_EQ(f.findChild<QObject*>(QStringLiteral("PrintDialog1")), f.PrintDialog1);
}

// The part of `widget` that shows through its ancestors, in its window's coordinates.
QRect shownRect(const QWidget& widget) {
    const QWidget* window = widget.window();
    QRect shown(widget.mapTo(window, QPoint(0, 0)), widget.size());
    for (const QWidget* a = widget.parentWidget(); a != nullptr; a = a->parentWidget()) {
        shown &= QRect(a->mapTo(window, QPoint(0, 0)), a->size());
    }
    return shown;
}

QRect wholeRect(const QWidget& widget) {
    return {widget.mapTo(widget.window(), QPoint(0, 0)), widget.size()};
}

TEST_F(MainFormTest, ResizeRuleSizesThePagesAndTheGrid) {
    showForm();
    TMainForm& f = form();
    f.resize(417, 542);
    QApplication::processEvents();
    const QPoint corner = f.DBGrid1->pos();
    const QSize grid = f.DBGrid1->size();
    for (QWidget* page : {f.TabSheet1, f.TabSheet2}) {
        const QPoint offset = page->mapTo(f.PageControl1, QPoint(0, 0));
        EXPECT_EQ(page->height(), 542 - 2 * offset.y());
        EXPECT_EQ(page->width(), 417 - 2 * offset.x());
    }

    f.resize(517, 642);
    QApplication::processEvents();
    EXPECT_EQ(f.DBGrid1->size(), grid + QSize(100, 100));
    EXPECT_EQ(f.DBGrid1->pos(), corner);
    EXPECT_EQ(f.PageControl1->geometry(), f.rect());
    for (QWidget* page : {f.TabSheet1, f.TabSheet2}) {
        const QPoint offset = page->mapTo(f.PageControl1, QPoint(0, 0));
        EXPECT_EQ(page->height(), 642 - 2 * offset.y()) << "not the page control's display height";
    }
}

// At each resolution and after resizes the grid shows whole inside what shows of its page,
// scroll bar and all, and it counts only the rows that show whole: after Ctrl+End on a golfer
// with more rounds than rows, the current cell is seen.
TEST_F(MainFormTest, GridLiesWhollyInsideItsPageAtEveryResolutionAndSize) {
    world.golfers({3});
    std::vector<std::vector<FieldValue>> rounds;
    for (int day = 1; day <= 30; ++day) {
        rounds.push_back({i32(3), ymd(1998, 1, day), i32(10), i32(70 + day)});
    }
    datactltest::insertRows("RESULTS", rounds);

    for (const int ppi : {96, 120, 150}) {
        TMainForm f(nullptr, ppi);
        f.show();
        f.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&f));
        f.Table2.Last();
        ASSERT_EQ(f.DBEdit5->text(), "3");
        for (const QSize size : {QSize(417, 542), QSize(517, 642), QSize(380, 420), f.size()}) {
            SCOPED_TRACE(testing::Message()
                         << ppi << " ppi, " << size.width() << " x " << size.height());
            f.resize(size);
            QApplication::processEvents();
            datactl::TDBGrid& grid = *f.DBGrid1;
            EXPECT_EQ(shownRect(grid), wholeRect(grid));
            EXPECT_TRUE(shownRect(*f.TabSheet2).contains(wholeRect(grid)));
            EXPECT_EQ(shownRect(*grid.verticalScrollBar()), wholeRect(*grid.verticalScrollBar()));

            grid.setFocus();
            QTest::keyClick(&grid, Qt::Key_End, Qt::ControlModifier);
            EXPECT_EQ(f.Table3score->AsInteger(), 100) << "the newest round";
            const QRect cell = grid.CellRect(grid.Row(), grid.SelectedIndex())
                                   .translated(grid.viewport()->mapTo(&f, QPoint(0, 0)));
            EXPECT_TRUE(shownRect(*grid.viewport()).contains(cell));
            const QRect lastRow = grid.CellRect(grid.VisibleRowCount() - 1, 0)
                                      .translated(grid.viewport()->mapTo(&f, QPoint(0, 0)));
            EXPECT_TRUE(shownRect(*grid.viewport()).contains(lastRow));
            QTest::keyClick(&grid, Qt::Key_Home, Qt::ControlModifier);
        }
    }
}

TEST_F(MainFormTest, DeleteOnAGolferWithoutRoundsFailsAndChangesNothing) {
    TMainForm& f = form();
    f.Table2.Next(); // golfer 2 has no rounds
    ASSERT_TRUE(f.Table3.IsEmpty());
    f.Delete1->trigger();
    ASSERT_EQ(uitest::app().errors().size(), 1u);
    EXPECT_EQ(uitest::app().errors().front(), "Cannot perform this operation on an empty dataset");
    EXPECT_EQ(world.countRows("RESULTS"), 3);
    EXPECT_TRUE(uitest::app().recorder().messageBoxes().empty() ||
                uitest::app().recorder().messageBoxes().back().caption != "Confirm");
}

TEST_F(MainFormTest, DeleteOnANewRoundOnlyCancelsIt) {
    TMainForm& f = form();
    f.Table3.Insert();
    f.Table3resultdate->SetAsDate(ymd(1998, 1, 1));
    f.Delete1->trigger();
    EXPECT_TRUE(uitest::app().errors().empty());
    EXPECT_EQ(f.Table3.State(), datactl::TDataSetState::dsBrowse);
    EXPECT_EQ(world.countRows("RESULTS"), 3);
}

TEST_F(MainFormTest, DeleteOnAnEditedRoundDeletesItWithoutSavingTheEdit) {
    TMainForm& f = form();
    f.Table3.Last();
    f.Table3.Edit();
    f.Table3score->SetAsInteger(70);
    f.Delete1->trigger();
    EXPECT_TRUE(uitest::app().errors().empty());
    EXPECT_EQ(world.countRows("RESULTS"), 2);
    f.Table3.First();
    EXPECT_EQ(f.Table3score->AsInteger(), 90);
    f.Table3.Next();
    EXPECT_EQ(f.Table3score->AsInteger(), 85);
}

TEST_F(MainFormTest, F1ContextsFromTheCoursesEditAndFromTheGrid) {
    showForm();
    TMainForm& f = form();
    auto& recorder = uitest::app().recorder();
    const std::size_t before = recorder.helpCalls().size();

    f.PageControl1->setCurrentIndex(0);
    f.DBEdit2->setFocus();
    QTest::keyClick(f.DBEdit2, Qt::Key_F1);
    f.PageControl1->setCurrentIndex(1);
    f.DBGrid1->setFocus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F1);
    f.PageControl1->tabBar()->setFocus();
    QTest::keyClick(f.PageControl1->tabBar(), Qt::Key_F1);

    const auto& calls = recorder.helpCalls();
    ASSERT_EQ(calls.size(), before + 3);
    EXPECT_EQ(calls[before].file, "QUILLPAR.HLP");
    EXPECT_EQ(calls[before].command, platform::HELP_CONTEXT);
    EXPECT_EQ(calls[before].data, 102u);
    EXPECT_EQ(calls[before + 1].data, 101u);
    EXPECT_EQ(calls[before + 2].data, 101u);
}

// DataSource2's data changes reach the live handicap; other views' changes do not.
TEST_F(MainFormTest, GolferDataChangesRunTheLiveHandicap) {
    TMainForm& f = form();
    EXPECT_EQ(f.Button1ClickCount(), 1) << "once when the golfers' view opens";
    struct Occasion {
        const char* what;
        std::function<void(TMainForm&)> act;
        bool calls;
    };
    const Occasion occasions[] = {
        {"scroll to the next golfer", [](TMainForm& m) { m.Table2.Next(); }, true},
        {"first golfer", [](TMainForm& m) { m.Table2.First(); }, true},
        {"edit begins", [](TMainForm& m) { m.Table2.Edit(); }, true},
        {"a golfer field changes",
         [](TMainForm& m) { m.Table2.FieldByName(QStringLiteral("name")).SetAsString("Ann"); },
         true},
        {"post", [](TMainForm& m) { m.Table2.Post(); }, true},
        {"refresh", [](TMainForm& m) { m.Table2.Refresh(); }, true},
        {"a round moves", [](TMainForm& m) { m.Table3.Next(); }, false},
        {"a round is edited",
         [](TMainForm& m) {
             m.Table3.Edit();
             m.Table3score->SetAsInteger(80);
             m.Table3.Cancel();
         },
         false},
        {"a course moves", [](TMainForm& m) { m.Table1.Last(); }, false},
    };
    for (const Occasion& o : occasions) {
        const int before = f.Button1ClickCount();
        o.act(f);
        if (o.calls) {
            EXPECT_GT(f.Button1ClickCount(), before) << o.what;
        } else {
            EXPECT_EQ(f.Button1ClickCount(), before) << o.what;
        }
    }
    const int before = f.Button1ClickCount();
    f.Table2.Next();
    EXPECT_EQ(f.Button1ClickCount(), before + 1) << "one computation per move";
}

TEST_F(MainFormTest, CtrlTabSwitchesPagesButNotFromTheGrid) {
    showForm();
    TMainForm& f = form();
    f.DBEdit5->setFocus();
    QTest::keyClick(f.DBEdit5, Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(f.PageControl1->currentIndex(), 0);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab,
                    Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(f.PageControl1->currentIndex(), 1);
    // In the grid Ctrl+Tab is the grid's own key: the page stays.
    f.DBGrid1->setFocus();
    QTest::keyClick(f.DBGrid1, Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(f.PageControl1->currentIndex(), 1);
}

// Tab follows the layout's order on the Golfers page: the golfer boxes, the grid, then the
// handicap group's box, and from there round to the tabs; Shift+Tab from the tabs comes back to
// the handicap box. The grid's cell editor, once shown, is part of the grid and no stop of its
// own.
TEST_F(MainFormTest, TabOrderReachesTheHandicapBoxAfterTheGrid) {
    showForm();
    TMainForm& f = form();
    QWidget* tabs = f.PageControl1->tabBar();
    // The focused control by its component name; the grid's parts answer for the grid.
    const auto focused = [&f]() -> std::string {
        QWidget* w = QApplication::focusWidget();
        if (w == nullptr) {
            return "<none>";
        }
        return (f.DBGrid1->isAncestorOf(w) ? f.DBGrid1 : w)->objectName().toStdString();
    };
    const auto key = [](Qt::Key k) {
        QTest::keyClick(QApplication::focusWidget(), k,
                        k == Qt::Key_Backtab ? Qt::ShiftModifier : Qt::NoModifier);
    };
    f.DBGrid1->setFocus();
    QTest::keyClick(f.DBGrid1, Qt::Key_F2);
    ASSERT_TRUE(f.DBGrid1->EditorMode());

    tabs->setFocus();
    key(Qt::Key_Backtab);
    EXPECT_EQ(focused(), "Edit1") << "Shift+Tab from the tabs";
    key(Qt::Key_Backtab);
    EXPECT_EQ(focused(), "DBGrid1");
    f.Edit1->setFocus();
    key(Qt::Key_Tab);
    EXPECT_EQ(focused(), tabs->objectName().toStdString()) << "Tab from the handicap box";
    for (const char* next : {"DBEdit5", "DBEdit6", "DBGrid1"}) {
        key(Qt::Key_Tab);
        EXPECT_EQ(focused(), next);
    }
}

// A right press on the second round makes it current, its release opens the pop-up menu at the
// pointer, and Delete then removes that round and no other.
TEST_F(MainFormTest, RightClickThenDeleteRemovesTheRoundUnderThePointer) {
    showForm();
    TMainForm& f = form();
    ASSERT_EQ(f.Table3resultdate->AsDate(), ymd(1997, 3, 1));
    QWidget* viewport = f.DBGrid1->viewport();
    const QPoint second = f.DBGrid1->CellRect(1, 0).center();
    QTest::mousePress(viewport, Qt::RightButton, {}, second);
    EXPECT_EQ(f.Table3resultdate->AsDate(), ymd(1997, 3, 15)) << "the press moves the row";
    QTest::mouseRelease(viewport, Qt::RightButton, {}, second);
    ASSERT_TRUE(f.PopupMenu1->isVisible());
    EXPECT_LT((f.PopupMenu1->pos() - viewport->mapToGlobal(second)).manhattanLength(), 3);
    f.PopupMenu1->close();

    f.Delete1->trigger();
    EXPECT_TRUE(uitest::app().errors().empty());
    EXPECT_EQ(world.countRows("RESULTS"), 2);
    f.Table3.First();
    EXPECT_EQ(f.Table3resultdate->AsDate(), ymd(1997, 3, 1));
    f.Table3.Next();
    EXPECT_EQ(f.Table3resultdate->AsDate(), ymd(1997, 4, 2));
}

// The window opens with the first golfer's live figure: three rounds count none, so it is 0.
// The second golfer's five rounds on a course rated 72.0 with slope 113 give the differentials
// 8, 10, 12, 14 and 16, of which five rounds count the lowest one.
TEST_F(MainFormTest, HandicapBoxShowsTheLiveFigureOfTheCurrentGolfer) {
    world.insert("COURSE",
                 {{i32(20), QStringLiteral("New Course"), datactl::Bcd{720000}, i32(113)}});
    world.insert("RESULTS", {{i32(2), ymd(1997, 5, 1), i32(20), i32(80)},
                             {i32(2), ymd(1997, 5, 2), i32(20), i32(82)},
                             {i32(2), ymd(1997, 5, 3), i32(20), i32(84)},
                             {i32(2), ymd(1997, 5, 4), i32(20), i32(86)},
                             {i32(2), ymd(1997, 5, 5), i32(20), i32(88)}});
    TMainForm& f = form();
    EXPECT_EQ(f.Edit1->text(), "0");
    // 8 x 0.96 = 7.68, cut down to tenths.
    f.Table2.Next();
    ASSERT_EQ(f.DBEdit5->text(), "2");
    EXPECT_EQ(f.Edit1->text(), "7.6");
    // The plain handicap of the round selected (the newest): the same lowest differential, 8.
    f.Table3.Last();
    f.Handicap1->trigger();
    EXPECT_EQ(f.Edit1->text(), "8");
    // The average of every round up to the oldest: 8.
    f.Table3.First();
    f.Average1->trigger();
    EXPECT_EQ(f.Edit1->text(), "8");
    EXPECT_TRUE(uitest::app().errors().empty());
}

TEST_F(MainFormTest, RoundsPostedElsewhereRecomputeTheLiveHandicapButRoundsPostedHereDoNot) {
    world.insert("COURSE",
                 {{i32(20), QStringLiteral("New Course"), datactl::Bcd{720000}, i32(113)}});
    world.insert("RESULTS", {{i32(2), ymd(1997, 5, 1), i32(20), i32(90)},
                             {i32(2), ymd(1997, 5, 2), i32(20), i32(92)},
                             {i32(2), ymd(1997, 5, 3), i32(20), i32(94)}});
    TMainForm& f = form();
    f.Table2.Next();
    ASSERT_EQ(f.Edit1->text(), "0");
    // Two more rounds of the current golfer, posted at once by another program: five rounds,
    // the lowest differential 8, and 8 x 0.96 = 7.68 cut down to tenths. (Posted one by one, the
    // first alone already gives 7.6, and the second could be heard after the post below.)
    datactltest::insertRows(
        "RESULTS",
        {{i32(2), ymd(1997, 5, 4), i32(20), i32(80)}, {i32(2), ymd(1997, 5, 5), i32(20), i32(82)}},
        true);
    EXPECT_TRUE(QTest::qWaitFor([&] { return f.Edit1->text() == "7.6"; }, 2000))
        << f.Edit1->text().toStdString();
    f.Table3.Last();
    EXPECT_EQ(f.Table3score->AsInteger(), 82) << "the rounds were not read again";

    // A round posted here leaves the figure as it was until the golfer view changes.
    f.Table3.Append();
    f.Table3resultdate->SetValue(ymd(1997, 6, 1));
    f.Table3course->SetAsInteger(20);
    f.Table3score->SetAsInteger(70);
    f.Table3.Post();
    QTest::qWait(300);
    EXPECT_EQ(f.Edit1->text(), "7.6");
    f.Table2.Refresh();
    EXPECT_EQ(f.Edit1->text(), "2.8") << "the two lowest, -2 and 8: 3 x 0.96";
    EXPECT_TRUE(uitest::app().errors().empty());
}

TEST_F(MainFormTest, EveryControlHasASpokenName) {
    TMainForm& f = form();
    const auto name = [](QObject* o) {
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(o);
        return a != nullptr ? a->text(QAccessible::Name) : QStringLiteral("<none>");
    };
    const std::pair<QWidget*, const char*> expected[] = {
        {f.DBEdit1, "Course ID"},    {f.DBEdit2, "Course Name"}, {f.DBEdit3, "Course Rating"},
        {f.DBEdit4, "Course Slope"}, {f.DBEdit5, "Golfer ID"},   {f.DBEdit6, "Golfer Name"},
        {f.Edit1, "Handicap"},       {f.DBGrid1, "Rounds"},      {f.TabSheet1, "Courses"},
        {f.TabSheet2, "Golfers"},    {f.Label1, "Course ID:"},   {f.Label6, "Golfer Name:"}};
    for (const auto& [widget, spoken] : expected) {
        EXPECT_EQ(name(widget), QLatin1String(spoken)) << widget->objectName().toStdString();
    }
    EXPECT_EQ(name(f.DBNavigator2->Button(datactl::TNavigateBtn::nbPost)), "Post edit");
    EXPECT_EQ(name(f.DBNavigator1->Button(datactl::TNavigateBtn::nbFirst)), "First record");
}

} // namespace
