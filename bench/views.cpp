#include "bench/views.h"

namespace bench {

void registerViewBenchmarks(const std::string& /*bookDir*/, int /*golfers*/) {}

} // namespace bench
