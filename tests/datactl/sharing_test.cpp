// The table files shared with other programs: reads that end when the program waits for input,
// so that other programs' posts are seen and the journal is checkpointed; and write-protected
// files, which open as read-only views.
#include "datactl/exceptions.h"
#include "datactl/table.h"
#include "store/dbi.h"
#include "tests/datactl/world.h"
#include "tests/support/writerprocess.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <functional>

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

using namespace datactl;
using namespace datactltest;

namespace {

struct GolferTable {
    GolferTable() {
        table.SetDatabaseName(QStringLiteral("QUILLPAR"));
        table.SetTableName(QStringLiteral("GOLFER.DB"));
    }
    int id() const { return table.FieldByName(QStringLiteral("id")).AsInteger(); }
    TTable table;
};

// Frames in the table file's WAL, and how many of them a checkpoint could copy back into the
// file now: fewer while another connection's read holds an older snapshot.
std::pair<int, int> checkpoint(const std::string& file) {
    sqlite3* db = nullptr;
    int frames = -1;
    int copied = -1;
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
        sqlite3_exec(db, "SELECT count(*) FROM sqlite_schema", nullptr, nullptr, nullptr);
        sqlite3_wal_checkpoint_v2(db, "main", SQLITE_CHECKPOINT_PASSIVE, &frames, &copied);
    }
    sqlite3_close(db);
    return {frames, copied};
}

TEST(SharedTables, AnotherProgramsPostsAreSeenAndCheckpointedOnceTheProgramWaits) {
    int argc = 0;
    QCoreApplication app(argc, nullptr);
    World world;
    world.golfers({1, 2, 3, 4, 5});
    GolferTable view;
    view.table.Open();
    view.table.Next();
    view.table.Next();
    ASSERT_EQ(view.id(), 3);

    testsupport::Writer writer =
        testsupport::startWriter(WRITER_PROBE_PATH, world.configHome(), 100, 1000);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (testsupport::pump(writer, std::chrono::milliseconds(10)) < 20 &&
           std::chrono::steady_clock::now() < deadline) {
    }
    const std::set<int> acknowledged = testsupport::killWriter(writer);
    ASSERT_GE(acknowledged.size(), 20u);
    const std::string file = world.workDir() + "/GOLFER.DB";
    const auto [frames, copied] = checkpoint(file);
    EXPECT_LT(copied, frames) << "the run of Next no longer holds its read";

    // The program waits for input (a timer wakes it again).
    QTimer::singleShot(10, &app, [] {});
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    const auto [framesAfter, copiedAfter] = checkpoint(file);
    EXPECT_GT(framesAfter, 0);
    EXPECT_EQ(copiedAfter, framesAfter);

    view.table.Refresh();
    EXPECT_EQ(view.id(), 3);
    view.table.Last();
    EXPECT_EQ(view.id(), *acknowledged.rbegin());
}

// Every change of an open read-only view is refused at once with the framework's message.
void expectReadOnly(GolferTable& view) {
    EXPECT_FALSE(view.table.CanModify());
    const std::pair<const char*, std::function<void()>> operations[] = {
        {"edit", [&] { view.table.Edit(); }},
        {"insert", [&] { view.table.Insert(); }},
        {"append", [&] { view.table.Append(); }},
        {"delete", [&] { view.table.Delete(); }}};
    for (const auto& [what, operation] : operations) {
        SCOPED_TRACE(what);
        QString message;
        try {
            operation();
        } catch (const EDatabaseError& e) {
            message = e.message();
        }
        EXPECT_EQ(message, QStringLiteral("Cannot modify a read-only dataset"));
        EXPECT_EQ(view.table.State(), TDataSetState::dsBrowse);
    }
}

TEST(SharedTables, AWriteProtectedTableIsAReadOnlyView) {
    World world;
    world.golfers({1, 2});
    const std::string file = world.workDir() + "/GOLFER.DB";
    ASSERT_EQ(chmod(file.c_str(), 0444), 0); // no write bits: read-only even for root
    GolferTable view;
    view.table.Open();
    expectReadOnly(view);
    view.table.Close();
    ASSERT_EQ(chmod(file.c_str(), 0644), 0);
    view.table.Open();
    EXPECT_TRUE(view.table.CanModify());
    EXPECT_EQ(world.countRows("GOLFER"), 2);
}

// Points the QUILLPAR alias at the same server book as the role that may only read what it is
// granted (SELECT on every table to begin with).
void aliasAsReader(const World& world) {
    world.schema()->grantReader();
    ASSERT_EQ(DbiInit(nullptr), DBIERR_NONE);
    ASSERT_EQ(DbiDeleteAlias(nullptr, "QUILLPAR"), DBIERR_NONE);
    const std::string params = "CONNECT:" + world.schema()->readerConninfo();
    ASSERT_EQ(DbiAddAlias(nullptr, "QUILLPAR", "POSTGRES", params.c_str(), 1), DBIERR_NONE);
    ASSERT_EQ(DbiExit(), DBIERR_NONE);
}

TEST(SharedTables, OnAServerARoleThatMayOnlyReadHasReadOnlyViews) {
    World world(Storage::Server);
    world.golfers({1, 2});
    aliasAsReader(world);
    GolferTable view;
    view.table.Open();
    EXPECT_EQ(view.id(), 1);
    expectReadOnly(view);
    view.table.Close();
    EXPECT_EQ(world.countRows("GOLFER"), 2);
}

TEST(SharedTables, OnAServerARightLostWhileTheBookIsOpenMakesTheViewReadOnly) {
    World world(Storage::Server);
    world.golfers({1, 2});
    aliasAsReader(world);
    world.schema()->execute("GRANT INSERT, UPDATE, DELETE ON golfer TO quillpar_reader");
    // Another view keeps the book open, and with it the table definitions it has read.
    GolferTable other;
    other.table.Open();
    GolferTable view;
    view.table.Open();
    ASSERT_TRUE(view.table.CanModify());

    // Lost while the view is open: the post that finds out is refused as a read-only view's.
    world.schema()->execute("REVOKE UPDATE ON golfer FROM quillpar_reader");
    view.table.Edit();
    view.table.FieldByName(QStringLiteral("name")).SetAsString(QStringLiteral("Bo"));
    QString message;
    try {
        view.table.Post();
    } catch (const EDatabaseError& e) {
        message = e.message();
    }
    EXPECT_EQ(message, QStringLiteral("Cannot modify a read-only dataset"));
    view.table.Cancel();
    EXPECT_FALSE(view.table.CanModify());
    view.table.Close();

    // Lost before an open that answers from the definitions read before: read-only from the
    // open's first read on.
    world.schema()->execute("GRANT UPDATE ON golfer TO quillpar_reader; REVOKE INSERT ON golfer "
                            "FROM quillpar_reader");
    view.table.Open();
    expectReadOnly(view);
    EXPECT_EQ(world.countRows("GOLFER"), 2);
}

} // namespace
