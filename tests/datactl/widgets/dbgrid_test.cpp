// The results grid over the main window's views: the key table, new rows and when they go away,
// the typing filter, Esc, the cell button, keeping the focus on a refused text, the right
// button, the scroll bar over a large table, and reading the cells back as an accessible table.
#include "datactl/widgets/dbgrid.h"
#include "tests/datactl/widgets/widgettest.h"

#include <QAccessible>
#include <QClipboard>
#include <QGuiApplication>
#include <QScrollBar>
#include <QToolButton>
#include <QWheelEvent>

using namespace datactl;
using namespace widgettest;
using datactltest::ymd;

namespace {

// Golfers 1 and 2 exist, and all three rounds belong to golfer 1, so the grid over DataSource3
// starts on three rows; moving Table2 to golfer 2 leaves it empty.
class Grid : public WidgetTest {
protected:
    Grid() {
        world.golfers({1, 2});
        world.insert("RESULTS", {{i32(1), ymd(1997, 3, 1), i32(10), i32(90)},
                                 {i32(1), ymd(1997, 3, 8), i32(11), i32(85)},
                                 {i32(1), ymd(1997, 3, 15), i32(12), i32(88)}});
        // The resultdate field's own label is emptied; the grid's titles come from SetColumns
        // below.
        views.Table3resultdate->SetDisplayLabel(QString());
        views.Open();
        grid = new TDBGrid(window.get()); // owned by the window
        grid->setGeometry(0, 0, 380, 200);
        // Column indexes used throughout: 0 is the date, 1 the course (with an ellipsis cell
        // button) and 2 the right-aligned score.
        grid->SetColumns({{QStringLiteral("resultdate"), QStringLiteral("Date")},
                          {QStringLiteral("course"), QStringLiteral("Course"), Qt::AlignLeft,
                           TColumnButtonStyle::cbsEllipsis},
                          {QStringLiteral("score"), QStringLiteral("Score"), Qt::AlignRight}});
        grid->SetDataSource(&views.DataSource3);
        other = new QLineEdit(window.get());
        other->move(0, 220);
        window.show();
        // The grid starts with the focus, so key() and type() reach it.
        grid->setFocus();
    }
    TTable& rounds() { return views.Table3; }
    int score() const { return views.Table3score->AsInteger(); }
    QWidget* focused() const { return QApplication::focusWidget(); }
    // Keys go to whatever holds the focus at that moment, which is the in-place editor once a cell
    // is being edited.
    void key(int k, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QTest::keyClick(focused(), static_cast<Qt::Key>(k), mods);
    }
    // Each character goes to the widget that has the focus then, as typed keys do.
    void type(const char* text) {
        for (const char* c = text; *c != 0; ++c) {
            QTest::keyClick(focused(), *c);
        }
    }

