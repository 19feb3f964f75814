// Posts of other programs to the table files of a directory, seen through inotify: every table
// file this database opened is watched, with its write-ahead journal, by a watch on its
// directory (so that a journal deleted and made again is still seen).
//
// This process's own writes show up as well. When a write of ours ends, what waits for the
// table it wrote (its own commit, and the checkpoint that may follow) is dropped, so that a post
// is not reported back to the program that made it; what waits for other tables is kept. A post
// of another program to the same table that had not been taken yet is lost to this database's
// report with it; its own view re-reads after every post anyway.
#pragma once

#include "engine/tablestorage.h"

#include <functional>
#include <map>
#include <set>
#include <string>

namespace engine {

class SqliteChangeWatch {
public:
    SqliteChangeWatch();
    ~SqliteChangeWatch();
    SqliteChangeWatch(const SqliteChangeWatch&) = delete;
    SqliteChangeWatch& operator=(const SqliteChangeWatch&) = delete;

    // The descriptor that becomes readable when a change waits to be taken; -1 when the system
    // gave no watch.
    int handle() const { return epoll_; }
    // Starts watching the table in `file` (a canonical path), reported as `table`.
    void watch(const std::string& file, const std::string& table);
    // The tables changed since the last call, upper case; the handle is then not readable until
    // something more arrives.
    std::vector<TableChange> take();

    // One write of this process to `file`: when it ends, the changes waiting for `file` are
    // dropped.
    class OwnWrite {
    public:
        OwnWrite(SqliteChangeWatch* watch, const std::string& file);
        ~OwnWrite();
        OwnWrite(const OwnWrite&) = delete;
        OwnWrite& operator=(const OwnWrite&) = delete;

    private:
        SqliteChangeWatch* watch_;
        const std::string& file_;
    };

private:
    // Reads every event waiting; changes to the files of `ignored` (a table file, or empty) are
    // dropped, the others kept. Raises the handle when something was kept.
    void drain(const std::string& ignored);

    struct Watched {
        std::string directory;
        std::map<std::string, std::string, std::less<>> tables; // table file name -> table
    };
    int inotify_ = -1;
    int pending_ = -1;               // an eventfd: readable while changes wait in changed_
    int epoll_ = -1;                 // over both
    std::map<int, Watched> watches_; // by watch descriptor
    std::set<std::string> changed_;
};

} // namespace engine
