// The connection strings of the run's PostgreSQL server (tests/server/pgserver.sh), for the tests
// that require the CTest fixture `pgserver`. Both throw when the server was not started, so that a
// test run without its fixture fails instead of passing quietly.
#pragma once

#include <string>

namespace testsupport {

// The role that owns the tests' database and may create schemas in it.
std::string pgServerConninfo();
// A role that may log in and nothing more until a test grants it something.
std::string pgServerReaderConninfo();
// The path of the server's Unix socket (the directory and port of its connection string).
std::string pgServerSocketPath();

} // namespace testsupport
