#include "tests/support/testenvironment.h"

#include <QLocale>

#include <clocale>
#include <cstdlib>

namespace testsupport {

void fixTestEnvironment() {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("LC_ALL", "C.UTF-8", 1);
    std::setlocale(LC_ALL, "C.UTF-8");
    QLocale::setDefault(QLocale::c());
    // No test may see the developer's own configuration, even before a TempEnv is made.
    setenv("XDG_CONFIG_HOME", "/nonexistent/quillpar-test-config", 1);
    setenv("XDG_CONFIG_DIRS", "/nonexistent/quillpar-test-xdg", 1);
}

} // namespace testsupport
