// A PostgreSQL server of one test's own (tests/engine/ownpgserver.sh), which the test stops at
// once, as a crash or a pulled cable would, and starts again while the engine uses it; the run's
// shared server stays up for the other tests. It listens on a Unix socket in its directory only.
#pragma once

#include <string>

namespace testsupport {

class OwnPgServer {
public:
    // Makes the server's directory; the first start() makes the cluster and its database.
    OwnPgServer();
    // Stops the server if it runs and removes its directory.
    ~OwnPgServer();
    OwnPgServer(const OwnPgServer&) = delete;
    OwnPgServer& operator=(const OwnPgServer&) = delete;

    // Starts the server and waits until it accepts connections; false when it did not start.
    bool start();
    // Stops the server at once (an immediate stop: every session cut, no checkpoint).
    bool stop();

    // The directory of its socket, as a connection string's host names it.
    const std::string& dir() const { return dir_; }
    // The connection string of its database, once it has started.
    std::string conninfo() const;

private:
    // Runs the script's `command` on this server; `tail` goes after its arguments.
    bool run(const char* command, const std::string& tail = {}) const;

    std::string dir_;
};

} // namespace testsupport
