/*
 * Implements the desktop services on Qt. Message boxes turn style bits into a QMessageBox and map
 * the pressed button back to an id. ShellExecute opens through QDesktopServices, and the printer
 * is built once by a module loaded on first use. Help goes to the program's help viewer, and the
 * working directory comes from the system core services.
 */
#include "platform/services.h"

#include "platform/helpviewer.h"
#include "platform/printermodule.h"
#include "platform/programmodule.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QString>
#include <QUrl>

#include <vector>

namespace platform {
namespace {

struct ButtonChoice {
    QMessageBox::StandardButton button;
    int id;
};

// Only the icon bits decide, and an unlisted value there shows no icon.
QMessageBox::Icon iconFor(unsigned style) {
    switch (style & MB_ICONMASK) {
    case MB_ICONSTOP:
        return QMessageBox::Critical;
    case MB_ICONQUESTION:
        return QMessageBox::Question;
    case MB_ICONEXCLAMATION:
        return QMessageBox::Warning;
    case MB_ICONINFORMATION:
        return QMessageBox::Information;
    default:
        return QMessageBox::NoIcon;
    }
}

} // namespace

DesktopServices::DesktopServices() = default;
DesktopServices::~DesktopServices() = default;

std::uint32_t DesktopServices::GetCurrentDirectoryA(std::uint32_t bufferLength, char* buffer) {
    return core_.GetCurrentDirectoryA(bufferLength, buffer);
}

int DesktopServices::MessageBoxA(QWidget* owner, const char* text, const char* caption,
                                 unsigned style) {
    QMessageBox box(owner);
    box.setWindowModality(Qt::ApplicationModal);
    box.setTextFormat(Qt::PlainText);
    // A null caption reads "Error", as the platform's own boxes do.
    box.setWindowTitle(QString::fromUtf8(caption != nullptr ? caption : "Error"));
    box.setText(QString::fromUtf8(text != nullptr ? text : "")
                    .replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    box.setIcon(iconFor(style));

    std::vector<ButtonChoice> choices;
    // The choices list works both ways: it decides which buttons are added and maps the pressed
    // one back. For example, MB_YESNO | MB_ICONQUESTION (0x24) adds Yes and No with Yes as the
    // default, and pressing No returns IDNO (7).
    switch (style & MB_TYPEMASK) {
    case MB_OKCANCEL:
        choices = {{QMessageBox::Ok, IDOK}, {QMessageBox::Cancel, IDCANCEL}};
        break;
    case MB_YESNOCANCEL:
        choices = {
            {QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}, {QMessageBox::Cancel, IDCANCEL}};
        break;
    case MB_YESNO:
        choices = {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}};
        break;
    // MB_OK and any unlisted button set get a single OK.
    default:
        choices = {{QMessageBox::Ok, IDOK}};
        break;
    }
    bool first = true;
    for (const ButtonChoice& choice : choices) {
        QPushButton* button = box.addButton(choice.button);
        // The first choice becomes the default button, so Enter picks OK or Yes.
        if (first) {
            box.setDefaultButton(button);
            first = false;
        }
    }
    box.exec();

    // When no listed button was pressed, no choice matches and the fallback below decides.
    const QMessageBox::StandardButton pressed = box.standardButton(box.clickedButton());
    for (const ButtonChoice& choice : choices) {
        if (choice.button == pressed) {
            return choice.id;
        }
    }
    // Closed without a button (Esc or the close box): Cancel when there is one, else the only
    // button OK.
    const bool hasCancel =
        (style & MB_TYPEMASK) == MB_OKCANCEL || (style & MB_TYPEMASK) == MB_YESNOCANCEL;
    return hasCancel ? IDCANCEL : IDOK;
}

void DesktopServices::MessageBeep() {
    QApplication::beep();
}

int DesktopServices::ShellExecute(QWidget* /*owner*/, const char* operation, const char* file,
                                  const char* /*parameters*/, const char* /*directory*/,
                                  int /*showCommand*/) {
    constexpr int kTaken = 42;
    constexpr int kFileNotFound = 2;
    // Only the default action ("open") exists on this desktop.
    if (file == nullptr || (operation != nullptr && qstrcmp(operation, "open") != 0)) {
        return kFileNotFound;
    }
    // fromUserInput turns a local path into a file URL and an address without a scheme into a web
    // URL, so both kinds of `file` reach openUrl.
    const QUrl url = QUrl::fromUserInput(QString::fromUtf8(file));
    return url.isValid() && QDesktopServices::openUrl(url) ? kTaken : kFileNotFound;
}

Printer& DesktopServices::printer() {
    if (printer_ == nullptr) {
        // Qt's printer comes from a module of its own, loaded now (it throws a message for the
        // user when the module cannot be loaded).
        const auto make = reinterpret_cast<MakePrinterFunction>(
            ProgramModuleEntry(kPrinterModule, kPrinterModuleEntry));
        // make fills printer_ in place, and later calls return the same object, so settings made
        // in its dialog stay for the run.
        make(printer_);
    }
    return *printer_;
}

bool DesktopServices::WinHelp(QWidget* owner, const char* file, unsigned command,
                              unsigned long data) {
    // HELP_QUIT needs no help file, so it is handled before the folder lookup.
    if (command == HELP_QUIT) {
        closeHelpViewers();
        return true;
    }
    const QString folder = findHelpFolder(QString::fromUtf8(file != nullptr ? file : ""));
    if (folder.isEmpty()) {
        return false;
    }
    // HELP_CONTEXT opens the page for the context number in `data`; every other command,
    // HELP_CONTENTS included, opens the folder's index.html.
    showHelpPage(owner, command == HELP_CONTEXT ? helpPageFor(folder, data)
                                                : folder + QStringLiteral("/index.html"));
    return true;
}

QString DesktopServices::GetSaveFileName(QWidget* owner, const QString& caption,
                                         const QString& name, const QString& filters) {
    return QFileDialog::getSaveFileName(owner, caption, name, filters);
}

} // namespace platform
