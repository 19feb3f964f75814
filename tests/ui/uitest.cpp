#include "tests/ui/uitest.h"

#include <memory>

namespace uitest {

platform::RecordingApplication& app() {
    static int argc = 1;
    static char name[] = "ui_tests";
    static char* argv[] = {name, nullptr};
    static const auto application = std::make_unique<platform::RecordingApplication>(argc, argv);
    return *application;
}

} // namespace uitest
