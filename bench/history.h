// A golfer's handicap history: his whole history read in one query and the figure as of each
// round by a sliding window, beside a held SQLite statement reading his rounds and the same
// sliding window in plain C++.
#pragma once

#include <string>

namespace bench {

void registerHistoryBenchmarks(const std::string& bookDir, int golfer);

// The history window opened on the golfer, with its paint (needs a QApplication).
void registerHistoryWindowBenchmark(int golfer);

} // namespace bench
