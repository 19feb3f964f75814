// Platform services with a window, behind one interface that the start-up and the application
// object hold. The program uses DesktopServices; tests use platform::RecordingServices.
#pragma once

#include "platform/coreservices.h"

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
    // Opens the help file `file` (a bare file name is looked for where the program's help pages
    // are installed) with `command` and its `data` (the context number for HELP_CONTEXT). False
    // when the help file cannot be found; nothing is shown then.
    virtual bool WinHelp(QWidget* owner, const char* file, unsigned command,
                         unsigned long data) = 0;
};

// The real desktop: Qt message boxes, the real working directory.
class DesktopServices : public Services {
public:
    std::uint32_t GetCurrentDirectoryA(std::uint32_t bufferLength, char* buffer) override;
    int MessageBoxA(QWidget* owner, const char* text, const char* caption, unsigned style) override;
    void MessageBeep() override;
    // The program's own small help viewer (see helpviewer.h).
    bool WinHelp(QWidget* owner, const char* file, unsigned command, unsigned long data) override;

private:
    SystemCoreServices core_;
};

} // namespace platform
