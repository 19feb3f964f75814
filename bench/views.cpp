#include "bench/views.h"
#include "bench/measured.h"

#include "datactl/datalink.h"
#include "datactl/datasource.h"
#include "datactl/table.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace bench {
namespace {

using datactl::TDataSource;
using datactl::TGridDataLink;
using datactl::TTable;

// A table view on one of the book's tables with a link of the given buffer count attached, the
// way a grid (25 rows) or an edit box (1) would hold it.
struct View {
    explicit View(const char* tableName, int bufferCount = 1) {
        table.SetDatabaseName(QStringLiteral("QUILLPAR"));
        table.SetTableName(QString::fromLatin1(tableName));
        source.SetDataSet(&table);
        link.SetDataSource(&source);
        link.SetBufferCount(bufferCount);
    }
    TTable table;
    TDataSource source;
    TGridDataLink link;
};

// The results view as the main window has it: ranged to the current golfer of the golfer view.
struct DetailViews {
    DetailViews() : golfers("GOLFER.DB"), rounds("RESULTS.DB", 25) {
        rounds.table.SetIndexFieldNames(QStringLiteral("golfer"));
        rounds.table.SetMasterFields(QStringLiteral("id"));
        rounds.table.SetMasterSource(&golfers.source);
        golfers.table.Open();
    }
    View golfers;
    View rounds;
};

} // namespace

void registerViewBenchmarks(const std::string& /*bookDir*/, int /*golfers*/) {
    // Open the results view of the first golfer and fill the grid's 25 rows.
    benchmark::RegisterBenchmark("OpenFirstScreen/ours", [](benchmark::State& state) {
        DetailViews views;
        for (auto _ : Measured(state, "OpenFirstScreen/ours", kCountedScreens)) {
            views.rounds.table.Open();
            benchmark::DoNotOptimize(views.rounds.table.RecordCount());
            views.rounds.table.Close();
        }
    });

    // One Next (Prior) on a table view over the whole RESULTS table; at the end it starts over.
    benchmark::RegisterBenchmark("NextStep/ours", [](benchmark::State& state) {
        View view("RESULTS.DB");
        view.table.Open();
        for (auto _ : Measured(state, "NextStep/ours", kCountedSteps)) {
            view.table.Next();
            if (view.table.Eof()) {
                view.table.First();
            }
        }
    });
    benchmark::RegisterBenchmark("PriorStep/ours", [](benchmark::State& state) {
        View view("RESULTS.DB");
        view.table.Open();
        view.table.Last();
        for (auto _ : Measured(state, "PriorStep/ours", kCountedSteps)) {
            view.table.Prior();
            if (view.table.Bof()) {
                view.table.Last();
            }
        }
    });

    // Go to the last of all rows.
    benchmark::RegisterBenchmark("SeekLast/ours", [](benchmark::State& state) {
        View view("RESULTS.DB");
        view.table.Open();
        for (auto _ : Measured(state, "SeekLast/ours", kCountedSeeks)) {
            view.table.Last();
        }
    });
}

} // namespace bench
