// A database: the directory an alias names, with the connection that runs local SQL over it.
#pragma once

#include "engine/sqlite.h"

#include <memory>
#include <set>
#include <string>

namespace engine {

class Cursor;
class State;
class TableStorage;

class Database {
public:
    Database(std::string alias, std::string directory, bool readOnly)
        : alias_(std::move(alias)), directory_(std::move(directory)), readOnly_(readOnly) {}

    const std::string& alias() const { return alias_; }
    const std::string& directory() const { return directory_; }
    bool readOnly() const { return readOnly_; }

    // The file of table `name` ("COURSE" finds COURSE.DB, also in another letter case), or an
    // empty string when there is none. The first time this database meets a file that an earlier
    // build wrote, the file is brought up to this build's form (upgradeTableFile) unless the
    // database is open read-only; throws EngineError when that fails.
    std::string findTableFile(const std::string& name);
    // The storage of table `tableName` ("COURSE" or "COURSE.DB"), read-only when asked for or
    // when the database is.
    std::unique_ptr<TableStorage> openTable(const std::string& tableName, bool readOnly);
    // Context lines naming this database for error reports.
    std::vector<std::string> contexts() const;

    // Runs one SQL statement. A SELECT with `wantCursor` answers a query cursor.
    std::unique_ptr<Cursor> execute(State& state, const std::string& text, bool wantCursor);

private:
    // The file of table `name` as it is, or an empty string.
    std::string locateTableFile(const std::string& name) const;
    void createTable(const std::string& text);
    std::unique_ptr<Cursor> select(State& state, const std::string& text, bool wantCursor);
    sqlite3* queryConnection();
    bool attach(const std::string& name);

    std::string alias_;
    std::string directory_;
    bool readOnly_;
    Connection query_;
    std::set<std::string> attached_; // upper-case schema names
    std::set<std::string> checked_;  // table files already brought up to date
};

} // namespace engine
