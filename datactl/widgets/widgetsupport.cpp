/*
 * Gives the data-aware widgets small helpers: a field's alignment, the refusal beep and the delete
 * confirmation through the platform services, the character a key types and whether a field takes
 * it, and wheel turns turned into rows. The services calls go through platform::services().
 */
#include "datactl/widgets/widgetsupport.h"

#include "datactl/field.h"
#include "platform/host.h"
#include "platform/services.h"

#include <QKeyEvent>
#include <QWheelEvent>

namespace datactl::widgets {

Qt::Alignment fieldAlignment(const TField* field) {
    if (field != nullptr) {
        switch (field->Alignment()) {
        case TAlignment::taRightJustify:
            return Qt::AlignRight | Qt::AlignVCenter;
        case TAlignment::taCenter:
            return Qt::AlignHCenter | Qt::AlignVCenter;
        case TAlignment::taLeftJustify:
            // Left-justified, like a null field, falls through to the shared left alignment.
            break;
        }
    }
    return Qt::AlignLeft | Qt::AlignVCenter;
}

void beep() {
    platform::services().MessageBeep();
}

bool confirmDelete() {
    // No owner: the box is centred on the screen and sized to its text.
    return platform::services().MessageBoxA(nullptr, "Delete record?", "Confirm",
                                            platform::MB_OKCANCEL | platform::MB_ICONQUESTION) ==
           platform::IDOK;
}

QChar typedChar(const QKeyEvent& event) {
    const Qt::KeyboardModifiers mods = event.modifiers();
    // Shift is not on the list, so shifted letters still count as typing.
    if ((mods & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) != 0) {
        return {};
    }
    const QString text = event.text();
    // Example: Enter brings the text "\r", which is not printable, so it gives a null QChar.
    if (text.size() != 1 || !text[0].isPrint()) {
        return {};
    }
    return text[0];
}

bool acceptTypedChar(const TField* field, QChar c) {
    // A null character passes, so command keys are never refused here.
    if (field == nullptr || c.isNull() || field->IsValidChar(c)) {
        return true;
    }
    beep();
    return false;
}

int wheelRows(const QWheelEvent& event, int& pending) {
    // A notch is 120 eighths of a degree; turning the wheel away from the user scrolls up.
    constexpr int kNotch = 120;
    pending += event.angleDelta().y();
    // Integer division cuts toward zero, so a part-notch of either sign stays in pending. Example:
    // turns of 60 and then 60 give 0 rows, then one notch; the second returns -3 rows and leaves
    // pending at 0.
    const int notches = pending / kNotch;
    pending -= notches * kNotch;
    return -notches * kWheelRowsPerNotch;
}

} // namespace datactl::widgets
