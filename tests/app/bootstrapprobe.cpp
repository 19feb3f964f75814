// A first start for the crash test of the bootstrap: it runs the start-up's engine steps on the
// real engine with recorded message boxes, and reports each alias registration and table
// definition on standard output as soon as the engine answered it ("alias", "table"), then
// "done" or "gave up". With a step number N as its argument it stops after the N-th reported
// step ("stopped") and waits there to be killed.
#include "app/engineapi.h"
#include "app/startup.h"
#include "platform/recordingservices.h"

#include <unistd.h>

#include <cstdlib>
#include <string>

namespace {

void say(const std::string& line) {
    const std::string text = line + "\n";
    if (write(STDOUT_FILENO, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
        std::_Exit(5);
    }
}

class ReportingEngine : public app::LoadedEngine {
public:
    explicit ReportingEngine(int stopAfter) : stopAfter_(stopAfter) {}

    DBIResult AddAlias(hDBICfg config, const char* alias, const char* driverType,
                       const char* params, DBIBOOL persistent) override {
        const DBIResult result =
            LoadedEngine::AddAlias(config, alias, driverType, params, persistent);
        step("alias");
        return result;
    }
    DBIResult QExecDirect(hDBIDb database, DBIQryLang language, const char* query,
                          hDBICur* cursor) override {
        const DBIResult result = LoadedEngine::QExecDirect(database, language, query, cursor);
        step("table");
        return result;
    }

private:
    void step(const char* what) {
        say(what);
        if (++steps_ == stopAfter_) {
            say("stopped");
            for (;;) {
                pause();
            }
        }
    }

    int stopAfter_;
    int steps_ = 0;
};

} // namespace

int main(int argc, char** argv) {
    ReportingEngine engine(argc > 1 ? std::atoi(argv[1]) : 0);
    platform::RecordingServices services;
    const bool done = app::BootstrapDatabase(engine, services) == app::Bootstrap::Done;
    say(done ? "done" : "gave up");
    return done ? 0 : 1;
}
