// What every storage driver has unless it says otherwise. Built into the engine and into each
// driver module.
#include "engine/errors.h"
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

} // namespace engine
