#include "tests/support/pgserver.h"

#include <fstream>
#include <stdexcept>

namespace testsupport {
namespace {

std::string readConninfo(const std::string& name) {
    const std::string path = std::string(QUILLPAR_PGSERVER_STATE) + "/" + name;
    std::ifstream in(path);
    std::string line;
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

} // namespace testsupport
