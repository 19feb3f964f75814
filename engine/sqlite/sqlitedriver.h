// The SQLite driver: a database is a directory of table files, one SQLite file per table, and
// local SQL runs on an in-memory connection to which the files a query names are attached.
#pragma once

#include "engine/tablestorage.h"

#include <ctime>
#include <map>
#include <memory>

namespace engine {

class FileLockSpaces;
class SqliteChangeWatch;
class SqliteQueryConnection;
class SqliteSchemaCache;
class SqliteTransaction;

class SqliteDriver : public StorageDriver {
public:
    explicit SqliteDriver(std::string directory);
    ~SqliteDriver() override;

    std::vector<std::string> contexts() const override { return {"Path: " + directory_}; }
    std::optional<std::string> directory() const override { return directory_; }
    std::unique_ptr<TableStorage> openTable(const std::string& name, bool readOnly,
                                            const std::vector<std::string>& contexts) override;
    void createTable(const TableDefinition& definition,
                     const std::vector<std::string>& contexts) override;
    std::unique_ptr<QueryRows> query(const std::string& text,
                                     const std::vector<std::string>& contexts) override;
    int changeHandle() override;
    std::vector<TableChange> takeChanges() override;

    void beginTransaction() override;
    void commitTransaction() override;
    void rollbackTransaction() override;

private:
    // The file of table `name` ("COURSE" finds COURSE.DB, also in another letter case), or an
    // empty string when there is none.
    std::string locateTableFile(const std::string& name) const;
    // The table files of the directory by upper-case table name, read again when the
    // directory has changed since the last look.
    const std::map<std::string, std::string>& tableFiles();

    std::string directory_;
    // Declared before the tables' helpers, so that it is destroyed after them: a closed table's
    // connection may wait in it for the transaction's end.
    std::unique_ptr<SqliteTransaction> transaction_;
    std::unique_ptr<SqliteQueryConnection> queries_; // made by the first query
    std::unique_ptr<SqliteSchemaCache> schemas_;     // of the tables opened so far
    std::unique_ptr<FileLockSpaces> lockSpaces_;     // of the tables opened so far
    std::shared_ptr<SqliteChangeWatch> changes_;     // of the tables opened so far
    std::map<std::string, std::string> tableFiles_;
    timespec tableFilesSeen_{-1, 0}; // the directory's change time when they were listed
};

} // namespace engine
