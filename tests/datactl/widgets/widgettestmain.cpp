// The main of the widget tests: the environment of every test executable, and a
// RecordingApplication as the QApplication, so that message boxes are answered and beeps and
// errors recorded instead of shown.
#include "platform/recordingapplication.h"

#include <gtest/gtest.h>

#include <QLocale>

#include <clocale>
#include <cstdlib>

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
