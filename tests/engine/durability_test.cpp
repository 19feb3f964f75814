// A writer killed at arbitrary moments never loses an acknowledged row and never leaves a table
// that fails SQLite's integrity check.
#include "tests/engine/enginefixture.h"

#include <signal.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <set>
#include <string>
#include <thread>

extern char** environ;

namespace enginetest {
namespace {

class Durability : public EngineTest {};

// Runs the writer from `firstId` on, lets it acknowledge some rows, kills it with SIGKILL and
// returns the ids it acknowledged.
std::set<int> runAndKill(const std::string& config, int firstId, std::chrono::milliseconds after) {
    int pipeFds[2];
    EXPECT_EQ(pipe(pipeFds), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    std::string probe = WRITER_PROBE_PATH;
    std::string configArg = config;
    std::string first = std::to_string(firstId);
    char* argv[] = {probe.data(), configArg.data(), first.data(), nullptr};
    pid_t pid = 0;
    EXPECT_EQ(posix_spawn(&pid, probe.c_str(), &actions, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    close(pipeFds[1]);

    std::this_thread::sleep_for(after);
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status)) << "the writer stopped by itself, status " << status;

    std::set<int> acknowledged;
    std::string pending;
    char buffer[4096];
    for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof buffer)) > 0;) {
        pending.append(buffer, static_cast<std::size_t>(n));
    }
    close(pipeFds[0]);
    // Only whole lines were acknowledged; a cut last line was being written when the kill came.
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
    std::uniform_int_distribution<int> pause(5, 120);
    std::set<int> acknowledged;
    int nextId = 1;
    for (int round = 0; round < 8; ++round) {
        const std::set<int> now =
            runAndKill(env_.configHome(), nextId, std::chrono::milliseconds(pause(random)));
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

} // namespace
} // namespace enginetest
