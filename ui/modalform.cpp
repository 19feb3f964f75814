#include "ui/modalform.h"

#include "platform/host.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QScreen>
#include <QShowEvent>
#include <QStyle>

namespace ui {

TModalForm::TModalForm(QWidget* parent) : QWidget(parent) {
    // Qt blocks input to every other window of the application while a window of this
    // modality is visible, and this window is visible only during its modal runs.
    setWindowModality(Qt::ApplicationModal);
}

TModalForm::~TModalForm() {
    if (loop_ != nullptr) {
        loop_->exit();
    }
}

void TModalForm::SetModalResult(int result) {
    modalResult_ = result;
    if (result != mrNone && loop_ != nullptr) {
        loop_->exit();
    }
}

int TModalForm::ShowModal() {
    if (isVisible()) {
        throw EInvalidOperation(QStringLiteral("Cannot make a visible window modal"));
    }
    const QPointer<QWidget> previous = QApplication::activeWindow();
    modalResult_ = mrNone;
    show();
    activateWindow();

    const QPointer<TModalForm> self(this);
    if (modalResult_ == mrNone) {
        QEventLoop loop;
        loop_ = &loop;
        loop.exec(QEventLoop::DialogExec);
        if (self.isNull()) {
            return mrCancel; // destroyed during its own run
        }
        loop_ = nullptr;
    }
    // The loop also ends when the application quits: that run is cancelled.
    if (modalResult_ == mrNone) {
        modalResult_ = mrCancel;
    }
    const bool wasActive = isActiveWindow();
    hide();
    if (wasActive && !previous.isNull() && previous != this && previous->isVisible()) {
        previous->activateWindow();
    }
    return modalResult_;
}

void TModalForm::showEvent(QShowEvent* event) {
    platform::guarded([&] {
        if (!event->spontaneous() && !shownBefore_) {
            shownBefore_ = true;
            if (centred_) {
                const QScreen* where = screen();
                if (where != nullptr) {
                    move(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter,
                                             frameGeometry().size(), where->availableGeometry())
                             .topLeft());
                }
            }
        }
        QWidget::showEvent(event);
    });
}

void TModalForm::closeEvent(QCloseEvent* event) {
    platform::guarded([&] {
        if (InModalRun()) {
            // The run hides the window once it sees the result.
            SetModalResult(mrCancel);
            event->ignore();
        } else {
            QWidget::closeEvent(event);
        }
    });
}

} // namespace ui
