// A database: the directory an alias names, the table files in it, and local SQL over them, run
// by the alias's storage driver (engine/tablestorage.h).
#pragma once

#include "engine/tablestorage.h"

#include <ctime>
#include <map>
#include <memory>
#include <string>

namespace engine {

class Cursor;
class State;

class Database {
public:
    Database(std::string alias, std::string directory, bool readOnly,
             std::unique_ptr<StorageDriver> driver)
        : alias_(std::move(alias)), directory_(std::move(directory)), readOnly_(readOnly),
          driver_(std::move(driver)) {}

    const std::string& alias() const { return alias_; }
    const std::string& directory() const { return directory_; }
    bool readOnly() const { return readOnly_; }

    // The storage of table `tableName` ("COURSE" or "COURSE.DB"), read-only when asked for or
    // when the database is.
    std::unique_ptr<TableStorage> openTable(const std::string& tableName, bool readOnly);
    // Context lines naming this database for error reports.
    std::vector<std::string> contexts() const;

    // What other programs changed (engine/tablestorage.h): the driver's handle, and at most
    // `max` of the changes that arrived, one per table or per key of a table; the rest wait for
    // the next call.
    int changeHandle() { return driver_->changeHandle(); }
    std::vector<TableChange> takeChanges(std::size_t max);

    // Runs one SQL statement. A SELECT with `wantCursor` answers a query cursor.
    std::unique_ptr<Cursor> execute(State& state, const std::string& text, bool wantCursor);

private:
    // The file of table `name` ("COURSE" finds COURSE.DB, also in another letter case), or an
    // empty string when there is none.
    std::string locateTableFile(const std::string& name) const;
    // The table files of the directory by upper-case table name, read again when the
    // directory has changed since the last look.
    const std::map<std::string, std::string>& tableFiles();
    void createTable(const std::string& text);
    std::unique_ptr<Cursor> select(State& state, const std::string& text, bool wantCursor);

    std::string alias_;
    std::string directory_;
    bool readOnly_;
    std::unique_ptr<StorageDriver> driver_;
    std::map<std::string, std::string> tableFiles_;
    timespec tableFilesSeen_{-1, 0};   // the directory's change time when they were listed
    std::vector<TableChange> changes_; // taken from the driver, not yet handed out
};

} // namespace engine
