// Where the main window gets its handicap history windows from. The history window draws with Qt
// Charts (and saves SVG with Qt Svg); in the program it lives in a module of its own, loaded the
// first time a history is opened, so that every start does not load those libraries. The program
// links the loader (ui/historyloader.cpp); the tests and benchmarks, which build the window
// directly, link ui_history (ui/historylinked.cpp).
#pragma once

#include <QString>
#include <QWidget>

namespace datactl {
class TDataSource;
}

namespace ui {

// What the main window knows of a history window (THandicapHistoryForm).
class HistoryWindow : public QWidget {
public:
    using QWidget::QWidget;
    // The golfer whose history is shown, as his id text (empty before the first golfer).
    virtual const QString& GolferId() const = 0;
};

// A new history window (see THandicapHistoryForm's constructor) owned by `parent`. Throws
// std::runtime_error with a message for the user when the window's module cannot be loaded.
HistoryWindow* MakeHandicapHistoryForm(datactl::TDataSource& golfers, datactl::TDataSource& rounds,
                                       datactl::TDataSource& courses, QWidget* parent);

// The module and its entry, which has the signature of MakeHandicapHistoryForm.
inline constexpr const char* kHistoryModule = "libquillpar_history.so";
inline constexpr const char* kHistoryModuleEntry = "QuillparMakeHandicapHistoryForm";
using MakeHistoryFormFunction = HistoryWindow* (*)(datactl::TDataSource&, datactl::TDataSource&,
                                                   datactl::TDataSource&, QWidget*);

} // namespace ui
