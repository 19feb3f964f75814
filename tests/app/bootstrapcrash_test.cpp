// A first start killed in the middle of its set-up: the next start finishes it. Killed after the
// alias registration or between two table definitions, and at random moments of the whole
// bootstrap, the next start ends with the alias and all three tables usable.
#include "app/startup.h"
#include "platform/recordingservices.h"
#include "store/loader.h"
#include "store/schema.h"
#include "tests/app/fakeengine.h"
#include "tests/support/childprocess.h"
#include "tests/support/tempenv.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <random>
#include <thread>

namespace {

using apptest::RecordingEngine;

// A world for one start: the build directory named as the engine's library place, so that the
// probe finds the library under the sanitizers too.
class World {
public:
    World() {
        if (const std::string dir = testsupport::buildDir(); !dir.empty()) {
            std::ofstream(env.makeDir("xdg/quillpar-engine") + "/engine.conf")
                << "DLLPATH=" << dir << "\n";
        }
    }
    ~World() { store::reloadEngineLibrary(); }
    World(const World&) = delete;
    World& operator=(const World&) = delete;
    testsupport::TempEnv env;
};

// The next start after the kill, in this process: it must finish with all three tables there.
void expectNextStartFinishes(const std::string& trace) {
    SCOPED_TRACE(trace);
    RecordingEngine engine;
    platform::RecordingServices services;
    ASSERT_EQ(app::BootstrapDatabase(engine, services), app::Bootstrap::Done);
    for (const auto& box : services.messageBoxes()) {
        // Only the first start's own boxes: the alias not yet known, or a table already made.
        EXPECT_EQ(box.caption, "BDE Error");
    }
    app::LoadedEngine check;
    ASSERT_EQ(check.Init(nullptr), DBIERR_NONE);
    hDBIDb db = nullptr;
    ASSERT_EQ(check.OpenDatabase(store::kAliasName, nullptr, dbiREADWRITE, dbiOPENSHARED, nullptr,
                                 0, nullptr, nullptr, &db),
              DBIERR_NONE);
    for (const char* table : store::kTableNames) {
        hDBICur cursor = nullptr;
        EXPECT_EQ(check.OpenTable(db, table, dbiREADWRITE, &cursor), DBIERR_NONE) << table;
        check.CloseCursor(&cursor);
    }
    check.CloseDatabase(&db);
    check.Exit();
}

TEST(BootstrapCrash, KilledAfterEachStepTheNextStartFinishesTheSetUp) {
    // 1: after the alias registration; 2: after GOLFER; 3: after COURSE.
    for (int stopAfter = 1; stopAfter <= 3; ++stopAfter) {
        World world;
        testsupport::ChildProcess first(BOOTSTRAP_PROBE_PATH, {std::to_string(stopAfter)});
        ASSERT_TRUE(first.waitForLine("stopped", std::chrono::seconds(30))) << stopAfter;
        ASSERT_TRUE(first.kill());
        expectNextStartFinishes("killed after step " + std::to_string(stopAfter));
    }
}

TEST(BootstrapCrash, KilledAtRandomMomentsTheNextStartFinishesTheSetUp) {
    std::mt19937 random(7);
    int killedMidway = 0;
    for (int run = 0; run < 24; ++run) {
        World world;
        testsupport::ChildProcess first(BOOTSTRAP_PROBE_PATH, {});
        // Once the engine is up (the alias registration reported), at a random moment of the
        // table definitions; every fourth run anywhere from the process start.
        if (run % 4 != 0) {
            ASSERT_TRUE(first.waitForLine("alias", std::chrono::seconds(30)))
                << "run " << run << ": the first start never registered its alias";
        }
        std::this_thread::sleep_for(
            std::chrono::microseconds(std::uniform_int_distribution<int>(0, 40000)(random)));
        first.kill();
        const std::vector<std::string> lines = first.lines();
        killedMidway += lines.empty() || lines.back() != "done" ? 1 : 0;
        expectNextStartFinishes("run " + std::to_string(run));
    }
    EXPECT_GT(killedMidway, 0) << "no kill came before the bootstrap ended";
}

} // namespace
