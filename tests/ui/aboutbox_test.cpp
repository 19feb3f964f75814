// The about box: shown, centred and on top when made, its layout scaled to the screen's font,
// the web address opened once per click, the ways that hide it (and Esc, which does not), and
// the program going on after it closes.
#include "platform/coreservices.h"
#include "tests/ui/uitestsupport.h"
#include "ui/aboutbox.h"
#include "ui/layoutscaling.h"
#include "ui/programpicture.h"

#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>
#include <ostream>

namespace {

using uitest::UiHarness;

// Searches the whole child tree by object name, and throws when nothing matches, so a missing
// component fails the test with its name instead of dereferencing null.
template <typename T> T& child(QWidget& parent, const char* name) {
    T* found = parent.findChild<T*>(QString::fromLatin1(name));
    if (found == nullptr) {
        throw std::runtime_error(std::string("no component named ") + name);
    }
    return *found;
}

// No show() is called, so the box must make itself visible when it is constructed; its fixed size
// comes from equal minimum and maximum sizes.
TEST(AboutBox, IsShownCentredAndOnTopWhenMade) {
    UiHarness h;
    TAboutBox box;

    EXPECT_TRUE(box.isVisible());
    EXPECT_EQ(box.objectName(), QStringLiteral("AboutBox"));
    EXPECT_EQ(box.windowTitle(), QStringLiteral("About"));
    EXPECT_TRUE(box.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(box.windowFlags().testFlag(Qt::WindowCloseButtonHint));
    EXPECT_FALSE(box.windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_FALSE(box.windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
    EXPECT_EQ(box.minimumSize(), box.maximumSize()) << "a dialog frame is not sizeable";
    EXPECT_FALSE(box.isModal());
    const QRect screen = box.screen()->geometry();
    const QRect frame = box.frameGeometry();
    // The margins on both sides must match within one pixel, because an odd amount of leftover
    // space cannot be split evenly.
    EXPECT_NEAR(frame.left() - screen.left(), screen.right() - frame.right(), 1);
    EXPECT_NEAR(frame.top() - screen.top(), screen.bottom() - frame.bottom(), 1);

    EXPECT_EQ(child<QLabel>(box, "ProductName").text(), QStringLiteral("Quillpar"));
    EXPECT_EQ(child<QLabel>(box, "Version").text(), QStringLiteral("Release 98.001"));
    EXPECT_FALSE(child<QLabel>(box, "Copyright").text().isEmpty());
    EXPECT_EQ(child<QLabel>(box, "Comments").text(), QString::fromUtf8(ui::kProductWebAddress));
    EXPECT_TRUE(child<QLabel>(box, "Comments").wordWrap());
    EXPECT_TRUE(child<QPushButton>(box, "OKButton").isDefault());
    EXPECT_EQ(child<QPushButton>(box, "OKButton").text(), QStringLiteral("OK"));
}

TEST(AboutBox, ShowsTheProgramPictureIn16ColoursStretchedToItsPlace) {
    UiHarness h;
    TAboutBox box;
    const QImage bitmap = ui::ProgramBitmap();

    EXPECT_EQ(bitmap.size(), QSize(64, 56));
    EXPECT_EQ(bitmap.colorCount(), 16);
    const QLabel& icon = child<QLabel>(box, "ProgramIcon");
    EXPECT_TRUE(icon.hasScaledContents());
    // Both images are converted to RGB32 before comparing, so only their pixels count and not
    // whether each uses a 16-colour palette.
    EXPECT_EQ(icon.pixmap().toImage().convertToFormat(QImage::Format_RGB32),
              bitmap.convertToFormat(QImage::Format_RGB32));
}

TEST(AboutBox, LayoutScalesWithTheScreensTextHeight) {
    UiHarness h;
    TAboutBox box;
    // The design font (14 pixels at 120 pixels per inch) on this screen, and the text height it
    // has here against the design's 16.
    const int ppi = qRound(box.screen()->logicalDotsPerInchY());
    // At 96 pixels per inch, the design font of 14 pixels becomes 14 * 96 / 120, which is about 11
    // pixels.
    EXPECT_EQ(box.font().pixelSize(), platform::MulDiv(14, ppi, 120));
    // The design font's stand-in that the other windows use too, so that its face loads once.
    EXPECT_EQ(box.font(), ui::layoutFont(box.font().pixelSize()));
    const int textHeight = QFontMetrics(box.font()).height();
    // Design units are scaled by the text height over 16; for example, with a text height of 20
    // the box width of 367 becomes about 459.
    const auto scaled = [&](int value) { return platform::MulDiv(value, textHeight, 16); };

    EXPECT_EQ(box.size(), QSize(scaled(367), scaled(262)));
    EXPECT_EQ(child<QWidget>(box, "Panel1").geometry(),
              QRect(scaled(10), scaled(10), scaled(346), scaled(198)));
    EXPECT_EQ(child<QWidget>(box, "Comments").geometry(),
              QRect(scaled(10), scaled(128), scaled(327), scaled(32)));
    EXPECT_EQ(child<QWidget>(box, "OKButton").geometry(),
              QRect(scaled(137), scaled(222), scaled(92), scaled(30)));
}

TEST(AboutBox, EachClickOnTheAddressOpensItAndTheBoxStaysOpen) {
    UiHarness h;
    TAboutBox box;
    QLabel& comments = child<QLabel>(box, "Comments");

    QTest::mouseClick(&comments, Qt::LeftButton);
    QTest::mouseClick(&comments, Qt::LeftButton);
    // The right click must open nothing, which leaves exactly two calls, one for each left click.
    QTest::mouseClick(&comments, Qt::RightButton);

    const auto& calls = h.services().shellExecutes();
    ASSERT_EQ(calls.size(), 2u);
    for (const auto& call : calls) {
        EXPECT_EQ(call.owner.data(), &box);
        // The call carries no operation verb, so the shell performs the file's default action on
        // the address.
        EXPECT_FALSE(call.hadOperation) << "the default action";
        EXPECT_EQ(call.file, ui::kProductWebAddress);
        EXPECT_FALSE(call.hadParameters);
        EXPECT_FALSE(call.hadDirectory);
        EXPECT_EQ(call.showCommand, platform::SW_SHOWNORMAL);
    }
    EXPECT_TRUE(box.isVisible());
    EXPECT_TRUE(h.app().errors().empty());
}

// Each case holds a name used for printing and for the test's name, the action that tries to close
// the box, and whether the box should then be hidden.
struct CloseCase {
    const char* name;
    std::function<void(TAboutBox&)> act;
    bool hides;
};

// Lets the test framework print a case by its name instead of dumping its raw bytes.
void PrintTo(const CloseCase& c, std::ostream* out) {
    *out << c.name;
}

class AboutBoxClose : public ::testing::TestWithParam<CloseCase> {};

TEST_P(AboutBoxClose, HidesWithoutDestroyingOrEndingTheProgram) {
    UiHarness h;
    QPointer<TAboutBox> box = new TAboutBox;
    const std::unique_ptr<TAboutBox> owner(box.data());
    QSignalSpy lastWindowClosed(&h.app(), &QGuiApplication::lastWindowClosed);
    box->activateWindow();
    child<QPushButton>(*box, "OKButton").setFocus();

    GetParam().act(*box);
    // Lets any events queued by the action take effect before the box's state is checked.
    QCoreApplication::processEvents();

    ASSERT_FALSE(box.isNull()) << "hidden, never destroyed";
    EXPECT_EQ(box->isVisible(), !GetParam().hides);
    EXPECT_EQ(lastWindowClosed.count(), 0);
    EXPECT_TRUE(h.app().errors().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Ways, AboutBoxClose,
    ::testing::Values(
        CloseCase{"OKButton",
                  [](TAboutBox& box) {
                      QTest::mouseClick(&child<QPushButton>(box, "OKButton"), Qt::LeftButton);
                      EXPECT_EQ(box.result(), QDialog::Accepted);
                  },
                  true},
        CloseCase{"Return", [](TAboutBox& box) { QTest::keyClick(&box, Qt::Key_Return); }, true},
        CloseCase{"Enter", [](TAboutBox& box) { QTest::keyClick(&box, Qt::Key_Enter); }, true},
        // The close box and Alt+F4 both reach the window as a close request.
        CloseCase{"CloseRequest", [](TAboutBox& box) { EXPECT_TRUE(box.close()); }, true},
        CloseCase{"Escape", [](TAboutBox& box) { QTest::keyClick(&box, Qt::Key_Escape); }, false}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST(AboutBox, TheMessageLoopGoesOnAfterTheBoxCloses) {
    UiHarness h;
    TAboutBox box;
    bool loopRanOn = false;

    // The close runs inside the loop at 0 ms. If closing the only shown window ended the loop,
    // exec would return before the 50 ms timer set loopRanOn.
    QTimer::singleShot(0, &box, [&] { box.close(); });
    QTimer::singleShot(50, &h.app(), [&] {
        loopRanOn = true;
        QCoreApplication::quit();
    });
    QCoreApplication::exec();

    EXPECT_TRUE(loopRanOn) << "closing the only window shown must not end the program";
    EXPECT_FALSE(box.isVisible());
}

} // namespace