    MainViews views;
    Window window;
    TDBGrid* grid = nullptr;
    QLineEdit* other = nullptr;
};

// The table buffers just as many records as the grid has visible rows. CellText takes row then
// column, and the date cell shows the two-digit year.
TEST_F(Grid, AsksForTheRowsItShowsOnly) {
    EXPECT_EQ(grid->ShownRowCount(), 3);
    EXPECT_EQ(rounds().BufferCount(), grid->VisibleRowCount());
    EXPECT_EQ(grid->CellText(1, 2), "85");
    EXPECT_EQ(grid->CellText(0, 0), "03/01/97");
}

// Insert on the second round opens a blank row with the golfer filled from the current golfer. Up
// drops that untouched row without a box or an error, and the current row becomes the first round
// (score 90).
TEST_F(Grid, InsThenUpDropsTheBlankRowAndTheRowAboveBecomesCurrent) {
    key(Qt::Key_Down); // on the second round
    ASSERT_EQ(score(), 85);
    key(Qt::Key_Insert);
    ASSERT_EQ(rounds().State(), TDataSetState::dsInsert);
    EXPECT_EQ(views.Table3golfer->AsInteger(), 1);
    key(Qt::Key_Up);
    EXPECT_EQ(rounds().State(), TDataSetState::dsBrowse);
    EXPECT_EQ(score(), 90);
    EXPECT_EQ(grid->ShownRowCount(), 3);
    EXPECT_TRUE(boxes().empty());
    EXPECT_TRUE(errors().empty());
}

// Ctrl+Down reaches the bottom visible row (88). Down there appends one blank row (4 shown), and a
// second Down adds no other. The date is typed, two Tabs reach the score, and Up posts the row:
// RESULTS now holds 4, and the row above, score 88, is current.
TEST_F(Grid, DownOnTheLastRowOpensOneBlankRowAndTypedRowIsPostedByUp) {
    key(Qt::Key_Down, Qt::ControlModifier); // bottom visible row
    ASSERT_EQ(score(), 88);
    key(Qt::Key_Down);
    EXPECT_EQ(rounds().State(), TDataSetState::dsInsert);
    EXPECT_EQ(grid->ShownRowCount(), 4);
    key(Qt::Key_Down);
    EXPECT_EQ(rounds().State(), TDataSetState::dsInsert);
    EXPECT_EQ(grid->ShownRowCount(), 4);

    type("3/22/97");
    key(Qt::Key_Tab);
    key(Qt::Key_Tab);
    type("79");
    key(Qt::Key_Up);
    EXPECT_TRUE(errors().empty()) << errors().front();
    EXPECT_EQ(rounds().State(), TDataSetState::dsBrowse);
    EXPECT_EQ(world.countRows("RESULTS"), 4);
    EXPECT_EQ(score(), 88);
}

// Golfer 2 has no rounds; a digit typed into the score column starts an insert carrying golfer 2,
// opens the editor with "7" and marks the cell modified.
TEST_F(Grid, TypingIntoAGolferWithoutRoundsStartsARowForThatGolfer) {
    views.Table2.Next();
    ASSERT_TRUE(rounds().IsEmpty());
    grid->SetSelectedIndex(2);
    type("7");
    EXPECT_EQ(rounds().State(), TDataSetState::dsInsert);
    EXPECT_EQ(views.Table3golfer->AsInteger(), 2);
    EXPECT_EQ(grid->InplaceEditor()->text(), "7");
    EXPECT_TRUE(grid->CellModified());
}

// A click on the blank rows below the data selects the column under the pointer, as on a data
// row, and leaves the record where it is; typed text then goes into that column.
TEST_F(Grid, AClickOnTheBlankAreaSelectsTheColumnUnderThePointer) {
    // Row 5 lies below the three data rows; the click selects column 2 and the current round stays
    // the first (90).
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->CellRect(5, 2).center());
    EXPECT_EQ(grid->SelectedIndex(), 2);
    EXPECT_EQ(score(), 90);

    views.Table2.Next();
    ASSERT_TRUE(rounds().IsEmpty());
    grid->SetSelectedIndex(2);
    // On the empty golfer the click on row 0 selects column 0, so "5" starts the insert in the
    // date column, and the date filter takes the digit without a beep.
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->CellRect(0, 0).center());
    EXPECT_EQ(grid->SelectedIndex(), 0);
    type("5");
    EXPECT_EQ(rounds().State(), TDataSetState::dsInsert);
    EXPECT_EQ(grid->SelectedIndex(), 0);
    EXPECT_EQ(grid->SelectedField(), views.Table3resultdate);
    EXPECT_EQ(grid->InplaceEditor()->text(), "5");
    EXPECT_EQ(beeps(), 0);
}

