#include "platform/desktopfont.h"

#include <QEvent>
#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>

namespace platform {

bool DesktopFontFollower::eventFilter(QObject* watched, QEvent* event) {
    // A theme change reaches every window: the first one seen takes the font, the others find it
    // taken. The font is the one Qt itself starts with (the platform theme's, else the font
    // database's default).
    if (event->type() == QEvent::ThemeChange) {
        const QFont desktop = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
        if (QGuiApplication::font() != desktop) {
            // Qt's own setter for the application font: it leaves the fonts the desktop gives
            // particular kinds of widget (menus, message boxes) as they are.
            QGuiApplication::setFont(desktop);
        }
    }
    return QObject::eventFilter(watched, event);
}

} // namespace platform
