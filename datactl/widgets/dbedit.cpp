#include "datactl/widgets/dbedit.h"

#include "datactl/widgets/widgetsupport.h"
#include "platform/host.h"

#include <QApplication>
#include <QKeyEvent>
#include <QKeySequence>

namespace datactl {
namespace {

// Keys that change the text without typing a character: they too start editing.
bool isChangeKey(const QKeyEvent& e) {
    if (e.matches(QKeySequence::Paste) || e.matches(QKeySequence::Cut) ||
        e.matches(QKeySequence::Delete) || e.matches(QKeySequence::DeleteEndOfWord) ||
        e.matches(QKeySequence::DeleteStartOfWord) || e.matches(QKeySequence::DeleteEndOfLine)) {
        return true;
    }
    const int key = e.key();
    return key == Qt::Key_Backspace || key == Qt::Key_Delete ||
           (key == Qt::Key_Insert && e.modifiers() == Qt::ShiftModifier);
}

} // namespace

TDBEdit::TDBEdit(QWidget* parent) : QLineEdit(parent) {
    setReadOnly(true);
    link_.OnDataChange = [this] { DataChange(); };
    link_.OnEditingChange = [this] { EditingChange(); };
    link_.OnActiveChange = [this] { ActiveChange(); };
    link_.OnUpdateData = [this] { UpdateData(); };
    link_.OnFocusControl = [this] { setFocus(Qt::OtherFocusReason); };
    connect(this, &QLineEdit::textEdited, this, [this] { link_.Modify(); });
}

TDBEdit::~TDBEdit() {
    link_.SetDataSource(nullptr);
}

void TDBEdit::SetDataSource(TDataSource* source) {
    link_.SetDataSource(source);
    ActiveChange();
}

void TDBEdit::SetDataField(const QString& name) {
    link_.SetFieldName(name);
}

void TDBEdit::ActiveChange() {
    const TField* field = link_.Field();
    maxLength_ = field != nullptr ? field->MaxTextLength() : 0;
    setMaxLength(maxLength_ > 0 ? maxLength_ : 32767);
    EditingChange();
    DataChange();
}

void TDBEdit::EditingChange() {
    setReadOnly(!link_.Editing());
}

// With the focus and a field that can be changed, the edit text, left-aligned for typing;
// otherwise the display text in the field's alignment. The same text is not set again, so that
// the selection survives the edit request of the key that is being typed over it.
void TDBEdit::ShowText(const QString& shown) {
    if (shown != text()) {
        setText(shown);
    }
}

void TDBEdit::DataChange() {
    const TField* field = link_.Field();
    if (field == nullptr) {
        setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        ShowText(QString());
        return;
    }
    if (hasFocus() && link_.CanModify()) {
        setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        ShowText(field->Text());
    } else {
        setAlignment(widgets::fieldAlignment(field));
        ShowText(field->DisplayText());
    }
}

void TDBEdit::UpdateData() {
    if (TField* field = link_.Field()) {
        field->SetText(text());
    }
}

void TDBEdit::UpdateRecord() {
    if (link_.Modified() && link_.Field() != nullptr) {
        // Setting the text sends the field change, which shows the stored value and clears the
        // typed flag; a refused text throws and leaves both as they were.
        link_.Field()->SetText(text());
        link_.Reset();
    }
}

bool TDBEdit::EditRequest() {
    if (!link_.CanModify()) {
        return false;
    }
    return link_.Edit();
}

void TDBEdit::keyPressEvent(QKeyEvent* event) {
    platform::guarded([&] {
        if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
            const bool typed = link_.Modified();
            link_.Reset();
            selectAll();
            if (typed) {
                event->accept();
                return;
            }
            QLineEdit::keyPressEvent(event);
            return;
        }
        const QChar c = widgets::typedChar(*event);
        if (!c.isNull()) {
            if (!widgets::acceptTypedChar(link_.Field(), c)) {
                event->accept();
                return;
            }
            if (!EditRequest()) {
                event->accept();
                return;
            }
        } else if (isChangeKey(*event) && !EditRequest()) {
            event->accept();
            return;
        }
        QLineEdit::keyPressEvent(event);
    });
}

void TDBEdit::inputMethodEvent(QInputMethodEvent* event) {
    platform::guarded([&] {
        if (!event->commitString().isEmpty() && !EditRequest()) {
            event->accept();
            return;
        }
        QLineEdit::inputMethodEvent(event);
    });
}

void TDBEdit::focusInEvent(QFocusEvent* event) {
    platform::guarded([&] {
        // A box taking the focus back after a refused text keeps what was typed.
        if (!link_.Modified()) {
            DataChange();
        }
        QLineEdit::focusInEvent(event);
    });
}

// Leaving the box writes the typed text. A refused text keeps the focus here, all selected, so
// that the user corrects it or presses Esc; the error goes on to the application. Losing the
// focus to another window or a pop-up writes nothing.
void TDBEdit::focusOutEvent(QFocusEvent* event) {
    platform::guarded([&] {
        QLineEdit::focusOutEvent(event);
        if (event->reason() == Qt::ActiveWindowFocusReason ||
            event->reason() == Qt::PopupFocusReason) {
            return;
        }
        try {
            UpdateRecord();
        } catch (...) {
            selectAll();
            setFocus(Qt::OtherFocusReason);
            throw;
        }
        if (!link_.Modified()) {
            DataChange();
        }
    });
}

} // namespace datactl
