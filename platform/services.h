// Platform services with a window, behind one interface that the start-up and the application
// object hold. The program uses DesktopServices; tests use platform::RecordingServices.
#pragma once

#include "platform/coreservices.h"
#include "platform/printer.h"

#include <QString>

#include <memory>

class QWidget;

namespace platform {

// Message box styles: the button set in the low four bits, the icon in the next four.
inline constexpr unsigned MB_OK = 0x00;
inline constexpr unsigned MB_OKCANCEL = 0x01;
inline constexpr unsigned MB_YESNOCANCEL = 0x03;
inline constexpr unsigned MB_YESNO = 0x04;
inline constexpr unsigned MB_ICONSTOP = 0x10;
inline constexpr unsigned MB_ICONQUESTION = 0x20;
inline constexpr unsigned MB_ICONEXCLAMATION = 0x30;
inline constexpr unsigned MB_ICONINFORMATION = 0x40;
inline constexpr unsigned MB_TYPEMASK = 0x0F;
inline constexpr unsigned MB_ICONMASK = 0xF0;

// The button that closed a message box.
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;

// Show command of a document opened by ShellExecute: a normal window.
inline constexpr int SW_SHOWNORMAL = 1;
// Help viewer commands.
inline constexpr unsigned HELP_CONTEXT = 0x0001;  // show the topic of a context number
inline constexpr unsigned HELP_QUIT = 0x0002;     // close the help viewer
inline constexpr unsigned HELP_CONTENTS = 0x0003; // show the contents topic

class Services : public CoreServices {
public:
    // Shows a modal message box and returns the button pressed. `owner` may be null (a box of
    // its own); while the box is up every other window of the application is disabled. `text`
    // and `caption` are UTF-8; "\r\n" ends a line.
    virtual int MessageBoxA(QWidget* owner, const char* text, const char* caption,
                            unsigned style) = 0;
    // The short warning sound for a refused key.
    virtual void MessageBeep() = 0;
    // Opens `file` (a path or a web address) with the desktop's default action for it (the web
    // browser for an address), on behalf of `owner`. `operation` null is the default action; the
    // other arguments are passed on where the desktop has a use for them. Returns a value above
    // 32 when the desktop took the request, else an error code (2: nothing opened it).
    virtual int ShellExecute(QWidget* owner, const char* operation, const char* file,
                             const char* parameters, const char* directory, int showCommand) = 0;
    // The application's printer object: made on first use, kept with its settings for the rest
    // of the run.
    virtual Printer& printer() = 0;
    // Opens the help file `file` (a bare file name is looked for where the program's help pages
    // are installed) with `command` and its `data` (the context number for HELP_CONTEXT). False
    // when the help file cannot be found; nothing is shown then.
    virtual bool WinHelp(QWidget* owner, const char* file, unsigned command,
                         unsigned long data) = 0;
    // Asks in a modal file dialog owned by `owner` for the name of a file to save to, starting at
    // `name`; `filters` as Qt's file dialog takes them ("PNG image (*.png);;SVG drawing (*.svg)").
    // An existing file is replaced only once the user agreed. An empty name when cancelled.
    virtual QString GetSaveFileName(QWidget* owner, const QString& caption, const QString& name,
                                    const QString& filters) = 0;
};

// The real desktop: Qt message boxes, the real working directory, Qt's desktop services for
// opening documents, Qt's printer and print dialog.
class DesktopServices : public Services {
public:
    DesktopServices();
    ~DesktopServices() override;

    std::uint32_t GetCurrentDirectoryA(std::uint32_t bufferLength, char* buffer) override;
    int MessageBoxA(QWidget* owner, const char* text, const char* caption, unsigned style) override;
    void MessageBeep() override;
    int ShellExecute(QWidget* owner, const char* operation, const char* file,
                     const char* parameters, const char* directory, int showCommand) override;
    Printer& printer() override;
    // The program's own small help viewer (see helpviewer.h).
    bool WinHelp(QWidget* owner, const char* file, unsigned command, unsigned long data) override;
    QString GetSaveFileName(QWidget* owner, const QString& caption, const QString& name,
                            const QString& filters) override;

private:
    SystemCoreServices core_;
    std::unique_ptr<Printer> printer_;
};

} // namespace platform
