// A writer killed at arbitrary moments never loses an acknowledged row and never leaves a table
// that fails SQLite's integrity check.
#include "tests/engine/enginefixture.h"
#include "tests/support/childprocess.h"

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>

extern char** environ;

namespace enginetest {
namespace {

class Durability : public EngineTest {};

// A running writer process and the read end of the pipe it acknowledges on.
struct Writer {
    pid_t pid = 0;
    int acknowledgements = -1;
    std::string received;
};

// Reads what the writer acknowledged so far, waiting at most `wait` for something to arrive;
// answers the number of whole acknowledgements received.
std::size_t pump(Writer& writer, std::chrono::milliseconds wait) {
    pollfd fd{writer.acknowledgements, POLLIN, 0};
    if (poll(&fd, 1, static_cast<int>(wait.count())) > 0 && (fd.revents & POLLIN) != 0) {
        char buffer[4096];
        const ssize_t n = read(writer.acknowledgements, buffer, sizeof buffer);
        if (n > 0) {
            writer.received.append(buffer, static_cast<std::size_t>(n));
        }
    }
    return static_cast<std::size_t>(
        std::count(writer.received.begin(), writer.received.end(), '\n'));
}

Writer startWriter(const std::string& config, int firstId, int pauseMicroseconds = 0) {
    int pipeFds[2];
    EXPECT_EQ(pipe(pipeFds), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    std::string probe = WRITER_PROBE_PATH;
    std::string configArg = config;
    std::string first = std::to_string(firstId);
    std::string pause = std::to_string(pauseMicroseconds);
    char* argv[] = {probe.data(), configArg.data(), first.data(), pause.data(), nullptr};
    Writer writer;
    EXPECT_EQ(posix_spawn(&writer.pid, probe.c_str(), &actions, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    close(pipeFds[1]);
    writer.acknowledgements = pipeFds[0];
    return writer;
}

// Kills the writer with SIGKILL and returns the ids it acknowledged before.
std::set<int> killWriter(Writer& writer) {
    kill(writer.pid, SIGKILL);
    int status = 0;
    waitpid(writer.pid, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status)) << "the writer stopped by itself, status " << status;

    std::string pending = std::move(writer.received);
    char buffer[4096];
    for (ssize_t n; (n = read(writer.acknowledgements, buffer, sizeof buffer)) > 0;) {
        pending.append(buffer, static_cast<std::size_t>(n));
    }
    close(writer.acknowledgements);
    // Only whole lines were acknowledged; a cut last line was being written when the kill came.
    std::set<int> acknowledged;
    for (std::size_t start = 0, end; (end = pending.find('\n', start)) != std::string::npos;
         start = end + 1) {
        acknowledged.insert(std::stoi(pending.substr(start, end - start)));
    }
    return acknowledged;
}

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

TEST_F(Durability, KilledWriterLosesNoAcknowledgedRowAndLeavesTheTableSound) {
    ASSERT_EQ(DbiQExecDirect(db_, qrylangSQL, kGolfer, nullptr), DBIERR_NONE);
    std::mt19937 random(20261212);
    std::uniform_int_distribution<int> pause(0, 60);
    std::set<int> acknowledged;
    int nextId = 1;
    for (int round = 0; round < 8; ++round) {
        Writer writer = startWriter(env_.configHome(), nextId);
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
        const std::set<int> stored = storedIds(env_.workDir() + "/GOLFER.DB", integrity);
        EXPECT_EQ(integrity, "ok") << "after round " << round;
        for (int id : acknowledged) {
            ASSERT_TRUE(stored.count(id))
                << "acknowledged golfer " << id << " lost in round " << round;
        }
    }
    EXPECT_GT(acknowledged.size(), 8u) << "the writer hardly wrote anything";
}

// Two processes writing the same table at once wait for each other's commits and corrupt
// nothing. (Each leaves the table free between its posts; a writer that never pauses keeps
// SQLite's lock to itself until the other one's busy timeout.)
TEST_F(Durability, TwoWritersAtOnceKeepEveryAcknowledgedRow) {
    ASSERT_EQ(DbiQExecDirect(db_, qrylangSQL, kGolfer, nullptr), DBIERR_NONE);
    Writer first = startWriter(env_.configHome(), 1, 2000);
    Writer second = startWriter(env_.configHome(), 1000000, 2000);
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
    const std::set<int> stored = storedIds(env_.workDir() + "/GOLFER.DB", integrity);
    EXPECT_EQ(integrity, "ok");
    for (int id : acknowledged) {
        ASSERT_TRUE(stored.count(id)) << "acknowledged golfer " << id << " lost";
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
