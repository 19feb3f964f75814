#include "app/fontconfigload.h"

#include <system_error>

#if QUILLPAR_HAVE_FONTCONFIG
#include <fontconfig/fontconfig.h>
#endif

namespace app {

FontConfigurationLoad::FontConfigurationLoad() {
#if QUILLPAR_HAVE_FONTCONFIG
    try {
        // FcInit reads the default configuration once per process; a later call, Qt's, returns
        // at once.
        thread_ = std::thread([] { FcInit(); });
    } catch (const std::system_error&) {
        // No thread: nothing is read ahead.
    }
#endif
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
