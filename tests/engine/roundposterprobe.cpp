// A program posting rounds to a server book for as long as the test lets it, while the test stops
// and starts the server under it. With the test's environment (its configuration home names the
// alias) it opens RESULTS of the alias given and posts round after round, one insert each, golfer
// 1, 2, 3 ... on one day. Each post's outcome goes to the log file as one line, written whole by
// one write() before the next post starts:
//   ok N                          the engine acknowledged the post of golfer N
//   fail N CODE TEXT | CONTEXT... the engine refused it: its result code (hex), the code's text
//                                 and the error's context lines
// A failed post is not tried again: the next post is the next golfer's, after a short pause (the
// way a user would read the box first), so that a server that is down is not hammered. The
// program stops after the post under way once the stop file exists, with status 0; a call other
// than a post that the engine refuses ends it with status 3.
#include "store/dbi.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// 2026-06-01 as the engine's day number (day 1 is 0001-01-01).
constexpr int32_t kDay = 739768;
// The pause after a failed post.
constexpr useconds_t kPauseAfterFailure = 10000;

void check(DBIResult rc, const char* what) {
    if (rc != DBIERR_NONE) {
        std::fprintf(stderr, "%s: 0x%04x\n", what, static_cast<unsigned>(rc));
        std::_Exit(3);
    }
}

std::string failure(DBIResult rc) {
    char code[8] = {};
    std::snprintf(code, sizeof code, "%04x", static_cast<unsigned>(rc));
    std::string text = code;
    DBIErrInfo info{};
    if (DbiGetErrorInfo(1, &info) == DBIERR_NONE) {
        text += std::string(" ") + info.szErrCode;
        for (const auto& context : info.szContext) {
            if (context[0] != '\0') {
                text += std::string(" | ") + context;
            }
        }
    }
    // One line per post, whatever a context holds.
    for (char& c : text) {
        if (c == '\n' || c == '\r') {
            c = ' ';
        }
    }
    return text;
}

bool exists(const std::string& file) {
    struct stat info {};
    return ::stat(file.c_str(), &info) == 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        return 2;
    }
    const std::string alias = argv[1];
    const std::string stopFile = argv[3];
    const int log = ::open(argv[2], O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (log < 0) {
        return 2;
    }
    hDBIDb db = nullptr;
    hDBICur rounds = nullptr;
    CURProps props{};
    check(DbiInitFn(DBIINTFVER, nullptr), "init");
    check(DbiOpenDatabase(alias.c_str(), nullptr, dbiREADWRITE, dbiOPENSHARED, nullptr, 0, nullptr,
                          nullptr, &db),
          "open database");
    check(DbiOpenTable(db, "RESULTS", nullptr, dbiREADWRITE, dbiOPENSHARED, &rounds), "open table");
    check(DbiGetCursorProps(rounds, &props), "props");
    std::vector<unsigned char> record(props.iRecBufSize);
    const int32_t course = 1;
    for (int32_t golfer = 1; !exists(stopFile); ++golfer) {
        const int32_t score = 70 + golfer % 30;
        check(DbiInitRecord(rounds, record.data()), "init record");
        check(DbiPutField(rounds, 1, record.data(), &golfer), "golfer");
        check(DbiPutField(rounds, 2, record.data(), &kDay), "date");
        check(DbiPutField(rounds, 3, record.data(), &course), "course");
        check(DbiPutField(rounds, 4, record.data(), &score), "score");
        const DBIResult rc = DbiInsertRecord(rounds, dbiNOLOCK, record.data());
        const std::string line =
            (rc == DBIERR_NONE ? "ok " + std::to_string(golfer)
                               : "fail " + std::to_string(golfer) + " " + failure(rc)) +
            "\n";
        if (::write(log, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
            return 5;
        }
        if (rc != DBIERR_NONE) {
            usleep(kPauseAfterFailure);
        }
    }
    DbiCloseCursor(&rounds);
    DbiCloseDatabase(&db);
    DbiExit();
    return 0;
}
