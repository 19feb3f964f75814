/*
 * Runs a program as a child whose standard output is a pipe, and collects what it writes for tests
 * to read as lines. The constructor spawns the child with the parent's environment, and the parent
 * keeps only the pipe's read end. pump and waitForLine read while the child runs. kill, wait and
 * exited reap the child, set pid_ to -1 and then call drain, which reads to the end of the output
 * and closes the pipe. lines splits everything received so far.
 */
#include "tests/support/childprocess.h"

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

extern char** environ;

namespace testsupport {

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& arguments) {
    int fds[2];
    if (pipe(fds) != 0) {
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    std::vector<std::string> args;
    args.push_back(program);
    args.insert(args.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    // argv points into the strings of args, so args must stay alive until posix_spawn has copied
    // them.
    for (std::string& a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ) != 0) {
        pid_ = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    // The parent's copy of the write end must be closed, or read would never see end of file and
    // drain would block even after the child exits.
    close(fds[1]);
    output_ = fds[0];
}

ChildProcess::~ChildProcess() {
    if (pid_ > 0) {
        kill();
    }
    if (output_ >= 0) {
        close(output_);
    }
}

// Reads at most one 4096-byte chunk per call, waiting up to `wait` for data, and returns the count
// of newlines received in total, not just in this call.
std::size_t ChildProcess::pump(std::chrono::milliseconds wait) {
    pollfd fd{output_, POLLIN, 0};
    if (output_ >= 0 && poll(&fd, 1, static_cast<int>(wait.count())) > 0 &&
        (fd.revents & (POLLIN | POLLHUP)) != 0) {
        char buffer[4096];
        const ssize_t n = read(output_, buffer, sizeof buffer);
        if (n > 0) {
            received_.append(buffer, static_cast<std::size_t>(n));
        }
    }
    return static_cast<std::size_t>(std::count(received_.begin(), received_.end(), '\n'));
}

bool ChildProcess::waitForLine(const std::string& line, std::chrono::milliseconds deadline) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    for (;;) {
        const std::vector<std::string> now = lines();
        if (std::find(now.begin(), now.end(), line) != now.end()) {
            return true;
        }
        // Lines are checked before giving up, so a line the child wrote just before exiting, read
        // by drain below, is still found on the next pass.
        if (std::chrono::steady_clock::now() >= end || pid_ <= 0) {
            return false;
        }
        pump(std::chrono::milliseconds(5));
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1; // ended by itself; what it wrote is still read below
            drain();
        }
    }
}

bool ChildProcess::kill() {
    if (pid_ <= 0) {
        drain();
        return false;
    }
    ::kill(pid_, SIGKILL);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    drain();
    // A child that had already exited but was not yet reaped gives its own status here, so the
    // result is false.
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

int ChildProcess::wait() {
    if (pid_ <= 0) {
        return exitStatus_;
    }
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    drain();
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool ChildProcess::exited() {
    if (pid_ <= 0) {
        return true;
    }
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) != pid_) {
        return false;
    }
    pid_ = -1;
    exitStatus_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    drain();
    return true;
}

void ChildProcess::drain() {
    if (output_ < 0) {
        return;
    }
    char buffer[4096];
    for (ssize_t n; (n = read(output_, buffer, sizeof buffer)) > 0;) {
        received_.append(buffer, static_cast<std::size_t>(n));
    }
    close(output_);
    output_ = -1;
}

// Text after the last newline is left out: received "a\nb" gives only {"a"}.
std::vector<std::string> ChildProcess::lines() const {
    std::vector<std::string> result;
    for (std::size_t start = 0, end; (end = received_.find('\n', start)) != std::string::npos;
         start = end + 1) {
        result.push_back(received_.substr(start, end - start));
    }
    return result;
}

} // namespace testsupport
