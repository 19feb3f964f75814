// The storage drivers the engine has, by the driver type an alias names.
#include "engine/errors.h"
#include "engine/schema.h"
#include "engine/tablestorage.h"

#include <sys/stat.h>

namespace engine {

// Each driver's maker, in its own folder.
std::unique_ptr<StorageDriver> makeSqliteDriver(const std::string& directory);

namespace {

constexpr const char* kFileDriver = "PARADOX";

bool isDirectory(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

} // namespace

std::unique_ptr<StorageDriver> makeStorageDriver(const DriverPlace& where,
                                                 const std::vector<std::string>& contexts) {
    if (where.type.empty() || sameName(where.type, kFileDriver)) {
        if (!isDirectory(where.place)) {
            std::vector<std::string> lines = contexts;
            lines.push_back("Path: " + where.place);
            throw EngineError(DBIERR_INVALIDPATH, lines);
        }
        return makeSqliteDriver(where.place);
    }
    std::vector<std::string> lines = contexts;
    lines.push_back("Driver type not supported: " + where.type);
    throw EngineError(DBIERR_INVALIDPARAM, lines);
}

DriverPlace checkAliasParams(const std::string& driverType, const std::string& params) {
    const std::string type = driverType.empty() ? kFileDriver : driverType;
    if (sameName(type, kFileDriver)) {
        if (params.size() <= 5 || !sameName(params.substr(0, 5), "PATH:")) {
            throw EngineError(DBIERR_INVALIDPARAM, {"Parameters must be PATH:<directory>"});
        }
        return {kFileDriver, params.substr(5)};
    }
    throw EngineError(DBIERR_INVALIDPARAM, {"Driver type not supported: " + type});
}

} // namespace engine
