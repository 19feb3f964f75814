// The PostgreSQL driver: a database is the current schema of a server's database, reached with a
// libpq connection string; one connection per open database carries its tables, queries and
// record locks.
#pragma once

#include "engine/postgres/pgcatalog.h"
#include "engine/postgres/pgconnection.h"
#include "engine/postgres/pglisten.h"
#include "engine/tablestorage.h"

#include <memory>

namespace engine {

class PgDriver : public StorageDriver {
public:
    PgDriver(const std::string& conninfo, const std::vector<std::string>& contexts);

    std::vector<std::string> contexts() const override { return {connection_->server()}; }
    std::optional<std::string> directory() const override { return std::nullopt; }
    std::unique_ptr<TableStorage> openTable(const std::string& name, bool readOnly,
                                            const std::vector<std::string>& contexts) override;
    void createTable(const TableDefinition& definition,
                     const std::vector<std::string>& contexts) override;
    std::unique_ptr<QueryRows> query(const std::string& text,
                                     const std::vector<std::string>& contexts) override;
    // Those of the listener too: its waits are the program's as much as the connection's are.
    uint64_t roundTrips() const override {
        return connection_->roundTrips() + listener_->roundTrips();
    }
    int changeHandle() override { return listener_->handle(); }
    std::vector<TableChange> takeChanges() override { return listener_->take(); }

    // One transaction on the database's connection (each statement in a savepoint of it).
    void beginTransaction() override;
    void commitTransaction() override;
    void rollbackTransaction() override;

private:
    std::shared_ptr<PgConnection> connection_;
    std::shared_ptr<PgListener> listener_;
    std::shared_ptr<PgCatalog> catalog_ = std::make_shared<PgCatalog>();
};

} // namespace engine
