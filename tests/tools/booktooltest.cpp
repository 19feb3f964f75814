#include "tests/tools/booktooltest.h"

#include "store/dbi.h"
#include "store/schema.h"
#include "tools/fieldtext.h"

#include <fcntl.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <regex>
#include <sstream>

extern char** environ;

namespace tooltest {
namespace {

void expectOk(DBIResult rc, const char* what) {
    ASSERT_EQ(rc, DBIERR_NONE) << what;
}

// A cursor on one table of the seeded book, closed when done.
class SeedCursor {
public:
    SeedCursor(hDBIDb db, const char* table) {
        expectOk(DbiOpenTable(db, table, nullptr, dbiREADWRITE, dbiOPENSHARED, &cursor_), table);
        CURProps props{};
        expectOk(DbiGetCursorProps(cursor_, &props), table);
        record_.resize(props.iRecBufSize);
    }
    ~SeedCursor() { DbiCloseCursor(&cursor_); }
    SeedCursor(const SeedCursor&) = delete;
    SeedCursor& operator=(const SeedCursor&) = delete;

    SeedCursor& clear() {
        DbiInitRecord(cursor_, record_.data());
        return *this;
    }
    SeedCursor& put(uint16_t field, const void* value) {
        expectOk(DbiPutField(cursor_, field, record_.data(), value), "put");
        return *this;
    }
    SeedCursor& text(uint16_t field, const Text& value) {
        return put(field, value ? value->c_str() : nullptr);
    }
    void insert() { expectOk(DbiInsertRecord(cursor_, dbiNOLOCK, record_.data()), "insert"); }

private:
    hDBICur cursor_ = nullptr;
    std::vector<unsigned char> record_;
};

} // namespace

ToolRun runBookTool(const std::vector<std::string>& args) {
    // The tool's output goes to files, read once it ended: nothing can block on a full pipe.
    char outName[] = "/tmp/booktool-out-XXXXXX";
    char errName[] = "/tmp/booktool-err-XXXXXX";
    const int outFd = mkstemp(outName);
    const int errFd = mkstemp(errName);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, outFd, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, errFd, STDERR_FILENO);
    std::vector<std::string> argv = {BOOK_TOOL_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> pointers;
    for (std::string& arg : argv) {
        pointers.push_back(arg.data());
    }
    pointers.push_back(nullptr);
    ToolRun run;
    pid_t pid = 0;
    if (posix_spawn(&pid, BOOK_TOOL_PATH, &actions, nullptr, pointers.data(), environ) == 0) {
        int status = 0;
        waitpid(pid, &status, 0);
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    close(outFd);
    close(errFd);
    run.out = readFile(outName);
    run.err = readFile(errName);
    unlink(outName);
    unlink(errName);
    return run;
}

std::string checksumOf(const ToolRun& run) {
    std::smatch match;
    static const std::regex kChecksum("checksum sha256:([0-9a-f]{64})\n$");
    return std::regex_search(run.out, match, kChecksum) ? match[1].str() : std::string();
}

BookRows trickyRows() {
    return {
        {{1, "Ann \"Birdie\" O'Hara"},
         {2, "Smith, John"},
         {3, "Zoë Øvergaard"},
         {4, "Two\r\nlines"},
         {5, ""},
         {6, std::nullopt}},
        {{1, "Links", "72.5", 113},
         {2, "Hills, North", "-1.0", 155},
         {3, std::nullopt, std::nullopt, 0}},
        {{1, "2024-02-29", 1, 80},
         {1, "2024-03-01", 2, 79},
         {2, "0001-01-01", 1, 100},
         {3, "9999-12-31", 3, -5},
         {99, "2023-07-04", 42, 72}},
    };
}

namespace {

void makeBookOn(const char* driver, const std::string& params, const BookRows& rows) {
    expectOk(DbiInit(nullptr), "init");
    expectOk(DbiAddAlias(nullptr, "TOOLTEST_SEED", driver, params.c_str(), 0), "alias");
    hDBIDb db = nullptr;
    expectOk(DbiOpenDatabase("TOOLTEST_SEED", nullptr, dbiREADWRITE, dbiOPENSHARED, nullptr, 0,
                             nullptr, nullptr, &db),
             "open");
    for (const char* definition : store::kTableDefinitions) {
        expectOk(DbiQExecDirect(db, qrylangSQL, definition, nullptr), definition);
    }
    {
        SeedCursor golfers(db, "GOLFER");
        for (const Golfer& g : rows.golfers) {
            golfers.clear().put(1, &g.id).text(2, g.name).insert();
        }
        SeedCursor courses(db, "COURSE");
        for (const Course& c : rows.courses) {
            courses.clear().put(1, &c.id).text(2, c.name).put(4, &c.slope);
            if (c.rating) {
                const DBIBcd rating = booktool::parseDecimal(*c.rating, 4, 1).value;
                courses.put(3, &rating);
            }
            courses.insert();
        }
        SeedCursor rounds(db, "RESULTS");
        for (const Round& r : rows.rounds) {
            const int32_t day = booktool::parseDate(r.date).day;
            rounds.clear().put(1, &r.golfer).put(2, &day).put(3, &r.course).put(4, &r.score);
            rounds.insert();
        }
    }
    DbiCloseDatabase(&db);
    DbiExit();
}

} // namespace

void makeBook(const std::string& dir, const BookRows& rows) {
    makeBookOn("PARADOX", "PATH:" + dir, rows);
}

void makeServerBook(const std::string& conninfo, const BookRows& rows) {
    makeBookOn("POSTGRES", "CONNECT:" + conninfo, rows);
}

std::vector<std::string> storedRows(const std::string& dir, const char* table) {
    const std::string file = dir + "/" + table + ".DB";
    std::vector<std::string> rows;
    if (access(file.c_str(), F_OK) != 0) {
        return rows;
    }
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* stmt = nullptr;
        const std::string sql = std::string("SELECT * FROM \"") + table + "\" ORDER BY 1, 2";
        sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr);
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            std::string row;
            for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
                const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, i));
                row += (i == 0 ? "" : "|") + std::string(text != nullptr ? text : "NULL");
            }
            rows.push_back(row);
        }
        sqlite3_finalize(stmt);
    }
    sqlite3_close(db);
    return rows;
}

std::vector<std::string> storedBook(const std::string& dir) {
    std::vector<std::string> all;
    for (const char* table : {"GOLFER", "COURSE", "RESULTS"}) {
        all.emplace_back(std::string("== ") + table);
        const std::vector<std::string> rows = storedRows(dir, table);
        all.insert(all.end(), rows.begin(), rows.end());
    }
    return all;
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

void writeFile(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary);
    out << content;
}

} // namespace tooltest
