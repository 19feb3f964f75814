// Keeping the application's font the desktop's. Qt follows a change of the desktop's font (a
// theme change) only while no application font has been set; once one has been, even the font
// Qt started with, set back after a moment, it keeps that one for good, and menus and message
// boxes made later stay in the font of the start. The start-up does set the application font for
// a moment (ui/mainform.cpp); this takes the desktop's font again at each theme change.
#pragma once

#include <QObject>

namespace platform {

// An event filter for the application object: at a theme change, the application font becomes
// the desktop's general font when it is not that already.
class DesktopFontFollower : public QObject {
public:
    explicit DesktopFontFollower(QObject* parent = nullptr) : QObject(parent) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

} // namespace platform
