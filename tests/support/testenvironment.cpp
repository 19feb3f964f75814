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
    // Nor libpq's: its password and service files, and the defaults it takes from the environment.
    setenv("PGPASSFILE", "/nonexistent/quillpar-test-pgpass", 1);
    setenv("PGSERVICEFILE", "/nonexistent/quillpar-test-pg_service.conf", 1);
    setenv("PGSYSCONFDIR", "/nonexistent/quillpar-test-pgsysconf", 1);
    for (const char* name : {"PGSERVICE", "PGHOST", "PGHOSTADDR", "PGPORT", "PGDATABASE", "PGUSER",
                             "PGPASSWORD", "PGOPTIONS", "PGSSLMODE", "PGCONNECT_TIMEOUT"}) {
        unsetenv(name);
    }
}

} // namespace testsupport
