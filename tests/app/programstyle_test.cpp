// The application's style draws group box frames, page frames and scroll bars pixel for pixel as
// Fusion does.
#include "app/programstyle.h"
#include "tests/app/apptestsupport.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QGroupBox>
#include <QImage>
#include <QPainter>
#include <QScrollBar>
#include <QStyleFactory>
#include <QStyleOption>
#include <QTabBar>
#include <QVBoxLayout>

#include <memory>
#include <vector>

namespace {

using apptest::AppHarness;

// One kind of group box for the comparison: its title, whether it is checkable, and its font size.
struct Box {
    const char* title;
    bool checkable;
    int pointSize; // 0: the application's font
};

// A group box of this kind with a check box in it, drawn in `style`.
QImage drawn(QStyle& style, const Box& kind) {
    QGroupBox box(QString::fromLatin1(kind.title));
    box.setCheckable(kind.checkable);
    if (kind.pointSize != 0) {
        QFont font = box.font();
        font.setPointSize(kind.pointSize);
        box.setFont(font);
    }
    // The layout and the check box are owned by box through their parent, so they go away when box
    // leaves scope.
    auto* layout = new QVBoxLayout(&box);
    layout->addWidget(new QCheckBox(QStringLiteral("Slope"), &box));
    // setStyle on the box alone leaves its existing children in the application's style. Each
    // child is given the style too, so the whole picture comes from the style being compared.
    box.setStyle(&style);
    for (QWidget* child : box.findChildren<QWidget*>()) {
        child->setStyle(&style);
    }
    // A fixed size, so both grabs have the same dimensions.
    box.resize(220, 130);
    return box.grab().toImage();
}

TEST(ProgramStyle, FramesAreFusionsToThePixel) {
    AppHarness h;
    const std::unique_ptr<QStyle> fusion(QStyleFactory::create(QStringLiteral("Fusion")));
    // ProgramStyle wraps a Fusion instance of its own, made separately from the reference fusion.
    app::ProgramStyle ours(QStyleFactory::create(QStringLiteral("Fusion")));
    ASSERT_NE(fusion, nullptr);
    for (const Box& kind : {Box{"Handicap", false, 0}, Box{"", false, 0}, Box{"", true, 0},
                            Box{"Rounds", true, 0}, Box{"Large title", false, 20}}) {
        const QImage expected = drawn(*fusion, kind);
        const QImage actual = drawn(ours, kind);
        ASSERT_FALSE(expected.isNull());
        EXPECT_EQ(actual, expected) << "title \"" << kind.title << "\", checkable "
                                    << kind.checkable << ", point size " << kind.pointSize;
    }
}

// The plain palette, one with coloured window and buttons, and one whose window is a pattern (drawn
// by Fusion itself).
std::vector<QPalette> palettes(const QStyle& fusion) {
    // The window and button colours are changed, so a style that used fixed colours instead of the
    // palette would draw differently from Fusion.
    QPalette coloured = fusion.standardPalette();
    coloured.setColor(QPalette::Window, QColor(60, 70, 90));
    coloured.setColor(QPalette::Button, QColor(150, 90, 70));
    QPalette patterned = fusion.standardPalette();
    // A Dense4Pattern brush for the window. Any place where a style filled with only the brush's
    // colour, instead of the brush itself, would show up as different pixels.
    patterned.setBrush(QPalette::Window, QBrush(QColor(200, 210, 190), Qt::Dense4Pattern));
    // Three palettes, the standard one first. Each comparison below runs once per palette.
    return {fusion.standardPalette(), coloured, patterned};
}

// `draw` on a painted background, two pixels in, so that what is drawn over it and what is not
// both count.
template <typename Draw> QImage onBackground(QSize size, Draw draw) {
    // The image is 4 pixels wider and taller than the item and filled with a fixed colour. The
    // painter is shifted by 2, leaving a 2-pixel border of background on every side. For example,
    // a 60 x 30 frame is drawn into a 64 x 34 image. Pixels painted outside the item, and pixels
    // inside it left unpainted, both differ from Fusion's image.
    QImage image(size + QSize(4, 4), QImage::Format_RGB32);
    image.fill(QColor(128, 64, 32));
    QPainter painter(&image);
    painter.translate(2, 2);
    draw(painter);
    return image;
}

// Page frames taller and shorter than the rows Qt fills in parallel, with the tabs above and below.
TEST(ProgramStyle, PageFramesAreFusionsToThePixel) {
    AppHarness h;
    const std::unique_ptr<QStyle> fusion(QStyleFactory::create(QStringLiteral("Fusion")));
    app::ProgramStyle ours(QStyleFactory::create(QStringLiteral("Fusion")));
    for (const QPalette& palette : palettes(*fusion)) {
        // Two large sizes and one small one, each drawn with the tabs above (RoundedNorth) and
        // below (RoundedSouth).
        for (const QSize size : {QSize(417, 515), QSize(300, 97), QSize(60, 30)}) {
            for (const QTabBar::Shape shape : {QTabBar::RoundedNorth, QTabBar::RoundedSouth}) {
                // Only rect, palette and shape are set; everything else keeps its default. Both
                // styles draw this same option object.
                QStyleOptionTabWidgetFrame frame;
                frame.rect = QRect(QPoint(0, 0), size);
                frame.palette = palette;
                frame.shape = shape;
                const auto drawIn = [&](const QStyle& style) {
                    return onBackground(size, [&](QPainter& p) {
                        style.drawPrimitive(QStyle::PE_FrameTabWidget, &frame, &p);
                    });
                };
                // Each style draws onto its own fresh background image, so the two results share
                // nothing but the option.
                EXPECT_EQ(drawIn(ours), drawIn(*fusion))
                    << size.width() << " x " << size.height() << ", shape " << shape;
            }
        }
    }
}

// Scroll bars along and across, long and short, with the handle at either end and between.
TEST(ProgramStyle, ScrollBarsAreFusionsToThePixel) {
    AppHarness h;
    const std::unique_ptr<QStyle> fusion(QStyleFactory::create(QStringLiteral("Fusion")));
    app::ProgramStyle ours(QStyleFactory::create(QStringLiteral("Fusion")));
    for (const QPalette& palette : palettes(*fusion)) {
        for (const Qt::Orientation orientation : {Qt::Vertical, Qt::Horizontal}) {
            // With range 0 to 100 and page step 20, positions 0, 50 and 100 put the handle at the
            // start, the middle and the end. The lengths give a long bar (389) and a short one
            // (40), each 16 pixels thick.
            for (const int length : {389, 40}) {
                for (const int position : {0, 50, 100}) {
                    const QSize size =
                        orientation == Qt::Vertical ? QSize(16, length) : QSize(length, 16);
                    QScrollBar bar(orientation);
                    bar.resize(size);
                    QStyleOptionSlider option;
                    // initFrom fills the option from the bar widget; the palette and geometry
                    // taken from it are then overwritten with this case's values.
                    option.initFrom(&bar);
                    option.palette = palette;
                    option.rect = QRect(QPoint(0, 0), size);
                    option.orientation = orientation;
                    // The horizontal state flag is set explicitly to match orientation, in both
                    // directions, so the option agrees with itself whatever initFrom copied.
                    option.state.setFlag(QStyle::State_Horizontal, orientation == Qt::Horizontal);
                    option.maximum = 100;
                    option.pageStep = 20;
                    option.singleStep = 1;
                    option.sliderPosition = position;
                    option.sliderValue = position;
                    // SC_All asks for every sub-control of the scroll bar in one
                    // drawComplexControl call.
                    option.subControls = QStyle::SC_All;
                    const auto drawIn = [&](const QStyle& style) {
                        return onBackground(size, [&](QPainter& p) {
                            // The same bar widget is passed to both styles, so anything a style
                            // reads from the widget is identical for the two drawings.
                            style.drawComplexControl(QStyle::CC_ScrollBar, &option, &p, &bar);
                        });
                    };
                    EXPECT_EQ(drawIn(ours), drawIn(*fusion))
                        << "orientation " << orientation << ", length " << length << ", position "
                        << position;
                }
            }
        }
    }
}

TEST(ProgramStyle, TheApplicationKeepsItsStyleUnderTheFrames) {
    AppHarness h;
    // The running application must use exactly this style type, and its base style must carry the
    // same name as a fresh Fusion style.
    const auto* style = dynamic_cast<const app::ProgramStyle*>(h.app().style());
    ASSERT_NE(style, nullptr);
    EXPECT_EQ(style->baseStyle()->name(),
              std::unique_ptr<QStyle>(QStyleFactory::create(QStringLiteral("Fusion")))->name());
}

} // namespace
