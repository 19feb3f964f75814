// The results grid over the whole RESULTS table (no golfer range) in a window of 25 visible rows,
// exposed on the offscreen platform, each figure with the paint the user waits for, beside a bare
// baseline: the same rows read by a held SQLite statement and drawn as text with QPainter in a
// plain widget of the same size and font:
//   quillpar_gridbench --book=small|large|huge [--dir=DIR] [google benchmark flags]
//   quillpar_gridbench --memory --book=small|large|empty   (prints VmHWM after scrolling to the
//   end)
// The paint events of the grid's viewport and of the plain widget are counted: a figure whose
// iteration painted nothing fails. Before measuring, the texts the baseline draws are checked
// against the grid's own cell texts (the dates are drawn in the C locale's short format, so run
// it with LC_ALL=C.UTF-8, as run.sh does).
#include "bench/bookgen.h"
#include "bench/history.h"
#include "bench/measured.h"
#include "bench/sqlitehandles.h"
#include "datactl/table.h"
#include "datactl/widgets/dbgrid.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTest>
#include <QWidget>

#include <array>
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

constexpr int kRows = 25;
constexpr int kColumns = 5;

void waitExposed(QWidget& window) {
    window.show();
    if (!QTest::qWaitForWindowExposed(&window)) {
        throw std::runtime_error("the window was not exposed");
    }
}

// Counts the paint events a widget receives.
class PaintCounter : public QObject {
public:
    explicit PaintCounter(QWidget& widget) { widget.installEventFilter(this); }
    int count() const { return count_; }

protected:
    bool eventFilter(QObject* /*watched*/, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            ++count_;
        }
        return false;
    }

private:
    int count_ = 0;
};

// Runs one timed step and fails the benchmark when it painted nothing; false then.
template <typename Step>
bool paintedStep(benchmark::State& state, const PaintCounter& paints, Step step) {
    const int before = paints.count();
    step();
    if (paints.count() == before) {
        state.SkipWithError("no paint happened in an iteration");
        return false;
    }
    return true;
}

// The grid and its view, sized to show 25 rows, exposed. Beside it the golfer view stays open,
// as the main window's views are whenever the program opens a table after its start: the engine
// is up and the book's database open, so that an open of the grid's table is the table's own
// (its file, its first rows), not the engine's start and stop around it.
struct GridView {
    GridView() {
        golfers.SetDatabaseName(QStringLiteral("QUILLPAR"));
        golfers.SetTableName(QStringLiteral("GOLFER.DB"));
        golfers.Open();
        table.SetDatabaseName(QStringLiteral("QUILLPAR"));
        table.SetTableName(QStringLiteral("RESULTS.DB"));
        source.SetDataSet(&table);
        grid.SetDataSource(&source);
        grid.show();
        grid.resize(400, 600);
        const int chrome = grid.height() - grid.viewport()->height();
        // The title row and 25 rows, with less than a row to spare.
        grid.resize(400, chrome + grid.RowHeight() * (kRows + 1) + grid.RowHeight() / 2);
        waitExposed(grid);
        if (grid.VisibleRowCount() != kRows) {
            throw std::runtime_error("the grid does not show 25 rows");
        }
    }
    // The paint the user waits for after a move: the viewport drawn now.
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
    // Back to the first row, its paint done (outside the timed part).
    void backToFirst() {
        table.First();
        QCoreApplication::processEvents();
    }

    TTable golfers;
    TTable table;
    TDataSource source;
    TDBGrid grid;
    PaintCounter paints{*grid.viewport()};
};

// What the baseline's widget takes from the grid: its size, its font and its column widths.
struct Look {
    QSize size;
    QFont font;
    std::array<int, kColumns> widths{};
};

// The bare baseline's widget: a title row and 25 rows of five texts, laid out as the grid lays
// out its cells (an indicator margin, the grid's column widths, rows a line and 4 pixels high,
// numbers right-aligned), with the lines between them. It holds the texts of the rows shown.
class TextRows : public QWidget {
public:
    static constexpr int kIndicator = 12;

