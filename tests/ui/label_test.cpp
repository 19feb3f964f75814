// The layouts' label: its caption's accelerator letter drawn underlined, pixel for pixel where a
// one-line rich text with that letter underlined is drawn, and never bound to a key.
#include "ui/label.h"

#include "ui/layoutscaling.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QTest>

namespace {

struct LabelCase {
    const char* caption;  // as the layout stores it
    const char* richText; // the same caption as rich text, its letter underlined
    int fontPixelHeight;
    int width;
    int height;
};

std::ostream& operator<<(std::ostream& out, const LabelCase& c) {
    return out << c.caption << " at " << c.fontPixelHeight << " px in " << c.width << " x "
               << c.height;
}

class LabelDrawing : public ::testing::TestWithParam<LabelCase> {};

// Heights where centring the line's exact height lands between two pixels, where it does not,
// a label shorter than its line, and a label narrower than its caption.
TEST_P(LabelDrawing, DrawsAsTheRichTextWithItsLetterUnderlined) {
    const LabelCase& c = GetParam();
    QWidget window;
    window.setFont(ui::layoutFont(c.fontPixelHeight));
    ui::TLabel label(&window);
    label.setTextFormat(Qt::PlainText);
    label.setText(QString::fromUtf8(c.caption));
    label.setGeometry(0, 0, c.width, c.height);
    QLabel rich(&window);
    rich.setTextFormat(Qt::RichText);
    rich.setText(QString::fromUtf8(c.richText));
    rich.setGeometry(0, 0, c.width, c.height);

    const QImage drawn = label.grab().toImage();
    const QImage expected = rich.grab().toImage();
    ASSERT_EQ(drawn.size(), expected.size());
    EXPECT_TRUE(drawn == expected);
}

INSTANTIATE_TEST_SUITE_P(
    Captions, LabelDrawing,
    ::testing::Values(LabelCase{"&Course ID:", "<u>C</u>ourse ID:", 11, 110, 21},
                      LabelCase{"Golfer &Name:", "Golfer <u>N</u>ame:", 11, 100, 26},
                      LabelCase{"Golfer &Name:", "Golfer <u>N</u>ame:", 14, 125, 32},
                      LabelCase{"Course &Rating:", "Course <u>R</u>ating:", 13, 140, 25},
                      LabelCase{"Golfer &Name:", "Golfer <u>N</u>ame:", 22, 200, 41},
                      LabelCase{"Tom && &Jerry:", "Tom &amp; <u>J</u>erry:", 11, 100, 26},
                      LabelCase{"&Golfer ID:", "<u>G</u>olfer ID:", 11, 90, 8},
                      LabelCase{"Course &Slope:", "Course <u>S</u>lope:", 11, 40, 21}));

TEST(Label, ReadsAndSpeaksItsCaptionWithoutTheMarkAndBindsNoKey) {
    EXPECT_EQ(ui::TLabel::ReadCaption(QStringLiteral("&Course ID:")), "Course ID:");
    EXPECT_EQ(ui::TLabel::ReadCaption(QStringLiteral("Tom && &Jerry")), "Tom & Jerry");
    EXPECT_EQ(ui::TLabel::ReadCaption(QStringLiteral("Trailing &")), "Trailing &");

    // Alt and the letter reach the window's other controls, not the label.
    QWidget window;
    ui::TLabel label(&window);
    label.setText(QStringLiteral("&Course ID:"));
    int shortcuts = 0;
    struct Counter : QObject {
        int* count;
        bool eventFilter(QObject*, QEvent* event) override {
            *count += event->type() == QEvent::Shortcut ? 1 : 0;
            return false;
        }
    } counter;
    counter.count = &shortcuts;
    label.installEventFilter(&counter);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QTest::keyClick(&window, Qt::Key_C, Qt::AltModifier);
    EXPECT_EQ(shortcuts, 0);
    EXPECT_EQ(label.buddy(), nullptr);
}

} // namespace
