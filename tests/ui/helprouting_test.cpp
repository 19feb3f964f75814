// F1 routing: the first non-zero help context up the parent chain, the help file of the
// application, and the box when the help file cannot be found.
#include "ui/helprouting.h"

#include "platform/services.h"
#include "tests/ui/uitest.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QWidget>

namespace {

// A window of context 101 with a page control: page one of context 102, page two of none.
struct HelpWindow {
    // Window carries 101 and page one 102; page two is given 0 explicitly, so a lookup from its
    // edit must pass over it and reach the window's 101, while the tab bar, holding no context of
    // its own, also ends at the window.
    HelpWindow() {
        ui::setHelpContext(window, 101);
        tabs = new QTabWidget(&window);
        auto* page1 = new QWidget;
        ui::setHelpContext(*page1, 102);
        inPage1 = new QLineEdit(page1);
        auto* page2 = new QWidget;
        ui::setHelpContext(*page2, 0);
        inPage2 = new QLineEdit(page2);
        tabs->addTab(page1, QStringLiteral("&Courses"));
        tabs->addTab(page2, QStringLiteral("&Golfers"));
        window.setWindowTitle(QStringLiteral("Quillpar"));
    }
    QWidget window;
    QTabWidget* tabs;
    QLineEdit* inPage1;
    QLineEdit* inPage2;
};

TEST(HelpRouting, FirstNonZeroContextUpTheParents) {
    uitest::app();
    HelpWindow w;
    // The walk stops at page one's 102 and never reaches the window's 101.
    EXPECT_EQ(ui::helpContextFor(w.inPage1), 102);
    EXPECT_EQ(ui::helpContextFor(w.inPage2), 101);
    EXPECT_EQ(ui::helpContextFor(w.tabs->tabBar()), 101);
    EXPECT_EQ(ui::helpContextFor(&w.window), 101);
    // With no widget to start from, the lookup yields 0.
    EXPECT_EQ(ui::helpContextFor(nullptr), 0);
}

TEST(HelpRouting, F1OpensTheApplicationsHelpFileAtTheFocusedContext) {
    auto& app = uitest::app();
    app.setHelpFile("QUILLPAR.HLP");
    HelpWindow w;
    ui::bindHelpKey(w.window);
    w.window.show();
    w.window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w.window));
    // The recorder belongs to the shared application and keeps calls from earlier tests, so only
    // the calls after this count are checked.
    const std::size_t before = app.recorder().helpCalls().size();

    w.inPage1->setFocus();
    QTest::keyClick(w.inPage1, Qt::Key_F1);
    // Page two is made current before its edit is focused, because the edit only shows once its
    // page is current.
    w.tabs->setCurrentIndex(1);
    w.inPage2->setFocus();
    QTest::keyClick(w.inPage2, Qt::Key_F1);

    const auto& calls = app.recorder().helpCalls();
    ASSERT_EQ(calls.size(), before + 2);
    EXPECT_EQ(calls[before].file, "QUILLPAR.HLP");
    EXPECT_EQ(calls[before].command, platform::HELP_CONTEXT);
    EXPECT_EQ(calls[before].data, 102u);
    // The owner is the window bound to the key, not the focused edit.
    EXPECT_EQ(calls[before].owner, &w.window);
    EXPECT_EQ(calls[before + 1].data, 101u);
    // Either no box was raised or the last one did not carry the window's caption, so the help
    // file was reported as found.
    EXPECT_TRUE(app.recorder().messageBoxes().empty() ||
                app.recorder().messageBoxes().back().caption != "Quillpar");
}

TEST(HelpRouting, MissingHelpFileIsSaidInABox) {
    auto& app = uitest::app();
    app.setHelpFile("QUILLPAR.HLP");
    // The shared recorder now reports the file missing; it is set back before any assertion, so a
    // failing ASSERT cannot leave later tests without help.
    app.recorder().setHelpFound(false);
    HelpWindow w;
    const std::size_t boxes = app.recorder().messageBoxes().size();

    // Called directly, so neither the key binding nor a shown window is needed.
    ui::showHelp(w.window, w.inPage1);

    app.recorder().setHelpFound(true);
    ASSERT_EQ(app.recorder().messageBoxes().size(), boxes + 1);
    const auto& box = app.recorder().messageBoxes().back();
    EXPECT_EQ(box.text, "The help file QUILLPAR.HLP cannot be found.");
    EXPECT_EQ(box.caption, "Quillpar");
    EXPECT_EQ(box.style, platform::MB_OK | platform::MB_ICONEXCLAMATION);
}

} // namespace
