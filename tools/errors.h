// How the book tool fails: a message for the user and the exit status it ends with.
#pragma once

#include "store/dbi.h"

#include <stdexcept>
#include <string>

namespace booktool {

// Exit statuses.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;   // the work failed; nothing was written
inline constexpr int kExitBadUsage = 2; // the command line was wrong; nothing was done

class BookError : public std::runtime_error {
public:
    BookError(int status, const std::string& message, bool showUsage = false)
        : std::runtime_error(message), status_(status), showUsage_(showUsage) {}
    int status() const { return status_; }
    bool showUsage() const { return showUsage_; }

private:
    int status_;
    bool showUsage_;
};

// A failed engine call: its result code and the engine's own account of it.
class EngineFailure : public std::runtime_error {
public:
    EngineFailure(DBIResult code, const std::string& message)
        : std::runtime_error(message), code_(code) {}
    DBIResult code() const { return code_; }

private:
    DBIResult code_;
};

// The engine's text for the last error (its code's text, then its context lines).
std::string lastEngineError(DBIResult code);

// Throws EngineFailure for a result other than DBIERR_NONE; `what` says what was being done.
void check(DBIResult result, const std::string& what);

// A usage error (exit status 2, with the usage shown).
[[noreturn]] void badUsage(const std::string& message);

} // namespace booktool
