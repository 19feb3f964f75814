// The results grid over the whole RESULTS table (no golfer range) in a window of 25 visible rows,
// beside the bare SQLite statements that read the same 25 rows:
//   quillpar_gridbench --book=small|large [--dir=DIR] [google benchmark flags]
//   quillpar_gridbench --memory --book=small|large|empty   (prints VmHWM after scrolling to the
//   end)
// Runs on the offscreen platform; the grid paints into its backing store as on a screen.
#include "bench/bookgen.h"
#include "bench/sqlitehandles.h"
#include "datactl/table.h"
#include "datactl/widgets/dbgrid.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <QApplication>
#include <QKeyEvent>
#include <QScrollBar>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using datactl::TDataSource;
using datactl::TDBGrid;
using datactl::TTable;

// The grid and its view, sized to show 25 rows.
struct GridView {
    GridView() {
        table.SetDatabaseName(QStringLiteral("QUILLPAR"));
        table.SetTableName(QStringLiteral("RESULTS.DB"));
        source.SetDataSet(&table);
        grid.SetDataSource(&source);
        grid.show();
        grid.resize(400, 600);
        const int chrome = grid.height() - grid.viewport()->height();
        // The title row and 25 rows, with less than a row to spare.
        grid.resize(400, chrome + grid.RowHeight() * 26 + grid.RowHeight() / 2);
        if (grid.VisibleRowCount() != 25) {
            throw std::runtime_error("the grid does not show 25 rows");
        }
    }
    void paint() { grid.viewport()->repaint(); }
    void ctrlEnd() {
        QKeyEvent key(QEvent::KeyPress, Qt::Key_End, Qt::ControlModifier);
        QApplication::sendEvent(&grid, &key);
        paint();
    }
    void dragToEnd() {
        QScrollBar* bar = grid.verticalScrollBar();
        bar->setSliderDown(true);
        bar->setSliderPosition(TDBGrid::kScrollRange);
        bar->setSliderDown(false);
        paint();
    }

    TTable table;
    TDataSource source;
    TDBGrid grid;
};

bench::Db openDb(const std::string& path) {
    sqlite3* raw = nullptr;
    if (sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        sqlite3_close(raw);
        throw std::runtime_error("cannot open " + path);
    }
    return bench::Db{raw};
}

bench::Stmt prepare(sqlite3* db, const char* sql) {
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &raw, nullptr) != SQLITE_OK) {
        throw std::runtime_error(sqlite3_errmsg(db));
    }
    return bench::Stmt{raw};
}

// Steps a statement to its end, reading every column as a record buffer is filled.
int readAll(sqlite3_stmt* stmt) {
    int rows = 0;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        for (int c = 0; c < 5; ++c) {
            benchmark::DoNotOptimize(sqlite3_column_text(stmt, c));
        }
        ++rows;
    }
    sqlite3_reset(stmt);
    return rows;
}

constexpr const char* kFirst25 =
    "SELECT golfer, resultdate, course, score, slopescore FROM RESULTS "
    "ORDER BY golfer, resultdate LIMIT 25";
constexpr const char* kLast25 = "SELECT golfer, resultdate, course, score, slopescore FROM RESULTS "
                                "ORDER BY golfer DESC, resultdate DESC LIMIT 25";

void registerGridBenchmarks(const std::string& dir) {
    const std::string results = dir + "/RESULTS.DB";

    benchmark::RegisterBenchmark("GridOpenFirstPaint/ours", [](benchmark::State& state) {
        GridView view;
        for (auto _ : state) {
            view.table.Open();
            view.paint();
            view.table.Close();
        }
    });
    benchmark::RegisterBenchmark("GridOpenFirstPaint/bare", [results](benchmark::State& state) {
        for (auto _ : state) {
            bench::Db db = openDb(results);
            bench::Stmt stmt = prepare(db.get(), kFirst25);
            benchmark::DoNotOptimize(readAll(stmt.get()));
        }
    });

    benchmark::RegisterBenchmark("GridCtrlEnd/ours", [](benchmark::State& state) {
        GridView view;
        view.table.Open();
        for (auto _ : state) {
            view.ctrlEnd();
            state.PauseTiming();
            view.table.First();
            state.ResumeTiming();
        }
    });
    benchmark::RegisterBenchmark("GridDragThumbToEnd/ours", [](benchmark::State& state) {
        GridView view;
        view.table.Open();
        for (auto _ : state) {
            view.dragToEnd();
            state.PauseTiming();
            view.table.First();
            state.ResumeTiming();
        }
    });
    // Where the time of a move goes: the move alone (the grid's link handlers included, the
    // paint left out), and one paint of 25 rows.
    benchmark::RegisterBenchmark("GridLastWithoutPaint/ours", [](benchmark::State& state) {
        GridView view;
        view.table.Open();
        for (auto _ : state) {
            view.table.Last();
            state.PauseTiming();
            view.table.First();
            state.ResumeTiming();
        }
    });
    benchmark::RegisterBenchmark("GridPaint25Rows/ours", [](benchmark::State& state) {
        GridView view;
        view.table.Open();
        for (auto _ : state) {
            view.paint();
        }
    });
    benchmark::RegisterBenchmark("GridLast25/bare", [results](benchmark::State& state) {
        bench::Db db = openDb(results);
        bench::Stmt stmt = prepare(db.get(), kLast25);
        for (auto _ : state) {
            benchmark::DoNotOptimize(readAll(stmt.get()));
        }
    });
}

long peakKilobytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) {
            return std::stol(line.substr(6));
        }
    }
    return -1;
}

} // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    std::string book = "small";
    std::string dir;
    bool memory = false;
    std::vector<char*> rest;
    for (int i = 0; i < argc; ++i) {
        if (std::strncmp(argv[i], "--book=", 7) == 0) {
            book = argv[i] + 7;
        } else if (std::strncmp(argv[i], "--dir=", 6) == 0) {
            dir = argv[i] + 6;
        } else if (std::strcmp(argv[i], "--memory") == 0) {
            memory = true;
        } else {
            rest.push_back(argv[i]);
        }
    }
    const bench::BookSize size = book == "large"   ? bench::kLargeBook
                                 : book == "empty" ? bench::BookSize{0, 0, 0}
                                                   : bench::kSmallBook;
    if (dir.empty()) {
        dir = (std::filesystem::path(argv[0]).parent_path() / "bench-books" / book).string();
    }
    std::string error;
    if (!bench::prepareBook(dir, size, error)) {
        std::fprintf(stderr, "cannot prepare the %s book in %s: %s\n", book.c_str(), dir.c_str(),
                     error.c_str());
        return 1;
    }
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    if (memory) {
        GridView view;
        view.table.Open();
        view.paint();
        view.ctrlEnd();
        view.table.First();
        view.dragToEnd();
        std::printf("book: %s, peak memory after scrolling to the end: %ld kB (VmHWM)\n",
                    book.c_str(), peakKilobytes());
        return 0;
    }
    std::printf("book: %s, %lld rounds, grid of 25 rows over all of RESULTS, in %s\n", book.c_str(),
                size.rounds(), dir.c_str());
    registerGridBenchmarks(std::filesystem::absolute(dir).string());
    int count = static_cast<int>(rest.size());
    benchmark::Initialize(&count, rest.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
