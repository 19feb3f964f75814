// Small pieces the data-aware widgets share: the beep for a refused key, the delete
// confirmation, and telling a typing key from a command key.
#pragma once

#include <QChar>
#include <Qt>

class QKeyEvent;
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

} // namespace widgets
} // namespace datactl
