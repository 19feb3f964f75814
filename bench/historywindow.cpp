/*
 * Registers one benchmark on views positioned at the golfer. Each iteration builds the history
 * form, shows it, waits until the window is exposed and lets pending events run, then checks that
 * the form shows that golfer. It reports the model's rows as "rounds". Building, painting and
 * destroying the form all fall inside the timed loop.
 */
#include "bench/history.h"

#include "ui/handicaphistoryform.h"
#include "ui/views.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTest>

#include <stdexcept>

namespace bench {

void registerHistoryWindowBenchmark(int golfer) {
    // The history window opened on the golfer: his history read, the chart's series and the
    // table filled, the window shown and painted; then closed again.
    benchmark::RegisterBenchmark("HandicapHistoryWindow/ours", [golfer](benchmark::State& state) {
        ui::MainViews views;
        views.Open();
        const QString id = QString::number(golfer);
        // Table2 is moved to the row whose id equals the golfer; if no row matches, the benchmark
        // stops before any timing.
        if (!views.Table2.Locate(views.Table2.FieldByName(QStringLiteral("id")),
                                 [golfer](const datactl::FieldValue& value) {
                                     return value == datactl::FieldValue(std::int32_t{golfer});
                                 })) {
            state.SkipWithError("no such golfer");
            return;
        }
        std::size_t rounds = 0;
        for (auto _ : state) {
            THandicapHistoryForm form(views.DataSource2, views.DataSource3, views.DataSource1);
            form.show();
            if (!QTest::qWaitForWindowExposed(&form)) {
                state.SkipWithError("the window was not exposed");
                return;
            }
            // Runs the events queued by showing the form, such as its paint, inside the timed
            // iteration.
            QCoreApplication::processEvents();
            rounds = static_cast<std::size_t>(form.HistoryModel->rowCount());
            if (form.GolferId() != id) {
                state.SkipWithError("the window shows another golfer");
                return;
            }
        }
        state.counters["rounds"] = static_cast<double>(rounds);
    });
}

} // namespace bench
