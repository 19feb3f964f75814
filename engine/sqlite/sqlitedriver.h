// The SQLite driver: a database is a directory of table files, one SQLite file per table, and
// local SQL runs on an in-memory connection to which the files a query names are attached.
#pragma once

#include "engine/tablestorage.h"

#include <memory>

namespace engine {

class SqliteChangeWatch;
class SqliteQueryConnection;
class SqliteSchemaCache;

class SqliteDriver : public StorageDriver {
public:
    SqliteDriver();
    ~SqliteDriver() override;

    std::unique_ptr<TableStorage> openTable(const std::string& file, const std::string& tableName,
                                            bool readOnly) override;
    void createTable(const std::string& file, const TableDefinition& definition,
                     const std::vector<std::string>& contexts) override;
    std::unique_ptr<QueryRows> query(const std::string& text, const std::vector<QueryTable>& tables,
                                     const std::vector<std::string>& contexts) override;
    std::vector<std::string> companionSuffixes() const override;
    int changeHandle() override;
    std::vector<TableChange> takeChanges() override;

private:
    std::unique_ptr<SqliteQueryConnection> queries_; // made by the first query
    std::unique_ptr<SqliteSchemaCache> schemas_;     // of the tables opened so far
    std::shared_ptr<SqliteChangeWatch> changes_;     // of the tables opened so far
};

} // namespace engine
