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
        const char* names[] = {"Pebble",     "augusta", "Pinehurst",  "Oakmont",
                               "St Andrews", "Merion",  "Carnoustie", "Baltusrol"};
        int id = 1;
        for (const char* n : names) {
            world.insert("COURSE", {{i32(id * 10), FieldValue(QString::fromLatin1(n)), Bcd{700000},
                                     i32(113)}});
            ++id;
        }
        views.Open();
        list = new TDBLookupListBox(window.get()); // owned by the window
        list->setGeometry(10, 10, 200, 5 * (list->fontMetrics().height() + 2) + 4);
        list->SetListSource(&views.DataSource1);
        list->SetKeyField(QStringLiteral("id"));
        list->SetListField(QStringLiteral("name"));
        list->Clock = [this] { return now; };
        list->OnClick = [this](TDBLookupListBox&) { ++clicks; };
        list->OnDblClick = [this](TDBLookupListBox&) { ++doubleClicks; };
        window.show();
        list->setFocus();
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
        std::vector<int> keys;
        int id;
    };
    const std::vector<Case> cases = {
        {"Down, Right", {Qt::Key_Down, Qt::Key_Right}, 30},
        {"Down, Up, Left at the top", {Qt::Key_Down, Qt::Key_Up, Qt::Key_Left}, 10},
        {"End", {Qt::Key_End}, 80},
        {"End, Home", {Qt::Key_End, Qt::Key_Home}, 10},
        {"PgDn moves by the rows less one", {Qt::Key_PageDown}, 10 * list->VisibleRowCount()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        views.Table1.First();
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
    EXPECT_EQ(courseId(), 30); // no match: stays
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

    for (int i = 0; i < 40; ++i) {
        QTest::keyClick(list, Qt::Key_A);
    }
    EXPECT_EQ(list->SearchText().size(), TDBLookupListBox::kMaxSearchLength);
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
