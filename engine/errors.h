// Result codes, their texts and the record of the last error.
#pragma once

#include "store/dbi.h"

#include <array>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

// The text for a result code, or an empty view for a code the engine does not know.
std::string_view errorText(DBIResult code);

// Copies `text` into a buffer of DBIMAXMSGLEN + 1 bytes, cut so that no UTF-8 sequence is split.
void copyMessage(std::string_view text, char* dest);

// A failure inside the engine: the code, up to four context lines, and what SQLite said (its
// result code and message, for the engine's own use: a user is never shown SQLite's words).
class EngineError : public std::exception {
public:
    explicit EngineError(DBIResult code) : code_(code) {}
    EngineError(DBIResult code, std::vector<std::string> contexts, int native = 0,
                std::string nativeText = {})
        : code_(code), contexts_(std::move(contexts)), native_(native),
          nativeText_(std::move(nativeText)) {}

    const char* what() const noexcept override { return "engine error"; }
    DBIResult code() const { return code_; }
    const std::vector<std::string>& contexts() const { return contexts_; }
    int native() const { return native_; }
    const std::string& nativeText() const { return nativeText_; }

private:
    DBIResult code_;
    std::vector<std::string> contexts_;
    int native_ = 0;
    std::string nativeText_;
};

// The last error as the error-reading calls report it.
struct ErrorRecord {
    struct Entry {
        DBIResult code = 0;
        int32_t native = 0;
        std::string text;
    };
    DBIResult code = DBIERR_NONE;
    std::array<std::string, 4> contexts;
    std::vector<Entry> stack;

    void clear();
    void set(const EngineError& error);
    void fill(DBIErrInfo& info) const;
};

} // namespace engine
