// The application object: its error box, the handling of exceptions that escape an event
// handler, form creation and ownership, and the run until the main form closes.
#include "platform/helpviewer.h"
#include "platform/host.h"
#include "tests/app/apptestsupport.h"

#include <gtest/gtest.h>

#include <QEvent>
#include <QFile>
#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <map>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using apptest::AppHarness;

// Throws what it is told to from its event handler for user events, and notes the others.
class Thrower : public QObject {
public:
    std::function<void()> onUserEvent;
    int userEvents = 0;

protected:
    bool event(QEvent* e) override {
        if (e->type() == QEvent::User) {
            ++userEvents;
            if (onUserEvent) {
                onUserEvent();
            }
            return true;
        }
        return QObject::event(e);
    }
};

TEST(Application, ExceptionBoxAddsAFullStopAndIsOwnedByTheActiveWindow) {
    AppHarness h;
    h.app().SetTitle(QStringLiteral("Quillpar"));
    QWidget window;
    window.show();
    QApplication::setActiveWindow(&window);
    window.grabMouse();
    QWidget* grabberDuringBox = &window;
    h.services().onMessageBox([&](const auto&) { grabberDuringBox = QWidget::mouseGrabber(); });

    h.app().ShowException(datactl::EDatabaseError(QStringLiteral("Field 'id' must have a value")));

    ASSERT_EQ(h.services().messageBoxes().size(), 1u);
    const auto& box = h.services().messageBoxes().front();
    EXPECT_EQ(box.text, "Field 'id' must have a value.");
    EXPECT_EQ(box.caption, "Quillpar");
    EXPECT_EQ(box.style, 0x10u);
    EXPECT_EQ(box.owner.data(), &window);
    EXPECT_EQ(grabberDuringBox, nullptr) << "mouse capture is released before the box";
}

// What a handler may throw, and the box the user then sees (none for the silent abort).
struct Escape {
    const char* name;
    std::function<void()> raise;
    const char* boxText; // null: no box
};

std::vector<Escape> escapes() {
    return {
        {"framework error",
         [] { throw datactl::EConvertError(QStringLiteral("'x' is not a valid integer value")); },
         "'x' is not a valid integer value."},
        {"out of memory", [] { throw std::bad_alloc(); }, "std::bad_alloc."},
        {"key out of range", [] { (void)std::map<int, int>{}.at(3); }, "map::at."},
        {"other standard error", [] { throw std::runtime_error("disk on fire"); }, "disk on fire."},
        {"not a standard exception", [] { throw 42; }, "Unknown error."},
        {"abort", [] { throw datactl::EAbort(); }, nullptr},
    };
}

void expectBox(AppHarness& h, const Escape& escape) {
    const auto& boxes = h.services().messageBoxes();
    if (escape.boxText == nullptr) {
        EXPECT_TRUE(boxes.empty());
        return;
    }
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes.front().text, escape.boxText);
    EXPECT_EQ(boxes.front().caption, "Quillpar");
    EXPECT_EQ(boxes.front().style, 0x10u);
}

// The last net: whatever escapes an event handler is shown (the abort dropped), and the loop
// goes on with the next event.
TEST(Application, EveryExceptionEscapingAHandlerIsShownAndTheLoopGoesOn) {
    for (const Escape& escape : escapes()) {
        SCOPED_TRACE(escape.name);
        AppHarness h;
        h.app().SetTitle(QStringLiteral("Quillpar"));
        Thrower thrower;
        thrower.onUserEvent = [&] {
            if (thrower.userEvents == 1) {
                escape.raise();
            }
        };
        QCoreApplication::postEvent(&thrower, new QEvent(QEvent::User));
        QCoreApplication::postEvent(&thrower, new QEvent(QEvent::User));
        QTimer::singleShot(0, &h.app(), [] { QCoreApplication::exit(0); });

        EXPECT_EQ(h.app().exec(), 0);

        EXPECT_EQ(thrower.userEvents, 2) << "the event after the failing one is still handled";
        expectBox(h, escape);
    }
}

