// A library someone else left in the working directory under the engine's name. Whoever loads it
// runs its constructor, which leaves a file behind in the working directory to tell on it.
#include "store/dbi.h"

#include <cstdio>

namespace {

__attribute__((constructor)) void announce() {
    if (std::FILE* marker = std::fopen("PLANTED_LIBRARY_RAN", "w")) {
        std::fputs("the planted library's constructor ran\n", marker);
        std::fclose(marker);
    }
}

} // namespace

extern "C" DBIAPI DBIResult DbiInitFn(uint16_t, const DBIEnv*) {
    return DBIERR_NONE;
}
