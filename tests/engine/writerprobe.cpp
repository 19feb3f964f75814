// A writing process for the durability test: with the configuration home it is given, it opens
// GOLFER of the QUILLPAR alias and inserts golfers from the given first id on, one insert at a
// time, writing each id to standard output (unbuffered) only after the engine acknowledged it.
// An optional third argument pauses that many microseconds after each insert, the way a person
// entering rounds leaves the table free between posts. With a fourth argument "transaction" all
// its inserts go into one transaction that is never ended, and each id is written once the
// engine accepted the insert into it. It runs until it is killed.
#include "store/dbi.h"

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    if (argc < 3 || argc > 5) {
        return 2;
    }
    const bool inTransaction = argc == 5 && std::string(argv[4]) == "transaction";
    const auto pause =
        static_cast<useconds_t>(argc >= 4 ? std::strtoul(argv[3], nullptr, 10) : 0UL);
    setenv("XDG_CONFIG_HOME", argv[1], 1);
    std::int32_t id = static_cast<std::int32_t>(std::strtol(argv[2], nullptr, 10));
    hDBIDb db = nullptr;
    hDBICur cursor = nullptr;
    CURProps props{};
    if (DbiInitFn(DBIINTFVER, nullptr) != DBIERR_NONE ||
        DbiOpenDatabase("QUILLPAR", nullptr, dbiREADWRITE, dbiOPENSHARED, nullptr, 0, nullptr,
                        nullptr, &db) != DBIERR_NONE ||
        DbiOpenTable(db, "GOLFER.DB", nullptr, dbiREADWRITE, dbiOPENSHARED, &cursor) !=
            DBIERR_NONE ||
        DbiGetCursorProps(cursor, &props) != DBIERR_NONE) {
        return 3;
    }
    hDBIXact transaction = nullptr;
    if (inTransaction && DbiBeginTran(db, xilREADCOMMITTED, &transaction) != DBIERR_NONE) {
        return 3;
    }
    std::vector<unsigned char> record(props.iRecBufSize);
    const std::string name(100, 'n');
    for (;; ++id) {
        DbiInitRecord(cursor, record.data());
        DbiPutField(cursor, 1, record.data(), &id);
        DbiPutField(cursor, 2, record.data(), name.c_str());
        if (DbiInsertRecord(cursor, dbiNOLOCK, record.data()) != DBIERR_NONE) {
            return 4;
        }
        const std::string line = std::to_string(id) + "\n";
        if (write(STDOUT_FILENO, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
            return 5;
        }
        if (pause > 0) {
            usleep(pause);
        }
    }
}
