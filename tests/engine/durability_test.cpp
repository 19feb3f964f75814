// A writer killed at arbitrary moments never loses an acknowledged row and never leaves a table
// that fails SQLite's integrity check.
#include "tests/engine/enginefixture.h"
#include "tests/support/childprocess.h"
#include "tests/support/writerprocess.h"

#include <sqlite3.h>

#include <chrono>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>

namespace enginetest {
namespace {

using testsupport::killWriter;
using testsupport::pump;
using testsupport::startWriter;
using testsupport::Writer;

class Durability : public EngineTest {};

std::set<int> storedIds(const std::string& file, std::string& integrity) {
    sqlite3* db = nullptr;
    std::set<int> ids;
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
        sqlite3_stmt* stmt = nullptr;
        sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &stmt, nullptr);
        if (sqlite3_step(stmt) == SQLITE_ROW) {
            integrity = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
        }
        sqlite3_finalize(stmt);
        sqlite3_prepare_v2(db, "SELECT id FROM GOLFER", -1, &stmt, nullptr);
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            ids.insert(sqlite3_column_int(stmt, 0));
        }
        sqlite3_finalize(stmt);
    }
    sqlite3_close(db);
    return ids;
}

// Frames in the table file's WAL, and how many of them a checkpoint could copy back into the
// file now: fewer while another connection's read holds an older snapshot.
struct Checkpoint {
    int frames = -1;
    int copied = -1;
};

Checkpoint checkpoint(const std::string& file) {
    sqlite3* db = nullptr;
    Checkpoint result;
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
        // A connection joins the WAL with its first read.
        sqlite3_exec(db, "SELECT count(*) FROM sqlite_schema", nullptr, nullptr, nullptr);
        const int rc = sqlite3_wal_checkpoint_v2(db, "main", SQLITE_CHECKPOINT_PASSIVE,
                                                 &result.frames, &result.copied);
        EXPECT_EQ(rc, SQLITE_OK) << sqlite3_errmsg(db);
    }
    sqlite3_close(db);
    return result;
}

TEST_F(Durability, IdleEndsTheReadOfARunOfMovesForAnotherProcesssWrites) {
    ASSERT_EQ(DbiQExecDirect(db_, qrylangSQL, kGolfer, nullptr), DBIERR_NONE);
    hDBICur reader = open("GOLFER");
    Record record(reader);
    for (int32_t id = 1; id <= 5; ++id) {
        record.clear().setInt(1, id).setText(2, "Golfer");
        ASSERT_EQ(DbiInsertRecord(reader, dbiNOLOCK, record.data()), DBIERR_NONE);
    }
    // A run of Next: the cursor keeps its read open between the moves.
    ASSERT_EQ(DbiSetToBegin(reader), DBIERR_NONE);
    ASSERT_EQ(DbiGetNextRecord(reader, dbiNOLOCK, record.data()), DBIERR_NONE);
    ASSERT_EQ(DbiGetNextRecord(reader, dbiNOLOCK, record.data()), DBIERR_NONE);
    EXPECT_EQ(record.getInt(1), 2);

    // Meanwhile another program posts.
    Writer writer = startWriter(WRITER_PROBE_PATH, env_.configHome(), 100, 1000);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (pump(writer, std::chrono::milliseconds(10)) < 20 &&
           std::chrono::steady_clock::now() < deadline) {
    }
    const std::set<int> acknowledged = killWriter(writer);
    ASSERT_GE(acknowledged.size(), 20u);
    const std::string file = env_.workDir() + "/GOLFER.DB";
    const Checkpoint pinned = checkpoint(file);
    EXPECT_LT(pinned.copied, pinned.frames) << "the run's read no longer pins its snapshot";

    // The program waits for input: the read ends, the WAL can be checkpointed whole, and the
    // cursor moves on into the other program's rows.
    ASSERT_EQ(DbiIdle(), DBIERR_NONE);
    const Checkpoint released = checkpoint(file);
    EXPECT_GT(released.frames, 0);
    EXPECT_EQ(released.copied, released.frames);
    for (int32_t id : {3, 4, 5, 100}) {
        ASSERT_EQ(DbiGetNextRecord(reader, dbiNOLOCK, record.data()), DBIERR_NONE);
        EXPECT_EQ(record.getInt(1), id);
    }
    uint32_t count = 0;
    ASSERT_EQ(DbiGetRecordCount(reader, &count), DBIERR_NONE);
    EXPECT_EQ(count, 5 + acknowledged.size());
    EXPECT_EQ(DbiCloseCursor(&reader), DBIERR_NONE);
}

