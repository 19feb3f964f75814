// Benchmarks of a score book on a PostgreSQL server: the engine's server driver beside bare libpq
// doing the same job with prepared statements and the same keyset pages (64 rows, doubling up to
// 1024 for a run of moves), with the round trips each operation of ours costs (the counter
// round_trips, per iteration).
//   quillpar_pgbench --conninfo=STRING --book=small|large [google benchmark flags]
// With --link=MS --link-out=FILE it measures instead each user action over a slow link (the
// connection string then leads through a proxy that adds MS to every round trip): the wall time
// of each, a few times, beside its round trips x MS + MS, written as JSON to FILE.
// The book is loaded once into a schema of its own (bench_small, bench_large) on that server,
// rounds in date order across all golfers, the way a book fills up. The engine is linked
// directly (not loaded) so that the benchmarks can read its round-trip count.
#include "bench/measured.h"
#include "engine/diagnostics.h"
#include "store/dbi.h"
#include "store/schema.h"

#include <benchmark/benchmark.h>
#include <libpq-fe.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Book {
    const char* name;
    int golfers;
    int roundsPerGolfer;
};

constexpr Book kBooks[] = {{"small", 100, 10}, {"large", 10000, 100}};
constexpr int kCourses = 200;
constexpr int kScreen = 25;

using Connection = std::unique_ptr<PGconn, decltype(&PQfinish)>;
using Result = std::unique_ptr<PGresult, decltype(&PQclear)>;

Result run(PGconn* conn, const char* sql) {
    Result result(PQexec(conn, sql), &PQclear);
    const ExecStatusType status = PQresultStatus(result.get());
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
        std::fprintf(stderr, "%s: %s", sql, PQresultErrorMessage(result.get()));
        std::exit(1);
    }
    return result;
}

void check(DBIResult rc, const char* what) {
    if (rc != DBIERR_NONE) {
        std::fprintf(stderr, "%s failed: 0x%04x\n", what, static_cast<unsigned>(rc));
        std::exit(1);
    }
}

// Loads the book once: the engine makes the tables through their definitions, the server fills
// them in one statement each.
void prepare(const std::string& conninfo, const Book& book, const std::string& schema) {
    Connection conn(PQconnectdb(conninfo.c_str()), &PQfinish);
    if (PQstatus(conn.get()) != CONNECTION_OK) {
        std::fprintf(stderr, "cannot connect: %s", PQerrorMessage(conn.get()));
        std::exit(1);
    }
    const std::string rounds =
        std::to_string(static_cast<long long>(book.golfers) * book.roundsPerGolfer);
    const Result done(PQexecParams(conn.get(),
                                   "SELECT obj_description(to_regnamespace($1), 'pg_namespace')", 1,
                                   nullptr, std::array{schema.c_str()}.data(), nullptr, nullptr, 0),
                      &PQclear);
    if (PQntuples(done.get()) == 1 && rounds == PQgetvalue(done.get(), 0, 0)) {
        return;
    }
    run(conn.get(), ("DROP SCHEMA IF EXISTS " + schema + " CASCADE").c_str());
    run(conn.get(), ("CREATE SCHEMA " + schema).c_str());
    hDBIDb db = nullptr;
    check(DbiOpenDatabase("QUILLPAR", nullptr, dbiREADWRITE, dbiOPENSHARED, nullptr, 0, nullptr,
                          nullptr, &db),
          "open");
    for (const char* definition : store::kTableDefinitions) {
        check(DbiQExecDirect(db, qrylangSQL, definition, nullptr), definition);
    }
    check(DbiCloseDatabase(&db), "close");
    const std::string path = "SET search_path TO " + schema + ";";
    run(conn.get(), (path +
                     "INSERT INTO course SELECT c, 'Course ' || c, 65 + (c % 100) / 10.0, "
                     "55 + c % 100 FROM generate_series(1, " +
                     std::to_string(kCourses) + ") AS c")
                        .c_str());
    run(conn.get(), (path + "INSERT INTO golfer SELECT g, 'Golfer ' || g FROM generate_series(1, " +
                     std::to_string(book.golfers) + ") AS g")
                        .c_str());
    run(conn.get(),
        (path +
         "INSERT INTO results (golfer, resultdate, course, score) SELECT g, date "
         "'1990-01-01' + r * 7 + (g - 1) % 7, 1 + (g * 31 + r * 17) % " +
         std::to_string(kCourses) + ", 68 + (g * 13 + r * 7) % 43 FROM generate_series(0, " +
         std::to_string(book.roundsPerGolfer - 1) + ") AS r, generate_series(1, " +
         std::to_string(book.golfers) + ") AS g ORDER BY r, g")
            .c_str());
    run(conn.get(), (path + "ANALYZE golfer, course, results").c_str());
    run(conn.get(), ("COMMENT ON SCHEMA " + schema + " IS '" + rounds + "'").c_str());
}

