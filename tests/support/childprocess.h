// A child process started by a test, with its standard output on a pipe the test reads line by
// line; for probes that report each step they finished and that the test kills at any moment.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace testsupport {

class ChildProcess {
public:
    // Starts `program` with `arguments` (without the program name) and the test's environment.
    ChildProcess(const std::string& program, const std::vector<std::string>& arguments);
    // Kills the child if it still runs.
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool started() const { return pid_ > 0; }
    // Waits at most `wait` for more output; answers the number of whole lines received so far.
    std::size_t pump(std::chrono::milliseconds wait);
    // Waits until a whole line equal to `line` came or `deadline` passed.
    bool waitForLine(const std::string& line, std::chrono::milliseconds deadline);
    // Kills the child with SIGKILL, reaps it and reads what is left on the pipe. True when the
    // child was still running (the kill, not the child itself, ended it).
    bool kill();
    // Waits for the child to end by itself; answers its exit status, or -1 when a signal ended it.
    int wait();
    // Whether the child has ended, without waiting; once it has, wait() answers at once with its
    // status and everything it wrote has been read.
    bool exited();
    // The whole lines received; a last line cut by the kill is not among them.
    std::vector<std::string> lines() const;

private:
    void drain();

    pid_t pid_ = -1;
    int exitStatus_ = -1; // what wait() answers once exited() saw the end
    int output_ = -1;
    std::string received_;
};

} // namespace testsupport
