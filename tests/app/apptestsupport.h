// A TApplication for one test, with the recorder in place of the desktop services.
#pragma once

#include "app/application.h"
#include "platform/recordingservices.h"

#include <memory>

namespace apptest {

class AppHarness {
public:
    AppHarness() : app_(std::make_unique<app::TApplication>(argc_, argv_.data(), services_)) {}
    app::TApplication& app() { return *app_; }
    platform::RecordingServices& services() { return services_; }
    // Destroys the application (and with it its forms) before the test ends.
    void destroy() { app_.reset(); }

private:
    int argc_ = 1;
    char name_[10] = "app_tests";
    std::array<char*, 2> argv_{name_, nullptr};
    platform::RecordingServices services_;
    std::unique_ptr<app::TApplication> app_;
};

} // namespace apptest