// A query read partway (the handicap reads at most 20 rows of its answer) lets its read go too
// when the program waits, and goes on with the rows after those it delivered.
TEST_F(Durability, IdleEndsTheReadOfAQueryReadPartway) {
    ASSERT_EQ(DbiQExecDirect(db_, qrylangSQL, kGolfer, nullptr), DBIERR_NONE);
    hDBICur table = open("GOLFER");
    Record record(table);
    for (int32_t id = 1; id <= 5; ++id) {
        record.clear().setInt(1, id).setText(2, "Golfer");
        ASSERT_EQ(DbiInsertRecord(table, dbiNOLOCK, record.data()), DBIERR_NONE);
    }
    hDBICur query = nullptr;
    ASSERT_EQ(DbiQExecDirect(db_, qrylangSQL, "SELECT id FROM GOLFER ORDER BY id", &query),
              DBIERR_NONE);
    Record row(query);
    ASSERT_EQ(DbiGetNextRecord(query, dbiNOLOCK, row.data()), DBIERR_NONE);
    ASSERT_EQ(DbiGetNextRecord(query, dbiNOLOCK, row.data()), DBIERR_NONE);
    ASSERT_EQ(DbiIdle(), DBIERR_NONE);

    // Another connection's write can now be checkpointed whole.
    record.clear().setInt(1, 6).setText(2, "Golfer");
    ASSERT_EQ(DbiInsertRecord(table, dbiNOLOCK, record.data()), DBIERR_NONE);
    const Checkpoint released = checkpoint(env_.workDir() + "/GOLFER.DB");
    EXPECT_GT(released.frames, 0);
    EXPECT_EQ(released.copied, released.frames);

    for (int32_t id : {3, 4, 5, 6}) {
        ASSERT_EQ(DbiGetNextRecord(query, dbiNOLOCK, row.data()), DBIERR_NONE);
        EXPECT_EQ(row.getInt(1), id);
    }
    EXPECT_EQ(DbiGetNextRecord(query, dbiNOLOCK, row.data()), DBIERR_EOF);
    EXPECT_EQ(DbiCloseCursor(&query), DBIERR_NONE);
    EXPECT_EQ(DbiCloseCursor(&table), DBIERR_NONE);
}

// The writers' cases on both drivers: SQLite's journal and locks, the server's commits.
class Writers : public OnBothDrivers<Durability> {
protected:
    // The golfers stored now, and on table files SQLite's integrity check ("ok" on a server,
    // which checks its own).
    std::set<int> stored(std::string& integrity) {
        if (driver() == Driver::Files) {
            return storedIds(env_.workDir() + "/GOLFER.DB", integrity);
        }
        integrity = "ok";
        std::set<int> ids;
        hDBICur golfers = open("GOLFER");
        Record record(golfers);
        while (DbiGetNextRecord(golfers, dbiNOLOCK, record.data()) == DBIERR_NONE) {
            ids.insert(*record.getInt(1));
        }
        EXPECT_EQ(DbiCloseCursor(&golfers), DBIERR_NONE);
        return ids;
    }
};
INSTANTIATE_TEST_SUITE_P(Drivers, Writers, kBothDrivers, driverName);

TEST_P(Writers, KilledWriterLosesNoAcknowledgedRowAndLeavesTheTableSound) {
    ASSERT_EQ(DbiQExecDirect(db_, qrylangSQL, kGolfer, nullptr), DBIERR_NONE);
    std::mt19937 random(20261212);
    std::uniform_int_distribution<int> pause(0, 60);
    std::set<int> acknowledged;
    int nextId = 1;
    for (int round = 0; round < 8; ++round) {
        Writer writer = startWriter(WRITER_PROBE_PATH, env_.configHome(), nextId);
        // Once it is writing, the kill comes at a random moment.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (pump(writer, std::chrono::milliseconds(10)) == 0 &&
               std::chrono::steady_clock::now() < deadline) {
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(pause(random)));
        const std::set<int> now = killWriter(writer);
        acknowledged.insert(now.begin(), now.end());
        nextId = (acknowledged.empty() ? 0 : *acknowledged.rbegin()) + 1000;

        std::string integrity;
        const std::set<int> kept = stored(integrity);
        EXPECT_EQ(integrity, "ok") << "after round " << round;
        for (int id : acknowledged) {
            ASSERT_TRUE(kept.count(id))
                << "acknowledged golfer " << id << " lost in round " << round;
        }
    }
    EXPECT_GT(acknowledged.size(), 8u) << "the writer hardly wrote anything";
}

