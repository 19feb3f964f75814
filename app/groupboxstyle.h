// The application's style: the platform's own, except that Fusion's group box frame is drawn from
// its picture read as PNG with format detection off.
//
// Fusion loads that picture by file name on the first paint of a group box, and Qt's image reader
// then loads every image-format plugin (GIF, ICO, JPEG, SVG with its library) to ask each whether
// it reads PNG before it falls back to its own PNG reader: about a millisecond and a half of the
// main window's first paint. The frame drawn here is the same picture at the same place.
#pragma once

#include <QPixmap>
#include <QProxyStyle>

namespace app {

class GroupBoxFrameStyle : public QProxyStyle {
public:
    // Over `base`, which it takes over (a style made by QStyleFactory::create()).
    explicit GroupBoxFrameStyle(QStyle* base);

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override;

private:
    mutable QPixmap frame_; // read on the first group box drawn
};

} // namespace app
