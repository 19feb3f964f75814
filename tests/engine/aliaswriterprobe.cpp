// A process that registers and deletes persistent aliases until it is killed, for the crash test
// of the aliases file. Each alias names the directory given as the argument. On standard output
// (unbuffered): "B +NAME" or "B -NAME" before a registration or a deletion, "A" once the engine
// acknowledged it; "R" once the engine is up.
#include "store/dbi.h"

#include <unistd.h>

#include <cstdlib>
#include <deque>
#include <string>

namespace {

void say(const std::string& line) {
    const std::string text = line + "\n";
    if (write(STDOUT_FILENO, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
        std::_Exit(5);
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3 || DbiInitFn(DBIINTFVER, nullptr) != DBIERR_NONE) {
        return 2;
    }
    const std::string params = std::string("PATH:") + argv[1];
    const std::string prefix = argv[2];
    say("R");
    std::deque<std::string> registered;
    for (int n = 0;; ++n) {
        const std::string name = prefix + std::to_string(n);
        say("B +" + name);
        if (DbiAddAlias(nullptr, name.c_str(), "PARADOX", params.c_str(), 1) != DBIERR_NONE) {
            return 3;
        }
        say("A");
        registered.push_back(name);
        if (registered.size() > 4) {
            say("B -" + registered.front());
            if (DbiDeleteAlias(nullptr, registered.front().c_str()) != DBIERR_NONE) {
                return 4;
            }
            say("A");
            registered.pop_front();
        }
    }
}
