// The course picker's lookup list over its own COURSE view: rows in key order, click and
// double-click, the moving keys, the incremental search with its pause, and the key value set
// by the program.
#include "datactl/widgets/dblookuplistbox.h"
#include "tests/datactl/widgets/widgettest.h"

#include <QWheelEvent>

using namespace datactl;
using namespace widgettest;

namespace {

class LookupList : public WidgetTest {
protected:
    LookupList() {
        const char* names[] = {"Pebble",
                               "augusta",
                               "Pinehurst",
                               "Oakmont",
                               "St Andrews Links, the Old Course of Fife",
                               "Merion",
                               "Carnoustie",
                               "Baltusrol"};
        int id = 1;
        for (const char* n : names) {
            world.insert("COURSE", {{i32(id * 10), FieldValue(QString::fromLatin1(n)), Bcd{700000},
                                     i32(113)}});
            ++id;
        }
        views.Open();
        list = new TDBLookupListBox(window.get()); // owned by the window
        setRows(5);
        list->SetListSource(&views.DataSource1);
        list->SetKeyField(QStringLiteral("id"));
        list->SetListField(QStringLiteral("name"));
        list->Clock = [this] { return now; };
        list->OnClick = [this](TDBLookupListBox&) { ++clicks; };
        list->OnDblClick = [this](TDBLookupListBox&) { ++doubleClicks; };
        window.show();
        list->setFocus();
    }
    // A list height of `rows` text lines plus `extra` pixels, inside its frame.
    void setRows(int rows, int extra = 0) {
        list->setGeometry(10, 10, 200,
                          rows * list->fontMetrics().height() + 2 * list->frameWidth() + extra);
    }
    int courseId() { return views.Table1.FieldByName(QStringLiteral("id")).AsInteger(); }
    int keyValue() const {
        const auto* v = std::get_if<std::int32_t>(&list->KeyValue());
        return v != nullptr ? *v : -1;
    }
    QPoint rowCentre(int row) const { return list->visualItemRect(list->item(row)).center(); }

    MainViews views;
    Window window;
    TDBLookupListBox* list = nullptr;
    qint64 now = 100000;
    int clicks = 0;
    int doubleClicks = 0;
};

TEST_F(LookupList, ShowsOnlyTheRowsThatFitInKeyOrder) {
    EXPECT_EQ(list->count(), list->VisibleRowCount());
    EXPECT_LT(list->count(), 8);
    EXPECT_EQ(list->item(0)->text(), "Pebble");
    EXPECT_EQ(list->item(1)->text(), "augusta");
    EXPECT_EQ(keyValue(), -1);
    EXPECT_TRUE(list->selectedItems().isEmpty()); // no key, no highlight
}

// The rows counted are the rows drawn: the list shows every whole row its height holds, and what
// is left below the last row is less than a row.
TEST_F(LookupList, ShowsAsManyWholeRowsAsItsHeightHolds) {
    struct Case {
        const char* name;
        int rows;
        int extra; // pixels beyond the whole rows
    };
    const int lineHeight = list->fontMetrics().height();
    const Case cases[] = {{"one row", 1, 0},
                          {"five rows", 5, 0},
                          {"five rows and almost a sixth", 5, lineHeight - 1},
                          {"eight rows", 8, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setRows(c.rows, c.extra);
        EXPECT_EQ(list->VisibleRowCount(), c.rows);
        ASSERT_EQ(list->count(), c.rows);
        const QRect last = list->visualItemRect(list->item(c.rows - 1));
        EXPECT_LE(last.bottom(), list->viewport()->rect().bottom()); // wholly shown
        const int below = list->viewport()->height() - (last.bottom() + 1);
        EXPECT_GE(below, 0);
        EXPECT_LT(below, last.height()); // no empty band a row would fit in
    }
}

TEST_F(LookupList, AClickBelowTheLastCourseSelectsItButADoubleClickThereDoesNotAccept) {
    setRows(12); // eight courses, twelve rows
    ASSERT_EQ(list->count(), 8);
    const QPoint below(20, list->visualItemRect(list->item(7)).bottom() +
                               2 * list->fontMetrics().height());
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, below);
    EXPECT_EQ(courseId(), 80);
    EXPECT_EQ(keyValue(), 80);
    EXPECT_EQ(list->currentRow(), 7);
    EXPECT_EQ(clicks, 1);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, below);
    EXPECT_EQ(doubleClicks, 0);
}

TEST_F(LookupList, AClickMovesTheViewAndSetsTheKey) {
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rowCentre(2));
    EXPECT_EQ(courseId(), 30);
    EXPECT_EQ(keyValue(), 30);
    EXPECT_EQ(list->currentRow(), 2);
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(doubleClicks, 0);
}

TEST_F(LookupList, ADoubleClickOnAnotherRowFirstSelectsItThenCounts) {
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rowCentre(0));
    // A double-click on row 3 as the platform delivers it: a click, then the double-click.
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, rowCentre(3));
    EXPECT_EQ(doubleClicks, 0); // row 3 was not the current row
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rowCentre(3));
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, rowCentre(3));
    EXPECT_EQ(courseId(), 40);
    EXPECT_EQ(keyValue(), 40);
    EXPECT_EQ(doubleClicks, 1);
}

