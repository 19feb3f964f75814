// The application object: the title and help file, the forms it creates and owns, the message
// loop, and the error box for the framework's exceptions that escape a message handler.
#pragma once

#include "datactl/exceptions.h"
#include "platform/desktopfont.h"
#include "platform/host.h"
#include "platform/onscreen.h"
#include "platform/services.h"

#include <QApplication>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <new>
#include <type_traits>
#include <vector>

namespace app {

class TApplication : public QApplication, public platform::Host {
    Q_OBJECT

public:
    // `argc` must outlive the object (Qt keeps a reference to it); so must `services`.
    TApplication(int& argc, char** argv, platform::Services& services);
    ~TApplication() override;

    platform::Services& services() override { return services_; }

    // Nothing left to prepare; kept as the first of the start-up's application steps.
    void Initialize();

    const QString& Title() const { return title_; }
    void SetTitle(const QString& title) { title_ = title; }
    const QString& HelpFile() const { return helpFile_; }
    void SetHelpFile(const QString& helpFile) { helpFile_ = helpFile; }

    // Constructs a `Form` owned by the application into `reference`. The reference points at
    // the form before its constructor runs, so that code run by the constructor can reach the
    // form through it; if the constructor throws, the reference goes back to null and the
    // exception travels on. The first form created becomes the main form. Forms live until the
    // application is destroyed (the last one created goes first), unless Qt deletes one first
    // (deleted on close, or with a parent it was given): the application then lets it go without
    // deleting it again. Each reference is reset to null when its form goes, whoever deletes it.
    // `reference` must outlive the application.
    template <typename Form> void CreateForm(Form*& reference);

    // The first form created, or null.
    QWidget* mainForm() const { return mainForm_; }

    // Shows the main form and processes messages until the main form closes.
    void Run();

    // The error box for an exception: its message and "." in a box owned by the active window,
    // captioned with the title, stop icon, OK. Mouse capture is released first.
    void ShowException(const datactl::Exception& error);
    void ShowException(const QString& message);
    // ShowException for everything but EAbort, which is dropped without a word.
    void HandleException(const datactl::Exception& error);
    // The handler behind platform::guarded(): a framework exception as HandleException, any
    // other standard exception with its what() as the message, anything else as an unknown error.
    void handleException(std::exception_ptr error) noexcept override;
    std::string helpFile() const override { return helpFile_.toStdString(); }

    // Every event passes here: an exception that escapes its handler is handled, and the loop
    // goes on. Handlers catch at their own boundary (platform::guarded); this is the last net.
    bool notify(QObject* receiver, QEvent* event) override;

private:
    // Raw storage for a form under construction, freed if its constructor throws.
    struct FreeStorage {
        void operator()(void* storage) const { ::operator delete(storage); }
    };
    using FormStorage = std::unique_ptr<void, FreeStorage>;

    struct OwnedForm {
        std::unique_ptr<QWidget> form;
        std::function<void()> clearReference;
    };

    void adopt(OwnedForm owned);
    // A form is going, deleted by whoever: it is no longer ours to delete, and its reference
    // goes back to null.
    void formDestroyed(QObject* form);
    void destroyForms();

    platform::Services& services_;
    // Keeps every window the program opens on the screen.
    platform::OnScreenKeeper onScreen_;
    // Keeps the application font the desktop's after the start-up has set it for a moment.
    platform::DesktopFontFollower desktopFont_;
    QString title_;
    QString helpFile_;
    QWidget* mainForm_ = nullptr;
    std::vector<OwnedForm> forms_;
};

template <typename Form> void TApplication::CreateForm(Form*& reference) {
    static_assert(std::is_base_of_v<QWidget, Form>, "a form is a widget");
    static_assert(alignof(Form) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__);
    // The storage comes first so that the reference can point at the form while it is being
    // built. It is the storage a plain `new Form` would get (operator new of the form's size),
    // so that once built the form is deleted like any other: by its unique_ptr, or by Qt.
    FormStorage storage(::operator new(sizeof(Form)));
    reference = static_cast<Form*>(storage.get());
    Form* form = nullptr;
    try {
        form = ::new (storage.get()) Form();
    } catch (...) {
        reference = nullptr;
        throw;
    }
    storage.release();
    adopt({std::unique_ptr<QWidget>(form), [&reference] { reference = nullptr; }});
}

} // namespace app
