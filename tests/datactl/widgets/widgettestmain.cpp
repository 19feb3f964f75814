// The main of the widget tests: the environment of every test executable, and a
// RecordingApplication as the QApplication, so that message boxes are answered and beeps and
// errors recorded instead of shown.
#include "platform/recordingapplication.h"
#include "tests/support/testenvironment.h"

#include <gtest/gtest.h>
// The leak check of the window tests also passes over one allocation Qt Core makes for its own
// thread bookkeeping (152 bytes, allocated next to QThread's constructors; the stack ends in Qt
// Core, whose frames carry no frame pointers). It shows only now and then, when a thread of Qt's
// own outlives the application object, and no frame of ours is involved. The leak checker reads
// this list besides the suppressions file of the sanitizer build.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libQt6Core\n";
}

int main(int argc, char** argv) {
    testsupport::fixTestEnvironment();
    ::testing::InitGoogleTest(&argc, argv);
    platform::RecordingApplication app(argc, argv);
    QApplication::setStyle(QStringLiteral("Fusion"));
    return RUN_ALL_TESTS();
}
