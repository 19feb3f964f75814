// The main of the widget tests: the environment of every test executable, and a
// RecordingApplication as the QApplication, so that message boxes are answered and beeps and
// errors recorded instead of shown.
#include "platform/recordingapplication.h"
#include "tests/support/testenvironment.h"

#include <gtest/gtest.h>

// The raster paint engine draws some things on Qt Gui's own thread pool. A pool thread that is
// still ending when the process exits (its thread data is freed by the thread's own exit, after
// the pool has waited for it) leaves that 152-byte thread data, allocated in QThread's
// constructor, to the leak checker now and then. The leak checker passes over that one
// allocation by a frame of its own stack, Qt's start of a pool thread; for that frame to be
// there, stacks are unwound in full rather than by frame pointers, which Qt's libraries lack.
// Any other leak, ours in a slot or an event handler that Qt calls included, is still reported.
extern "C" const char* __asan_default_options() {
    return "fast_unwind_on_malloc=0";
}
extern "C" const char* __lsan_default_suppressions() {
    return "leak:QThreadPoolPrivate::startThread\n";
}

int main(int argc, char** argv) {
    testsupport::fixTestEnvironment();
    ::testing::InitGoogleTest(&argc, argv);
    platform::RecordingApplication app(argc, argv);
    QApplication::setStyle(QStringLiteral("Fusion"));
    return RUN_ALL_TESTS();
}
