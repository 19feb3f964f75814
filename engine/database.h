// A database: the tables an alias names and local SQL over them, kept by the alias's storage
// driver (engine/tablestorage.h): the table files of a directory, or the tables of a server.
#pragma once

#include "engine/tablestorage.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace engine {

class Cursor;
class State;

class Database {
public:
    Database(std::string alias, bool readOnly, std::unique_ptr<StorageDriver> driver)
        : alias_(std::move(alias)), readOnly_(readOnly), driver_(std::move(driver)) {}
    // Rolls back a transaction still open.
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    const std::string& alias() const { return alias_; }
    // The directory of the table files; nothing for a database whose tables are not files.
    std::optional<std::string> directory() const { return driver_->directory(); }
    bool readOnly() const { return readOnly_; }
    const StorageDriver& driver() const { return *driver_; }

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

    // The one transaction of the database over its cursors' writes, known by the serial number
    // `id` (not 0) that its begin was given; 0 when there is none.
    uint64_t transaction() const { return transaction_; }
    void beginTransaction(uint64_t id);
    // Ends transaction `id`, keeping its writes or undoing them; the transaction is over also
    // when the commit throws.
    void endTransaction(uint64_t id, bool commit);

private:
    void createTable(const std::string& text);
    std::unique_ptr<Cursor> select(State& state, const std::string& text, bool wantCursor);

    std::string alias_;
    bool readOnly_;
    std::unique_ptr<StorageDriver> driver_;
    std::vector<TableChange> changes_; // taken from the driver, not yet handed out
    uint64_t transaction_ = 0;
};

} // namespace engine
