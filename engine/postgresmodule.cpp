// The entry point of the server driver's module (see engine/drivermodule.h).
#include "engine/drivermodule.h"

namespace engine {

// Defined elsewhere in the driver; only their addresses go into the entry table below.
std::unique_ptr<StorageDriver> makePostgresDriver(const std::string& conninfo,
                                                  const std::vector<std::string>& contexts);
void checkPostgresConnectString(const std::string& conninfo);

} // namespace engine

// C linkage and default visibility keep the name unmangled and exported, so it can be looked up by
// this plain name.
extern "C" __attribute__((visibility("default"))) const engine::DriverModuleEntries*
QuillengineDriverEntries() {
    // Static storage keeps the returned pointer valid for as long as the module is loaded.
    static constexpr engine::DriverModuleEntries kEntries{engine::kDriverModuleVersion,
                                                          &engine::makePostgresDriver,
                                                          &engine::checkPostgresConnectString};
    return &kEntries;
}
