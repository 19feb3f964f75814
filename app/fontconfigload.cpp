#include "app/fontconfigload.h"

#include <dlfcn.h>

#include <system_error>

namespace app {
namespace {

// fontconfig's FcInit (FcBool FcInit(void), FcBool an int), from the copy of the library that Qt's
// GUI library brought into the process: the program does not link fontconfig itself. Null when
// Qt's font database reads none (another font back-end).
using FcInitFunction = int (*)();

FcInitFunction loadedFcInit() {
    return reinterpret_cast<FcInitFunction>(dlsym(RTLD_DEFAULT, "FcInit"));
}

} // namespace

FontConfigurationLoad::FontConfigurationLoad() {
    const FcInitFunction fcInit = loadedFcInit();
    if (fcInit == nullptr) {
        return;
    }
    try {
        // FcInit reads the default configuration once per process; a later call, Qt's, returns at
        // once.
        thread_ = std::thread([fcInit] { fcInit(); });
    } catch (const std::system_error&) {
        // No thread: nothing is read ahead.
    }
}

FontConfigurationLoad::~FontConfigurationLoad() {
    wait();
}

void FontConfigurationLoad::wait() {
    if (thread_.joinable()) {
        thread_.join();
    }
}

} // namespace app
