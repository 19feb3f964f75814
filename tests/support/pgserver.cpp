/*
 * Reads the connection strings from one-line files in the state directory that the server fixture
 * fills in, throwing when a file is missing or its first line is empty. The socket path is rebuilt
 * from the owner's connection string with libpq's parser.
 */
#include "tests/support/pgserver.h"

#include <libpq-fe.h>

#include <cstring>
#include <fstream>
#include <stdexcept>

namespace testsupport {
namespace {

std::string readConninfo(const std::string& name) {
    const std::string path = std::string(QUILLPAR_PGSERVER_STATE) + "/" + name;
    std::ifstream in(path);
    std::string line;
    // An empty first line counts as missing, so a half-written state file fails the test instead
    // of connecting to a default server.
    if (!std::getline(in, line) || line.empty()) {
        throw std::runtime_error("no test server: " + path +
                                 " is missing (run the test through ctest, whose fixture "
                                 "pgserver_start starts the server)");
    }
    return line;
}

} // namespace

std::string pgServerConninfo() {
    return readConninfo("pgserver.conninfo");
}

std::string pgServerReaderConninfo() {
    return readConninfo("pgserver-reader.conninfo");
}

std::string pgServerSocketPath() {
    const std::string conninfo = pgServerConninfo();
    PQconninfoOption* options = PQconninfoParse(conninfo.c_str(), nullptr);
    if (options == nullptr) {
        throw std::runtime_error("the test server's connection string cannot be read: " + conninfo);
    }
    std::string host;
    // 5432 stands when the string names no port, as libpq does.
    std::string port = "5432";
    for (const PQconninfoOption* option = options; option->keyword != nullptr; ++option) {
        if (option->val != nullptr && std::strcmp(option->keyword, "host") == 0) {
            host = option->val;
        } else if (option->val != nullptr && std::strcmp(option->keyword, "port") == 0) {
            port = option->val;
        }
    }
    PQconninfoFree(options);
    // Only an absolute host is a socket directory; host=/tmp/pg with port=5433 gives
    // /tmp/pg/.s.PGSQL.5433, the name PostgreSQL gives its socket.
    if (host.empty() || host.front() != '/') {
        throw std::runtime_error("the test server is not on a Unix socket: " + conninfo);
    }
    return host + "/.s.PGSQL." + port;
}

} // namespace testsupport
