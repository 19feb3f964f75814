// The delaying proxy (quillpar_delayproxy) run by a test in front of the run's PostgreSQL server:
// a link of 127.0.0.1 on which every round trip takes twice the delay longer, and on which the
// proxy counts the round trips it sees, so that a test compares them with the driver's own count.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <string>

namespace testsupport {

class DelayProxyProcess {
public:
    // Starts the proxy in front of the Unix socket `socketPath` (by default the test server's),
    // holding back every chunk for `eachWay` in each direction. Throws std::runtime_error when it
    // does not start.
    explicit DelayProxyProcess(std::chrono::milliseconds eachWay,
                               const std::string& socketPath = std::string());
    // Ends the proxy (its standard input closes) and waits for it.
    ~DelayProxyProcess();
    DelayProxyProcess(const DelayProxyProcess&) = delete;
    DelayProxyProcess& operator=(const DelayProxyProcess&) = delete;

    int port() const { return port_; }
    // `conninfo` with the proxy as its host and port (later settings of a string win).
    std::string through(const std::string& conninfo) const;

    struct Wire {
        uint64_t trips = 0;
        uint64_t connections = 0;
    };
    // The round trips and connections the proxy has seen so far.
    Wire wire();

private:
    std::string readLine();

    pid_t pid_ = -1;
    int input_ = -1;
    int output_ = -1;
    std::string received_;
    int port_ = 0;
};

} // namespace testsupport
