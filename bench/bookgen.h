// Generated score books for the benchmarks: courses, golfers and their rounds, inserted in date
// order across all golfers, the way a book fills up.
#pragma once

#include <string>

namespace bench {

struct BookSize {
    int golfers = 100;
    int roundsPerGolfer = 10;
    int courses = 200;
    long long rounds() const { return static_cast<long long>(golfers) * roundsPerGolfer; }
};

inline constexpr BookSize kSmallBook{100, 10, 200};    // 1,000 rounds
inline constexpr BookSize kLargeBook{10000, 100, 200}; // 1,000,000 rounds
inline constexpr BookSize kHugeBook{100000, 100, 200}; // 10,000,000 rounds

// The size of the book named small, large or huge; false for another name.
bool bookSize(const std::string& name, BookSize& size);

// The date (ISO text) of round `round` of golfer `golfer`: one round a week, golfers spread
// over the days of the week.
std::string roundDate(int golfer, int round);

// Makes (once) a book of the given size in `dir`: registers the engine alias QUILLPAR for it in
// the configuration under `dir`/config (XDG_CONFIG_HOME and XDG_CONFIG_DIRS are pointed there),
// creates the tables through the engine and fills them. Returns false with a message on failure.
bool prepareBook(const std::string& dir, const BookSize& size, std::string& error);

// A golfer with a long history, beside the book's own golfers (whose numbers run from 1) and
// below the numbers the post benchmarks write: one round a week on random courses.
inline constexpr int kLongHistoryGolfer = 1'000'000;
inline constexpr int kLongHistoryRounds = 2000;

// Adds that golfer and his rounds to the book in `dir` unless he is there already. The book's
// other rows stay as they are. Returns false with a message on failure.
bool addLongHistory(const std::string& dir, const BookSize& size, std::string& error);

} // namespace bench
