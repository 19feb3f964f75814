#include "bench/posts.h"

#include "bench/sqlitehandles.h"
#include "datactl/table.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <QDate>

#include <stdexcept>
#include <string>

namespace bench {
namespace {

// Golfer numbers far above the book's, one range per path, so that the rows posted never meet
// the book's own and are taken away again after the run.
constexpr int kOursFirstGolfer = 2'000'000;
constexpr int kBareFirstGolfer = 3'000'000;
// 2024-06-01 as a day number (day 1 is 1 January 0001).
const datactl::Date kDate{
    static_cast<std::int32_t>(QDate(2024, 6, 1).toJulianDay() - QDate(1, 1, 1).toJulianDay() + 1)};

Db openResults(const std::string& path) {
    sqlite3* raw = nullptr;
    if (sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        sqlite3_close(raw);
        throw std::runtime_error("cannot open " + path);
    }
    sqlite3_busy_timeout(raw, 5000);
    return Db{raw};
}

void exec(sqlite3* db, const char* sql) {
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) {
        throw std::runtime_error(sqlite3_errmsg(db));
    }
}

// Leaves the book as it was: the rounds of golfers from `firstGolfer` on go, and the file is
// packed again (as the book was made), so that the pages they took do not stay in it.
void removePosted(const std::string& path, int firstGolfer) {
    Db db = openResults(path);
    exec(db.get(), ("DELETE FROM RESULTS WHERE golfer >= " + std::to_string(firstGolfer) +
                    " AND golfer < " + std::to_string(firstGolfer + 1'000'000))
                       .c_str());
    exec(db.get(), "VACUUM");
    exec(db.get(), "PRAGMA wal_checkpoint(TRUNCATE)");
}

} // namespace

void registerPostBenchmarks(const std::string& bookDir) {
    const std::string results = bookDir + "/RESULTS.DB";

    // Insert, fill the five fields, post: durable when Post returns.
    benchmark::RegisterBenchmark("DurablePost/ours", [results](benchmark::State& state) {
        {
            datactl::TTable table;
            table.SetDatabaseName(QStringLiteral("QUILLPAR"));
            table.SetTableName(QStringLiteral("RESULTS.DB"));
            table.Open();
            int golfer = kOursFirstGolfer;
            for (auto _ : state) {
                table.Insert();
                table.FieldByName(QStringLiteral("golfer")).SetAsInteger(golfer++);
                table.FieldByName(QStringLiteral("resultdate")).SetAsDate(kDate);
                table.FieldByName(QStringLiteral("course")).SetAsInteger(7);
                table.FieldByName(QStringLiteral("score")).SetAsInteger(88);
                table.FieldByName(QStringLiteral("slopescore")).SetValue(datactl::Bcd{125000});
                table.Post();
            }
        }
        removePosted(results, kOursFirstGolfer);
    });

    // The same row committed alone by a held INSERT statement, WAL journal, synchronous=FULL.
    benchmark::RegisterBenchmark("DurablePost/bare", [results](benchmark::State& state) {
        {
            Db db = openResults(results);
            exec(db.get(), "PRAGMA journal_mode = WAL; PRAGMA synchronous = FULL");
            sqlite3_stmt* raw = nullptr;
            if (sqlite3_prepare_v2(db.get(),
                                   "INSERT INTO RESULTS (golfer, resultdate, course, score, "
                                   "slopescore) VALUES (?, '2024-06-01', 7, 88, 12.5)",
                                   -1, &raw, nullptr) != SQLITE_OK) {
                throw std::runtime_error(sqlite3_errmsg(db.get()));
            }
            Stmt insert{raw};
            int golfer = kBareFirstGolfer;
            for (auto _ : state) {
                sqlite3_bind_int(insert.get(), 1, golfer++);
                if (sqlite3_step(insert.get()) != SQLITE_DONE) {
                    throw std::runtime_error(sqlite3_errmsg(db.get()));
                }
                sqlite3_reset(insert.get());
            }
        }
        removePosted(results, kBareFirstGolfer);
    });
}

} // namespace bench
