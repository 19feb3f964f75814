/*
 * Starts the delaying proxy as a child whose standard input and output are pipes held by this
 * object, reads the "port N" line it prints once it listens, and then asks it for counts by
 * writing "trips" and reading one answer line per command. readLine keeps whatever arrived past
 * the first newline in received_, so a line split over two reads, or two lines in one read, are
 * both handled. The proxy ends when its standard input ends, which is how the destructor stops it.
 */
#include "tests/support/delayproxyprocess.h"

#include "tests/support/pgserver.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>
#include <vector>

extern char** environ;

namespace testsupport {
namespace {

// How long the proxy may take to answer a line: far more than it ever needs.
constexpr int kAnswerMs = 10000;

} // namespace

DelayProxyProcess::DelayProxyProcess(std::chrono::milliseconds eachWay,
                                     const std::string& socketPath) {
    // An empty path means the shared test server, whose socket is derived from its connection
    // string.
    const std::string socket = socketPath.empty() ? pgServerSocketPath() : socketPath;
    int in[2];
    int out[2];
    // Close-on-exec on every pipe end leaves the child only the copies dup2 makes for its standard
    // input and output; were in[1] inherited as well, the proxy would hold its own input open and
    // never see it end.
    if (::pipe2(in, O_CLOEXEC) != 0) {
        throw std::runtime_error("no pipe for the delaying proxy");
    }
    // The first pipe is closed here because the constructor throws and no destructor will run for
    // it.
    if (::pipe2(out, O_CLOEXEC) != 0) {
        ::close(in[0]);
        ::close(in[1]);
        throw std::runtime_error("no pipe for the delaying proxy");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    std::string program = QUILLPAR_DELAYPROXY_PATH;
    std::string socketArgument = socket;
    std::string delay = std::to_string(eachWay.count());
    // No --detached argument, so the proxy stays tied to the input pipe and ends with it.
    std::vector<char*> argv = {program.data(), socketArgument.data(), delay.data(), nullptr};
    const int spawned =
        posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    // The child's ends were closed just above, so a read of output_ meets end of file once the
    // proxy exits instead of waiting on a writer held here.
    input_ = in[1];
    output_ = out[0];
    if (spawned != 0) {
        pid_ = -1;
        throw std::runtime_error("cannot start " + program);
    }
    // readLine throws after kAnswerMs of silence or at end of file, so a proxy that quits at once,
    // having written its reason only to its standard error, is reported here.
    const std::string line = readLine();
    if (std::sscanf(line.c_str(), "port %d", &port_) != 1) {
        throw std::runtime_error("the delaying proxy did not start: " + line);
    }
}

// The input is closed before waitpid: that ends the proxy's run loop, and waiting first would
// block for ever.
DelayProxyProcess::~DelayProxyProcess() {
    if (input_ >= 0) {
        ::close(input_);
    }
    if (output_ >= 0) {
        ::close(output_);
    }
    if (pid_ > 0) {
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
}

std::string DelayProxyProcess::through(const std::string& conninfo) const {
    return conninfo + " host=127.0.0.1 port=" + std::to_string(port_);
}

DelayProxyProcess::Wire DelayProxyProcess::wire() {
    const std::string command = "trips\n";
    // Anything short of the whole command being written is taken to mean the proxy has gone.
    if (::write(input_, command.data(), command.size()) != static_cast<ssize_t>(command.size())) {
        throw std::runtime_error("the delaying proxy is gone");
    }
    const std::string line = readLine();
    unsigned long long trips = 0;
    unsigned long long connections = 0;
    if (std::sscanf(line.c_str(), "trips %llu connections %llu", &trips, &connections) != 2) {
        throw std::runtime_error("the delaying proxy answered: " + line);
    }
    return {trips, connections};
}

std::string DelayProxyProcess::readLine() {
    for (;;) {
        const auto end = received_.find('\n');
        if (end != std::string::npos) {
            std::string line = received_.substr(0, end);
            received_.erase(0, end + 1);
            return line;
        }
        pollfd fd{output_, POLLIN, 0};
        char buffer[256];
        ssize_t n = 0;
        // A poll that times out, fails or returns zero, and a read that meets end of file or an
        // error, all throw.
        if (::poll(&fd, 1, kAnswerMs) <= 0 || (n = ::read(output_, buffer, sizeof buffer)) <= 0) {
            throw std::runtime_error("no answer from the delaying proxy");
        }
        received_.append(buffer, static_cast<std::size_t>(n));
    }
}

} // namespace testsupport
