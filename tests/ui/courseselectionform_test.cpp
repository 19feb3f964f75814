// The course picker and score entry: the picker's layout, its modal runs, and the results grid's
// course cell writing the chosen course into the current round. Every modal run is driven from
// a zero-delay timer that acts inside the run's nested loop.
#include "ui/courseselectionform.h"

#include "platform/services.h"
#include "tests/datactl/world.h"
#include "tests/ui/uitest.h"
#include "ui/mainform.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <functional>
#include <optional>

namespace {

using datactl::FieldValue;
using datactl::TDataSetState;
using datactltest::ymd;

FieldValue i32(int v) {
    return FieldValue(std::int32_t{v});
}

QString courseName(int id) {
    return QStringLiteral("Course %1").arg(id);
}

// The grid's columns: Date, Course, Score.
constexpr int kDateColumn = 0;
constexpr int kCourseColumn = 1;
constexpr int kScoreColumn = 2;

class PickerTest : public ::testing::Test {
protected:
    PickerTest() {
        uitest::app().clearErrors();
        // More courses than the list shows, so that a course far down must be scrolled to.
        for (int id = 1; id <= 20; ++id) {
            world.insert("COURSE", {{i32(id), courseName(id), 72.0, i32(113)}});
        }
        world.golfers({1, 2});
        // Golfer 1's rounds, one per kind of course cell; golfer 2 has none.
        world.insert("RESULTS", {{i32(1), ymd(1997, 3, 1), i32(7), i32(90)},
                                 {i32(1), ymd(1997, 3, 8), i32(17), i32(85)},
                                 {i32(1), ymd(1997, 3, 15), FieldValue(), i32(88)},
                                 {i32(1), ymd(1997, 3, 22), i32(99), i32(80)}});
        main = std::make_unique<TMainForm>();
        picker = std::make_unique<TCourseSelectionForm>();
        CourseSelectionForm = picker.get();
    }
    ~PickerTest() override {
        CourseSelectionForm = nullptr;
        picker.reset();
        // The main window's event filter still reads its pages while its page control is taken
        // apart, and the parts it watches send events then. Until the window drops the filter
        // itself before that, the test takes it off.
        for (QWidget* part : main->findChildren<QWidget*>()) {
            part->removeEventFilter(main.get());
        }
        main.reset();
    }

    void showMain() {
        main->show();
        main->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(main.get()));
    }

    // Makes golfer `golfer` current and, when `day` is set, their round of that day in March
    // 1997; the grid's course column is selected.
    void selectRound(int golfer, std::optional<int> day) {
        ASSERT_TRUE(main->Table2.Locate(*main->Table2.FindField(QStringLiteral("id")),
                                        [&](const FieldValue& v) { return v == i32(golfer); }));
        if (day) {
            const FieldValue date(ymd(1997, 3, *day));
            ASSERT_TRUE(main->Table3.Locate(*main->Table3resultdate,
                                            [&](const FieldValue& v) { return v == date; }));
        }
        main->DBGrid1->SetSelectedIndex(kCourseColumn);
    }

    // Arranges for `inside` to run once inside the picker's next modal run, from a zero-delay
    // timer in its nested loop. `inside` is meant to end the run; when it does not, the run is
    // cancelled and the test fails rather than hangs.
    void duringNextRun(std::function<void(TCourseSelectionForm&)> inside) {
        QTimer::singleShot(0, picker.get(), [this, inside = std::move(inside)] {
            ++timerRuns;
            if (!picker->InModalRun()) {
                return; // no run came: the caller checks timerRuns and runsSeen
            }
            ++runsSeen;
            inside(*picker);
            if (picker->InModalRun() && picker->ModalResult() == ui::mrNone) {
                ADD_FAILURE() << "the action left the picker running";
                picker->SetModalResult(ui::mrCancel);
            }
        });
    }