    explicit TextRows(const Look& look) {
        setFont(look.font);
        resize(look.size);
        int x = kIndicator;
        for (std::size_t c = 0; c < kColumns; ++c) {
            lefts_[c] = x;
            x += look.widths[c];
        }
        lefts_[kColumns] = x;
        waitExposed(*this);
    }

    // The texts of the statement's current row into shown row `row`.
    void setRow(int row, sqlite3_stmt* stmt) {
        auto& cells = cells_[static_cast<std::size_t>(row)];
        for (int c = 0; c < kColumns; ++c) {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, c));
            const int size = sqlite3_column_bytes(stmt, c);
            auto& cell = cells[static_cast<std::size_t>(c)];
            if (text == nullptr) {
                cell.clear();
            } else if (c == 1 && size == 10) {
                // ISO yyyy-mm-dd shown as mm/dd/yy.
                const char shown[8] = {text[5], text[6], '/',     text[8],
                                       text[9], '/',     text[2], text[3]};
                cell = QString::fromLatin1(shown, 8);
            } else {
                cell = QString::fromUtf8(text, size);
            }
        }
    }
    const QString& cell(int row, int column) const {
        return cells_[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)];
    }
    static QString title(int column) {
        static constexpr std::array<const char*, kColumns> kTitles = {
            "golfer", "resultdate", "course", "score", "slopescore"};
        return QString::fromLatin1(kTitles[static_cast<std::size_t>(column)]);
    }

    // The first 25 rows of an open statement, top down.
    int readDown(sqlite3_stmt* stmt) {
        int rows = 0;
        while (rows < kRows && sqlite3_step(stmt) == SQLITE_ROW) {
            setRow(rows++, stmt);
        }
        sqlite3_reset(stmt);
        return rows;
    }
    // The last 25 rows from a statement in descending order, bottom up.
    int readUp(sqlite3_stmt* stmt) {
        int rows = 0;
        while (rows < kRows && sqlite3_step(stmt) == SQLITE_ROW) {
            setRow(kRows - 1 - rows++, stmt);
        }
        sqlite3_reset(stmt);
        return rows;
    }

protected:
    void paintEvent(QPaintEvent* /*event*/) override {
        QPainter p(this);
        const QPalette& pal = palette();
        p.fillRect(rect(), pal.color(QPalette::Base));
        const QFontMetrics metrics(font());
        const int rh = metrics.height() + 4;
        const int right = lefts_[kColumns];
        const int baseline = (rh - metrics.height()) / 2 + metrics.ascent();
        p.fillRect(QRect(0, 0, right, rh), pal.color(QPalette::Button));
        p.fillRect(QRect(0, rh, kIndicator, kRows * rh), pal.color(QPalette::Button));
        p.setPen(pal.color(QPalette::ButtonText));
        for (int c = 0; c < kColumns; ++c) {
            p.drawText(lefts_[static_cast<std::size_t>(c)] + 3, baseline, title(c));
        }
        p.setPen(pal.color(QPalette::Text));
        for (int r = 0; r < kRows; ++r) {
            for (int c = 0; c < kColumns; ++c) {
                const auto column = static_cast<std::size_t>(c);
                const QRect box(lefts_[column] + 3, rh + r * rh,
                                lefts_[column + 1] - lefts_[column] - 6, rh);
                p.drawText(box,
                           static_cast<int>(c != 1 ? Qt::AlignRight | Qt::AlignVCenter
                                                   : Qt::AlignLeft | Qt::AlignVCenter),
                           cell(r, c));
            }
        }
        p.setPen(pal.color(QPalette::Mid));
        const int bottom = rh + kRows * rh;
        for (const int left : lefts_) {
            p.drawLine(left - 1, 0, left - 1, bottom);
        }
        for (int r = 0; r <= kRows; ++r) {
            const int y = rh + r * rh - 1;
            p.drawLine(0, y, right, y);
        }
    }

private:
    std::array<std::array<QString, kColumns>, kRows> cells_;
    std::array<int, kColumns + 1> lefts_{}; // the columns' left edges, and the last's right one
};

// The bare baseline: the plain widget of the grid's size and font, and its paint counter.
struct BareView {
    explicit BareView(const Look& look) : rows(look) {}
    TextRows rows;
    PaintCounter paints{rows};
};

