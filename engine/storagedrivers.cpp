// The storage drivers the engine has, by the driver type an alias names.
#include "engine/drivermodule.h"
#include "engine/errors.h"
#include "engine/schema.h"
#include "engine/tablestorage.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

namespace engine {

// The file driver's maker, in its own folder; the server driver comes from its module.
std::unique_ptr<StorageDriver> makeSqliteDriver(const std::string& directory);

namespace {

constexpr const char* kFileDriver = "PARADOX";
constexpr const char* kServerDriver = "POSTGRES";

bool isDirectory(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The directory of the file this engine was loaded from, its links followed (a link to the
// engine finds the module beside the library itself); empty when the system cannot say.
std::string engineDirectory() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<const void*>(&makeStorageDriver), &info) == 0 ||
        info.dli_fname == nullptr) {
        return {};
    }
    char resolved[PATH_MAX];
    if (::realpath(info.dli_fname, resolved) == nullptr) {
        return {};
    }
    std::string path(resolved);
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

[[noreturn]] void moduleMissing(const std::string& file, const std::string& why) {
    throw EngineError(DBIERR_LIBRARYMISSING, {"Driver library: " + file, why});
}

// A module is only opened when the file is a regular file of root or of this user that no one
// else may write, as the engine library itself.
void checkModuleFile(const std::string& file) {
    struct stat info {};
    if (::lstat(file.c_str(), &info) != 0) {
        moduleMissing(file, "the file is not there");
    }
    if (!S_ISREG(info.st_mode)) {
        moduleMissing(file, "not a regular file");
    }
    if (info.st_uid != 0 && info.st_uid != ::geteuid()) {
        moduleMissing(file, "owned by another user");
    }
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        moduleMissing(file, "writable by others than its owner");
    }
}

const DriverModuleEntries& loadModule(const char* name) {
    const std::string directory = engineDirectory();
    const std::string file = directory.empty() ? std::string(name) : directory + "/" + name;
    if (directory.empty()) {
        moduleMissing(file, "the engine library's directory is not known");
    }
    checkModuleFile(file);
    // Loaded once for the process and never let go: the drivers, tables and locks it makes may
    // outlive any one database. A second load of the same file only finds it again.
    void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (handle == nullptr) {
        const char* why = dlerror();
        moduleMissing(file, why != nullptr ? why : "the file cannot be loaded");
    }
    using EntriesFunction = const DriverModuleEntries* (*)();
    const auto entries = reinterpret_cast<EntriesFunction>(dlsym(handle, kDriverModuleEntry));
    const DriverModuleEntries* table = entries != nullptr ? entries() : nullptr;
    if (table == nullptr || table->version != kDriverModuleVersion ||
        table->makeDriver == nullptr || table->checkPlace == nullptr) {
        moduleMissing(file, "not a driver module of this engine");
    }
    return *table;
}

} // namespace

const DriverModuleEntries& postgresModule() {
    return loadModule(kPostgresModuleFile);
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
        return postgresModule().makeDriver(where.place, contexts);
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
        postgresModule().checkPlace(params.substr(8));
        return {kServerDriver, params.substr(8)};
    }
    throw EngineError(DBIERR_INVALIDPARAM, {"Driver type not supported: " + type});
}

} // namespace engine
