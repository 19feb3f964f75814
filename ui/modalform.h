// A window that runs modally with a modal result, the way the program's own dialogs run: the
// result is 0 while the window is up, 1 (OK) or 2 (Cancel) when it closes. A modal run shows the
// window with every other window of the application blocked, processes messages in a nested
// loop until something sets a non-zero result, hides the window and returns the result. A close
// request (the close box, Alt+F4) during a run sets Cancel and leaves the hiding to the run; the
// application ending during a run ends it with Cancel too.
#pragma once

#include "datactl/exceptions.h"

#include <QPointer>
#include <QWidget>

class QEventLoop;

namespace ui {

// The framework's error for an operation the object's state does not allow.
class EInvalidOperation : public datactl::Exception {
public:
    using Exception::Exception;
};

// Modal results.
inline constexpr int mrNone = 0;
inline constexpr int mrOk = 1;
inline constexpr int mrCancel = 2;

class TModalForm : public QWidget {
    Q_OBJECT

public:
    explicit TModalForm(QWidget* parent = nullptr);
    ~TModalForm() override;

    int ModalResult() const { return modalResult_; }
    // A non-zero result ends a modal run in progress.
    void SetModalResult(int result);

    // Runs the window modally and returns its modal result. A window that is already visible
    // refuses: EInvalidOperation "Cannot make a visible window modal".
    int ShowModal();
    bool InModalRun() const { return loop_ != nullptr; }

    // Whether the window is centred on its screen the first time it is shown; later showings
    // keep the position it was last left at.
    bool CentredOnFirstShow() const { return centred_; }
    void SetCentredOnFirstShow(bool on) { centred_ = on; }

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    int modalResult_ = mrNone;
    bool centred_ = false;
    bool shownBefore_ = false;
    QEventLoop* loop_ = nullptr; // the nested loop of the run in progress
};

} // namespace ui
