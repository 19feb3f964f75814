/*
 * Records each exception that reaches the application's handler, whether passed to handleException
 * directly or escaping an event handler through notify. Each one is kept both as the exception and
 * as its what() text.
 */
#include "platform/recordingapplication.h"

#include <stdexcept>

namespace platform {

void RecordingApplication::handleException(std::exception_ptr error) noexcept {
    try {
        exceptions_.push_back(error);
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& caught) {
            errors_.emplace_back(caught.what());
        } catch (...) {
            errors_.emplace_back("unknown exception");
        }
    } catch (...) {
        // Out of memory while recording: nothing sensible is left to do with the error.
    }
}

bool RecordingApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        handleException(std::current_exception());
        // The event counts as handled once its exception is recorded, so delivery goes on and a
        // test can look at errors() afterwards.
        return true;
    }
}

RecordingApplication* recordingApplication() {
    return dynamic_cast<RecordingApplication*>(QCoreApplication::instance());
}

} // namespace platform