    // The list's row showing `name`, or null when it is not among the rows shown.
    QListWidgetItem* shownRow(const QString& name) const {
        const QList<QListWidgetItem*> found =
            picker->DBLookupListBox1->findItems(name, Qt::MatchExactly);
        return found.isEmpty() ? nullptr : found.first();
    }
    void doubleClickCourse(int id) { doubleClickRow(courseName(id)); }
    void doubleClickRow(const QString& name) {
        QListWidgetItem* row = shownRow(name);
        ASSERT_NE(row, nullptr) << name.toStdString() << " is not shown";
        datactl::TDBLookupListBox& list = *picker->DBLookupListBox1;
        // As the platform delivers a double-click: a click, then the double-click.
        const QPoint at = list.visualItemRect(row).center();
        QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(list.viewport(), Qt::LeftButton, {}, at);
    }
    // The highlighted row's text, empty when no row is highlighted.
    QString highlighted() const {
        const QList<QListWidgetItem*> rows = picker->DBLookupListBox1->selectedItems();
        return rows.isEmpty() ? QString() : rows.first()->text();
    }
    int pickerCourse() const {
        return picker->Table1.FieldByName(QStringLiteral("id")).AsInteger();
    }

    // The course of a round as stored in RESULTS, through a view of its own.
    FieldValue storedCourse(int golfer, int day) {
        ui::MainViews views;
        views.Open();
        views.Table2.Locate(*views.Table2.FindField(QStringLiteral("id")),
                            [&](const FieldValue& v) { return v == i32(golfer); });
        const FieldValue date(ymd(1997, 3, day));
        if (!views.Table3.Locate(*views.Table3resultdate,
                                 [&](const FieldValue& v) { return v == date; })) {
            return FieldValue(QStringLiteral("no such round"));
        }
        return views.Table3course->Value();
    }

    datactltest::World world;
    std::unique_ptr<TMainForm> main;
    std::unique_ptr<TCourseSelectionForm> picker;
    int timerRuns = 0;
    int runsSeen = 0;
};

TEST_F(PickerTest, LayoutAndItsOwnCourseView) {
    TCourseSelectionForm& p = *picker;
    EXPECT_EQ(p.objectName(), "CourseSelectionForm");
    EXPECT_EQ(p.windowTitle(), "Course Selection");
    const Qt::WindowFlags flags = p.windowFlags();
    EXPECT_EQ(flags & Qt::WindowType_Mask, Qt::Tool);
    EXPECT_TRUE(flags.testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowCloseButtonHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowMaximizeButtonHint));
    EXPECT_FALSE(p.isVisible());
    EXPECT_EQ(p.ModalResult(), ui::mrNone);

    // Client 141 x 112 and the list at 0, 0, 141, 108, scaled for this screen; not sizeable.
    const ui::LayoutScaling& s = p.Scaling();
    EXPECT_EQ(p.size(), QSize(s.apply(141), s.apply(112)));
    EXPECT_EQ(p.minimumSize(), p.maximumSize());
    EXPECT_EQ(p.DBLookupListBox1->geometry(), QRect(0, 0, s.apply(141), s.apply(108)));
    EXPECT_EQ(p.font().pixelSize(), s.fontPixelHeight);

    // The list over the picker's own view, open at creation and apart from the main window's.
    EXPECT_EQ(p.DBLookupListBox1->objectName(), "DBLookupListBox1");
    EXPECT_EQ(p.DBLookupListBox1->ListSource(), &p.DataSource1);
    EXPECT_EQ(p.DBLookupListBox1->KeyField(), "id");
    EXPECT_EQ(p.DBLookupListBox1->ListField(), "name");
    EXPECT_EQ(p.DataSource1.DataSet(), &p.Table1);
    EXPECT_TRUE(p.Table1.Active());
    EXPECT_NE(&p.Table1, &main->Table1);
    EXPECT_EQ(p.DBLookupListBox1->item(0)->text(), courseName(1));
}

// ---- opening on the round's course ------------------------------------------------------------

struct OpenCase {
    const char* name;
    int day;                 // the round of golfer 1
    const char* highlighted; // "" for none
    int listCourse;          // the picker view's current course
};

class PickerOpens : public PickerTest, public ::testing::WithParamInterface<OpenCase> {};

