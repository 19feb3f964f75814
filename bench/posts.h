// A durable post: one round inserted through a table view and the engine, beside the same row
// committed by bare SQLite in WAL mode with synchronous=FULL, the two in turn.
#pragma once

#include <string>

namespace bench {

// Each side posts `posts` rows per run, from the same empty journal, in `runs` runs (the table
// takes the median run).
void registerPostBenchmarks(const std::string& bookDir, int posts, int runs);

} // namespace bench
