// The history window from its module (the program).
#include "platform/programmodule.h"
#include "ui/historywindow.h"

namespace ui {

HistoryWindow* MakeHandicapHistoryForm(datactl::TDataSource& golfers, datactl::TDataSource& rounds,
                                       datactl::TDataSource& courses, QWidget* parent) {
    const auto make = reinterpret_cast<MakeHistoryFormFunction>(
        platform::ProgramModuleEntry(kHistoryModule, kHistoryModuleEntry));
    return make(golfers, rounds, courses, parent);
}

} // namespace ui
