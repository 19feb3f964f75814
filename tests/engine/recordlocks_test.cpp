// Record locks between processes: a record another program locked is refused here with the
// engine's lock message, its post is seen once it is done, and the locks of a killed program are
// free at once. A table held busy by another connection makes a post wait at most the busy
// timeout, then fail with the engine's message, and loses no row.
#include "tests/engine/enginefixture.h"
#include "tests/support/childprocess.h"

#include <sqlite3.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

namespace enginetest {
namespace {

using namespace std::chrono_literals;

class LocksBetweenProcesses : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        createSchema();
        golfers_ = open("GOLFER");
        for (int32_t id : {1, 2}) {
            Record record(golfers_);
            record.setInt(1, id).setText(2, "golfer " + std::to_string(id));
            ASSERT_EQ(DbiInsertRecord(golfers_, dbiNOLOCK, record.data()), DBIERR_NONE);
        }
    }

    // Stands on golfer `id` (1 or 2) and reads it into `record` with `lock`.
    DBIResult golfer(int32_t id, Record& record, DBILockType lock) {
        EXPECT_EQ(DbiSetToBegin(golfers_), DBIERR_NONE);
        for (int32_t i = 0; i < id; ++i) {
            EXPECT_EQ(DbiGetNextRecord(golfers_, dbiNOLOCK, record.data()), DBIERR_NONE);
        }
        return DbiGetRecord(golfers_, lock, record.data());
    }

    void touch(const char* name) { std::ofstream(env_.workDir() + "/" + name) << "go"; }

    hDBICur golfers_ = nullptr;
};

// Record locks between programs on both drivers: byte ranges of a lock file, advisory locks of
// the server.
class LocksOnBothDrivers : public OnBothDrivers<LocksBetweenProcesses> {};
INSTANTIATE_TEST_SUITE_P(Drivers, LocksOnBothDrivers, kBothDrivers, driverName);

TEST_P(LocksOnBothDrivers, ARecordLockedByAnotherProgramIsRefusedUntilItPostsOrDies) {
    testsupport::ChildProcess other(LOCK_PROBE_PATH, {env_.workDir()});
    ASSERT_TRUE(other.waitForLine("locked", 10s)) << "the other program did not lock golfer 1";

    Record record(golfers_);
    EXPECT_EQ(golfer(1, record, dbiWRITELOCK), DBIERR_LOCKED);
    EXPECT_NE(errorContexts().find("Table: GOLFER.DB"), std::string::npos) << errorContexts();
    DBIErrInfo info{};
    ASSERT_EQ(DbiGetErrorInfo(1, &info), DBIERR_NONE);
    EXPECT_STREQ(info.szErrCode, "Record locked by another user");
    // The lock is taken before the record is read, so that a granted lock reads the record as
    // the last post under the lock left it: a refused lock has read nothing.
    Record untouched(golfers_);
    untouched.setText(2, "untouched");
    EXPECT_EQ(DbiGetRecord(golfers_, dbiWRITELOCK, untouched.data()), DBIERR_LOCKED);
    EXPECT_EQ(untouched.getText(2), "untouched");
    // Writes without a lock of their own are refused as well, and change nothing.
    record.setText(2, "overrun");
    EXPECT_EQ(DbiModifyRecord(golfers_, record.data(), 1), DBIERR_LOCKED);
    EXPECT_EQ(DbiDeleteRecord(golfers_, nullptr), DBIERR_LOCKED);
    // Another record is free.
    EXPECT_EQ(golfer(2, record, dbiWRITELOCK), DBIERR_NONE);
    EXPECT_EQ(DbiRelRecordLock(golfers_, 0), DBIERR_NONE);

    touch("post");
    ASSERT_TRUE(other.waitForLine("posted", 10s));
    ASSERT_EQ(DbiForceReread(golfers_), DBIERR_NONE);
    ASSERT_EQ(golfer(1, record, dbiWRITELOCK), DBIERR_NONE) << "the post let go of the lock";
    EXPECT_EQ(record.getText(2), "posted");
    record.setText(2, "mine");
    ASSERT_EQ(DbiModifyRecord(golfers_, record.data(), 1), DBIERR_NONE);

    touch("relock");
    ASSERT_TRUE(other.waitForLine("locked again", 10s));
    EXPECT_EQ(golfer(1, record, dbiWRITELOCK), DBIERR_LOCKED);
    ASSERT_TRUE(other.kill());
    if (driver() == Driver::Server) {
        // The server lets go of a session's locks once it has seen its connection close: a
        // moment after the program died, not at once.
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (golfer(1, record, dbiWRITELOCK) == DBIERR_LOCKED &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(20ms);
        }
    }
    EXPECT_EQ(golfer(1, record, dbiWRITELOCK), DBIERR_NONE) << "the killed program's lock stayed";
    EXPECT_EQ(record.getText(2), "mine");
    EXPECT_EQ(DbiCloseCursor(&golfers_), DBIERR_NONE);
}

// Another connection in a write transaction on GOLFER.DB, as another program's post holds it.
class Writing {
public:
    explicit Writing(const std::string& file) {
        sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr);
        began_ = sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    ~Writing() { sqlite3_close(db_); }
    Writing(const Writing&) = delete;
    Writing& operator=(const Writing&) = delete;
    bool began() const { return began_; }
    void commit() { sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr); }

private:
    sqlite3* db_ = nullptr;
    bool began_ = false;
};

