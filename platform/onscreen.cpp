#include "platform/onscreen.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <algorithm>

namespace platform {
namespace {

// A window shown but not yet placed by the window manager carries this property until its
// first exposure.
constexpr const char* kAwaitingPlacement = "quillparAwaitingPlacement";

QMargins frameMargins(const QWidget& window) {
    const QRect frame = window.frameGeometry();
    const QRect client = window.geometry();
    return {client.left() - frame.left(), client.top() - frame.top(),
            frame.right() - client.right(), frame.bottom() - client.bottom()};
}

// The frame of a window the window manager has not framed yet: as wide as that of a framed
// window of the program, the best guess of what the window manager will add.
QMargins expectedFrameMargins(const QWidget& window) {
    const QMargins own = frameMargins(window);
    if (!own.isNull() || window.testAttribute(Qt::WA_WState_Visible) ||
        window.windowFlags().testFlag(Qt::FramelessWindowHint)) {
        return own;
    }
    for (const QWidget* other : QApplication::topLevelWidgets()) {
        if (other != &window && other->isVisible() && !frameMargins(*other).isNull()) {
            return frameMargins(*other);
        }
    }
    return {};
}

// The windows that are kept on the screen: every window but pop-ups (menus, tool tips), which
// Qt places on the screen itself.
bool isKept(const QWidget& window) {
    const Qt::WindowType type = window.windowType();
    return window.isWindow() && type != Qt::Popup && type != Qt::ToolTip && type != Qt::Desktop &&
           type != Qt::SplashScreen;
}

const QScreen* screenOf(const QWidget& window) {
    const QScreen* at = QGuiApplication::screenAt(window.frameGeometry().center());
    return at != nullptr ? at : window.screen();
}

// Fits the window; one that the window manager is still to place is not moved.
void fitWindow(QWidget& window, bool mayMove) {
    const QScreen* screen = screenOf(window);
    if (screen == nullptr || !window.isWindow()) {
        return;
    }
    const QMargins margins = expectedFrameMargins(window);
    const QRect frame = window.geometry().marginsAdded(margins);
    const QRect fitted = fitOnArea(frame, screen->availableGeometry());
    if (fitted.size() != frame.size()) {
        // A window that cannot be made smaller keeps its smallest size.
        window.resize(fitted.marginsRemoved(margins).size().expandedTo(window.minimumSize()));
    }
    if (mayMove && fitted.topLeft() != frame.topLeft()) {
        window.move(fitted.topLeft()); // a window's position is that of its frame
    }
}

} // namespace

QRect fitOnArea(QRect frame, const QRect& available) {
    if (available.isEmpty()) {
        return frame;
    }
    frame.setWidth(std::min(frame.width(), available.width()));
    frame.setHeight(std::min(frame.height(), available.height()));
    frame.moveLeft(
        std::clamp(frame.left(), available.left(), available.right() - frame.width() + 1));
    frame.moveTop(
        std::clamp(frame.top(), available.top(), available.bottom() - frame.height() + 1));
    return frame;
}

void keepOnScreen(QWidget& window) {
    fitWindow(window, true);
}

bool OnScreenKeeper::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Show && !event->spontaneous() && watched->isWidgetType()) {
        auto* window = static_cast<QWidget*>(watched);
        if (isKept(*window)) {
            // A window the program placed is fitted before it appears; one it did not place is
            // only made small enough here, and fitted where the window manager puts it.
            fitWindow(*window, window->testAttribute(Qt::WA_Moved));
            window->setProperty(kAwaitingPlacement, true);
        }
    } else if (event->type() == QEvent::Expose && watched->isWindowType() &&
               static_cast<QWindow*>(watched)->isExposed()) {
        const QWindow* handle = static_cast<QWindow*>(watched);
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (window->windowHandle() == handle && window->property(kAwaitingPlacement).toBool()) {
                window->setProperty(kAwaitingPlacement, QVariant());
                keepOnScreen(*window);
            }
        }
    }
    return false;
}

} // namespace platform
