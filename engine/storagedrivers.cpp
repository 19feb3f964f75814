// The storage drivers the engine has, by the driver type an alias names.
#include "engine/errors.h"
#include "engine/schema.h"
#include "engine/tablestorage.h"

#include <sys/stat.h>

namespace engine {

// Each driver's maker, in its own folder.
std::unique_ptr<StorageDriver> makeSqliteDriver(const std::string& directory);
std::unique_ptr<StorageDriver> makePostgresDriver(const std::string& conninfo,
                                                  const std::vector<std::string>& contexts);
void checkPostgresConnectString(const std::string& conninfo);

namespace {

constexpr const char* kFileDriver = "PARADOX";
constexpr const char* kServerDriver = "POSTGRES";

bool isDirectory(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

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
    if (sameName(where.type, kServerDriver)) {
        return makePostgresDriver(where.place, contexts);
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
    if (sameName(type, kServerDriver)) {
        if (params.size() <= 8 || !sameName(params.substr(0, 8), "CONNECT:")) {
            throw EngineError(DBIERR_INVALIDPARAM,
                              {"Parameters must be CONNECT:<connection string>"});
        }
        checkPostgresConnectString(params.substr(8));
        return {kServerDriver, params.substr(8)};
    }
    throw EngineError(DBIERR_INVALIDPARAM, {"Driver type not supported: " + type});
}

} // namespace engine
