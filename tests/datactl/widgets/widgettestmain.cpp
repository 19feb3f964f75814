// The main of the widget tests: the environment of every test executable, and a
// RecordingApplication as the QApplication, so that message boxes are answered and beeps and
// errors recorded instead of shown.
#include "platform/recordingapplication.h"

#include <gtest/gtest.h>

#include <QLocale>

#include <clocale>
#include <cstdlib>

// The leak check of the window tests also passes over one allocation Qt Core makes for its own
// thread bookkeeping (152 bytes, allocated next to QThread's constructors; the stack ends in Qt
// Core, whose frames carry no frame pointers). It shows only now and then, when a thread of Qt's
// own outlives the application object, and no frame of ours is involved. The leak checker reads
// this list besides the suppressions file of the sanitizer build.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libQt6Core\n";
}

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("LC_ALL", "C.UTF-8", 1);
    std::setlocale(LC_ALL, "C.UTF-8");
    QLocale::setDefault(QLocale::c());
    setenv("XDG_CONFIG_HOME", "/nonexistent/quillpar-test-config", 1);
    setenv("XDG_CONFIG_DIRS", "/nonexistent/quillpar-test-xdg", 1);
    ::testing::InitGoogleTest(&argc, argv);
    platform::RecordingApplication app(argc, argv);
    QApplication::setStyle(QStringLiteral("Fusion"));
    return RUN_ALL_TESTS();
}
