// The application's style draws group box frames pixel for pixel as Fusion does.
#include "app/groupboxstyle.h"
#include "tests/app/apptestsupport.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QGroupBox>
#include <QImage>
#include <QStyleFactory>
#include <QVBoxLayout>

#include <memory>

namespace {

using apptest::AppHarness;

// One kind of group box for the pixel comparison: its title, whether it has a check box in its
// title, and its font size.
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
    // The layout and the check box are parented to box, so they are destroyed with it at the end
    // of the function.
    auto* layout = new QVBoxLayout(&box);
    layout->addWidget(new QCheckBox(QStringLiteral("Slope"), &box));
    // A style set on the group box does not reach children that already exist. Each child is given
    // the same style, so the inner check box is drawn by the style under test and not by the
    // application's style.
    box.setStyle(&style);
    for (QWidget* child : box.findChildren<QWidget*>()) {
        child->setStyle(&style);
    }
    // A fixed size, so the expected and actual images always have the same dimensions and can be
    // compared pixel by pixel.
    box.resize(220, 130);
    return box.grab().toImage();
}

TEST(GroupBoxStyle, FramesAreFusionsToThePixel) {
    AppHarness h;
    const std::unique_ptr<QStyle> fusion(QStyleFactory::create(QStringLiteral("Fusion")));
    // The style under test wraps its own Fusion instance, made separately from fusion.
    app::GroupBoxFrameStyle ours(QStyleFactory::create(QStringLiteral("Fusion")));
    ASSERT_NE(fusion, nullptr);
    for (const Box& kind : {Box{"Handicap", false, 0}, Box{"", false, 0}, Box{"", true, 0},
                            Box{"Rounds", true, 0}, Box{"Large title", false, 20}}) {
        const QImage expected = drawn(*fusion, kind);
        const QImage actual = drawn(ours, kind);
        ASSERT_FALSE(expected.isNull());
        // QImage equality compares size, format and pixel data. A single differing pixel fails the
        // case, and the kind is printed with the failure.
        EXPECT_EQ(actual, expected) << "title \"" << kind.title << "\", checkable "
                                    << kind.checkable << ", point size " << kind.pointSize;
    }
}

TEST(GroupBoxStyle, TheApplicationKeepsItsStyleUnderTheFrames) {
    AppHarness h;
    // The running application's style must be exactly this type, and its base style must report
    // the same name as a freshly made Fusion style.
    const auto* style = dynamic_cast<const app::GroupBoxFrameStyle*>(h.app().style());
    ASSERT_NE(style, nullptr);
    EXPECT_EQ(style->baseStyle()->name(),
              std::unique_ptr<QStyle>(QStyleFactory::create(QStringLiteral("Fusion")))->name());
}

} // namespace