// --- bare libpq: the same statements, prepared once, the same pages -------------------------

class Bare {
public:
    explicit Bare(const std::string& conninfo) : conn_(PQconnectdb(conninfo.c_str()), &PQfinish) {
        run(conn_.get(), "SET DateStyle TO ISO; SET extra_float_digits TO 3");
    }
    // Prepares `sql` as `name` once.
    void prepare(const char* name, const char* sql) {
        Result(PQprepare(conn_.get(), name, sql, 0, nullptr), &PQclear);
    }
    Result exec(const char* name, const std::vector<std::string>& params) {
        std::vector<const char*> values;
        for (const std::string& p : params) {
            values.push_back(p.c_str());
        }
        Result result(PQexecPrepared(conn_.get(), name, static_cast<int>(values.size()),
                                     values.data(), nullptr, nullptr, 0),
                      &PQclear);
        if (PQresultStatus(result.get()) != PGRES_TUPLES_OK &&
            PQresultStatus(result.get()) != PGRES_COMMAND_OK) {
            std::fprintf(stderr, "%s: %s", name, PQresultErrorMessage(result.get()));
            std::exit(1);
        }
        return result;
    }

    int backend() const { return PQbackendPID(conn_.get()); }

private:
    Connection conn_;
};

// Reads every column of a row as the engine would: numbers parsed, texts touched.
double readRow(const PGresult* result, int row) {
    double sum = 0;
    for (int column = 0; column < PQnfields(result); ++column) {
        sum += std::strtod(PQgetvalue(result, row, column), nullptr);
    }
    return sum;
}

// Reads the first `most` rows of an answer.
double readRows(const PGresult* result, int most) {
    double sum = 0;
    for (int i = 0; i < PQntuples(result) && i < most; ++i) {
        sum += readRow(result, i);
    }
    return sum;
}

constexpr const char* kPageFirst = "SELECT golfer, resultdate, course, score, slopescore FROM "
                                   "results ORDER BY golfer, resultdate LIMIT $1";
constexpr const char* kPageAfter =
    "SELECT golfer, resultdate, course, score, slopescore FROM results WHERE (golfer, "
    "resultdate) > ($1, $2) ORDER BY golfer, resultdate LIMIT $3";
constexpr const char* kPageLast = "SELECT golfer, resultdate, course, score, slopescore FROM "
                                  "results ORDER BY golfer DESC, resultdate DESC LIMIT $1";
constexpr const char* kPageGolfer =
    "SELECT golfer, resultdate, course, score, slopescore FROM results WHERE golfer >= $1 AND "
    "golfer <= $1 ORDER BY golfer, resultdate LIMIT $2";
constexpr const char* kDifferentials =
    "SELECT round((score - course.rating) * 113, 30) / course.slope, resultdate FROM results, "
    "course WHERE course.id = results.course AND golfer = $1 ORDER BY resultdate DESC";
constexpr const char* kInsert =
    "INSERT INTO results (golfer, resultdate, course, score, slopescore) VALUES ($1, $2, $3, $4, "
    "$5)";

// --- ours: the engine's C interface on a POSTGRES alias ---------------------------------------

