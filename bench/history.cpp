/*
 * Registers two benchmarks that read one golfer's handicap history, each reporting the rounds read
 * as the counter "rounds". The ours side calls handicap::readHistory through a datactl::TQuery on
 * the store's database. The bare side opens an in-memory SQLite connection, attaches the book's
 * RESULTS and COURSE files and prepares one join once; bareHistory then steps that join and works
 * out the figure after every round. Set-up runs before each timed loop, so only the reading and
 * computing are timed.
 */
#include "bench/history.h"

#include "bench/sqlitehandles.h"
#include "datactl/query.h"
#include "handicap/history.h"
#include "store/views.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cmath>
#include <deque>
#include <set>
#include <stdexcept>
#include <vector>

namespace bench {
namespace {

struct BareRound {
    const unsigned char* date = nullptr;
    int course = 0;
    int score = 0;
    double differential = 0;
    double figure = 0;
};

// The figures the bare way: the golfer's rounds oldest first from a held statement, and the
// newest 20 plain differentials in a multiset; the lowest by the table, cut down to tenths.
std::vector<BareRound> bareHistory(sqlite3_stmt* stmt, int golfer) {
    sqlite3_bind_int(stmt, 1, golfer);
    std::vector<BareRound> rounds;
    std::deque<double> newest;
    std::multiset<double> byValue;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        BareRound round;
        round.differential = sqlite3_column_double(stmt, 0);
        // Columns 1 and 4 are read and dropped, so the bare side still pays for fetching all six
        // columns.
        benchmark::DoNotOptimize(sqlite3_column_double(stmt, 1));
        round.date = sqlite3_column_text(stmt, 2);
        round.course = sqlite3_column_int(stmt, 3);
        benchmark::DoNotOptimize(sqlite3_column_text(stmt, 4));
        round.score = sqlite3_column_int(stmt, 5);
        newest.push_back(round.differential);
        byValue.insert(round.differential);
        if (newest.size() > 20) {
            // find then erase removes a single entry, so an equal differential still inside the
            // window stays counted.
            byValue.erase(byValue.find(newest.front()));
            newest.pop_front();
        }
        const int k = static_cast<int>(newest.size());
        // How many of the lowest differentials count: none under 4 rounds, k/2-1 for 4 to 17, and
        // k-10 for 18 to 20. For example, k=9 counts 3 and k=20 counts 10.
        const int n = k < 4 ? 0 : (k < 18 ? k / 2 - 1 : k - 10);
        double sum = 0;
        auto it = byValue.begin();
        for (int i = 0; i < n; ++i, ++it) {
            sum += *it;
        }
        // With n zero the figure is 0. Otherwise the mean is cut to tenths toward minus infinity:
        // 12.533 gives 12.5, and -1.25 gives -1.3.
        round.figure = std::floor(sum / (n == 0 ? 1 : n) * 10) / 10;
        rounds.push_back(round);
    }
    // Reset lets the next iteration step the same statement from its first row.
    sqlite3_reset(stmt);
    return rounds;
}

} // namespace

void registerHistoryBenchmarks(const std::string& bookDir, int golfer) {
    // Opening the history: the query run and read to its end, the figure as of every round.
    benchmark::RegisterBenchmark("HandicapHistory/ours", [golfer](benchmark::State& state) {
        datactl::TQuery query;
        query.SetDatabaseName(QString::fromLatin1(store::views::kDatabaseName));
        const QString id = QString::number(golfer);
        std::size_t rounds = 0;
        for (auto _ : state) {
            const auto history = handicap::readHistory(query, id, handicap::kHandicap);
            rounds = history->size();
            benchmark::DoNotOptimize(history->back().figure);
        }
        state.counters["rounds"] = static_cast<double>(rounds);
    });
    benchmark::RegisterBenchmark("HandicapHistory/bare", [bookDir,
                                                          golfer](benchmark::State& state) {
        sqlite3* raw = nullptr;
        // One thread uses the connection, so it goes without SQLite's mutex around every call,
        // as the engine's connections do.
        if (sqlite3_open_v2(":memory:", &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX,
                            nullptr) != SQLITE_OK) {
            // SQLite can hand back a connection even when opening fails, so it is closed before
            // throwing.
            sqlite3_close(raw);
            throw std::runtime_error("cannot open a connection");
        }
        Db db{raw};
        // Each table file is attached under the table's own name, so the query's RESULTS and
        // COURSE resolve. With bookDir /b, the first statement is ATTACH DATABASE '/b/RESULTS.DB'
        // AS RESULTS.
        for (const char* table : {"RESULTS", "COURSE"}) {
            const std::string attach =
                "ATTACH DATABASE '" + bookDir + "/" + table + ".DB' AS " + table;
            if (sqlite3_exec(db.get(), attach.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
                throw std::runtime_error(sqlite3_errmsg(db.get()));
            }
        }
        const char* sql =
            "SELECT (SCORE-COURSE.RATING), (SCORE-COURSE.RATING)*113/COURSE.SLOPE, RESULTDATE, "
            "RESULTS.COURSE, COURSE.NAME, SCORE FROM RESULTS, COURSE WHERE COURSE.ID = "
            "RESULTS.COURSE AND GOLFER = ? ORDER BY RESULTDATE";
        sqlite3_stmt* stmt = nullptr;
        // Prepared once outside the timed loop, so each iteration only binds, steps and resets.
        if (sqlite3_prepare_v2(db.get(), sql, -1, &stmt, nullptr) != SQLITE_OK) {
            throw std::runtime_error(sqlite3_errmsg(db.get()));
        }
        Stmt held{stmt};
        std::size_t rounds = 0;
        for (auto _ : state) {
            const std::vector<BareRound> history = bareHistory(held.get(), golfer);
            rounds = history.size();
            benchmark::DoNotOptimize(history.back().figure);
        }
        state.counters["rounds"] = static_cast<double>(rounds);
    });
}

} // namespace bench
