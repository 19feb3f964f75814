/*
 * Keeps a help context on each widget as a dynamic property and finds the one for the focused
 * control by walking up its parents to its window. showHelp passes that context and the host's
 * help file to the WinHelp service and shows a message box when the call fails; bindHelpKey
 * connects F1 in a window to showHelp.
 */
#include "ui/helprouting.h"

#include "platform/host.h"
#include "platform/services.h"

#include <QApplication>
#include <QShortcut>
#include <QVariant>
#include <QWidget>

#include <string>

namespace ui {

int helpContextOf(const QWidget& widget) {
    // An unset property converts to 0.
    return widget.property(kHelpContextProperty).toInt();
}

void setHelpContext(QWidget& widget, int context) {
    widget.setProperty(kHelpContextProperty, context);
}

int helpContextFor(const QWidget* widget) {
    for (; widget != nullptr; widget = widget->parentWidget()) {
        if (const int context = helpContextOf(*widget); context != 0) {
            return context;
        }
        // Stops at the window, so a dialog's controls never take a context from the widget that
        // opened it.
        if (widget->isWindow()) {
            break;
        }
    }
    return 0;
}

void showHelp(QWidget& window, const QWidget* focus) {
    // No focus, or a focus in another window, falls back to the window.
    if (focus == nullptr || focus->window() != &window) {
        focus = &window;
    }
    const platform::Host* host = platform::host();
    // Without a host the file name is empty.
    const std::string file = host != nullptr ? host->helpFile() : std::string();
    platform::Services& services = platform::services();
    if (services.WinHelp(&window, file.c_str(), platform::HELP_CONTEXT,
                         static_cast<unsigned long>(helpContextFor(focus)))) {
        return;
    }
    const std::string text = "The help file " + file + " cannot be found.";
    const std::string caption = window.windowTitle().toStdString();
    services.MessageBoxA(&window, text.c_str(), caption.c_str(),
                         platform::MB_OK | platform::MB_ICONEXCLAMATION);
}

void bindHelpKey(QWidget& window) {
    auto* shortcut = new QShortcut(QKeySequence(Qt::Key_F1), &window);
    shortcut->setObjectName(QStringLiteral("HelpKey"));
    // F1 works anywhere inside this window, not in others.
    shortcut->setContext(Qt::WindowShortcut);
    QObject::connect(shortcut, &QShortcut::activated, &window, [&window] {
        platform::guarded([&window] { showHelp(window, QApplication::focusWidget()); });
    });
}

} // namespace ui
