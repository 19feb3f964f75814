// The application object every widget test of the windows runs in: one RecordingApplication for
// the whole test program, made on first use, so that boxes, beeps and help calls are recorded
// and never shown.
#pragma once

#include "platform/recordingapplication.h"

namespace uitest {

platform::RecordingApplication& app();

} // namespace uitest
