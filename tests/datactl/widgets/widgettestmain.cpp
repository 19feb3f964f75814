// The main of the widget tests: the environment of every test executable, and a
// RecordingApplication as the QApplication, so that message boxes are answered and beeps and
// errors recorded instead of shown.
#include "platform/recordingapplication.h"
#include "tests/support/testenvironment.h"

#include <gtest/gtest.h>

#include <QThreadPool>

int main(int argc, char** argv) {
    testsupport::fixTestEnvironment();
    ::testing::InitGoogleTest(&argc, argv);
    platform::RecordingApplication app(argc, argv);
    QApplication::setStyle(QStringLiteral("Fusion"));
    const int status = RUN_ALL_TESTS();
    // The raster paint engine hands some drawing to the global thread pool. Its threads are
    // ended here, while the application object still exists: a pool thread that is still idling
    // when the process exits leaves its thread data to the leak checker.
    QThreadPool::globalInstance()->waitForDone();
    return status;
}
