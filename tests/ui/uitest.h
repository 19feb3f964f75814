// The application object every widget test of the windows runs in: the RecordingApplication that
// the widget tests' main makes, so that boxes, beeps and help calls are recorded, never shown.
#pragma once

#include "platform/recordingapplication.h"

namespace uitest {

platform::RecordingApplication& app();

} // namespace uitest
