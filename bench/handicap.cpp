#include "bench/handicap.h"
#include "bench/measured.h"

#include "bench/sqlitehandles.h"
#include "datactl/datalink.h"
#include "handicap/handicap.h"
#include "ui/views.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <vector>

namespace bench {
namespace {

// Golfer numbers in a fixed random order, the same in every run.
class Golfers {
public:
    explicit Golfers(int count) : count_(count) {}
    int next() {
        state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
        return 1 + static_cast<int>((state_ >> 33) % static_cast<std::uint64_t>(count_));
    }

private:
    int count_;
    std::uint64_t state_ = 42;
};

// The handicap box of the window, a text and nothing more.
struct Box : handicap::FigureBox {
    QString text() const override { return value; }
    void setText(const QString& text) override { value = text; }
    QString value;
};

// The main window's views over the book with its live handicap, and a grid of 25 rows on the
// rounds.
struct Window {
    Window() : handicap(views.Query1, views.Table3, Edit1) {
        grid.SetDataSource(&views.DataSource3);
        grid.SetBufferCount(25);
    }
    QString DBEdit5() const { return views.Table2.FieldByName(QStringLiteral("id")).Text(); }

    ui::MainViews views;
    datactl::TGridDataLink grid;
    Box Edit1;
    handicap::Handicap handicap;
};

// ---- the bare path ----

Db openMemory() {
    sqlite3* raw = nullptr;
    // One thread uses the connection, so it goes without SQLite's mutex around every call,
    // as the engine's connections do.
    if (sqlite3_open_v2(":memory:", &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) !=
        SQLITE_OK) {
        sqlite3_close(raw);
        throw std::runtime_error("cannot open a connection");
    }
    return Db{raw};
}

void exec(sqlite3* db, const std::string& sql) {
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
        throw std::runtime_error(sqlite3_errmsg(db));
    }
}

Stmt prepare(sqlite3* db, const std::string& sql) {
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &raw, nullptr) !=
        SQLITE_OK) {
        throw std::runtime_error(sqlite3_errmsg(db));
    }
    return Stmt{raw};
}

// One connection with the three table files attached under their table names, as the
// differential query names them.
Db attachBook(const std::string& bookDir) {
    Db db = openMemory();
    for (const char* table : {"RESULTS", "COURSE", "GOLFER"}) {
        exec(db.get(), "ATTACH DATABASE '" + bookDir + "/" + table + ".DB' AS " + table);
    }
    return db;
}

// The live figure the bare way: the same query text prepared and stepped, up to 20 rows, sort,
// the lowest by the table, factor, cut down to tenths.
double bareLiveFigure(sqlite3* db, int golfer) {
    const std::string sql =
        "SELECT (SCORE-COURSE.RATING)*113/COURSE.SLOPE, RESULTDATE FROM RESULTS, COURSE WHERE "
        "COURSE.ID = RESULTS.COURSE AND GOLFER = " +
        std::to_string(golfer) + " ORDER BY RESULTDATE DESC";
    Stmt stmt = prepare(db, sql);
    double values[20];
    int k = 0;
    while (k < 20 && sqlite3_step(stmt.get()) == SQLITE_ROW) {
        values[k++] = sqlite3_column_double(stmt.get(), 0);
    }
    std::sort(values, values + k);
    const int n = k < 4 ? 0 : (k < 18 ? k / 2 - 1 : k - 10);
    double sum = 0;
    for (int i = 0; i < n; ++i) {
        sum += values[i];
    }
    return std::floor(sum / (n == 0 ? 1 : n) * 0.96 * 10) / 10;
}

} // namespace

void registerHandicapBenchmarks(const std::string& bookDir, int golfers) {
    // One golfer's live figure, from the golfer id text to the box.
    benchmark::RegisterBenchmark("LiveHandicap/ours", [golfers](benchmark::State& state) {
        Window w;
        w.views.Open();
        Golfers random(golfers);
        for (auto _ : Measured(state, "LiveHandicap/ours", kCountedSeeks)) {
            w.handicap.Button1Click(QString::number(random.next()));
            benchmark::DoNotOptimize(w.Edit1.value.size());
        }
    });
    benchmark::RegisterBenchmark("LiveHandicap/bare", [bookDir, golfers](benchmark::State& state) {
        Db db = attachBook(bookDir);
        Golfers random(golfers);
        for (auto _ : Measured(state, "LiveHandicap/bare", kCountedSeeks)) {
            benchmark::DoNotOptimize(bareLiveFigure(db.get(), random.next()));
        }
    });

    // One Next on the golfer bar: the golfer moves, the rounds re-range and refill the grid's 25
    // rows, and the golfer view's data change shows the live figure. At the end it starts over.
    benchmark::RegisterBenchmark("NextGolferWithHandicap/ours", [](benchmark::State& state) {
        Window w;
        w.views.DataSource2.OnDataChange = [&w](datactl::TDataSource&, datactl::TField*) {
            w.handicap.Button1Click(w.DBEdit5());
        };
        w.views.Open();
        for (auto _ : state) {
            w.views.Table2.Next();
            if (w.views.Table2.Eof()) {
                w.views.Table2.First();
            }
        }
    });
    benchmark::RegisterBenchmark("NextGolferWithHandicap/bare", [bookDir](benchmark::State& state) {
        Db db = attachBook(bookDir);
        Stmt nextGolfer =
            prepare(db.get(), "SELECT id, name FROM GOLFER WHERE id > ? ORDER BY id LIMIT 1");
        Stmt rounds =
            prepare(db.get(), "SELECT golfer, resultdate, course, score, slopescore FROM "
                              "RESULTS WHERE golfer = ? ORDER BY golfer, resultdate LIMIT 25");
        int golfer = 0;
        for (auto _ : state) {
            sqlite3_bind_int(nextGolfer.get(), 1, golfer);
            if (sqlite3_step(nextGolfer.get()) == SQLITE_ROW) {
                golfer = sqlite3_column_int(nextGolfer.get(), 0);
                benchmark::DoNotOptimize(sqlite3_column_text(nextGolfer.get(), 1));
            } else {
                golfer = 1;
            }
            sqlite3_reset(nextGolfer.get());
            sqlite3_bind_int(rounds.get(), 1, golfer);
            while (sqlite3_step(rounds.get()) == SQLITE_ROW) {
                benchmark::DoNotOptimize(sqlite3_column_int(rounds.get(), 0));
                benchmark::DoNotOptimize(sqlite3_column_text(rounds.get(), 1));
                benchmark::DoNotOptimize(sqlite3_column_int(rounds.get(), 2));
                benchmark::DoNotOptimize(sqlite3_column_int(rounds.get(), 3));
                benchmark::DoNotOptimize(sqlite3_column_double(rounds.get(), 4));
            }
            sqlite3_reset(rounds.get());
            benchmark::DoNotOptimize(bareLiveFigure(db.get(), golfer));
        }
    });
}

} // namespace bench
