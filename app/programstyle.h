// The application's style: the platform's own, drawing the same pixels, with two changes to how
// Fusion draws them at start-up.
//
// - Group box frames: Fusion loads the frame's picture by file name on the first paint of a group
//   box, and Qt's image reader then loads every image-format plugin (GIF, ICO, JPEG, SVG with its
//   library) to ask each whether it reads PNG before it falls back to its own PNG reader. Here the
//   picture is read as PNG with format detection off when the style is made, and drawn at the
//   same place.
// - Tall frames: Qt's raster painter hands a blend of 96 rows or more to the global thread pool in
//   pieces and waits for them. Fusion draws the page control's frame and a scroll bar's groove
//   with translucent lines and a gradient, so the main window's first paint started two threads
//   and waited on them some forty times, which on a busy machine costs milliseconds. Those two
//   are drawn here as Fusion draws them, in fills of a few rows each.
#pragma once

#include <QPixmap>
#include <QProxyStyle>

class QStyleOptionSlider;

namespace app {

class ProgramStyle : public QProxyStyle {
public:
    // Over `base`, which it takes over (a style made by QStyleFactory::create()).
    explicit ProgramStyle(QStyle* base);

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                            QPainter* painter, const QWidget* widget) const override;

private:
    bool baseIsFusion() const;
    void drawGroupBoxFrame(const QStyleOption* option, QPainter* painter,
                           const QWidget* widget) const;
    void drawTabFrame(const QStyleOption& option, QPainter& painter) const;
    void drawScrollBarGroove(const QStyleOptionSlider& bar, QPainter& painter,
                             const QWidget* widget) const;

    QPixmap frame_; // Fusion's frame picture, read when the style is made
};

} // namespace app
