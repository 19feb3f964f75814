// F1 in a window: the help file opens at the help context of the control that has the focus,
// that is the first non-zero context on the way up through its parents to the window. A widget's
// context is its "helpContext" property (set in the window layouts); no property means 0.
#pragma once

class QWidget;

namespace ui {

inline constexpr const char* kHelpContextProperty = "helpContext";

// The widget's own help context (0 when it has none).
int helpContextOf(const QWidget& widget);
void setHelpContext(QWidget& widget, int context);

// The first non-zero help context from `widget` up through its parents; 0 when none has one.
int helpContextFor(const QWidget* widget);

// Opens the application's help file at the context of `focus` (or of `window` when the focus is
// outside it). When the help file cannot be found, a box says so.
void showHelp(QWidget& window, const QWidget* focus);

// Binds F1 in `window` (and its children) to showHelp for the focused control.
void bindHelpKey(QWidget& window);

} // namespace ui
