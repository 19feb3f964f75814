// A storage driver that lives in a module of its own beside the engine library, loaded the first
// time an alias names it: the server driver brings its client library and everything that library
// needs (TLS, Kerberos, LDAP), which a program on a directory of table files should not have to
// load at every start. The module exports one C function that hands out its entry points.
#pragma once

#include "engine/tablestorage.h"

#include <memory>
#include <string>
#include <vector>

namespace engine {

struct DriverModuleEntries {
    // Checked against the engine's own, so that a module of another build is refused.
    int version;
    std::unique_ptr<StorageDriver> (*makeDriver)(const std::string& place,
                                                 const std::vector<std::string>& contexts);
    void (*checkPlace)(const std::string& place);
};

inline constexpr int kDriverModuleVersion = 1;

// The name of the function every driver module exports.
inline constexpr const char* kDriverModuleEntry = "QuillengineDriverEntries";

// The server driver's module: its file name beside the engine library, and its entry points,
// loaded on first use. Throws EngineError(DBIERR_LIBRARYMISSING) naming the file when it cannot
// be loaded (missing, unsafe, or of another build).
inline constexpr const char* kPostgresModuleFile = "libquillengine_postgres.so";
const DriverModuleEntries& postgresModule();

} // namespace engine
