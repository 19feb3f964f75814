// The layout scaling rule: font height by resolution, positions and sizes by text height.
#include "ui/layoutscaling.h"

#include "tests/ui/uitest.h"

#include <gtest/gtest.h>

#include <QGroupBox>
#include <QLineEdit>
#include <QWidget>

namespace {

// The old design font's text heights: 16 at 14 pixels (the main window's design), 13 at 11.
int designFontTextHeight(int pixels) {
    // The test passes this as the text-height measure, so the factors below come from this table
    // and not from the fonts installed; only 14, 11 and 18 are reached by the cases.
    switch (pixels) {
    case 14:
        return 16;
    case 11:
        return 13;
    case 18:
        return 21;
    default:
        return pixels + 2;
    }
}

// From the cases: design resolution, design text height, then design font pixels.
constexpr ui::DesignMetrics kMain{120, 16, 14};
constexpr ui::DesignMetrics kPicker{96, 13, 11};

TEST(LayoutScaling, FontAndFactorPerScreenResolution) {
    struct Case {
        const char* what;
        ui::DesignMetrics design;
        int screenPpi;
        int fontPixels;
        int numerator;
        int denominator;
    };
    // When the text height equals the design's, the factor is expected as exactly 1/1 rather than,
    // say, 16/16.
    const Case cases[] = {
        {"main window at its design resolution: nothing scales", kMain, 120, 14, 1, 1},
        {"main window on a 96 ppi screen: 11.2 rounds to 11, text 13 of 16", kMain, 96, 11, 13, 16},
        {"main window on a 150 ppi screen: 17.5 rounds up to 18", kMain, 150, 18, 21, 16},
        {"picker at its design resolution", kPicker, 96, 11, 1, 1},
        {"picker on a 120 ppi screen: 13.75 rounds to 14, text 16 of 13", kPicker, 120, 14, 16, 13},
    };
    for (const Case& c : cases) {
        const ui::LayoutScaling s = ui::computeScaling(c.design, c.screenPpi, designFontTextHeight);
        EXPECT_EQ(s.fontPixelHeight, c.fontPixels) << c.what;
        EXPECT_EQ(s.numerator, c.numerator) << c.what;
        EXPECT_EQ(s.denominator, c.denominator) << c.what;
    }
}

// A small window at design size: one control on the window, one inside a group box.
struct Window {
    // Everything is at design size; the unnamed edit has no object name, and the scaling test
    // expects it to stay where it is.
    Window() {
        window.resize(417, 542);
        box = new QGroupBox(&window);
        box->setObjectName(QStringLiteral("GroupBox1"));
        box->setGeometry(296, 16, 105, 81);
        edit = new QLineEdit(box);
        edit->setObjectName(QStringLiteral("Edit1"));
        edit->setGeometry(8, 32, 89, 24);
        unnamed = new QLineEdit(&window);
        unnamed->setGeometry(10, 10, 50, 20);
    }
    QWidget window;
    QGroupBox* box;
    QLineEdit* edit;
    QLineEdit* unnamed;
};

TEST(LayoutScaling, ScalesEveryComponentAndAStoredClientSize) {
    uitest::app();
    // Both stored-size modes scale the components alike; only Client also scales the window: 417 x
    // 13/16 = 338.8 gives 339, and 542 x 13/16 = 440.4 gives 440.
    for (const auto stored : {ui::StoredSize::Outer, ui::StoredSize::Client}) {
        Window w;
        const ui::LayoutScaling s = ui::computeScaling(kMain, 96, designFontTextHeight);
        ui::applyScaling(w.window, s, stored);
        EXPECT_EQ(w.window.font().pixelSize(), 11);
        EXPECT_EQ(w.window.font().family(), QString::fromLatin1(ui::kLayoutFontFamily));
        // 296 * 13/16 = 240.5 rounds away from zero; 81 * 13/16 = 65.8.
        EXPECT_EQ(w.box->geometry(), QRect(241, 13, 85, 66));
        // 8 x 13/16 = 6.5 rounds to 7, 89 gives 72.3 and so 72, and 24 gives 19.5 and so 20.
        EXPECT_EQ(w.edit->geometry(), QRect(7, 26, 72, 20));
        EXPECT_EQ(w.unnamed->geometry(), QRect(10, 10, 50, 20)) << "not a layout component";
        EXPECT_EQ(w.window.size(),
                  stored == ui::StoredSize::Client ? QSize(339, 440) : QSize(417, 542));
    }
}

// At 120 ppi the factor is 1/1, so even a stored client size leaves the window at 417 x 542.
TEST(LayoutScaling, UnchangedTextHeightLeavesTheLayout) {
    uitest::app();
    Window w;
    ui::applyScaling(w.window, ui::computeScaling(kMain, 120, designFontTextHeight),
                     ui::StoredSize::Client);
    EXPECT_EQ(w.window.font().pixelSize(), 14);
    EXPECT_EQ(w.box->geometry(), QRect(296, 16, 105, 81));
    EXPECT_EQ(w.window.size(), QSize(417, 542));
}

// The real layout font exists on this machine and its measured height drives the factor.
TEST(LayoutScaling, RealFontIsInstalledAndMeasured) {
    uitest::app();
    const QFontInfo info(ui::layoutFont(14));
    EXPECT_EQ(info.family(), QString::fromLatin1(ui::kLayoutFontFamily));
    const int height = ui::layoutTextHeight(14);
    EXPECT_GE(height, 14);
    EXPECT_LE(height, 20);
    // Without a measure the real font is used; a measured 16 gives 1/1, while any other height h
    // gives a numerator of h over the design's 16.
    EXPECT_EQ(ui::computeScaling(kMain, 120).numerator, height == 16 ? 1 : height);
}

} // namespace
