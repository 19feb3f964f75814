// The application object of widget tests: a QApplication that answers the platform services with
// a RecordingServices and keeps every error handed to the application's handler instead of
// showing it.
#pragma once

#include "platform/host.h"
#include "platform/recordingservices.h"

#include <QApplication>

#include <exception>
#include <memory>
#include <string>
#include <vector>

namespace platform {

class RecordingApplication : public QApplication, public Host {
public:
    // `argc` must outlive the object (Qt keeps a reference to it).
    RecordingApplication(int& argc, char** argv) : QApplication(argc, argv) {}

    Services& services() override { return *services_; }
    RecordingServices& recorder() { return *services_; }
    // A fresh recorder: nothing recorded, nothing queued, a printer without jobs.
    void resetRecorder() { services_ = std::make_unique<RecordingServices>(); }

    void handleException(std::exception_ptr error) noexcept override;

    std::string helpFile() const override { return helpFile_; }
    void setHelpFile(std::string file) { helpFile_ = std::move(file); }

    // The what() texts of the errors handled so far, oldest first.
    const std::vector<std::string>& errors() const { return errors_; }
    const std::vector<std::exception_ptr>& exceptions() const { return exceptions_; }
    void clearErrors() {
        errors_.clear();
        exceptions_.clear();
    }

    // Every event passes here too, as in the program: what escapes a handler is recorded.
    bool notify(QObject* receiver, QEvent* event) override;

private:
    std::unique_ptr<RecordingServices> services_ = std::make_unique<RecordingServices>();
    std::vector<std::string> errors_;
    std::vector<std::exception_ptr> exceptions_;
    std::string helpFile_;
};

// The RecordingApplication of the running test, or null.
RecordingApplication* recordingApplication();

} // namespace platform
