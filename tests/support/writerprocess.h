// A writing process for tests: the engine's writer probe (tests/engine/writerprobe.cpp), started
// with a configuration home, inserting golfers and acknowledging each insert on a pipe.
#pragma once

#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <set>
#include <string>

extern char** environ;

namespace testsupport {

// A running writer process and the read end of the pipe it acknowledges on.
struct Writer {
    pid_t pid = 0;
    int acknowledgements = -1;
    std::string received;
};

// Reads what the writer acknowledged so far, waiting at most `wait` for something to arrive;
// answers the number of whole acknowledgements received.
inline std::size_t pump(Writer& writer, std::chrono::milliseconds wait) {
    pollfd fd{writer.acknowledgements, POLLIN, 0};
    if (poll(&fd, 1, static_cast<int>(wait.count())) > 0 && (fd.revents & POLLIN) != 0) {
        char buffer[4096];
        const ssize_t n = read(writer.acknowledgements, buffer, sizeof buffer);
        if (n > 0) {
            writer.received.append(buffer, static_cast<std::size_t>(n));
        }
    }
    return static_cast<std::size_t>(
        std::count(writer.received.begin(), writer.received.end(), '\n'));
}

inline Writer startWriter(const std::string& probePath, const std::string& config, int firstId,
                          int pauseMicroseconds = 0) {
    int pipeFds[2];
    EXPECT_EQ(pipe(pipeFds), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    std::string probe = probePath;
    std::string configArg = config;
    std::string first = std::to_string(firstId);
    std::string pause = std::to_string(pauseMicroseconds);
    char* argv[] = {probe.data(), configArg.data(), first.data(), pause.data(), nullptr};
    Writer writer;
    EXPECT_EQ(posix_spawn(&writer.pid, probe.c_str(), &actions, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    close(pipeFds[1]);
    writer.acknowledgements = pipeFds[0];
    return writer;
}

// Kills the writer with SIGKILL and returns the ids it acknowledged before.
inline std::set<int> killWriter(Writer& writer) {
    kill(writer.pid, SIGKILL);
    int status = 0;
    waitpid(writer.pid, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status)) << "the writer stopped by itself, status " << status;

    std::string pending = std::move(writer.received);
    char buffer[4096];
    for (ssize_t n; (n = read(writer.acknowledgements, buffer, sizeof buffer)) > 0;) {
        pending.append(buffer, static_cast<std::size_t>(n));
    }
    close(writer.acknowledgements);
    // Only whole lines were acknowledged; a cut last line was being written when the kill came.
    std::set<int> acknowledged;
    for (std::size_t start = 0, end; (end = pending.find('\n', start)) != std::string::npos;
         start = end + 1) {
        acknowledged.insert(std::stoi(pending.substr(start, end - start)));
    }
    return acknowledged;
}

} // namespace testsupport