struct Ours {
    Ours() {
        check(DbiOpenDatabase("QUILLPAR", nullptr, dbiREADWRITE, dbiOPENSHARED, nullptr, 0, nullptr,
                              nullptr, &db),
              "open");
    }
    ~Ours() { DbiCloseDatabase(&db); }
    Ours(const Ours&) = delete;
    Ours& operator=(const Ours&) = delete;
    hDBICur open(const char* table) const {
        hDBICur cursor = nullptr;
        check(DbiOpenTable(db, table, nullptr, dbiREADWRITE, dbiOPENSHARED, &cursor), table);
        return cursor;
    }
    uint64_t trips() const {
        uint64_t count = 0;
        QpGetRoundTrips(db, &count);
        return count;
    }
    hDBIDb db = nullptr;
};

// The record buffer of a cursor and the golfer key of the results table.
struct Buffer {
    explicit Buffer(hDBICur cursor) {
        CURProps props{};
        DbiGetCursorProps(cursor, &props);
        bytes.resize(props.iRecBufSize);
        DbiInitRecord(cursor, bytes.data());
    }
    void* data() { return bytes.data(); }
    std::vector<unsigned char> bytes;
};

// The live handicap's query for a golfer, every differential read.
void readDifferentials(const Ours& ours, int golfer) {
    const std::string text =
        "SELECT (SCORE-COURSE.RATING)*113/COURSE.SLOPE, RESULTDATE FROM RESULTS, COURSE WHERE "
        "COURSE.ID = RESULTS.COURSE AND GOLFER = " +
        std::to_string(golfer) + " ORDER BY RESULTDATE DESC";
    hDBICur query = nullptr;
    DbiQExecDirect(ours.db, qrylangSQL, text.c_str(), &query);
    Buffer row(query);
    while (DbiGetNextRecord(query, dbiNOLOCK, row.data()) == DBIERR_NONE) {
    }
    DbiCloseCursor(&query);
}

