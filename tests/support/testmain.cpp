// The one main of every test executable: it fixes the environment that tests may otherwise pick
// up from the machine (platform plugin, locale, configuration places) before anything runs.
#include <gtest/gtest.h>

#include <QLocale>

#include <clocale>
#include <cstdlib>

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("LC_ALL", "C.UTF-8", 1);
    std::setlocale(LC_ALL, "C.UTF-8");
    QLocale::setDefault(QLocale::c());
    // No test may see the developer's own configuration, even before a TempEnv is made.
    setenv("XDG_CONFIG_HOME", "/nonexistent/quillpar-test-config", 1);
    setenv("XDG_CONFIG_DIRS", "/nonexistent/quillpar-test-xdg", 1);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
