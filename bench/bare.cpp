#include "bench/bare.h"
#include "bench/measured.h"
#include "bench/sqlitehandles.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <memory>
#include <stdexcept>
#include <string>

namespace bench {
namespace {

Db open(const std::string& path) {
    sqlite3* raw = nullptr;
    // One thread uses the connection, so it goes without SQLite's mutex around every call,
    // as the engine's connections do.
    if (sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) !=
        SQLITE_OK) {
        sqlite3_close(raw);
        throw std::runtime_error("cannot open " + path);
    }
    return Db{raw};
}

Stmt prepare(sqlite3* db, const char* sql) {
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &raw, nullptr) != SQLITE_OK) {
        throw std::runtime_error(sqlite3_errmsg(db));
    }
    return Stmt{raw};
}

// Reads every column of the current row the way a record buffer is filled.
void readRow(sqlite3_stmt* stmt) {
    benchmark::DoNotOptimize(sqlite3_column_int(stmt, 0));
    benchmark::DoNotOptimize(sqlite3_column_text(stmt, 1));
    benchmark::DoNotOptimize(sqlite3_column_int(stmt, 2));
    benchmark::DoNotOptimize(sqlite3_column_int(stmt, 3));
    benchmark::DoNotOptimize(sqlite3_column_double(stmt, 4));
}

constexpr const char* kColumns =
    "SELECT golfer, resultdate, course, score, slopescore FROM RESULTS ";

} // namespace

void registerBareBenchmarks(const std::string& bookDir, int golfers) {
    const std::string results = bookDir + "/RESULTS.DB";
    (void)golfers;
    const int golfer = 1; // the golfer the view benchmarks open on

    // Open the table and read one golfer's first screen of 25 rounds.
    benchmark::RegisterBenchmark(
        "OpenFirstScreen/bare", [results, golfer](benchmark::State& state) {
            const std::string sql =
                std::string(kColumns) + "WHERE golfer = ? ORDER BY golfer, resultdate LIMIT 25";
            for (auto _ : Measured(state, "OpenFirstScreen/bare", kCountedScreens)) {
                Db db = open(results);
                Stmt stmt = prepare(db.get(), sql.c_str());
                sqlite3_bind_int(stmt.get(), 1, golfer);
                int rows = 0;
                while (sqlite3_step(stmt.get()) == SQLITE_ROW) {
                    readRow(stmt.get());
                    ++rows;
                }
                benchmark::DoNotOptimize(rows);
            }
        });

    // One step to the next (or prior) record: the fastest honest way, one statement over the
    // whole table in key order held open and stepped; at the end it starts over.
    for (const bool forward : {true, false}) {
        const char* name = forward ? "NextStep/bare" : "PriorStep/bare";
        benchmark::RegisterBenchmark(name, [results, forward, name](benchmark::State& state) {
            Db db = open(results);
            const std::string scan =
                std::string(kColumns) +
                (forward ? "ORDER BY golfer, resultdate" : "ORDER BY golfer DESC, resultdate DESC");
            Stmt stmt = prepare(db.get(), scan.c_str());
            for (auto _ : Measured(state, name, kCountedSteps)) {
                if (sqlite3_step(stmt.get()) == SQLITE_ROW) {
                    readRow(stmt.get());
                } else {
                    sqlite3_reset(stmt.get());
                }
            }
        });
    }

    // The same step found again by key each time: a keyset statement re-bound for every step,
    // for comparison with the held one.
    for (const bool forward : {true, false}) {
        const char* name = forward ? "NextStep/bare_keyset" : "PriorStep/bare_keyset";
        benchmark::RegisterBenchmark(name, [results, forward](benchmark::State& state) {
            Db db = open(results);
            const std::string step =
                std::string(kColumns) +
                (forward ? "WHERE (golfer, resultdate) > (?, ?) ORDER BY golfer, resultdate LIMIT 1"
                         : "WHERE (golfer, resultdate) < (?, ?) ORDER BY golfer DESC, resultdate "
                           "DESC LIMIT 1");
            Stmt stmt = prepare(db.get(), step.c_str());
            int keyGolfer = forward ? 0 : 1 << 30;
            std::string keyDate;
            for (auto _ : state) {
                sqlite3_bind_int(stmt.get(), 1, keyGolfer);
                sqlite3_bind_text(stmt.get(), 2, keyDate.c_str(), -1, SQLITE_TRANSIENT);
                if (sqlite3_step(stmt.get()) == SQLITE_ROW) {
                    readRow(stmt.get());
                    keyGolfer = sqlite3_column_int(stmt.get(), 0);
                    keyDate = reinterpret_cast<const char*>(sqlite3_column_text(stmt.get(), 1));
                } else {
                    keyGolfer = forward ? 0 : 1 << 30;
                    keyDate.clear();
                }
                sqlite3_reset(stmt.get());
            }
        });
    }

    // Go to the last row of the whole table.
    benchmark::RegisterBenchmark("SeekLast/bare", [results](benchmark::State& state) {
        Db db = open(results);
        const std::string sql =
            std::string(kColumns) + "ORDER BY golfer DESC, resultdate DESC LIMIT 1";
        Stmt stmt = prepare(db.get(), sql.c_str());
        for (auto _ : Measured(state, "SeekLast/bare", kCountedSeeks)) {
            if (sqlite3_step(stmt.get()) == SQLITE_ROW) {
                readRow(stmt.get());
            }
            sqlite3_reset(stmt.get());
        }
    });
}

} // namespace bench
