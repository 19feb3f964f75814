#include "app/application.h"

#include "app/programstyle.h"
#include "platform/host.h"

#include <QByteArray>
#include <QCloseEvent>
#include <QStyleFactory>

#include <algorithm>
#include <memory>

namespace app {

TApplication::TApplication(int& argc, char** argv, platform::Services& services)
    : QApplication(argc, argv), services_(services) {
    // Only the main form's closing ends the run; the about box may be the last window open.
    setQuitOnLastWindowClosed(false);
    // The style chosen for this run (the platform's, or one asked for by -style), drawing group
    // box frames without the image plugins and tall frames without the thread pool
    // (app/programstyle.h). The application owns the style it is given.
    if (QStyle* base = QStyleFactory::create(style()->name())) {
        setStyle(new ProgramStyle(base));
    }
    installEventFilter(&onScreen_);
    installEventFilter(&desktopFont_);
}

TApplication::~TApplication() {
    destroyForms();
}

void TApplication::Initialize() {}

void TApplication::adopt(OwnedForm owned) {
    QWidget* form = owned.form.get();
    if (mainForm_ == nullptr) {
        mainForm_ = form;
    }
    forms_.push_back(std::move(owned));
    connect(form, &QObject::destroyed, this,
            [this](QObject* gone) { platform::guarded([&] { formDestroyed(gone); }); });
}

void TApplication::formDestroyed(QObject* form) {
    if (mainForm_ == form) {
        mainForm_ = nullptr;
    }
    const auto owned = std::find_if(forms_.begin(), forms_.end(),
                                    [form](const OwnedForm& o) { return o.form.get() == form; });
    if (owned == forms_.end()) {
        return; // destroyForms() is deleting it and clears the reference itself
    }
    // Qt deletes it: let go of it without deleting it a second time.
    (void)owned->form.release();
    const std::function<void()> clearReference = std::move(owned->clearReference);
    forms_.erase(owned);
    clearReference();
}

void TApplication::destroyForms() {
    mainForm_ = nullptr;
    while (!forms_.empty()) {
        OwnedForm owned = std::move(forms_.back());
        forms_.pop_back();
        // Children among the forms go with their parent and leave the list on their way.
        owned.form.reset();
        owned.clearReference();
    }
}

void TApplication::Run() {
    if (mainForm_ == nullptr) {
        return;
    }
    mainForm_->show();
    exec();
}

void TApplication::ShowException(const datactl::Exception& error) {
    ShowException(error.message());
}

void TApplication::ShowException(const QString& message) {
    if (QWidget* grabber = QWidget::mouseGrabber()) {
        grabber->releaseMouse();
    }
    const QByteArray text = (message + QLatin1Char('.')).toUtf8();
    const QByteArray caption = title_.toUtf8();
    services_.MessageBoxA(activeWindow(), text.constData(), caption.constData(),
                          platform::MB_OK | platform::MB_ICONSTOP);
}

void TApplication::HandleException(const datactl::Exception& error) {
    if (dynamic_cast<const datactl::EAbort*>(&error) != nullptr) {
        return;
    }
    ShowException(error);
}

bool TApplication::notify(QObject* receiver, QEvent* event) {
    try {
        const bool handled = QApplication::notify(receiver, event);
        // An accepted close of the main form ends the run.
        if (event->type() == QEvent::Close && receiver == mainForm_ && mainForm_ != nullptr &&
            event->isAccepted()) {
            exit(0);
        }
        return handled;
    } catch (...) {
        handleException(std::current_exception());
        return true;
    }
}

void TApplication::handleException(std::exception_ptr error) noexcept {
    // Showing the box may itself fail (out of memory); then there is nothing left to tell.
    try {
        try {
            std::rethrow_exception(std::move(error));
        } catch (const datactl::Exception& caught) {
            HandleException(caught);
        } catch (const std::exception& caught) {
            ShowException(QString::fromUtf8(caught.what()));
        } catch (...) {
            ShowException(QStringLiteral("Unknown error"));
        }
    } catch (...) {
    }
}

} // namespace app
