// How a stored window layout meets a screen. Layouts hold pixels at the window's design
// resolution together with the text height of the window's font there. At creation the font's
// pixel height is scaled by screen resolution / design resolution (rounded); when the text height
// of the font that results differs from the design text height, every control's position and
// size, and a stored client size, are scaled by new text height / design text height. A window
// whose outer size is stored keeps its size.
#pragma once

#include <QFont>

#include <functional>

class QWidget;

namespace ui {

// The font the layouts are drawn for, in place of the old "MS Sans Serif": DejaVu Sans, from
// Debian's fonts-dejavu-core, installed on every Debian desktop.
inline constexpr const char* kLayoutFontFamily = "DejaVu Sans";

struct DesignMetrics {
    int pixelsPerInch;   // 120 for the main window and the about box, 96 for the course picker
    int textHeight;      // the text height of the design font at that resolution
    int fontPixelHeight; // the font's character height in design pixels (14 for "-14")
};

struct LayoutScaling {
    int fontPixelHeight = 0; // the font height for this screen
    int numerator = 1;       // new text height
    int denominator = 1;     // design text height

    bool scales() const { return numerator != denominator; }
    // A design length on this screen (rounded to the nearest pixel).
    int apply(int designPixels) const;
};

// The text height of the layout font at a given pixel height; the real one measures the font.
using TextHeightOf = std::function<int(int fontPixelHeight)>;

// The layout font at a pixel height.
QFont layoutFont(int fontPixelHeight);
// The text height (ascent + descent) of the layout font at a pixel height.
int layoutTextHeight(int fontPixelHeight);

// The scaling rule for one window on a screen of `screenPixelsPerInch`.
LayoutScaling computeScaling(const DesignMetrics& design, int screenPixelsPerInch,
                             const TextHeightOf& textHeightOf = layoutTextHeight);

// The resolution of the screen the windows open on (the primary screen's logical resolution).
int screenPixelsPerInch();

enum class StoredSize { Outer, Client };

// Applies `scaling` to a window built at design size: sets its font, scales the geometry of every
// descendant widget, and (for a stored client size) the window's own size. The window's position
// is a design position and is not scaled.
void applyScaling(QWidget& window, const LayoutScaling& scaling, StoredSize stored);

} // namespace ui
