// Table files written by earlier builds of the engine, brought up to this build's form.
#pragma once

#include <string>
#include <vector>

namespace engine {

// Earlier builds declared DECIMAL columns with SQLite's numeric affinity, under which a whole
// value such as a rating of 70.0 is stored as the integer 70 and SQL arithmetic on it divides as
// integers. This rebuilds such a table with its decimal columns declared "REAL DECIMAL(p,s)"
// (storedColumnType), in one write transaction that keeps every row, its rowid, the primary key
// and any other index; whole values become reals on the way. A file already in this form costs
// one read of its schema and is not written.
//
// A file that cannot be written (read-only on disk, or with no write permission bit at all, also
// for root) is left as it is and read as before. A file that is not a table of this engine is
// left to the caller's own open to report. Throws EngineError, with `contexts`, when the rebuild
// itself fails (another process holding the write lock past the busy timeout, a full disk); the
// table is then unchanged.
void upgradeTableFile(const std::string& file, const std::vector<std::string>& contexts);

} // namespace engine
