#include "tests/support/ownpgserver.h"

#include <stdlib.h>

#include <cstdlib>
#include <fstream>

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
    return run("start");
}

bool OwnPgServer::stop() {
    return run("stop");
}

std::string OwnPgServer::conninfo() const {
    std::string line;
    std::getline(std::ifstream(dir_ + "/conninfo"), line);
    return line;
}

bool OwnPgServer::run(const char* command) const {
    if (dir_.empty()) {
        return false;
    }
    const std::string line = std::string("bash ") + OWN_PGSERVER_SCRIPT + " " + command + " " +
                             QUILLPAR_POSTGRES_BINDIR + " " + dir_;
    return std::system(line.c_str()) == 0;
}

} // namespace testsupport