TEST_F(LocksBetweenProcesses, ABusyTableDelaysAPostOrFailsItAfterTheBusyTimeout) {
    const std::string file = env_.workDir() + "/GOLFER.DB";
    Record record(golfers_);
    {
        // Held briefly: the post waits for it and goes through.
        Writing writing(file);
        ASSERT_TRUE(writing.began());
        std::thread release([&] {
            std::this_thread::sleep_for(200ms);
            writing.commit();
        });
        record.clear().setInt(1, 3).setText(2, "waited");
        EXPECT_EQ(DbiInsertRecord(golfers_, dbiNOLOCK, record.data()), DBIERR_NONE);
        release.join();
    }
    {
        // Held past the busy timeout: the engine's message, after no longer than the timeout.
        Writing writing(file);
        ASSERT_TRUE(writing.began());
        const auto start = std::chrono::steady_clock::now();
        record.clear().setInt(1, 4).setText(2, "refused");
        EXPECT_EQ(DbiInsertRecord(golfers_, dbiNOLOCK, record.data()), DBIERR_BUSY);
        const auto waited = std::chrono::steady_clock::now() - start;
        EXPECT_LT(waited, 7s);
        DBIErrInfo info{};
        ASSERT_EQ(DbiGetErrorInfo(1, &info), DBIERR_NONE);
        EXPECT_STREQ(info.szErrCode, "Table is busy in another process");
        EXPECT_NE(errorContexts().find("GOLFER"), std::string::npos) << errorContexts();
        EXPECT_EQ(storageWording(), ""); // not SQLite's "database is locked"
    }
    // Once free, the refused post goes through, and every row is there.
    EXPECT_EQ(DbiInsertRecord(golfers_, dbiNOLOCK, record.data()), DBIERR_NONE);
    int32_t rows = 0;
    ASSERT_EQ(DbiSetToBegin(golfers_), DBIERR_NONE);
    while (DbiGetNextRecord(golfers_, dbiNOLOCK, record.data()) == DBIERR_NONE) {
        ++rows;
    }
    EXPECT_EQ(rows, 4);
    EXPECT_EQ(DbiCloseCursor(&golfers_), DBIERR_NONE);
}

// A lock file beside a table that is not a plain file of this user (another user may write the
// table's directory) is refused with a message naming it, before anything is written: a link is
// never followed, so nothing is created or locked where it points.
TEST_F(EngineTest, ALockFileThatIsNotAPlainFileOfTheUserIsRefused) {
    const std::string outside = env_.makeDir("outside");
    const struct {
        const char* name;
        std::function<bool(const std::string& lockFile)> plant; // false: cannot here
        const char* why;
    } cases[] = {
        {"symbolic link to a new file",
         [&](const std::string& lockFile) {
             return ::symlink((outside + "/x").c_str(), lockFile.c_str()) == 0;
         },
         "The lock file is a symbolic link"},
        {"symbolic link to a file of the user",
         [&](const std::string& lockFile) {
             std::ofstream(outside + "/mine") << "";
             return ::symlink((outside + "/mine").c_str(), lockFile.c_str()) == 0;
         },
         "The lock file is a symbolic link"},
        {"named pipe",
         [](const std::string& lockFile) { return ::mkfifo(lockFile.c_str(), 0600) == 0; },
         "The lock file is not a regular file"},
        {"directory",
         [](const std::string& lockFile) { return ::mkdir(lockFile.c_str(), 0700) == 0; },
         "Is a directory"},
        {"file of another user",
         [](const std::string& lockFile) {
             std::ofstream(lockFile) << "";
             return ::chown(lockFile.c_str(), 4321, 4321) == 0; // needs root
         },
         "The lock file belongs to another user (4321)"},
    };
    int table = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = "LOCKED" + std::to_string(++table);
        const std::string create = "CREATE TABLE " + name + " ( id INTEGER, PRIMARY KEY (id) )";
        ASSERT_EQ(DbiQExecDirect(db_, qrylangSQL, create.c_str(), nullptr), DBIERR_NONE);
        const std::string lockFile = env_.workDir() + "/" + name + ".DB.lck";
        if (!c.plant(lockFile)) {
            continue;
        }
        hDBICur cursor = open(name.c_str());
        Record record(cursor);
        record.setInt(1, 7);
        ASSERT_EQ(DbiInsertRecord(cursor, dbiNOLOCK, record.data()), DBIERR_NONE);
        ASSERT_EQ(DbiSetToBegin(cursor), DBIERR_NONE);
        ASSERT_EQ(DbiGetNextRecord(cursor, dbiNOLOCK, record.data()), DBIERR_NONE);

        EXPECT_EQ(DbiGetRecord(cursor, dbiWRITELOCK, record.data()), DBIERR_FILEOPEN);
        EXPECT_NE(errorContexts().find("File: " + lockFile), std::string::npos) << errorContexts();
        EXPECT_NE(errorContexts().find(c.why), std::string::npos) << errorContexts();
        record.setInt(1, 8);
        EXPECT_EQ(DbiModifyRecord(cursor, record.data(), 1), DBIERR_FILEOPEN);
        ASSERT_EQ(DbiSetToBegin(cursor), DBIERR_NONE);
        ASSERT_EQ(DbiGetNextRecord(cursor, dbiNOLOCK, record.data()), DBIERR_NONE);
        EXPECT_EQ(record.getInt(1), 7) << "the record was changed";
        EXPECT_EQ(DbiCloseCursor(&cursor), DBIERR_NONE);
    }
    EXPECT_FALSE(std::filesystem::exists(outside + "/x")) << "the link was followed";
    EXPECT_EQ(std::filesystem::file_size(outside + "/mine"), 0u);
}

} // namespace
} // namespace enginetest
