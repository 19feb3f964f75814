// The storage drivers the engine has, by the driver type an alias names.
#include "engine/errors.h"
#include "engine/schema.h"
#include "engine/tablestorage.h"

namespace engine {

namespace {

[[noreturn]] void noTransactions() {
    throw EngineError(DBIERR_NOTSUPPORTED, {"This database's driver has no transactions"});
}

} // namespace

void StorageDriver::beginTransaction() {
    noTransactions();
}

void StorageDriver::commitTransaction() {
    noTransactions();
}

void StorageDriver::rollbackTransaction() {
    noTransactions();
}

// Each driver's maker, in its own folder.
std::unique_ptr<StorageDriver> makeSqliteDriver();

std::unique_ptr<StorageDriver> makeStorageDriver(const std::string& driverType) {
    if (driverType.empty() || sameName(driverType, "PARADOX")) {
        return makeSqliteDriver();
    }
    return nullptr;
}

} // namespace engine
