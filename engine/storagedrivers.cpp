// The storage drivers the engine has, by the driver type an alias names.
#include "engine/schema.h"
#include "engine/tablestorage.h"

namespace engine {

// Each driver's maker, in its own folder.
std::unique_ptr<StorageDriver> makeSqliteDriver();

std::unique_ptr<StorageDriver> makeStorageDriver(const std::string& driverType) {
    if (driverType.empty() || sameName(driverType, "PARADOX")) {
        return makeSqliteDriver();
    }
    return nullptr;
}

} // namespace engine
