// The history window built into the executable (tests and benchmarks).
#include "ui/handicaphistoryform.h"
#include "ui/historywindow.h"

namespace ui {

HistoryWindow* MakeHandicapHistoryForm(datactl::TDataSource& golfers, datactl::TDataSource& rounds,
                                       datactl::TDataSource& courses, QWidget* parent) {
    return new THandicapHistoryForm(golfers, rounds, courses, parent); // owned by `parent`
}

} // namespace ui
