/*
 * Gives tests the application object through platform::recordingApplication(), dereferenced as a
 * reference.
 */
#include "tests/ui/uitest.h"

namespace uitest {

platform::RecordingApplication& app() {
    return *platform::recordingApplication();
}

} // namespace uitest
