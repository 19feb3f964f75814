// What the layers below the application need from the application object: the desktop services
// and the one handler for errors raised while a message is handled.
//
// The rule for exceptions: Debian's Qt libraries carry no exception tables, so an exception that
// unwinds through one of Qt's frames skips that frame's clean-up. No exception may therefore cross
// a Qt frame. Every event override, slot and callback of ours that Qt calls runs its body inside
// platform::guarded(), which hands whatever escapes to the application's handler (shown in the
// application's error box, a silent abort dropped) and returns normally. The application's
// notify() stays as the last net for anything that slips past.
#pragma once

#include <exception>
#include <string>
#include <utility>

namespace platform {

class Services;

class Host {
public:
    Host() = default;
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    virtual Services& services() = 0;
    // Shows or drops one error caught at the boundary of a handler; never throws.
    virtual void handleException(std::exception_ptr error) noexcept = 0;
    // The application's help file (a bare file name such as "QUILLPAR.HLP"), empty when none is
    // set.
    virtual std::string helpFile() const = 0;

protected:
    ~Host() = default;
};

// The application object when it is a Host, else null.
Host* host() noexcept;

// The application's services. Calling it without a Host application is a programming error and
// ends the process with a diagnostic rather than showing a real box from a test.
Services& services();

// Hands `error` to the application's handler; without a Host it is written to the log.
void reportException(std::exception_ptr error) noexcept;

// Runs `body` at the boundary of a Qt callback: whatever it throws goes to the application's
// handler instead of unwinding into Qt. Returns true when the body ran to its end.
template <typename Body> bool guarded(Body&& body) noexcept {
    try {
        std::forward<Body>(body)();
        return true;
    } catch (...) {
        reportException(std::current_exception());
        return false;
    }
}

} // namespace platform
