#include "engine/sqlite/sqlitedriver.h"

#include "engine/sqlite/sqlitequery.h"
#include "engine/sqlite/sqliteschema.h"
#include "engine/sqlite/sqlitetable.h"
#include "engine/sqlite/sqlitewatch.h"

namespace engine {

SqliteDriver::SqliteDriver()
    : schemas_(std::make_unique<SqliteSchemaCache>()),
      changes_(std::make_shared<SqliteChangeWatch>()) {}
SqliteDriver::~SqliteDriver() = default;

std::unique_ptr<TableStorage> SqliteDriver::openTable(const std::string& file,
                                                      const std::string& tableName, bool readOnly) {
    auto table = std::make_unique<SqliteTable>(file, tableName, readOnly, schemas_.get(), changes_);
    changes_->watch(file, tableName);
    return table;
}

int SqliteDriver::changeHandle() {
    return changes_->handle();
}

std::vector<TableChange> SqliteDriver::takeChanges() {
    return changes_->take();
}

void SqliteDriver::createTable(const std::string& file, const TableDefinition& definition,
                               const std::vector<std::string>& contexts) {
    Connection db = openConnection(file, SQLITE_OPEN_READWRITE, contexts);
    const std::string sql = "PRAGMA application_id = " + std::to_string(kApplicationId) +
                            "; PRAGMA journal_mode = WAL; PRAGMA synchronous = FULL; " +
                            createTableSql(definition);
    execute(db.get(), sql.c_str(), contexts);
}

std::unique_ptr<QueryRows> SqliteDriver::query(const std::string& text,
                                               const std::vector<QueryTable>& tables,
                                               const std::vector<std::string>& contexts) {
    if (!queries_) {
        queries_ = std::make_unique<SqliteQueryConnection>(contexts);
    }
    return queries_->prepare(text, tables, contexts);
}

std::vector<std::string> SqliteDriver::companionSuffixes() const {
    return {"-wal", "-shm", "-journal"};
}

std::unique_ptr<StorageDriver> makeSqliteDriver() {
    return std::make_unique<SqliteDriver>();
}

} // namespace engine
