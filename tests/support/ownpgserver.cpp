/*
 * Makes a private directory under /tmp and drives the script on it, passing a command word, the
 * PostgreSQL binary directory and that directory. When mkdtemp failed, dir_ stays empty, run
 * answers false at once and the destructor skips "remove". conninfo answers the first line of the
 * file the script leaves in the directory, or an empty string when there is none.
 */
#include "tests/support/ownpgserver.h"

#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace testsupport {

OwnPgServer::OwnPgServer() {
    std::string pattern = "/tmp/quillpar-ownpg.XXXXXX";
    if (::mkdtemp(pattern.data()) != nullptr) {
        dir_ = pattern;
    }
}

OwnPgServer::~OwnPgServer() {
    if (!dir_.empty()) {
        run("remove");
    }
}

bool OwnPgServer::start() {
    // Our process id lets the script stop the server should this process be killed before the
    // destructor runs.
    return run("start", " " + std::to_string(::getpid()));
}

bool OwnPgServer::stop() {
    return run("stop");
}

std::string OwnPgServer::conninfo() const {
    std::string line;
    std::getline(std::ifstream(dir_ + "/conninfo"), line);
    return line;
}

// True only when the shell command exits with status 0.
bool OwnPgServer::run(const char* command, const std::string& tail) const {
    if (dir_.empty()) {
        return false;
    }
    const std::string line = std::string("bash ") + OWN_PGSERVER_SCRIPT + " " + command + " " +
                             QUILLPAR_POSTGRES_BINDIR + " " + dir_ + tail;
    return std::system(line.c_str()) == 0;
}

} // namespace testsupport
