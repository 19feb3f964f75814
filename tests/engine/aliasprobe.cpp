// A separate process for the alias test: with the configuration home it is given, it starts the
// engine, opens the QUILLPAR alias and the MARK table the parent made, and exits 0 when all of
// that works.
#include "store/dbi.h"

#include <cstdlib>

int main(int argc, char** argv) {
    if (argc != 2) {
        return 2;
    }
    setenv("XDG_CONFIG_HOME", argv[1], 1);
    if (DbiInitFn(DBIINTFVER, nullptr) != DBIERR_NONE) {
        return 3;
    }
    hDBIDb db = nullptr;
    if (DbiOpenDatabase("quillpar", nullptr, dbiREADWRITE, dbiOPENSHARED, nullptr, 0, nullptr,
                        nullptr, &db) != DBIERR_NONE) {
        return 4;
    }
    hDBICur cursor = nullptr;
    const bool opened =
        DbiOpenTable(db, "MARK.DB", nullptr, dbiREADWRITE, dbiOPENSHARED, &cursor) == DBIERR_NONE;
    if (opened) {
        DbiCloseCursor(&cursor);
    }
    DbiCloseDatabase(&db);
    DbiExit();
    return opened ? 0 : 5;
}
