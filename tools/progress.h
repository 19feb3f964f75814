// The progress line of a long run: on standard error, rewritten in place, and only once the run
// has taken more than a second, so that quick runs print nothing but their result.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

namespace booktool {

class Progress {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    // `out` is usually stderr; `clock` is the steady clock unless a test gives its own.
    explicit Progress(std::FILE* out, Clock clock = {});
    ~Progress();
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    // `done` of `total` units of `what` ("rounds", "bytes of rounds.csv"). Cheap enough to call
    // for every row: the line is drawn at most ten times a second.
    void update(const std::string& what, uint64_t done, uint64_t total);
    // Ends the line, if one was drawn, before the result is printed.
    void finish();

private:
    std::FILE* out_;
    Clock clock_;
    std::chrono::steady_clock::time_point start_;
    std::chrono::steady_clock::time_point drawn_{};
    bool shown_ = false;
    std::size_t width_ = 0; // of the last line drawn
    uint32_t calls_ = 0;
};

} // namespace booktool