// The CPU time the server process `pid` has used so far, in microseconds, as the system tells it
// (the benchmarks' server runs on this machine); 0 when it cannot be read.
double serverCpuMicros(int pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    const std::string text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    const std::size_t name = text.rfind(')'); // the fields after the process's name
    if (name == std::string::npos) {
        return 0;
    }
    std::istringstream fields(text.substr(name + 1));
    std::string field;
    double ticks = 0;
    // Fields 3 (the state) on; 14 and 15 are the user and system time in clock ticks.
    for (int number = 3; number <= 15 && fields >> field; ++number) {
        ticks += number >= 14 ? std::strtod(field.c_str(), nullptr) : 0;
    }
    return ticks * 1e6 / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// The server's CPU time per iteration since `before` (serverCpuMicros): with the client's CPU time
// it tells the cost of an operation more steadily than the wall time on a busy machine.
void countServerCpu(benchmark::State& state, int pid, double before) {
    state.counters["server_cpu_us"] =
        benchmark::Counter(serverCpuMicros(pid) - before, benchmark::Counter::kAvgIterations);
}

// The server process of the engine's connection.
int backendOf(const Ours& ours) {
    hDBICur query = nullptr;
    check(DbiQExecDirect(ours.db, qrylangSQL, "SELECT pg_backend_pid()", &query), "backend");
    Buffer row(query);
    double pid = 0; // a query's number of unknown range is a double
    DBIBOOL blank = 0;
    if (DbiGetNextRecord(query, dbiNOLOCK, row.data()) == DBIERR_NONE) {
        DbiGetField(query, 1, row.data(), &pid, &blank);
    }
    DbiCloseCursor(&query);
    return static_cast<int>(pid);
}

void countTrips(benchmark::State& state, const Ours& ours, uint64_t before) {
    state.counters["round_trips"] = benchmark::Counter(static_cast<double>(ours.trips() - before),
                                                       benchmark::Counter::kAvgIterations);
}

void registerBenchmarks(const std::string& conninfo, const Book& book) {
    const int golfers = book.golfers;

    benchmark::RegisterBenchmark("PgOpenFirstScreen/ours", [golfers](benchmark::State& state) {
        Ours ours;
        int32_t golfer = 0;
        const auto openFirstScreen = [&] {
            hDBICur rounds = ours.open("RESULTS");
            Buffer key(rounds);
            golfer = golfer % golfers + 1;
            DbiPutField(rounds, 1, key.data(), &golfer);
            DbiSetRange(rounds, 1, key.data(), 1, 1, key.data(), 1);
            Buffer row(rounds);
            for (int i = 0; i < kScreen && DbiGetNextRecord(rounds, dbiNOLOCK, row.data()) == 0;
                 ++i) {
            }
            DbiCloseCursor(&rounds);
        };
        // As after the program's start, which opens the three tables and shows a first screen:
        // the definitions are kept and the statements prepared, as the baseline's is.
        openFirstScreen();
        const int backend = backendOf(ours);
        const uint64_t before = ours.trips();
        const double serverBefore = serverCpuMicros(backend);
        for (auto _ : bench::Measured(state, "PgOpenFirstScreen/ours", bench::kCountedScreens)) {
            openFirstScreen();
        }
        countTrips(state, ours, before);
        countServerCpu(state, backend, serverBefore);
    });
    benchmark::RegisterBenchmark("PgOpenFirstScreen/bare", [conninfo,
                                                            golfers](benchmark::State& state) {
        Bare bare(conninfo);
        bare.prepare("page", kPageGolfer);
        int golfer = 0;
        const double serverBefore = serverCpuMicros(bare.backend());
        for (auto _ : bench::Measured(state, "PgOpenFirstScreen/bare", bench::kCountedScreens)) {
            golfer = golfer % golfers + 1;
            const Result page = bare.exec("page", {std::to_string(golfer), "64"});
            benchmark::DoNotOptimize(readRows(page.get(), kScreen));
        }
        countServerCpu(state, bare.backend(), serverBefore);
    });

    // Next over the whole table: most steps within a page, one in every page size across.
    benchmark::RegisterBenchmark("PgNextStep/ours", [](benchmark::State& state) {
        Ours ours;
        hDBICur rounds = ours.open("RESULTS");
        Buffer row(rounds);
        const uint64_t before = ours.trips();
        for (auto _ : state) {
            if (DbiGetNextRecord(rounds, dbiNOLOCK, row.data()) != DBIERR_NONE) {
                DbiSetToBegin(rounds);
            }
        }
        countTrips(state, ours, before);
        DbiCloseCursor(&rounds);
    });
    benchmark::RegisterBenchmark("PgNextStep/bare", [conninfo](benchmark::State& state) {
        Bare bare(conninfo);
        bare.prepare("first", kPageFirst);
        bare.prepare("after", kPageAfter);
        int size = 64;
        Result page = bare.exec("first", {std::to_string(size)});
        int index = -1;
        for (auto _ : state) {
            if (++index >= PQntuples(page.get())) {
                const bool full = PQntuples(page.get()) == size;
                if (full) {
                    const int last = PQntuples(page.get()) - 1;
                    const std::string golfer = PQgetvalue(page.get(), last, 0);
                    const std::string date = PQgetvalue(page.get(), last, 1);
                    size = std::min(size * 2, 1024);
                    page = bare.exec("after", {golfer, date, std::to_string(size)});
                } else {
                    size = 64;
                    page = bare.exec("first", {std::to_string(size)});
                }
                index = 0;
            }
            benchmark::DoNotOptimize(readRow(page.get(), index));
        }
    });

    // Prior within the page just read: back and forth over 25 rows (a screen), no round trip.
    benchmark::RegisterBenchmark("PgPriorWithinPage/ours", [](benchmark::State& state) {
        Ours ours;
        hDBICur rounds = ours.open("RESULTS");
        Buffer row(rounds);
        for (int i = 0; i < kScreen; ++i) {
            DbiGetNextRecord(rounds, dbiNOLOCK, row.data());
        }
        const uint64_t before = ours.trips();
        int step = 0;
        for (auto _ : state) {
            if (step++ % (2 * (kScreen - 1)) < kScreen - 1) {
                DbiGetPriorRecord(rounds, dbiNOLOCK, row.data());
            } else {
                DbiGetNextRecord(rounds, dbiNOLOCK, row.data());
            }
        }
        countTrips(state, ours, before);
        DbiCloseCursor(&rounds);
    });
    benchmark::RegisterBenchmark("PgPriorWithinPage/bare", [conninfo](benchmark::State& state) {
        Bare bare(conninfo);
        bare.prepare("first", kPageFirst);
        const Result page = bare.exec("first", {"64"});
        int index = kScreen - 1;
        int step = 0;
        for (auto _ : state) {
            index += step++ % (2 * (kScreen - 1)) < kScreen - 1 ? -1 : 1;
            benchmark::DoNotOptimize(readRow(page.get(), index));
        }
    });

    // A step across pages: a seek to a golfer's first round, which no page holds yet.
    benchmark::RegisterBenchmark("PgStepAcrossPages/ours", [golfers](benchmark::State& state) {
        Ours ours;
        hDBICur rounds = ours.open("RESULTS");
        Buffer key(rounds);
        Buffer row(rounds);
        const uint64_t before = ours.trips();
        int32_t golfer = 0;
        for (auto _ : state) {
            golfer = (golfer + 97) % golfers + 1; // far from the last page
            DbiPutField(rounds, 1, key.data(), &golfer);
            DbiSetToKey(rounds, keySEARCHGEQ, 1, key.data());
            DbiGetNextRecord(rounds, dbiNOLOCK, row.data());
        }
        countTrips(state, ours, before);
        DbiCloseCursor(&rounds);
    });
    benchmark::RegisterBenchmark(
        "PgStepAcrossPages/bare", [conninfo, golfers](benchmark::State& state) {
            Bare bare(conninfo);
            bare.prepare("after", kPageAfter);
            int golfer = 0;
            for (auto _ : state) {
                golfer = (golfer + 97) % golfers + 1;
                const Result page =
                    bare.exec("after", {std::to_string(golfer - 1), "9999-12-31", "64"});
                benchmark::DoNotOptimize(readRow(page.get(), 0));
            }
        });

    // Seek last: the end of the table read afresh (the page of an earlier seek dropped).
    benchmark::RegisterBenchmark("PgSeekLast/ours", [](benchmark::State& state) {
        Ours ours;
        hDBICur rounds = ours.open("RESULTS");
        Buffer row(rounds);
        const uint64_t before = ours.trips();
        for (auto _ : state) {
            DbiForceReread(rounds);
            DbiSetToEnd(rounds);
            DbiGetPriorRecord(rounds, dbiNOLOCK, row.data());
        }
        countTrips(state, ours, before);
        DbiCloseCursor(&rounds);
    });
    benchmark::RegisterBenchmark("PgSeekLast/bare", [conninfo](benchmark::State& state) {
        Bare bare(conninfo);
        bare.prepare("last", kPageLast);
        for (auto _ : state) {
            const Result page = bare.exec("last", {"64"});
            benchmark::DoNotOptimize(readRow(page.get(), 0));
        }
    });

    // The live handicap's query: every differential of a golfer.
    benchmark::RegisterBenchmark("PgLiveHandicap/ours", [golfers](benchmark::State& state) {
        Ours ours;
        const uint64_t before = ours.trips();
        int golfer = 0;
        for (auto _ : state) {
            golfer = golfer % golfers + 1;
            readDifferentials(ours, golfer);
        }
        countTrips(state, ours, before);
    });
    benchmark::RegisterBenchmark(
        "PgLiveHandicap/bare", [conninfo, golfers](benchmark::State& state) {
            Bare bare(conninfo);
            bare.prepare("differentials", kDifferentials);
            int golfer = 0;
            for (auto _ : state) {
                golfer = golfer % golfers + 1;
                const Result rows = bare.exec("differentials", {std::to_string(golfer)});
                benchmark::DoNotOptimize(readRows(rows.get(), PQntuples(rows.get())));
            }
        });

    // A post: one new round, committed when the call returns. The rounds go in after the
    // book's last date and are taken out again afterwards.
    // The next day to post on: Google Benchmark runs a benchmark's body more than once.
    auto nextDay = std::make_shared<int32_t>(800000); // the year 2191 on
    benchmark::RegisterBenchmark("PgPost/ours", [nextDay](benchmark::State& state) {
        Ours ours;
        hDBICur rounds = ours.open("RESULTS");
        Buffer row(rounds);
        const uint64_t before = ours.trips();
        const int32_t golfer = 1;
        const int32_t course = 1;
        const int32_t score = 80;
        for (auto _ : state) {
            DbiPutField(rounds, 1, row.data(), &golfer);
            const int32_t day = (*nextDay)++;
            DbiPutField(rounds, 2, row.data(), &day);
            DbiPutField(rounds, 3, row.data(), &course);
            DbiPutField(rounds, 4, row.data(), &score);
            check(DbiInsertRecord(rounds, dbiNOLOCK, row.data()), "insert");
        }
        countTrips(state, ours, before);
        DbiCloseCursor(&rounds);
    });
    auto bareDay = std::make_shared<int>(0);
    benchmark::RegisterBenchmark("PgPost/bare", [conninfo, bareDay](benchmark::State& state) {
        Bare bare(conninfo);
        bare.prepare("insert", kInsert);
        int& day = *bareDay;
        for (auto _ : state) {
            const std::chrono::year_month_day date{
                std::chrono::sys_days{std::chrono::year{2300} / 1 / 1} + std::chrono::days{day++}};
            char text[16];
            std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(date.year()),
                          static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
            bare.exec("insert", {"2", text, "1", "80", "72.5"});
        }
    });
}

// --- each user action over a slow link ---------------------------------------------------------

// One user action, timed each time it runs: its wall time and the round trips the driver counted.
struct Timed {
    double wallMs = 0;
    uint64_t trips = 0;
};

// The time an action may take over a link that adds `linkMs` to each round trip: its trips' delay
// and `linkMs` more for everything else.
double boundMs(const Timed& timed, int linkMs) {
    return static_cast<double>(timed.trips + 1) * linkMs;
}

// Runs `action` once, timed.
Timed timeAction(const Ours& ours, const std::function<void()>& action) {
    const uint64_t before = ours.trips();
    const auto start = std::chrono::steady_clock::now();
    action();
    const auto end = std::chrono::steady_clock::now();
    return {std::chrono::duration<double, std::milli>(end - start).count(), ours.trips() - before};
}

// Measures each user action a few times over the link and writes the run of each that came
// closest to (or furthest over) its bound.
void measureSlowLink(int golfers, int linkMs, const std::string& out) {
    constexpr int kTimes = 5;
    struct Row {
        std::string action;
        Timed worst;
        std::vector<double> walls; // of every run, for the median
    };
    std::vector<Row> rows;
    const auto keep = [&](const std::string& action, const Timed& timed) {
        auto row = std::find_if(rows.begin(), rows.end(),
                                [&](const Row& r) { return r.action == action; });
        if (row == rows.end()) {
            rows.push_back({action, timed, {}});
            row = rows.end() - 1;
        }
        row->walls.push_back(timed.wallMs);
        if (timed.wallMs - boundMs(timed, linkMs) >
            row->worst.wallMs - boundMs(row->worst, linkMs)) {
            row->worst = timed;
        }
    };

    // A session's start: the database opened (its connection made), and then as the program
    // starts: other programs' posts listened for, the three tables opened.
    for (int time = 0; time < kTimes; ++time) {
        hDBIDb session = nullptr;
        uint64_t trips = 0;
        auto start = std::chrono::steady_clock::now();
        check(DbiOpenDatabase("QUILLPAR", nullptr, dbiREADWRITE, dbiOPENSHARED, nullptr, 0, nullptr,
                              nullptr, &session),
              "open");
        auto end = std::chrono::steady_clock::now();
        QpGetRoundTrips(session, &trips);
        keep("open the database (connect)",
             {std::chrono::duration<double, std::milli>(end - start).count(), trips});
        const uint64_t connected = trips;
        start = std::chrono::steady_clock::now();
        int32_t handle = -1;
        DbiGetChangeHandle(session, &handle);
        std::vector<hDBICur> tables;
        for (const char* table : {"GOLFER", "COURSE", "RESULTS"}) {
            hDBICur cursor = nullptr;
            check(DbiOpenTable(session, table, nullptr, dbiREADWRITE, dbiOPENSHARED, &cursor),
                  table);
            tables.push_back(cursor);
        }
        end = std::chrono::steady_clock::now();
        QpGetRoundTrips(session, &trips);
        keep("start: listen for posts, open the three tables",
             {std::chrono::duration<double, std::milli>(end - start).count(), trips - connected});
        for (hDBICur& cursor : tables) {
            DbiCloseCursor(&cursor);
        }
        DbiCloseDatabase(&session);
    }

    Ours ours;
    hDBICur rounds = ours.open("RESULTS");
    Buffer key(rounds);
    Buffer row(rounds);
    int32_t golfer = 0;
    const auto firstScreen = [&] {
        golfer = golfer % golfers + 1;
        DbiPutField(rounds, 1, key.data(), &golfer);
        DbiSetRange(rounds, 1, key.data(), 1, 1, key.data(), 1);
        for (int i = 0; i < kScreen && DbiGetNextRecord(rounds, dbiNOLOCK, row.data()) == 0; ++i) {
        }
    };
    for (int time = 0; time < kTimes; ++time) {
        hDBICur opened = nullptr;
        keep("open RESULTS, first screen", timeAction(ours, [&] {
                 opened = ours.open("RESULTS");
                 Buffer openedKey(opened);
                 Buffer openedRow(opened);
                 const int32_t id = time + 1;
                 DbiPutField(opened, 1, openedKey.data(), &id);
                 DbiSetRange(opened, 1, openedKey.data(), 1, 1, openedKey.data(), 1);
                 for (int i = 0;
                      i < kScreen && DbiGetNextRecord(opened, dbiNOLOCK, openedRow.data()) == 0;
                      ++i) {
                 }
             }));
        DbiCloseCursor(&opened);
        keep("golfer bar Next: re-range, first screen, live handicap", timeAction(ours, [&] {
                 firstScreen();
                 readDifferentials(ours, golfer);
             }));
        keep("Prior within a page",
             timeAction(ours, [&] { DbiGetPriorRecord(rounds, dbiNOLOCK, row.data()); }));
        keep("seek last (Ctrl+End)", timeAction(ours, [&] {
                 DbiResetRange(rounds);
                 DbiForceReread(rounds);
                 DbiSetToEnd(rounds);
                 DbiGetPriorRecord(rounds, dbiNOLOCK, row.data());
             }));
    }

    // Next over the start of the table, one move an action: most within a page, some across.
    hDBICur all = ours.open("RESULTS");
    Buffer step(all);
    for (int i = 0; i < 64 * (1 + 2 + 4) + 2; ++i) {
        const Timed timed =
            timeAction(ours, [&] { DbiGetNextRecord(all, dbiNOLOCK, step.data()); });
        keep(timed.trips == 0 ? "Next within a page" : "Next across a page", timed);
    }
    DbiCloseCursor(&all);

    // Posts, each a new round after the book's last date (taken out again by main()), and an
    // edit of each: the record locked, changed and posted.
    const int32_t course = 1;
    for (int time = 0; time < kTimes; ++time) {
        const int32_t poster = 1;
        const int32_t day = 900000 + time;
        int32_t score = 80;
        keep("a post (insert)", timeAction(ours, [&] {
                 DbiPutField(rounds, 1, row.data(), &poster);
                 DbiPutField(rounds, 2, row.data(), &day);
                 DbiPutField(rounds, 3, row.data(), &course);
                 DbiPutField(rounds, 4, row.data(), &score);
                 check(DbiInsertRecord(rounds, dbiNOLOCK, row.data()), "insert");
             }));
        keep("Edit + Post (lock, modify)", timeAction(ours, [&] {
                 check(DbiGetRecord(rounds, dbiWRITELOCK, row.data()), "lock");
                 score = 81;
                 DbiPutField(rounds, 4, row.data(), &score);
                 check(DbiModifyRecord(rounds, row.data(), 1), "modify");
             }));
    }
    DbiCloseCursor(&rounds);

    double load[3] = {0, 0, 0};
    ::getloadavg(load, 3);
    std::ofstream json(out);
    json << "{\"link_ms\": " << linkMs << ", \"load_avg\": [" << load[0] << ", " << load[1] << ", "
         << load[2] << "], \"actions\": [";
    std::printf("%-58s %6s %10s %10s %10s\n", "action over the link (worst of its runs)", "trips",
                "wall ms", "bound ms", "median ms");
    for (std::size_t i = 0; i < rows.size(); ++i) {
        Row& r = rows[i];
        std::sort(r.walls.begin(), r.walls.end());
        const double median = r.walls[r.walls.size() / 2];
        json << (i == 0 ? "" : ", ") << "{\"action\": \"" << r.action
             << "\", \"runs\": " << r.walls.size() << ", \"trips\": " << r.worst.trips
             << ", \"wall_ms\": " << r.worst.wallMs << ", \"median_ms\": " << median
             << ", \"bound_ms\": " << boundMs(r.worst, linkMs) << "}";
        std::printf("%-58s %6llu %10.1f %10.1f %10.1f\n", r.action.c_str(),
                    static_cast<unsigned long long>(r.worst.trips), r.worst.wallMs,
                    boundMs(r.worst, linkMs), median);
    }
    json << "]}\n";
}

} // namespace

