// Small pieces the data-aware widgets share: the beep for a refused key, the delete
// confirmation, and telling a typing key from a command key.
#pragma once

#include <QChar>
#include <Qt>

class QKeyEvent;
class QWheelEvent;
class QWidget;

namespace datactl {

class TField;

namespace widgets {

// The alignment a field's values are shown with, vertically centred; left for no field.
Qt::Alignment fieldAlignment(const TField* field);

// The short warning sound for a refused key, through the application's services.
void beep();

// The modal "Confirm" box with "Delete record?", the question icon, OK (the default) and
// Cancel. True when the user chose OK.
bool confirmDelete();

// The character a key types into a text, or a null QChar for a command key (a control key,
// a Ctrl or Alt combination, or a key without text).
QChar typedChar(const QKeyEvent& event);

// The typing filter of editors: a printable character the field refuses beeps and answers
// false. Control keys and characters for no field pass.
bool acceptTypedChar(const TField* field, QChar c);

// The rows a turn of the mouse wheel moves a list: three a notch, downward positive. `pending`
// keeps what the wheel turned short of a whole notch (fine-stepped wheels and touch pads) for
// the next turn.
inline constexpr int kWheelRowsPerNotch = 3;
int wheelRows(const QWheelEvent& event, int& pending);

} // namespace widgets
} // namespace datactl
