// The harness of a window test: the test executable's one RecordingApplication, with a fresh
// recorder and no recorded errors, so that the platform's services (boxes, documents opened, the
// printer) each test sees are its own and never real.
#pragma once

#include "tests/ui/uitest.h"

namespace uitest {

class UiHarness {
public:
    UiHarness() {
        app().resetRecorder();
        app().clearErrors();
    }
    platform::RecordingApplication& app() { return uitest::app(); }
    platform::RecordingServices& services() { return app().recorder(); }
    platform::RecordingPrinter& printer() { return app().recorder().recordingPrinter(); }
};

} // namespace uitest