// The date column fits the editor's text (the full year) and the display text in the grid's
// font: the whole text shows, from its first digit to its last.
TEST_F(Grid, TheDateColumnShowsTheWholeEditText) {
    // For each font size, F2 opens the editor on the last round's date with the four-digit year.
    // Position 0 at x=1 and position 10 near the right edge show that both ends of "03/15/1997"
    // are visible. Esc closes the editor before the next size.
    for (const int pixels : {11, 14, 18}) {
        SCOPED_TRACE(pixels);
        QFont font = grid->font();
        font.setPixelSize(pixels);
        grid->setFont(font);
        rounds().Last();
        grid->SetSelectedIndex(0);
        key(Qt::Key_F2);                  // the caret at the end
        grid->InplaceEditor()->repaint(); // where the editor scrolls its text to
        QLineEdit* editor = grid->InplaceEditor();
        ASSERT_EQ(editor->text(), "03/15/1997");
        const int middle = editor->height() / 2;
        EXPECT_EQ(editor->cursorPositionAt(QPoint(1, middle)), 0) << "the first digit shows";
        EXPECT_EQ(editor->cursorPositionAt(QPoint(editor->width() - 2, middle)), 10)
            << "the last digit shows";
        key(Qt::Key_Escape);
    }
}

// A larger font makes taller rows and fewer of them, each as tall as the font's lines need;
// the smaller font again gives back the rows it had.
TEST_F(Grid, RowsFollowTheFont) {
    // showIn sets the font, checks that a row is at least one font line tall and that consecutive
    // rows are RowHeight apart, then records the height and the visible row count.
    struct Shown {
        int height, rows;
    };
    const auto showIn = [this](int pixels) {
        QFont font = grid->font();
        font.setPixelSize(pixels);
        grid->setFont(font);
        EXPECT_GE(grid->RowHeight(), QFontMetrics(font).height()) << pixels;
        EXPECT_EQ(grid->CellRect(1, 0).top() - grid->CellRect(0, 0).top(), grid->RowHeight());
        return Shown{grid->RowHeight(), grid->VisibleRowCount()};
    };
    const Shown small = showIn(11);
    const Shown large = showIn(18);
    EXPECT_GT(large.height, small.height);
    EXPECT_LT(large.rows, small.rows);
    // After the larger font the table's buffer shrinks to the fewer visible rows.
    EXPECT_EQ(rounds().BufferCount(), large.rows);
    const Shown again = showIn(11);
    EXPECT_EQ(again.height, small.height);
    EXPECT_EQ(again.rows, small.rows);
}

// In the score column a refused 'a' beeps without starting the edit. In "8a" the 8 opens the
// editor and the 'a' beeps, so the editor holds "8" after two beeps in all.
TEST_F(Grid, ARefusedCharacterBeepsAndIsNotInserted) {
    grid->SetSelectedIndex(2);
    type("a");
    EXPECT_EQ(beeps(), 1);
    EXPECT_EQ(rounds().State(), TDataSetState::dsBrowse);
    type("8a");
    EXPECT_EQ(beeps(), 2);
    EXPECT_EQ(grid->InplaceEditor()->text(), "8");
}

// "7" then Shift+Tab writes 7 into score and moves to the course column. "11" and one Esc restore
// the course cell to 10 and close the editor while the row stays in dsEdit with score 7. A second
// Esc cancels the row, bringing back 90.
TEST_F(Grid, EscOnceRestoresTheCellAndTwiceCancelsTheRow) {
    grid->SetSelectedIndex(2);
    type("7");
    key(Qt::Key_Tab, Qt::ShiftModifier); // writes 7 into score
    ASSERT_EQ(score(), 7);
    type("11");
    key(Qt::Key_Escape);
    EXPECT_EQ(rounds().State(), TDataSetState::dsEdit);
    EXPECT_EQ(views.Table3course->AsInteger(), 10);
    EXPECT_FALSE(grid->EditorMode());
    key(Qt::Key_Escape);
    EXPECT_EQ(rounds().State(), TDataSetState::dsBrowse);
    EXPECT_EQ(score(), 90);
}