// The wheel moves three rows a notch and selects the row reached, as the keys do; past the end
// it stops at the last course.
TEST_F(LookupList, TheWheelMovesThreeRowsANotchAndSelects) {
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rowCentre(0));
    const auto turn = [this](int angle) {
        const QPointF at(list->viewport()->width() / 2.0, list->viewport()->height() / 2.0);
        QWheelEvent wheel(at, list->viewport()->mapToGlobal(at), QPoint(), QPoint(0, angle),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(list->viewport(), &wheel);
    };
    const std::pair<int, int> turns[] = {{-120, 40}, {-240, 80}, {120, 50}, {60, 50}, {60, 20}};
    for (const auto& [angle, id] : turns) {
        SCOPED_TRACE(angle);
        turn(angle);
        EXPECT_EQ(courseId(), id);
        EXPECT_EQ(keyValue(), id);
        ASSERT_NE(list->currentItem(), nullptr);
        EXPECT_EQ(list->currentItem()->text(),
                  views.Table1.FieldByName(QStringLiteral("name")).AsString());
    }
}

TEST_F(LookupList, KeysMoveAndSelect) {
    struct Case {
        const char* name;
        int key;       // the key value set first, 0 for none
        bool moveAway; // then the list's view moved off the key's row by the program
        std::vector<int> keys;
        int id;
    };
    const int rows = list->VisibleRowCount();
    const std::vector<Case> cases = {
        {"no key: the first Down only highlights the first course", 0, false, {Qt::Key_Down}, 10},
        {"no key: Down, Right", 0, false, {Qt::Key_Down, Qt::Key_Right}, 20},
        {"no key: the first PgDn only highlights the first course",
         0,
         false,
         {Qt::Key_PageDown},
         10},
        {"no key: Up at the top", 0, false, {Qt::Key_Up, Qt::Key_Left}, 10},
        {"a missing key: the first Up goes to the first course", 65, false, {Qt::Key_Up}, 10},
        {"key 30: Down", 30, false, {Qt::Key_Down}, 40},
        {"key 30: Up, Left", 30, false, {Qt::Key_Up, Qt::Key_Left}, 10},
        {"key 30 out of view: the first Down brings it back", 30, true, {Qt::Key_Down}, 30},
        {"key 30 out of view: PgUp brings it back, Down moves",
         30,
         true,
         {Qt::Key_PageUp, Qt::Key_Down},
         40},
        {"key 10: PgDn moves by the rows less one", 10, false, {Qt::Key_PageDown}, 10 * rows},
        {"no key: End", 0, false, {Qt::Key_End}, 80},
        {"no key: End, Home", 0, false, {Qt::Key_End, Qt::Key_Home}, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        list->SetKeyValue(c.key != 0 ? i32(c.key) : FieldValue{});
        if (c.moveAway) {
            views.Table1.Last();
            ASSERT_TRUE(list->selectedItems().isEmpty());
        }
        for (int k : c.keys) {
            QTest::keyClick(list, static_cast<Qt::Key>(k));
        }
        EXPECT_EQ(courseId(), c.id);
        EXPECT_EQ(keyValue(), c.id);
        EXPECT_EQ(list->currentItem() != nullptr ? list->currentItem()->text() : QString(),
                  views.Table1.FieldByName(QStringLiteral("name")).AsString());
    }
}

TEST_F(LookupList, TypingSearchesByPrefixIgnoringCaseAndAPauseRestarts) {
    QTest::keyClicks(list, "pi");
    EXPECT_EQ(courseId(), 30);
    EXPECT_EQ(list->SearchText(), "pi");
    now += 1999;
    QTest::keyClicks(list, "x");
    EXPECT_EQ(courseId(), 30); // no match: stays, and the character is dropped
    EXPECT_EQ(list->SearchText(), "pi");
    QTest::keyClicks(list, "n");
    EXPECT_EQ(list->SearchText(), "pin");
    now += 2001;
    QTest::keyClicks(list, "pxi"); // finds what "pi" finds
    EXPECT_EQ(courseId(), 30);
    EXPECT_EQ(list->SearchText(), "pi");
    now += 2001;
    QTest::keyClicks(list, "AU");
    EXPECT_EQ(courseId(), 20);
    EXPECT_EQ(list->SearchText(), "AU");
    QTest::keyClick(list, Qt::Key_Backspace);
    EXPECT_TRUE(list->SearchText().isEmpty());
    QTest::keyClicks(list, "c");
    EXPECT_EQ(courseId(), 70);
    QTest::keyClick(list, Qt::Key_Escape);
    EXPECT_TRUE(list->SearchText().isEmpty());

    // A name longer than the search text may be: the characters past the limit are ignored.
    now += 2001;
    QTest::keyClicks(list, "St Andrews Links, the Old Course of Fife");
    EXPECT_EQ(courseId(), 50);
    EXPECT_EQ(list->SearchText(), QStringLiteral("St Andrews Links, the Old Course of Fife")
                                      .left(TDBLookupListBox::kMaxSearchLength));
}

TEST_F(LookupList, SettingTheKeyValueMovesToItsRecordOrToTheFirst) {
    list->SetKeyValue(i32(60));
    EXPECT_EQ(courseId(), 60);
    ASSERT_NE(list->currentItem(), nullptr);
    EXPECT_EQ(list->currentItem()->text(), "Merion");
    list->SetKeyValue(i32(65));
    EXPECT_EQ(courseId(), 10);
    list->SetKeyValue(i32(80));
    list->SetKeyValue(FieldValue{});
    EXPECT_EQ(courseId(), 10);
    EXPECT_TRUE(list->selectedItems().isEmpty());
}

} // namespace