// The boundary of a Qt callback: platform::guarded hands the exception to the application's
// handler, the same box appears, and the callback returns normally into Qt.
TEST(Application, GuardedCallbackHandsEveryExceptionToTheApplication) {
    for (const Escape& escape : escapes()) {
        SCOPED_TRACE(escape.name);
        AppHarness h;
        h.app().SetTitle(QStringLiteral("Quillpar"));
        std::vector<std::string> steps;
        QTimer::singleShot(0, &h.app(), [&] {
            const bool finished = platform::guarded([&] { escape.raise(); });
            steps.push_back(finished ? "finished" : "stopped");
        });
        QTimer::singleShot(0, &h.app(), [&] {
            steps.push_back("next callback");
            QCoreApplication::exit(0);
        });

        EXPECT_EQ(h.app().exec(), 0);

        EXPECT_EQ(steps, (std::vector<std::string>{"stopped", "next callback"}));
        expectBox(h, escape);
    }
}

TEST(Application, AbortIsDroppedSilently) {
    AppHarness h;
    Thrower thrower;
    thrower.onUserEvent = [] { throw datactl::EAbort(); };
    QEvent event(QEvent::User);

    QCoreApplication::sendEvent(&thrower, &event);
    h.app().HandleException(datactl::EAbort());

    EXPECT_EQ(thrower.userEvents, 1);
    EXPECT_TRUE(h.services().messageBoxes().empty());
}

// Forms for the creation tests: each notes what its global reference held while it was built.
class ProbeForm : public QWidget {
public:
    ProbeForm();
    ~ProbeForm() override;
};
class FailingForm : public QWidget {
public:
    FailingForm();
};
// Deleted by Qt when it closes.
class ClosingForm : public QWidget {
public:
    ClosingForm();
    ~ClosingForm() override;
};
// Given a parent by its constructor: Qt deletes it with that parent.
class ChildForm : public QWidget {
public:
    ChildForm();
    ~ChildForm() override;
};

ProbeForm* FirstProbe = nullptr;
ProbeForm* SecondProbe = nullptr;
FailingForm* Failing = nullptr;
ClosingForm* Closing = nullptr;
ChildForm* Child = nullptr;
std::vector<std::string> Journal;

ProbeForm::ProbeForm() {
    Journal.push_back(this == FirstProbe    ? "built first"
                      : this == SecondProbe ? "built second"
                                            : "built unknown");
}
ProbeForm::~ProbeForm() {
    Journal.push_back(this == FirstProbe    ? "gone first"
                      : this == SecondProbe ? "gone second"
                                            : "gone unknown");
}
FailingForm::FailingForm() {
    Journal.push_back(this == Failing ? "failing sees itself" : "failing unknown");
    throw datactl::EDatabaseError(QStringLiteral("cannot open COURSE"));
}
ClosingForm::ClosingForm() {
    setAttribute(Qt::WA_DeleteOnClose);
    Journal.push_back(this == Closing ? "built closing" : "built unknown");
}
ClosingForm::~ClosingForm() {
    Journal.push_back("gone closing");
}
ChildForm::ChildForm() : QWidget(FirstProbe) {
    Journal.push_back(this == Child ? "built child" : "built unknown");
}
ChildForm::~ChildForm() {
    Journal.push_back("gone child");
}

// Once a font has been set on the application, even for a moment (the start-up sets the main
// window's while it builds it), Qt no longer follows the desktop's font. The application takes the
// desktop's font again at a theme change, and a window made after it shows that font.
TEST(Application, ThemeChangeBringsBackTheDesktopsFont) {
    AppHarness h;
    const QFont desktop = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    QFont kept(QStringLiteral("Courier"));
    kept.setPixelSize(31);
    ASSERT_NE(kept, desktop);
    QGuiApplication::setFont(kept);
    QWidget window;

    QEvent themeChange(QEvent::ThemeChange);
    QCoreApplication::sendEvent(&window, &themeChange);

    EXPECT_EQ(QGuiApplication::font(), desktop) << QGuiApplication::font().toString().toStdString();
    const QWidget madeAfter;
    EXPECT_EQ(madeAfter.font(), desktop) << madeAfter.font().toString().toStdString();
}

TEST(Application, CreateFormSetsTheReferenceFirstAndOwnsTheForms) {
    Journal.clear();
    {
        AppHarness h;
        h.app().CreateForm(FirstProbe);
        EXPECT_THROW(h.app().CreateForm(Failing), datactl::EDatabaseError);
        EXPECT_EQ(Failing, nullptr) << "reset when the constructor throws";
        h.app().CreateForm(SecondProbe);

        EXPECT_EQ(h.app().mainForm(), FirstProbe);
        EXPECT_EQ(Journal,
                  (std::vector<std::string>{"built first", "failing sees itself", "built second"}));
        h.destroy();
    }
    EXPECT_EQ(Journal, (std::vector<std::string>{"built first", "failing sees itself",
                                                 "built second", "gone second", "gone first"}));
    EXPECT_EQ(FirstProbe, nullptr);
    EXPECT_EQ(SecondProbe, nullptr);
}

