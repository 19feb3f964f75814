// The application object of a widget test: a RecordingApplication, so that the platform's
// services (boxes, documents opened, the printer) are recorded and never real.
#pragma once

#include "platform/recordingapplication.h"

#include <array>

namespace uitest {

class UiHarness {
public:
    UiHarness() : app_(argc_, argv_.data()) {}
    platform::RecordingApplication& app() { return app_; }
    platform::RecordingServices& services() { return app_.recorder(); }
    platform::RecordingPrinter& printer() { return app_.recorder().recordingPrinter(); }

private:
    int argc_ = 1;
    char name_[9] = "ui_tests";
    std::array<char*, 2> argv_{name_, nullptr};
    platform::RecordingApplication app_;
};

} // namespace uitest
