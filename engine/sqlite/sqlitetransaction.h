// The transaction of a database over table files. SQLite keeps a transaction per file, so the
// database's transaction is one per table file written: a table's connection begins its own at
// the table's first write, and the end commits (or rolls back) each of them in turn.
#pragma once

#include "engine/sqlite/sqlite.h"

#include <string>
#include <vector>

namespace engine {

class SqliteTransaction {
public:
    SqliteTransaction() = default;
    // Rolls back what is still open.
    ~SqliteTransaction();
    SqliteTransaction(const SqliteTransaction&) = delete;
    SqliteTransaction& operator=(const SqliteTransaction&) = delete;

    bool active() const { return active_; }
    void begin();

    // Before a write through `db` to table `file`: at the first write of the connection its
    // transaction begins, taking the file's write lock (so that a post of another program waits
    // for the end, as every write waits for another's). Throws DBIERR_BUSY at once when another
    // connection writes `file` within this transaction already: it would wait for this very
    // transaction's end.
    void join(sqlite3* db, const std::string& file, const std::vector<std::string>& contexts);
    // A table whose connection joined is closing: the connection stays open, its writes pending,
    // until the end.
    void adopt(Connection db);

    // Commits each file's transaction in the order they began. When one fails, it and those
    // after it are rolled back and its error is thrown (the files committed before stay so).
    void commit();
    void rollback() noexcept;

private:
    struct Member {
        sqlite3* db;
        std::string file;
        std::vector<std::string> contexts;
    };
    void finish() noexcept;

    bool active_ = false;
    std::vector<Member> members_;
    std::vector<Connection> adopted_;
};

} // namespace engine