// A form that Qt deletes itself is deleted once: the application lets it go, and its reference
// goes back to null at once rather than when the application ends.
TEST(Application, FormDeletedByQtIsNotDeletedAgain) {
    Journal.clear();
    {
        AppHarness h;
        h.app().CreateForm(FirstProbe);
        h.app().CreateForm(Closing);
        h.app().CreateForm(Child);
        ASSERT_EQ(Child->parentWidget(), FirstProbe);

        Closing->show();
        EXPECT_TRUE(Closing->close());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(Closing, nullptr);
        EXPECT_EQ(Journal.back(), "gone closing");

        h.destroy();
    }
    EXPECT_EQ(Journal, (std::vector<std::string>{"built first", "built closing", "built child",
                                                 "gone closing", "gone child", "gone first"}));
    EXPECT_EQ(FirstProbe, nullptr);
    EXPECT_EQ(Child, nullptr);
}

// The main form deleted by Qt: the application no longer has one, and a run ends at once.
TEST(Application, MainFormDeletedByQtLeavesNoMainForm) {
    Journal.clear();
    AppHarness h;
    h.app().CreateForm(Closing);
    ASSERT_EQ(h.app().mainForm(), Closing);
    Closing->show();
    Closing->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    EXPECT_EQ(h.app().mainForm(), nullptr);
    EXPECT_EQ(Closing, nullptr);
    EXPECT_EQ(Journal, (std::vector<std::string>{"built closing", "gone closing"}));
}

TEST(Application, RunEndsWhenTheMainFormClosesNotAnother) {
    AppHarness h;
    h.app().CreateForm(FirstProbe);
    h.app().CreateForm(SecondProbe);
    SecondProbe->show();
    bool mainShownInLoop = false;
    bool stillRunningAfterOtherClosed = false;
    QTimer::singleShot(0, &h.app(), [&] {
        mainShownInLoop = FirstProbe->isVisible();
        SecondProbe->close();
        QTimer::singleShot(0, &h.app(), [&] {
            stillRunningAfterOtherClosed = true;
            FirstProbe->close();
        });
    });

    h.app().Run();

    EXPECT_TRUE(mainShownInLoop);
    EXPECT_TRUE(stillRunningAfterOtherClosed);
    EXPECT_FALSE(FirstProbe->isVisible());
}

// Every window the program shows lies on the screen's available area, wherever it was put and
// however large it was made.
TEST(Application, EveryWindowItShowsLiesOnTheScreensAvailableArea) {
    AppHarness h;
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    struct Case {
        const char* name;
        QRect geometry; // as the program set it, relative to the area's top-left corner
        bool fixedSize;
    };
    const Case cases[] = {
        {"below and right of the area", {area.width() - 100, area.height() - 80, 520, 480}, false},
        {"above and left of the area", {-300, -200, 400, 300}, true},
        {"larger than the area", {40, 40, area.width() + 200, area.height() + 150}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget window;
        window.setGeometry(c.geometry.translated(area.topLeft()));
        if (c.fixedSize) {
            window.setFixedSize(c.geometry.size());
        }
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        EXPECT_TRUE(area.contains(window.frameGeometry()))
            << window.frameGeometry().x() << "," << window.frameGeometry().y() << " "
            << window.frameGeometry().width() << "x" << window.frameGeometry().height();
        if (c.fixedSize) {
            EXPECT_EQ(window.size(), c.geometry.size());
        }
    }

    // The help viewer of a window in the bottom-right corner.
    QTemporaryDir pages;
    ASSERT_TRUE(pages.isValid());
    QFile page(pages.filePath(QStringLiteral("101.html")));
    ASSERT_TRUE(page.open(QIODevice::WriteOnly));
    page.write("<html><head><title>Help</title></head><body>Help</body></html>");
    page.close();
    QWidget owner;
    owner.setGeometry(area.right() - 150, area.bottom() - 100, 140, 90);
    owner.show();
    QWidget* viewer = platform::showHelpPage(&owner, page.fileName());
    ASSERT_NE(viewer, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(viewer));
    EXPECT_TRUE(area.contains(viewer->frameGeometry()));
    platform::closeHelpViewers();
}

} // namespace
