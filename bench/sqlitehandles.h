// Owning handles for the bare SQLite connections and statements the benchmarks use.
#pragma once

#include <sqlite3.h>

#include <memory>

namespace bench {

struct DbCloser {
    void operator()(sqlite3* db) const { sqlite3_close(db); }
};
struct StmtCloser {
    void operator()(sqlite3_stmt* stmt) const { sqlite3_finalize(stmt); }
};
using Db = std::unique_ptr<sqlite3, DbCloser>;
using Stmt = std::unique_ptr<sqlite3_stmt, StmtCloser>;

} // namespace bench