int main(int argc, char** argv) {
    std::string conninfo;
    std::string bookName = "small";
    int linkMs = 0;
    std::string linkOut;
    std::vector<char*> rest;
    for (int i = 0; i < argc; ++i) {
        if (std::strncmp(argv[i], "--conninfo=", 11) == 0) {
            conninfo = argv[i] + 11;
        } else if (std::strncmp(argv[i], "--link=", 7) == 0) {
            linkMs = std::atoi(argv[i] + 7);
        } else if (std::strncmp(argv[i], "--link-out=", 11) == 0) {
            linkOut = argv[i] + 11;
        } else if (std::strncmp(argv[i], "--book=", 7) == 0) {
            bookName = argv[i] + 7;
        } else {
            rest.push_back(argv[i]);
        }
    }
    const Book* book = nullptr;
    for (const Book& b : kBooks) {
        book = bookName == b.name ? &b : book;
    }
    if (conninfo.empty() || book == nullptr || (linkMs > 0) != !linkOut.empty()) {
        std::fprintf(stderr, "usage: quillpar_pgbench --conninfo=STRING --book=small|large "
                             "[--link=MS --link-out=FILE]\n");
        return 2;
    }
    // The engine's alias lives in a configuration of the benchmark's own.
    const std::filesystem::path config =
        std::filesystem::temp_directory_path() / ("quillpar-pgbench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(config);
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    setenv("XDG_CONFIG_DIRS", config.c_str(), 1);
    const std::string schema = std::string("bench_") + book->name;
    const std::string bookConninfo = conninfo + " options='-c search_path=" + schema + "'";
    check(DbiInitFn(DBIINTFVER, nullptr), "init");
    check(DbiAddAlias(nullptr, "QUILLPAR", "POSTGRES", ("CONNECT:" + bookConninfo).c_str(), 0),
          "alias");
    prepare(conninfo, *book, schema);
    std::printf("book: %s, %lld rounds, %d golfers, %d courses, schema %s\n", book->name,
                static_cast<long long>(book->golfers) * book->roundsPerGolfer, book->golfers,
                kCourses, schema.c_str());
    Connection conn(PQconnectdb(bookConninfo.c_str()), &PQfinish);
    // The posted rounds go again, so that every run measures the same book.
    const char* const clear = "DELETE FROM results WHERE resultdate >= date '2191-01-01'";
    run(conn.get(), clear);
    if (linkMs > 0) {
        measureSlowLink(book->golfers, linkMs, linkOut);
    } else {
        registerBenchmarks(bookConninfo, *book);
        int count = static_cast<int>(rest.size());
        benchmark::Initialize(&count, rest.data());
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
    }
    run(conn.get(), clear);
    DbiExit();
    std::filesystem::remove_all(config);
    return 0;
}
