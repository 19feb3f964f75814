// The bare SQLite path: the same statements a view's operation amounts to, prepared and stepped
// through the sqlite3 C API on the same table files. Every figure of ours is printed beside one
// of these.
#pragma once

#include <string>

namespace bench {

void registerBareBenchmarks(const std::string& bookDir, int golfers);

} // namespace bench
