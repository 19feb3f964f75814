// A program that starts the engine the way the real program does, through the loader, and prints
// what it was answered: the result of DbiInit, then the error text and the contexts of
// DbiGetErrorInfo, one a line.
#include "store/dbi.h"

#include <cstdio>

int main() {
    const DBIResult result = DbiInit(nullptr);
    DBIErrInfo info{};
    DbiGetErrorInfo(1, &info);
    std::printf("%u\n%s\n%s\n%s\n", static_cast<unsigned>(result), info.szErrCode,
                info.szContext[0], info.szContext[1]);
    return 0;
}
