// The history window's module: its entry (see ui/historywindow.h). The rest of the program (the
// datasets, the handicap, the platform services) the module finds in the program that loads it.
#include "ui/handicaphistoryform.h"
#include "ui/historywindow.h"

#include <type_traits>

extern "C" __attribute__((visibility("default"))) ui::HistoryWindow*
QuillparMakeHandicapHistoryForm(datactl::TDataSource& golfers, datactl::TDataSource& rounds,
                                datactl::TDataSource& courses, QWidget* parent) {
    return new THandicapHistoryForm(golfers, rounds, courses, parent); // owned by `parent`
}

static_assert(
    std::is_same_v<decltype(&QuillparMakeHandicapHistoryForm), ui::MakeHistoryFormFunction>);
