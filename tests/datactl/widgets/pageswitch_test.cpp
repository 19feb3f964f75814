// Switching pages moves the focus off the old page first: typed text is written, a refused
// text is shown as an error and keeps the old page.
#include "datactl/widgets/dbedit.h"
#include "datactl/widgets/pageswitch.h"
#include "tests/datactl/widgets/widgettest.h"

#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

using namespace datactl;
using namespace widgettest;

namespace {

class PageSwitch : public WidgetTest {
protected:
    PageSwitch() {
        // The one course row is the record the rating edit shows; the refused-text test expects
        // its rating to read back as 72.3.
        world.insert("COURSE",
                     {{i32(1), FieldValue(QStringLiteral("Links")), Bcd{723000}, i32(113)}});
        views.Open();
        tabs = new QTabWidget(window.get()); // owned by the window
        tabs->setGeometry(0, 0, 380, 280);
        auto* courses = new QWidget;
        rating = new TDBEdit(courses);
        rating->SetDataSource(&views.DataSource1);
        rating->SetDataField(QStringLiteral("rating"));
        tabs->addTab(courses, QStringLiteral("Courses"));
        tabs->addTab(new QWidget, QStringLiteral("Golfers"));
        // The guard is installed once both pages exist. The edit on the first page gets focus only
        // after the window is active, so a page switch must first take focus away from it.
        GuardPageSwitch(*tabs);
        window.show();
        rating->setFocus();
    }
    void typeRating(const char* text) {
        // Selecting all first makes the typed text replace the shown value rather than add to it.
        rating->selectAll();
        QTest::keyClicks(rating, text);
    }

    MainViews views;
    Window window;
    QTabWidget* tabs = nullptr;
    TDBEdit* rating = nullptr;
};

TEST_F(PageSwitch, WritesTheTypedTextAndSwitches) {
    typeRating("70.5");
    EXPECT_TRUE(SwitchPage(*tabs, 1));
    EXPECT_EQ(tabs->currentIndex(), 1);
    EXPECT_EQ(views.Table1.FieldByName(QStringLiteral("rating")).AsFloat(), 70.5);
    // Leaving the edit wrote the field but not the record, so the table is still in edit.
    EXPECT_EQ(views.Table1.State(), TDataSetState::dsEdit); // nothing posted
}

TEST_F(PageSwitch, ARefusedTextIsShownAndTheOldPageStays) {
    typeRating("7-0");
    // A real click on the tab bar shows the guard also covers switches made by the user, not only
    // those made through SwitchPage.
    QTest::mouseClick(tabs->tabBar(), Qt::LeftButton, {}, tabs->tabBar()->tabRect(1).center());
    EXPECT_EQ(tabs->currentIndex(), 0);
    ASSERT_EQ(errors().size(), 1u);
    EXPECT_EQ(errors()[0], "'7-0' is not a valid floating point value for field 'rating'");
    EXPECT_EQ(QApplication::focusWidget(), rating);
    EXPECT_EQ(views.Table1.FieldByName(QStringLiteral("rating")).AsFloat(), 72.3);
}

} // namespace
