// The live handicap: one golfer's figure from the golfer id text to the text in the box, and one
// Next on the golfer bar with the rounds re-ranged and the live handicap shown; each beside the
// bare SQLite statements doing the same job.
#pragma once

#include <string>

namespace bench {

void registerHandicapBenchmarks(const std::string& bookDir, int golfers);

} // namespace bench