TEST_P(PickerOpens, OnTheRoundsCourseAndTheCloseBoxChangesNothing) {
    const OpenCase& c = GetParam();
    showMain();
    selectRound(1, c.day);
    const FieldValue before = main->Table3course->Value();

    QString shown;
    bool inView = false;
    int current = 0;
    bool hiddenByClose = true;
    duringNextRun([&](TCourseSelectionForm& p) {
        shown = highlighted();
        current = pickerCourse();
        const QListWidgetItem* row = shownRow(courseName(current));
        inView = row != nullptr && p.DBLookupListBox1->viewport()->rect().contains(
                                       p.DBLookupListBox1->visualItemRect(row));
        p.close(); // the close box
        hiddenByClose = !p.isVisible();
    });
    main->DBGrid1EditButtonClick(main->DBGrid1);

    ASSERT_EQ(runsSeen, 1);
    EXPECT_EQ(shown, QLatin1String(c.highlighted));
    EXPECT_EQ(current, c.listCourse);
    EXPECT_TRUE(inView);
    EXPECT_FALSE(hiddenByClose) << "a close request only sets the result";
    EXPECT_EQ(picker->ModalResult(), ui::mrCancel);
    EXPECT_FALSE(picker->isVisible());
    // Nothing written, and the round not put into edit mode.
    EXPECT_EQ(main->Table3.State(), TDataSetState::dsBrowse);
    EXPECT_EQ(main->Table3course->Value(), before);
    EXPECT_TRUE(uitest::app().errors().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Rounds, PickerOpens,
    ::testing::Values(OpenCase{"CourseSevenHighlighted", 1, "Course 7", 7},
                      OpenCase{"CourseSeventeenScrolledIntoView", 8, "Course 17", 17},
                      OpenCase{"EmptyCellFirstCourseNothingHighlighted", 15, "", 1},
                      OpenCase{"GoneCourseFirstCourseNothingHighlighted", 22, "", 1}),
    [](const auto& param) { return std::string(param.param.name); });

// ---- choosing a course ------------------------------------------------------------------------

struct PickCase {
    const char* name;
    int golfer;
    std::optional<int> day; // the round, or none for a golfer without rounds
    bool typingNewRow;      // a new row with its date typed is in progress
    int pick;
    TDataSetState state; // the results view's state afterwards
};

class PickerChooses : public PickerTest, public ::testing::WithParamInterface<PickCase> {};

TEST_P(PickerChooses, WritesTheCourseAtOnceAndLeavesTheRowUnposted) {
    const PickCase& c = GetParam();
    showMain();
    selectRound(c.golfer, c.day);
    if (c.typingNewRow) {
        main->Table3.Insert();
        main->Table3resultdate->SetAsDate(ymd(1998, 1, 1));
    }
    const int rowsShown = main->Table3.RecordCount();
    const int rowsStored = world.countRows("RESULTS");
    const FieldValue storedBefore = c.day ? storedCourse(c.golfer, *c.day) : FieldValue();

    duringNextRun([&](TCourseSelectionForm&) { doubleClickCourse(c.pick); });
    main->DBGrid1EditButtonClick(main->DBGrid1);

    ASSERT_EQ(runsSeen, 1);
    EXPECT_EQ(picker->ModalResult(), ui::mrOk);
    EXPECT_FALSE(picker->isVisible());
    EXPECT_EQ(main->Table3.State(), c.state);
    EXPECT_EQ(main->Table3course->Value(), i32(c.pick));
    EXPECT_EQ(main->Table3golfer->Value(), i32(c.golfer));
    EXPECT_EQ(main->DBGrid1->CellText(main->DBGrid1->Row(), kCourseColumn),
              QString::number(c.pick));
    // No second row, and nothing posted.
    EXPECT_EQ(main->Table3.RecordCount(), std::max(rowsShown, 1));
    EXPECT_EQ(world.countRows("RESULTS"), rowsStored);
    if (c.day) {
        EXPECT_EQ(storedCourse(c.golfer, *c.day), storedBefore);
    }
    EXPECT_TRUE(uitest::app().errors().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Rounds, PickerChooses,
    ::testing::Values(
        PickCase{"AnotherCourseOnARound", 1, 1, false, 9, TDataSetState::dsEdit},
        PickCase{"TheSameCourseStillEntersEdit", 1, 1, false, 7, TDataSetState::dsEdit},
        PickCase{"GolferWithoutRoundsGetsANewRow", 2, std::nullopt, false, 3,
                 TDataSetState::dsInsert},
        PickCase{"NewRowBeingTypedGetsTheCourse", 1, 1, true, 4, TDataSetState::dsInsert}),
    [](const auto& param) { return std::string(param.param.name); });

TEST_F(PickerTest, CancellingTheEditedRowRestoresTheOldCourse) {
    showMain();
    selectRound(1, 1);
    duringNextRun([&](TCourseSelectionForm&) { doubleClickCourse(9); });
    main->DBGrid1EditButtonClick(main->DBGrid1);
    ASSERT_EQ(main->Table3course->Value(), i32(9));
    EXPECT_EQ(storedCourse(1, 1), i32(7));

    main->Table3.Cancel();
    EXPECT_EQ(main->Table3course->Value(), i32(7));
    EXPECT_EQ(storedCourse(1, 1), i32(7));
}

TEST_F(PickerTest, NewRowOfAGolferWithoutRoundsPostsOnlyWithDateAndScore) {
    showMain();
    selectRound(2, std::nullopt);
    duringNextRun([&](TCourseSelectionForm&) { doubleClickCourse(5); });
    main->DBGrid1EditButtonClick(main->DBGrid1);
    ASSERT_EQ(main->Table3.State(), TDataSetState::dsInsert);
    EXPECT_TRUE(main->Table3resultdate->IsNull());
    EXPECT_TRUE(main->Table3score->IsNull());

    EXPECT_THROW(main->Table3.Post(), datactl::EDatabaseError);
    main->Table3resultdate->SetAsDate(ymd(1998, 5, 1));
    EXPECT_THROW(main->Table3.Post(), datactl::EDatabaseError);
    main->Table3score->SetAsInteger(92);
    main->Table3.Post();
    EXPECT_EQ(world.countRows("RESULTS"), 5);
    EXPECT_EQ(main->Table3course->Value(), i32(5));
    EXPECT_EQ(main->Table3golfer->Value(), i32(2));
}

// ---- the course cell's keys -------------------------------------------------------------------

struct KeyCase {
    const char* name;
    int column;
    Qt::KeyboardModifiers modifiers;
    bool opens;
};

class PickerKeys : public PickerTest, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(PickerKeys, CtrlEnterOpensThePickerOnlyInTheCourseCell) {
    const KeyCase& c = GetParam();
    showMain();
    selectRound(1, 1);
    main->DBGrid1->setFocus();
    main->DBGrid1->SetSelectedIndex(c.column);
    main->DBGrid1->ShowEditor();
    QWidget* target = QApplication::focusWidget();
    ASSERT_NE(target, nullptr);

    duringNextRun([](TCourseSelectionForm& p) { p.close(); });
    QTest::keyClick(target, Qt::Key_Return, c.modifiers);
    QTest::qWait(0); // the timer comes here when no run took it
    EXPECT_EQ(timerRuns, 1);
    EXPECT_EQ(runsSeen, c.opens ? 1 : 0);
    EXPECT_EQ(main->Table3course->Value(), i32(7));
    EXPECT_TRUE(uitest::app().errors().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cells, PickerKeys,
    ::testing::Values(KeyCase{"CourseCell", kCourseColumn, Qt::ControlModifier, true},
                      KeyCase{"DateCell", kDateColumn, Qt::ControlModifier, false},
                      KeyCase{"ScoreCell", kScoreColumn, Qt::ControlModifier, false},
                      KeyCase{"CourseCellWithShift", kCourseColumn,
                              Qt::ControlModifier | Qt::ShiftModifier, false}),
    [](const auto& param) { return std::string(param.param.name); });

TEST_F(PickerTest, TheCellButtonOpensThePicker) {
    showMain();
    selectRound(1, 1);
    main->DBGrid1->setFocus();
    main->DBGrid1->ShowEditor();
    QWidget* button = main->DBGrid1->InplaceEditor()->EditButton();
    ASSERT_TRUE(button->isVisible());
    duringNextRun([&](TCourseSelectionForm&) { doubleClickCourse(8); });
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(runsSeen, 1);
    EXPECT_EQ(main->Table3course->Value(), i32(8));
    EXPECT_EQ(main->Table3.State(), TDataSetState::dsEdit);
}

// ---- the modal run ----------------------------------------------------------------------------

TEST_F(PickerTest, ModalRunBlocksTheOtherWindowsAndGivesTheActivationBack) {
    showMain();
    datactl::TNavButton* next = main->DBNavigator2->Button(datactl::TNavigateBtn::nbNext);
    const QPoint nextAt = next->mapTo(main.get(), next->rect().center());
    const auto golfer = [this] {
        return main->Table2.FieldByName(QStringLiteral("id")).AsInteger();
    };

    int resultInside = -1;
    bool modal = false;
    bool active = false;
    int golferAfterClick = 0;
    bool keysEnded = true;
    duringNextRun([&](TCourseSelectionForm& p) {
        resultInside = p.ModalResult();
        modal = QApplication::activeModalWidget() == &p;
        active = QTest::qWaitForWindowActive(&p);
        // A click on the main window's Next button, through the window system, goes nowhere.
        QTest::mouseClick(main->windowHandle(), Qt::LeftButton, {}, nextAt);
        golferAfterClick = golfer();
        // Neither Enter nor Esc ends the run.
        QTest::keyClick(p.DBLookupListBox1, Qt::Key_Return);
        QTest::keyClick(p.DBLookupListBox1, Qt::Key_Escape);
        keysEnded = p.ModalResult() != ui::mrNone || !p.isVisible();
        p.close();
    });
    EXPECT_EQ(picker->ShowModal(), ui::mrCancel);

    ASSERT_EQ(runsSeen, 1);
    EXPECT_EQ(resultInside, ui::mrNone);
    EXPECT_TRUE(modal);
    EXPECT_TRUE(active);
    EXPECT_EQ(golferAfterClick, 1);
    EXPECT_FALSE(keysEnded);
    EXPECT_FALSE(picker->isVisible());
    EXPECT_TRUE(QTest::qWaitForWindowActive(main.get()));
    EXPECT_EQ(QApplication::activeWindow(), main.get());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    // The same click once the run is over.
    QTest::mouseClick(main->windowHandle(), Qt::LeftButton, {}, nextAt);
    EXPECT_EQ(golfer(), 2);
}

TEST_F(PickerTest, VisibleWindowRefusesAModalRun) {
    picker->show();
    try {
        picker->ShowModal();
        ADD_FAILURE() << "a visible picker ran modally";
    } catch (const ui::EInvalidOperation& e) {
        EXPECT_EQ(e.message(), "Cannot make a visible window modal");
    }
    EXPECT_TRUE(picker->isVisible());
    picker->hide();
}

TEST_F(PickerTest, CentredOnFirstShowThenReopensWhereItWasLeft) {
    QRect first;
    duringNextRun([&](TCourseSelectionForm& p) {
        first = p.frameGeometry();
        p.move(first.topLeft() + QPoint(-37, 23));
        p.close();
    });
    picker->ShowModal();
    const QRect screen = picker->screen()->geometry();
    EXPECT_LE(std::abs(first.center().x() - screen.center().x()), 1);
    EXPECT_LE(std::abs(first.center().y() - screen.center().y()), 1);

    QPoint second;
    duringNextRun([&](TCourseSelectionForm& p) {
        second = p.frameGeometry().topLeft();
        p.close();
    });
    picker->ShowModal();
    EXPECT_EQ(second, first.topLeft() + QPoint(-37, 23));
}

TEST_F(PickerTest, ApplicationQuittingDuringARunCancelsIt) {
    int result = -1;
    // The run inside the application's own loop, as in the program.
    bool ranInside = false;
    QTimer::singleShot(0, picker.get(), [&] {
        QTimer::singleShot(0, picker.get(), [&] {
            ranInside = picker->InModalRun();
            QCoreApplication::exit(0);
        });
        result = picker->ShowModal();
    });
    QApplication::exec();
    EXPECT_TRUE(ranInside);
    EXPECT_EQ(result, ui::mrCancel);
    EXPECT_FALSE(picker->isVisible());
}

TEST_F(PickerTest, ListsCoursesAddedOrRenamedOnTheCoursesPageAtTheNextRun) {
    showMain();
    // Seen once before the change, as the picker was at start-up.
    selectRound(1, 15);
    duringNextRun([](TCourseSelectionForm& p) { p.close(); });
    main->DBGrid1EditButtonClick(main->DBGrid1);

    datactl::TTable& courses = main->Table1;
    courses.First();
    courses.Edit();
    courses.FieldByName(QStringLiteral("name")).SetAsString(QStringLiteral("Renamed Links"));
    courses.Post();
    courses.Append();
    courses.FieldByName(QStringLiteral("id")).SetAsInteger(21);
    courses.FieldByName(QStringLiteral("name")).SetAsString(QStringLiteral("New Heath"));
    courses.Post();

    QString firstRow;
    QString lastRow;
    duringNextRun([&](TCourseSelectionForm& p) {
        firstRow = p.DBLookupListBox1->item(0)->text();
        QTest::keyClick(p.DBLookupListBox1, Qt::Key_End);
        lastRow = highlighted();
        doubleClickRow(QStringLiteral("New Heath"));
    });
    main->DBGrid1EditButtonClick(main->DBGrid1);
    EXPECT_EQ(firstRow, "Renamed Links");
    EXPECT_EQ(lastRow, "New Heath");
    EXPECT_EQ(main->Table3course->Value(), i32(21));
}

} // namespace
