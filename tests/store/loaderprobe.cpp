// A library that looks like the engine to the loader, only as far as two entry points go.
#include "store/dbi.h"

#include <dlfcn.h>

#include <cstring>

extern "C" {

DBIAPI DBIResult DbiInitFn(uint16_t iVer, const DBIEnv*) {
    return iVer == DBIINTFVER ? DBIResult{DBIERR_NONE} : DBIResult{DBIERR_VERSIONMISMATCH};
}

// Answers with the file this library was loaded from, so a test sees which copy was found.
DBIAPI DBIResult DbiGetErrorString(DBIResult, char* pszError) {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&DbiGetErrorString), &info) == 0 ||
        info.dli_fname == nullptr) {
        return DBIERR_INTERNAL;
    }
    std::strncpy(pszError, info.dli_fname, DBIMAXMSGLEN);
    pszError[DBIMAXMSGLEN] = '\0';
    return DBIERR_NONE;
}

} // extern "C"