// Only the course column has the cell button. Ctrl+Enter there raises OnEditButtonClick once and
// leaves the editor text alone; Ctrl+Shift+Enter does not raise it.
TEST_F(Grid, CtrlEnterInTheCourseCellRaisesTheCellButtonEventAndCtrlShiftEnterDoesNot) {
    int clicks = 0;
    grid->OnEditButtonClick = [&](TDBGrid& g) {
        EXPECT_EQ(&g, grid);
        ++clicks;
    };
    grid->SetSelectedIndex(1);
    key(Qt::Key_F2);
    ASSERT_TRUE(grid->EditorMode());
    EXPECT_TRUE(grid->InplaceEditor()->ButtonVisible());
    const QString before = grid->InplaceEditor()->text();
    key(Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(grid->InplaceEditor()->text(), before); // the key went no further
    key(Qt::Key_Return, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(clicks, 1);

    // The editor is shown again before its button is clicked with the mouse.
    grid->ShowEditor();
    QTest::mouseClick(grid->InplaceEditor()->EditButton(), Qt::LeftButton);
    EXPECT_EQ(clicks, 2);
    // A press that is released off the button is no click.
    QToolButton* button = grid->InplaceEditor()->EditButton();
    QTest::mousePress(button, Qt::LeftButton);
    QTest::mouseMove(button, QPoint(-30, -30));
    QTest::mouseRelease(button, Qt::LeftButton, {}, QPoint(-30, -30));
    EXPECT_EQ(clicks, 2);

    // The score column has no button, so Ctrl+Enter there raises nothing.
    grid->SetSelectedIndex(2);
    key(Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(clicks, 2);
}

// The pasted "12a" passes the typing filter and is refused only when the focus tries to leave. The
// error names the score field, the focus returns to the editor with the text kept, and the field
// keeps 90.
TEST_F(Grid, APastedRefusedTextKeepsTheFocusInTheCell) {
    grid->SetSelectedIndex(2);
    key(Qt::Key_F2);
    grid->InplaceEditor()->selectAll();
    QGuiApplication::clipboard()->setText(QStringLiteral("12a"));
    QTest::keySequence(focused(), QKeySequence(QKeySequence::Paste));
    other->setFocus();
    ASSERT_EQ(errors().size(), 1u);
    EXPECT_EQ(errors()[0], "'12a' is not a valid integer value for field 'score'");
    EXPECT_EQ(focused(), grid->InplaceEditor());
    EXPECT_EQ(grid->InplaceEditor()->text(), "12a");
    EXPECT_EQ(grid->SelectedIndex(), 2);
    EXPECT_EQ(score(), 90);
}

// A new row with nothing typed into it is dropped when the focus leaves, so three rows show again.
TEST_F(Grid, LeavingTheGridDropsAnUntouchedNewRow) {
    key(Qt::Key_Insert);
    ASSERT_EQ(rounds().State(), TDataSetState::dsInsert);
    other->setFocus();
    EXPECT_EQ(rounds().State(), TDataSetState::dsBrowse);
    EXPECT_EQ(grid->ShownRowCount(), 3);
}

// Leaving writes 70 into the score field, but the row is not posted and the dataset stays in
// dsEdit.
TEST_F(Grid, LeavingTheGridWritesTheTypedTextWithoutAPost) {
    grid->SetSelectedIndex(2);
    type("70");
    other->setFocus();
    EXPECT_EQ(grid->InplaceEditor()->text().toStdString(), "70");
    EXPECT_EQ(score(), 70);
    EXPECT_EQ(rounds().State(), TDataSetState::dsEdit);
}

// Each answerNextBox answers the next confirmation box. Cancel keeps the three rows and OK deletes
// one; both boxes are recorded, the second with its caption and question.
TEST_F(Grid, CtrlDelAsksAndDeletes) {
    app().recorder().answerNextBox(platform::IDCANCEL);
    key(Qt::Key_Delete, Qt::ControlModifier);
    EXPECT_EQ(world.countRows("RESULTS"), 3);
    app().recorder().answerNextBox(platform::IDOK);
    key(Qt::Key_Delete, Qt::ControlModifier);
    EXPECT_EQ(world.countRows("RESULTS"), 2);
    ASSERT_EQ(boxes().size(), 2u);
    EXPECT_EQ(boxes()[1].caption, "Confirm");
    EXPECT_EQ(boxes()[1].text, "Delete record?");
}

// Each case starts on the first round (90) in column 0, with three rounds. End then Tab wraps to
// column 0 of the second round (85). Down then Shift+Tab wraps back to column 2 of the first
// round. Ctrl+End moves to the last round (88) but leaves the column at 0. PgDn also reaches 88.
// Up on the first row neither moves nor opens an insert.
TEST_F(Grid, MovesOfTheKeyTable) {
    struct Case {
        const char* name;
        std::vector<std::pair<int, Qt::KeyboardModifiers>> keys;
        int score;
        int column;
    };
    const std::vector<Case> cases = {
        {"Tab past the last column wraps with row down",
         {{Qt::Key_End, {}}, {Qt::Key_Tab, {}}},
         85,
         0},
        {"Shift+Tab before the first wraps with row up",
         {{Qt::Key_Down, {}}, {Qt::Key_Tab, Qt::ShiftModifier}},
         90,
         2},
        {"Right and Left", {{Qt::Key_Right, {}}, {Qt::Key_Right, {}}, {Qt::Key_Left, {}}}, 90, 1},
        {"Ctrl+Right and Ctrl+Left", {{Qt::Key_Right, Qt::ControlModifier}}, 90, 2},
        {"Ctrl+End and Ctrl+Home", {{Qt::Key_End, Qt::ControlModifier}}, 88, 0},
        {"PgDn", {{Qt::Key_PageDown, {}}}, 88, 0},
        {"Ctrl+PgDn then Ctrl+Up",
         {{Qt::Key_PageDown, Qt::ControlModifier}, {Qt::Key_Up, Qt::ControlModifier}},
         90,
         0},
        {"Up on the first row", {{Qt::Key_Up, {}}}, 90, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rounds().First();
        grid->SetSelectedIndex(0);
        for (const auto& [k, mods] : c.keys) {
            key(k, mods);
        }
        EXPECT_EQ(score(), c.score);
        EXPECT_EQ(grid->SelectedIndex(), c.column);
        EXPECT_EQ(rounds().State(), TDataSetState::dsBrowse);
    }
}

// A right press on row 2 makes the third round (88) current but leaves the selected column at 0.
TEST_F(Grid, ARightPressMakesTheRowUnderThePointerCurrent) {
    const QRect cell = grid->CellRect(2, 1);
    QTest::mousePress(grid->viewport(), Qt::RightButton, {}, cell.center());
    QTest::mouseRelease(grid->viewport(), Qt::RightButton, {}, cell.center());
    EXPECT_EQ(score(), 88);
    EXPECT_EQ(grid->SelectedIndex(), 0);
}

// A wheel turn over the cells or the scroll bar moves the current record three rows a notch,
// in one move of the dataset (one scroll event) however many notches the turn holds; part of a
// notch waits for the rest.
TEST_F(Grid, TheWheelMovesThreeRowsANotchInOneMove) {
    // Golfer 2 gets 14 rounds on days 1 to 14 with scores 71 to 84, so a score tells the row. A
    // negative angle turns toward the user: -120 is three rows down (71 to 74) and -240 six rows
    // (74 to 80), each in one data change. +120 over the scroll bar goes back to 77. One -60 waits
    // with no move, and the second -60 completes the notch to 80.
    std::vector<std::vector<FieldValue>> more;
    for (int day = 1; day <= 14; ++day) {
        more.push_back({i32(2), ymd(1998, 1, day), i32(10), i32(70 + day)});
    }
    datactltest::insertRows("RESULTS", more);
    views.Table2.Next();
    ASSERT_EQ(score(), 71);
    int moves = 0;
    views.DataSource3.OnDataChange = [&moves](TDataSource&, TField*) { ++moves; };
    const auto turn = [](QWidget* over, int angle) {
        const QPointF at(over->width() / 2.0, over->height() / 2.0);
        QWheelEvent wheel(at, over->mapToGlobal(at), QPoint(), QPoint(0, angle), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(over, &wheel);
    };
    struct Step {
        const char* what;
        QWidget* over;
        int angle;
        int score;
        int moves;
    };
    const Step steps[] = {
        {"a notch toward the user", grid->viewport(), -120, 74, 1},
        {"two notches at once", grid->viewport(), -240, 80, 1},
        {"a notch away over the scroll bar", grid->verticalScrollBar(), 120, 77, 1},
        {"half a notch", grid->viewport(), -60, 77, 0},
        {"the other half", grid->viewport(), -60, 80, 1},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        moves = 0;
        turn(step.over, step.angle);
        EXPECT_EQ(score(), step.score);
        EXPECT_EQ(moves, step.moves);
    }
    // The handler captures the local counter by reference, so it is cleared before that counter
    // goes out of scope.
    views.DataSource3.OnDataChange = nullptr;
}

// A drag on a title's right border sizes that column; rows and the selected column stay.
TEST_F(Grid, ADragOnATitleBorderSizesTheColumn) {
    QWidget* cells = grid->viewport();
    const int width = grid->Columns()[1].Width;
    // Row -1 is the title row; the border point is one pixel past the right edge of column 1's
    // title.
    const QPoint border(grid->CellRect(-1, 1).right() + 1, grid->RowHeight() / 2);
    QTest::mousePress(cells, Qt::LeftButton, {}, border);
    QTest::mouseMove(cells, border + QPoint(30, 5));
    QTest::mouseRelease(cells, Qt::LeftButton, {}, border + QPoint(30, 5));
    // Dragging 30 pixels right widens column 1 by 30, and column 2 starts right after it; the
    // selected column and the current round stay as they were.
    EXPECT_EQ(grid->Columns()[1].Width, width + 30);
    EXPECT_EQ(grid->CellRect(0, 2).left(), grid->CellRect(0, 1).right() + 1);
    EXPECT_EQ(grid->SelectedIndex(), 0);
    EXPECT_EQ(score(), 90);

    // Narrowed past its left edge, a column keeps a few pixels.
    const QPoint wider = border + QPoint(30, 0);
    // Dragging from the new border to x=0 leaves column 1 with a width between 1 and 9 pixels.
    QTest::mousePress(cells, Qt::LeftButton, {}, wider);
    QTest::mouseMove(cells, QPoint(0, wider.y()));
    QTest::mouseRelease(cells, Qt::LeftButton, {}, QPoint(0, wider.y()));
    EXPECT_GT(grid->Columns()[1].Width, 0);
    EXPECT_LT(grid->Columns()[1].Width, 10);

    // A press on a title away from its borders sizes nothing.
    const QPoint title = grid->CellRect(-1, 2).center();
    QTest::mousePress(cells, Qt::LeftButton, {}, title);
    QTest::mouseMove(cells, title + QPoint(40, 0));
    QTest::mouseRelease(cells, Qt::LeftButton, {}, title + QPoint(40, 0));
    EXPECT_EQ(grid->Columns()[2].Width, 64);
}

// The accessible table reports 3 rows and 3 columns, uses the titles as column descriptions and
// the display texts as cell names. After Down and Right the focus child is the course cell of the
// second round, "11", and the previous cell is no longer focused.
TEST_F(Grid, ReadsBackThroughTheAccessibleTableInterface) {
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(grid);
    ASSERT_NE(a, nullptr);
    QAccessibleTableInterface* table = a->tableInterface();
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->rowCount(), 3);
    EXPECT_EQ(table->columnCount(), 3);
    EXPECT_EQ(table->columnDescription(1), "Course");
    EXPECT_EQ(table->cellAt(1, 2)->text(QAccessible::Name), "85");
    EXPECT_EQ(table->cellAt(0, 0)->text(QAccessible::Name), "03/01/97");
    QAccessibleTableCellInterface* cell = table->cellAt(2, 2)->tableCellInterface();
    ASSERT_NE(cell, nullptr);
    ASSERT_EQ(cell->columnHeaderCells().size(), 1);
    EXPECT_EQ(cell->columnHeaderCells()[0]->text(QAccessible::Name), "Score");

    key(Qt::Key_Down);
    key(Qt::Key_Right);
    QAccessibleInterface* focus = a->focusChild();
    ASSERT_NE(focus, nullptr);
    EXPECT_EQ(focus->text(QAccessible::Name), "11");
    EXPECT_TRUE(focus->state().focused);
    EXPECT_FALSE(table->cellAt(0, 1)->state().focused);
}

// The whole RESULTS table, without the golfer range: the scroll bar's thumb stands at the
// golfer's place between the first and the last golfer, and dragging it seeks there.
TEST(GridScroll, TheThumbMapsToTheKeyRangeAndADragSeeks) {
    // 101 golfers with two rounds each, read through a table with no master, so the scroll range
    // covers the golfer key from 1 to 101.
    datactltest::World world;
    for (int g = 1; g <= 101; ++g) {
        world.insert("RESULTS", {{i32(g), ymd(1997, 3, 1), i32(1), i32(70 + g % 20)},
                                 {i32(g), ymd(1997, 3, 8), i32(1), i32(71)}});
    }
    TTable table;
    table.SetDatabaseName(QStringLiteral("QUILLPAR"));
    table.SetTableName(QStringLiteral("RESULTS"));
    TDataSource source;
    source.SetDataSet(&table);
    table.Open();
    Window window;
    auto* grid = new TDBGrid(window.get()); // owned by the window
    grid->setGeometry(0, 0, 300, 200);
    grid->SetDataSource(&source);
    window.show();
    QScrollBar* bar = grid->verticalScrollBar();
    TField& golfer = table.FieldByName(QStringLiteral("golfer"));
    EXPECT_EQ(bar->value(), 0);

    // With the slider held down, each position set acts as a drag. Half of kScrollRange seeks to
    // golfer 51, midway between 1 and 101, and the full range seeks to golfer 101.
    bar->setSliderDown(true);
    bar->setSliderPosition(TDBGrid::kScrollRange / 2);
    EXPECT_EQ(golfer.AsInteger(), 51);
    bar->setSliderPosition(TDBGrid::kScrollRange);
    bar->setSliderDown(false);
    EXPECT_EQ(golfer.AsInteger(), 101);
    EXPECT_EQ(bar->value(), TDBGrid::kScrollRange);

    grid->setFocus();
    QTest::keyClick(grid, Qt::Key_Home, Qt::ControlModifier);
    EXPECT_EQ(bar->value(), 0);
    // Ctrl+End reaches the last record, golfer 101's second round, with the thumb at the top of
    // the range; a single step up then moves to that golfer's first round.
    QTest::keyClick(grid, Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ(golfer.AsInteger(), 101);
    EXPECT_EQ(table.FieldByName(QStringLiteral("resultdate")).AsDate(), ymd(1997, 3, 8));
    EXPECT_EQ(bar->value(), TDBGrid::kScrollRange);
    bar->triggerAction(QAbstractSlider::SliderSingleStepSub);
    EXPECT_EQ(golfer.AsInteger(), 101);
    EXPECT_EQ(table.FieldByName(QStringLiteral("resultdate")).AsDate(), ymd(1997, 3, 1));
}

} // namespace
