// Our path: the same operations through the table views and the engine.
#pragma once

#include <string>

namespace bench {

void registerViewBenchmarks(const std::string& bookDir, int golfers);

} // namespace bench
