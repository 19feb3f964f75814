// Keeping the program's windows on the screen: every window the program opens lies on the
// available area of its screen (the screen less the desktop's panels), moved there when it would
// stick out, and made smaller when it is larger than that area and can be resized.
#pragma once

#include <QObject>
#include <QRect>

class QWidget;

namespace platform {

// `frame` moved so that it lies on `available`; a frame larger than the area is first cut to the
// area's size. An empty area leaves the frame as it is.
QRect fitOnArea(QRect frame, const QRect& available);

// Fits the frame of the top-level `window` on its screen's available area. Before the window
// manager has framed the window its frame is taken to be as wide as that of another framed
// window of the program (none: no frame).
void keepOnScreen(QWidget& window);

// Watches the application's top-level windows: each is kept on the screen as it is shown, and
// once more when the window manager has placed it (it may pick a place of its own for a window
// the program did not place).
class OnScreenKeeper : public QObject {
public:
    explicit OnScreenKeeper(QObject* parent = nullptr) : QObject(parent) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

} // namespace platform
