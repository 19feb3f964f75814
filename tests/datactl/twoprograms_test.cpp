// Two programs on one score book: a golfer another program is editing is refused for editing here
// with the engine's lock message, its post is seen on a refresh, and once that program is killed
// its lock is gone at once.
#include "datactl/exceptions.h"
#include "tests/datactl/world.h"
#include "tests/support/childprocess.h"
#include "ui/views.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;
using datactl::TDataSetState;

// What Edit of the golfer view said: an empty text when it went into the edit state.
QString tryEdit(datactl::TTable& golfers) {
    try {
        golfers.Edit();
    } catch (const datactl::EDBEngineError& error) {
        EXPECT_EQ(golfers.State(), TDataSetState::dsBrowse);
        return error.message();
    }
    EXPECT_EQ(golfers.State(), TDataSetState::dsEdit);
    return {};
}

QString name(const datactl::TTable& golfers) {
    return golfers.FieldByName(QStringLiteral("name")).AsString();
}

// On both drivers: byte-range locks of a lock file, advisory locks of the server.
class TwoPrograms : public ::testing::TestWithParam<datactltest::Storage> {};
INSTANTIATE_TEST_SUITE_P(Drivers, TwoPrograms, datactltest::kBothStorages,
                         datactltest::storageName);

TEST_P(TwoPrograms, AGolferEditedInOneIsRefusedInTheOtherUntilPostedOrKilled) {
    datactltest::World world(GetParam());
    world.golfers({1, 2});
    const auto touch = [&](const char* file) { std::ofstream(world.workDir() + "/" + file) << 1; };
    testsupport::ChildProcess other(VIEW_LOCK_PROBE_PATH, {world.workDir()});
    ASSERT_TRUE(other.waitForLine("editing", 10s)) << "the other program is not editing";

    ui::MainViews views;
    views.Open();
    datactl::TTable& golfers = views.Table2;
    golfers.First();
    const QString golferOne = name(golfers);
    // The engine's text alone: a record's own failure keeps its message short (the table and
    // file are in the engine's error contexts).
    EXPECT_EQ(tryEdit(golfers), QStringLiteral("Record locked by another user"));
    EXPECT_EQ(name(golfers), golferOne);
    golfers.Next();
    EXPECT_EQ(tryEdit(golfers), QString()) << "another golfer is free";
    golfers.Cancel();

    touch("post");
    ASSERT_TRUE(other.waitForLine("posted", 10s));
    golfers.Refresh();
    golfers.First();
    EXPECT_EQ(name(golfers), QStringLiteral("edited elsewhere"));
    ASSERT_EQ(tryEdit(golfers), QString()) << "the post let go of the lock";
    golfers.FieldByName(QStringLiteral("name")).SetAsString(QStringLiteral("edited here"));
    golfers.Post();

    touch("relock");
    ASSERT_TRUE(other.waitForLine("editing again", 10s));
    EXPECT_FALSE(tryEdit(golfers).isEmpty());
    ASSERT_TRUE(other.kill());
    if (GetParam() == datactltest::Storage::Server) {
        // The server lets go of a session's locks once it has seen its connection close: a
        // moment after the program died, not at once.
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (!tryEdit(golfers).isEmpty() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(20ms);
        }
        golfers.Cancel();
    }
    EXPECT_EQ(tryEdit(golfers), QString()) << "the killed program's lock stayed";
    golfers.Cancel();
    EXPECT_EQ(name(golfers), QStringLiteral("edited here"));
    EXPECT_EQ(world.countRows("GOLFER"), 2);
}

} // namespace
