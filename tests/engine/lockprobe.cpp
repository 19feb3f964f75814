// Another program holding a record lock, for the tests of record locks between processes. With
// the test's environment (its configuration home names the QUILLPAR alias) it opens GOLFER, and:
//   locks golfer 1 for editing                         and says "locked"
//   waits for the file <dir>/post, then renames golfer 1 to "posted" and lets go of the lock
//                                                      and says "posted"
//   waits for the file <dir>/relock, locks golfer 1 again  and says "locked again"
// and then holds that lock until it is killed. Lines go to standard output unbuffered; a call the
// engine refuses ends the process with status 3 and the code on standard error.
#include "store/dbi.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

void say(const char* line) {
    const std::string text = std::string(line) + "\n";
    if (write(STDOUT_FILENO, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
        std::_Exit(5);
    }
}

void check(DBIResult rc, const char* what) {
    if (rc != DBIERR_NONE) {
        std::fprintf(stderr, "%s: 0x%04x\n", what, static_cast<unsigned>(rc));
        std::_Exit(3);
    }
}

void waitForFile(const std::string& file) {
    struct stat info {};
    while (::stat(file.c_str(), &info) != 0) {
        usleep(2000);
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        return 2;
    }
    const std::string dir = argv[1];
    hDBIDb db = nullptr;
    hDBICur cursor = nullptr;
    CURProps props{};
    check(DbiInitFn(DBIINTFVER, nullptr), "init");
    check(DbiOpenDatabase("QUILLPAR", nullptr, dbiREADWRITE, dbiOPENSHARED, nullptr, 0, nullptr,
                          nullptr, &db),
          "open database");
    check(DbiOpenTable(db, "GOLFER.DB", nullptr, dbiREADWRITE, dbiOPENSHARED, &cursor),
          "open table");
    check(DbiGetCursorProps(cursor, &props), "props");
    std::vector<unsigned char> record(props.iRecBufSize);

    const auto lockGolferOne = [&] {
        check(DbiSetToBegin(cursor), "begin");
        check(DbiGetNextRecord(cursor, dbiNOLOCK, record.data()), "first");
        check(DbiGetRecord(cursor, dbiWRITELOCK, record.data()), "lock");
    };
    lockGolferOne();
    say("locked");

    waitForFile(dir + "/post");
    check(DbiPutField(cursor, 2, record.data(), "posted"), "put");
    check(DbiModifyRecord(cursor, record.data(), 1), "modify");
    say("posted");

    waitForFile(dir + "/relock");
    lockGolferOne();
    say("locked again");
    for (;;) {
        pause();
    }
}