bench::Db openDb(const std::string& path) {
    sqlite3* raw = nullptr;
    // One thread uses the connection, so it goes without SQLite's mutex around every call,
    // as the engine's connections do.
    if (sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) !=
        SQLITE_OK) {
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
        for (int c = 0; c < kColumns; ++c) {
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

// The look of the grid as the benchmarks show it, open on the book.
Look gridLook() {
    GridView view;
    view.table.Open();
    Look look{view.grid.size(), view.grid.font(), {}};
    for (int c = 0; c < kColumns; ++c) {
        look.widths[static_cast<std::size_t>(c)] = view.grid.CellRect(-1, c).width();
    }
    return look;
}

// Whether the baseline draws the texts the grid draws, on the first and on the last screen;
// the first difference goes to `difference`.
bool sameTexts(const std::string& results, std::string& difference) {
    GridView view;
    TextRows bare(gridLook());
    bench::Db db = openDb(results);
    bench::Stmt first = prepare(db.get(), kFirst25);
    bench::Stmt last = prepare(db.get(), kLast25);
    view.table.Open();
    if (view.grid.ColumnCount() != kColumns) {
        difference = "the grid shows " + std::to_string(view.grid.ColumnCount()) + " columns";
        return false;
    }
    for (const bool end : {false, true}) {
        if (end) {
            view.table.Last();
        }
        const int rows = end ? bare.readUp(last.get()) : bare.readDown(first.get());
        if (rows != kRows || view.grid.ShownRowCount() != kRows) {
            difference = "fewer than 25 rows";
            return false;
        }
        for (int c = 0; c < kColumns; ++c) {
            if (view.grid.ColumnTitle(c) != TextRows::title(c)) {
                difference = "title " + view.grid.ColumnTitle(c).toStdString();
                return false;
            }
            for (int r = 0; r < kRows; ++r) {
                if (view.grid.CellText(r, c) != bare.cell(r, c)) {
                    difference = "grid '" + view.grid.CellText(r, c).toStdString() +
                                 "', baseline '" + bare.cell(r, c).toStdString() + "'";
                    return false;
                }
            }
        }
    }
    return true;
}

void registerGridBenchmarks(const std::string& dir) {
    const std::string results = dir + "/RESULTS.DB";
    const Look look = gridLook();

    // Open the table with the grid on it and paint its first screen; closed again.
    benchmark::RegisterBenchmark("GridOpenFirstPaint/ours", [](benchmark::State& state) {
        GridView view;
        for (auto _ : bench::Measured(state, "GridOpenFirstPaint/ours", bench::kCountedScreens)) {
            if (!paintedStep(state, view.paints, [&] {
                    view.table.Open();
                    view.paint();
                    view.table.Close();
                })) {
                break;
            }
        }
    });
    // Open the file, read the first 25 rows by a statement prepared for it, paint them.
    benchmark::RegisterBenchmark("GridOpenFirstPaint/bare", [results,
                                                             look](benchmark::State& state) {
        BareView view(look);
        for (auto _ : bench::Measured(state, "GridOpenFirstPaint/bare", bench::kCountedScreens)) {
            if (!paintedStep(state, view.paints, [&] {
                    bench::Db db = openDb(results);
                    bench::Stmt stmt = prepare(db.get(), kFirst25);
                    benchmark::DoNotOptimize(view.rows.readDown(stmt.get()));
                    view.rows.repaint();
                })) {
                break;
            }
        }
    });

    benchmark::RegisterBenchmark("GridCtrlEnd/ours", [](benchmark::State& state) {
        GridView view;
        view.table.Open();
        bench::Measured loop(state, "GridCtrlEnd/ours", bench::kCountedScreens);
        for (auto _ : loop) {
            if (!paintedStep(state, view.paints, [&] { view.ctrlEnd(); })) {
                break;
            }
            loop.pause();
            view.backToFirst();
            loop.resume();
        }
    });
    benchmark::RegisterBenchmark("GridDragThumbToEnd/ours", [](benchmark::State& state) {
        GridView view;
        view.table.Open();
        for (auto _ : state) {
            if (!paintedStep(state, view.paints, [&] { view.dragToEnd(); })) {
                break;
            }
            state.PauseTiming();
            view.backToFirst();
            state.ResumeTiming();
        }
    });
    // The last 25 rows read by a held statement and painted: the baseline of both moves to the
    // end.
    benchmark::RegisterBenchmark("GridLast25Paint/bare", [results, look](benchmark::State& state) {
        BareView view(look);
        bench::Db db = openDb(results);
        bench::Stmt stmt = prepare(db.get(), kLast25);
        for (auto _ : bench::Measured(state, "GridLast25Paint/bare", bench::kCountedScreens)) {
            if (!paintedStep(state, view.paints, [&] {
                    benchmark::DoNotOptimize(view.rows.readUp(stmt.get()));
                    view.rows.repaint();
                })) {
                break;
            }
        }
    });

    // Where the time goes: the open and the move alone (the grid's link handlers included, the
    // paint left out) beside the bare reads of the same rows, and one paint of 25 rows.
    benchmark::RegisterBenchmark("GridOpenWithoutPaint/ours", [](benchmark::State& state) {
        GridView view;
        for (auto _ : bench::Measured(state, "GridOpenWithoutPaint/ours", bench::kCountedScreens)) {
            view.table.Open();
            view.table.Close();
        }
    });
    benchmark::RegisterBenchmark("GridOpenRead25/bare", [results](benchmark::State& state) {
        for (auto _ : bench::Measured(state, "GridOpenRead25/bare", bench::kCountedScreens)) {
            bench::Db db = openDb(results);
            bench::Stmt stmt = prepare(db.get(), kFirst25);
            benchmark::DoNotOptimize(readAll(stmt.get()));
        }
    });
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
    benchmark::RegisterBenchmark("GridLast25/bare", [results](benchmark::State& state) {
        bench::Db db = openDb(results);
        bench::Stmt stmt = prepare(db.get(), kLast25);
        for (auto _ : state) {
            benchmark::DoNotOptimize(readAll(stmt.get()));
        }
    });
    benchmark::RegisterBenchmark("GridPaint25Rows/ours", [](benchmark::State& state) {
        GridView view;
        view.table.Open();
        for (auto _ : state) {
            if (!paintedStep(state, view.paints, [&] { view.paint(); })) {
                break;
            }
        }
    });
    benchmark::RegisterBenchmark("GridPaint25Rows/bare", [results, look](benchmark::State& state) {
        BareView view(look);
        bench::Db db = openDb(results);
        bench::Stmt stmt = prepare(db.get(), kFirst25);
        view.rows.readDown(stmt.get());
        for (auto _ : state) {
            if (!paintedStep(state, view.paints, [&] { view.rows.repaint(); })) {
                break;
            }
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
    bench::BookSize size;
    if (!bench::bookSize(book, size) && book != "empty") {
        std::fprintf(stderr, "--book must be small, large, huge or empty\n");
        return 2;
    }
    if (book == "empty") {
        size = bench::BookSize{0, 0, 0};
    }
    if (dir.empty()) {
        dir = (std::filesystem::path(argv[0]).parent_path() / "bench-books" / book).string();
    }
    std::string error;
    if (!bench::prepareBook(dir, size, error)) {
        std::fprintf(stderr, "cannot prepare the %s book in %s: %s\n", book.c_str(), dir.c_str(),
                     error.c_str());
        return 1;
    }
    const bool longHistory = size.rounds() >= bench::kLargeBook.rounds();
    if (longHistory && !bench::addLongHistory(dir, size, error)) {
        std::fprintf(stderr, "cannot add the long history to %s: %s\n", dir.c_str(), error.c_str());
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
    const std::string absolute = std::filesystem::absolute(dir).string();
    if (std::string difference; !sameTexts(absolute + "/RESULTS.DB", difference)) {
        std::fprintf(stderr, "the baseline would draw other texts than the grid: %s\n",
                     difference.c_str());
        return 1;
    }
    registerGridBenchmarks(absolute);
    if (longHistory) {
        bench::registerHistoryWindowBenchmark(bench::kLongHistoryGolfer);
    }
    int count = static_cast<int>(rest.size());
    benchmark::Initialize(&count, rest.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
