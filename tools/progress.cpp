#include "tools/progress.h"

#include <unistd.h>

namespace booktool {

Progress::Progress(std::FILE* out, Clock clock)
    : out_(out), clock_(clock ? std::move(clock) : Clock(&std::chrono::steady_clock::now)),
      start_(clock_()) {}

Progress::~Progress() {
    finish();
}

void Progress::update(const std::string& what, uint64_t done, uint64_t total) {
    // The clock is asked every 256 calls only, and at the last unit.
    if ((++calls_ & 0xFFU) != 0 && done != total) {
        return;
    }
    const auto now = clock_();
    if (now - start_ < std::chrono::seconds(1) ||
        (shown_ && now - drawn_ < std::chrono::milliseconds(100))) {
        return;
    }
    std::string line = what + ": " + std::to_string(done);
    if (total > 0) {
        line += " of " + std::to_string(total) + " (" + std::to_string(done * 100 / total) + "%)";
    }
    const std::size_t width = line.size();
    if (width < width_) {
        line.append(width_ - width, ' ');
    }
    std::fprintf(out_, "\r%s", line.c_str());
    std::fflush(out_);
    width_ = width;
    drawn_ = now;
    shown_ = true;
}

void Progress::finish() {
    if (!shown_) {
        return;
    }
    // On a terminal the line is wiped; elsewhere (a log) it is left as the last state, ended.
    if (::isatty(::fileno(out_)) != 0) {
        std::fprintf(out_, "\r%s\r", std::string(width_, ' ').c_str());
    } else {
        std::fputc('\n', out_);
    }
    std::fflush(out_);
    shown_ = false;
    width_ = 0;
}

} // namespace booktool