// Two processes writing the same table at once wait for each other's commits and corrupt
// nothing. (Each leaves the table free between its posts; a writer that never pauses keeps
// SQLite's lock to itself until the other one's busy timeout.)
TEST_P(Writers, TwoWritersAtOnceKeepEveryAcknowledgedRow) {
    ASSERT_EQ(DbiQExecDirect(db_, qrylangSQL, kGolfer, nullptr), DBIERR_NONE);
    Writer first = startWriter(WRITER_PROBE_PATH, env_.configHome(), 1, 2000);
    Writer second = startWriter(WRITER_PROBE_PATH, env_.configHome(), 1000000, 2000);
    // Until both have had their turns a good number of times (or a generous deadline passes).
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline &&
           (pump(first, std::chrono::milliseconds(10)) < 50 ||
            pump(second, std::chrono::milliseconds(10)) < 50)) {
    }
    std::set<int> acknowledged = killWriter(first);
    const std::set<int> fromSecond = killWriter(second);
    EXPECT_FALSE(acknowledged.empty());
    EXPECT_FALSE(fromSecond.empty());
    acknowledged.insert(fromSecond.begin(), fromSecond.end());

    std::string integrity;
    const std::set<int> kept = stored(integrity);
    EXPECT_EQ(integrity, "ok");
    for (int id : acknowledged) {
        ASSERT_TRUE(kept.count(id)) << "acknowledged golfer " << id << " lost";
    }
}

// The aliases file is never half-written: a process registering and deleting aliases is killed at
// random moments; after each kill the file holds only whole lines, every acknowledged change, and
// of the change in flight either all or nothing.
TEST_F(Durability, AliasFileKilledWhileWritingIsNeverHalfWritten) {
    const std::string file = env_.configHome() + "/quillpar-engine/aliases.conf";
    std::mt19937 random(5);
    std::set<std::string> expected = {"QUILLPAR"};
    for (int run = 0; run < 40; ++run) {
        testsupport::ChildProcess writer(ALIAS_WRITER_PROBE_PATH,
                                         {env_.workDir(), "RUN" + std::to_string(run) + "_"});
        ASSERT_TRUE(writer.waitForLine("R", std::chrono::seconds(30)));
        std::this_thread::sleep_for(
            std::chrono::microseconds(std::uniform_int_distribution<int>(0, 30000)(random)));
        ASSERT_TRUE(writer.kill()) << "the writer ended by itself in run " << run;
        std::string inFlight;
        for (const std::string& line : writer.lines()) {
            if (line.rfind("B ", 0) == 0) {
                inFlight = line.substr(2);
            } else if (line == "A" && !inFlight.empty()) {
                const std::string name = inFlight.substr(1);
                inFlight[0] == '+' ? (void)expected.insert(name) : (void)expected.erase(name);
                inFlight.clear();
            }
        }

        std::ifstream in(file, std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
        ASSERT_FALSE(text.empty());
        ASSERT_EQ(text.back(), '\n') << "a cut last line after run " << run;
        std::set<std::string> stored;
        std::istringstream lines(text);
        for (std::string line; std::getline(lines, line);) {
            if (line.empty() || line[0] == '#') {
                continue;
            }
            const std::size_t tab = line.find('\t');
            ASSERT_NE(tab, std::string::npos) << line;
            ASSERT_EQ(line.substr(tab), "\tPARADOX\tPATH:" + env_.workDir()) << line;
            stored.insert(line.substr(0, tab));
        }
        if (stored != expected && !inFlight.empty()) {
            // The change in flight landed, whole.
            const std::string name = inFlight.substr(1);
            inFlight[0] == '+' ? (void)expected.insert(name) : (void)expected.erase(name);
        }
        ASSERT_EQ(stored, expected) << "after run " << run;
    }
    // The engine reads the file the kills left: the test's own alias still opens.
    hDBIDb db = nullptr;
    EXPECT_EQ(DbiOpenDatabase("QUILLPAR", nullptr, dbiREADWRITE, dbiOPENSHARED, nullptr, 0, nullptr,
                              nullptr, &db),
              DBIERR_NONE);
    DbiCloseDatabase(&db);
}

} // namespace
} // namespace enginetest
