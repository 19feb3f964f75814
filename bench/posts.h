// A durable post: one round inserted through a table view and the engine, beside the same row
// committed by bare SQLite in WAL mode with synchronous=FULL.
#pragma once

#include <string>

namespace bench {

void registerPostBenchmarks(const std::string& bookDir);

} // namespace bench
