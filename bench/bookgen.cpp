/*
 * Builds the benchmark score books: the GOLFER, COURSE and RESULTS table files are defined through
 * the engine under the book's alias, then filled straight through the sqlite3 C API with values
 * from a seeded generator, so that equal sizes give equal books. prepareBook is the entry point.
 * It reads the "complete" marker file and, on a match, only points the alias at the directory
 * again. On the older marker it deletes the stray rows and compacts the file. Otherwise it removes
 * the files and builds the book again, in the order createTables, courses, golfers, rounds.
 * addLongHistory can follow; it adds one golfer with a long run of rounds when that golfer is not
 * there yet.
 */
#include "bench/bookgen.h"

#include "store/dbi.h"
#include "store/schema.h"

#include "bench/sqlitehandles.h"

#include <sqlite3.h>

#include <QDate>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

namespace bench {
namespace {

namespace fs = std::filesystem;

// A small deterministic generator so every run sees the same book.
class Lcg {
public:
    explicit Lcg(std::uint64_t seed) : state_(seed) {}
    int next(int lo, int hi) {
        // The state is unsigned 64-bit, so the multiply and add wrap modulo 2^64, and the same
        // seed always gives the same sequence.
        state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
        const auto span = static_cast<std::uint64_t>(hi - lo + 1);
        // Only the high bits are used, reduced modulo the span. For next(68, 110) the span is 43
        // and the result lies in 68..110. It needs hi >= lo.
        return lo + static_cast<int>((state_ >> 33) % span);
    }

private:
    std::uint64_t state_;
};

// On failure SQLite's message is copied into `error` and its buffer is freed; a null message gives
// the fixed text instead.
bool exec(sqlite3* db, const char* sql, std::string& error) {
    char* message = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &message) != SQLITE_OK) {
        error = message != nullptr ? message : "sqlite3_exec failed";
        sqlite3_free(message);
        return false;
    }
    return true;
}

// Packs the file's pages (VACUUM) and folds the journal into it: the state in which a book is
// made and in which the benchmarks that write leave it.
bool compact(sqlite3* db, std::string& error) {
    // The && stops at a failed VACUUM, so the checkpoint then never runs and `error` holds the
    // VACUUM's message.
    return exec(db, "VACUUM", error) && exec(db, "PRAGMA wal_checkpoint(TRUNCATE)", error);
}

// Opens without SQLITE_OPEN_CREATE, so the file must already exist, as made by createTables.
// Failure gives an empty Db, which callers test with !db; the raw handle is closed because SQLite
// may allocate one even when the open fails.
Db openFile(const fs::path& path, std::string& error) {
    sqlite3* raw = nullptr;
    if (sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        error = "cannot open " + path.string();
        sqlite3_close(raw);
        return Db{};
    }
    return Db{raw};
}

// Failure gives an empty Stmt and leaves the connection's message in `error`.
Stmt prepare(sqlite3* db, const char* sql, std::string& error) {
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &raw, nullptr) != SQLITE_OK) {
        error = sqlite3_errmsg(db);
        return Stmt{};
    }
    return Stmt{raw};
}

// Points the book's alias at `dir`. With the engine started, answers the result of adding it.
DBIResult addAlias(const fs::path& dir) {
    // The delete's result is ignored, so the add is the same whether or not the alias existed
    // before. The engine must already be started.
    DbiDeleteAlias(nullptr, store::kAliasName);
    const std::string params = "PATH:" + dir.string();
    return DbiAddAlias(nullptr, store::kAliasName, "PARADOX", params.c_str(), 1);
}

// A book copied or moved from elsewhere keeps an alias naming the directory it came from: the
// alias is pointed at this one, so that our path and the bare one work on the same files.
bool refreshAlias(const fs::path& dir, std::string& error) {
    if (DbiInit(nullptr) != DBIERR_NONE) {
        error = "engine start failed";
        return false;
    }
    const DBIResult rc = addAlias(dir);
    // The engine is shut down before the result is looked at, so it is stopped on both paths.
    DbiExit();
    if (rc != DBIERR_NONE) {
        error = "the alias could not be written: code " + std::to_string(rc);
        return false;
    }
    return true;
}

bool createTables(const fs::path& dir, std::string& error) {
    // `rc` carries the first failure. Each later step runs only while it is still DBIERR_NONE, and
    // the reported code is that of the step that failed.
    DBIResult rc = DbiInit(nullptr);
    if (rc != DBIERR_NONE) {
        error = "engine start failed";
        return false;
    }
    rc = addAlias(dir);
    hDBIDb db = nullptr;
    if (rc == DBIERR_NONE) {
        rc = DbiOpenDatabase(store::kAliasName, nullptr, dbiREADWRITE, dbiOPENSHARED, nullptr, 0,
                             nullptr, nullptr, &db);
    }
    for (const char* statement : store::kTableDefinitions) {
        if (rc == DBIERR_NONE) {
            rc = DbiQExecDirect(db, qrylangSQL, statement, nullptr);
        }
    }
    // A failed alias or open leaves `db` null, so there is nothing to close.
    if (db != nullptr) {
        DbiCloseDatabase(&db);
    }
    DbiExit();
    if (rc != DBIERR_NONE) {
        error = "engine call failed with code " + std::to_string(rc);
        return false;
    }
    return true;
}

// Inserts round `round` of `golfer` (its date from roundDate) on a random one of the book's courses
// with a random score, through the held INSERT statement `insert` of `db`.
bool insertRound(sqlite3* db, sqlite3_stmt* insert, int golfer, int round, int courses, Lcg& random,
                 std::string& error) {
    const std::string date = roundDate(golfer, round);
    sqlite3_bind_int(insert, 1, golfer);
    sqlite3_bind_text(insert, 2, date.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int(insert, 3, random.next(1, courses));
    // The course is drawn from 1..courses and the score from 68..110. The fifth column,
    // slopescore, is not bound here.
    sqlite3_bind_int(insert, 4, random.next(68, 110));
    const bool done = sqlite3_step(insert) == SQLITE_DONE;
    if (!done) {
        error = sqlite3_errmsg(db);
    }
    // The reset lets the same statement be stepped again for the next round; the values bound to
    // it are replaced by the next call.
    sqlite3_reset(insert);
    return done;
}

bool fillCourses(const fs::path& dir, const BookSize& size, std::string& error) {
    Db db = openFile(dir / "COURSE.DB", error);
    if (!db || !exec(db.get(), "BEGIN", error)) {
        return false;
    }
    Stmt insert =
        prepare(db.get(), "INSERT INTO COURSE (id, name, rating, slope) VALUES (?,?,?,?)", error);
    if (!insert) {
        return false;
    }
    // The seeds differ per table (7 here, 11 and 13 below), so each table has a sequence of its
    // own. The rating is next(670, 759) / 10.0: a draw of 712 gives 71.2.
    Lcg random(7);
    for (int id = 1; id <= size.courses; ++id) {
        const std::string name = "Course " + std::to_string(id);
        sqlite3_bind_int(insert.get(), 1, id);
        sqlite3_bind_text(insert.get(), 2, name.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_double(insert.get(), 3, random.next(670, 759) / 10.0);
        sqlite3_bind_int(insert.get(), 4, random.next(100, 150));
        if (sqlite3_step(insert.get()) != SQLITE_DONE) {
            error = sqlite3_errmsg(db.get());
            return false;
        }
        sqlite3_reset(insert.get());
    }
    return exec(db.get(), "COMMIT", error);
}

bool fillGolfers(const fs::path& dir, const BookSize& size, std::string& error) {
    Db db = openFile(dir / "GOLFER.DB", error);
    if (!db || !exec(db.get(), "BEGIN", error)) {
        return false;
    }
    Stmt insert = prepare(db.get(), "INSERT INTO GOLFER (id, name) VALUES (?,?)", error);
    if (!insert) {
        return false;
    }
    // Golfer ids run 1..golfers with no gaps; the long-history golfer and the stray-row cleanup
    // rely on ids above size.golfers being outside the book.
    for (int id = 1; id <= size.golfers; ++id) {
        const std::string name = "Golfer " + std::to_string(id);
        sqlite3_bind_int(insert.get(), 1, id);
        sqlite3_bind_text(insert.get(), 2, name.c_str(), -1, SQLITE_TRANSIENT);
        if (sqlite3_step(insert.get()) != SQLITE_DONE) {
            error = sqlite3_errmsg(db.get());
            return false;
        }
        sqlite3_reset(insert.get());
    }
    return exec(db.get(), "COMMIT", error);
}

bool fillRounds(const fs::path& dir, const BookSize& size, std::string& error) {
    Db db = openFile(dir / "RESULTS.DB", error);
    // Room in memory for the key index of the largest book, whose entries come in golfer order
    // within each week, not in key order.
    if (!db || !exec(db.get(), "PRAGMA cache_size = -1000000", error) ||
        !exec(db.get(), "BEGIN", error)) {
        return false;
    }
    Stmt insert =
        prepare(db.get(),
                "INSERT INTO RESULTS (golfer, resultdate, course, score) VALUES (?,?,?,?)", error);
    if (!insert) {
        return false;
    }
    Lcg random(11);
    // Week by week, day by day: the order in which the rounds would have been entered.
    for (int round = 0; round < size.roundsPerGolfer; ++round) {
        for (int weekday = 0; weekday < 7; ++weekday) {
            // Weekday 0 takes golfers 1, 8, 15 and so on. That matches roundDate's (golfer - 1) %
            // 7, so within a week the rows go in date order, with each day's golfers ascending.
            for (int golfer = 1 + weekday; golfer <= size.golfers; golfer += 7) {
                if (!insertRound(db.get(), insert.get(), golfer, round, size.courses, random,
                                 error)) {
                    return false;
                }
            }
        }
    }
    // The compaction follows the commit so that a finished book is already in the packed state
    // that the marker names.
    return exec(db.get(), "COMMIT", error) && compact(db.get(), error);
}

} // namespace

bool bookSize(const std::string& name, BookSize& size) {
    if (name == "small") {
        size = kSmallBook;
    } else if (name == "large") {
        size = kLargeBook;
    } else if (name == "huge") {
        size = kHugeBook;
    } else {
        return false;
    }
    return true;
}

std::string roundDate(int golfer, int round) {
    // The day is the round's week times 7, plus the golfer's weekday. Golfer 9 in round 2 gives 2
    // * 7 + 8 % 7 = 15 days after the first date.
    const QDate date = QDate(1990, 1, 1).addDays(static_cast<qint64>(round) * 7 + (golfer - 1) % 7);
    return date.toString(Qt::ISODate).toStdString();
}

bool prepareBook(const std::string& dirText, const BookSize& size, std::string& error) {
    const fs::path dir = fs::absolute(dirText);
    const fs::path config = dir / "config";
    fs::create_directories(config);
    // Every later reader of the XDG config variables in this process looks inside the book's own
    // config directory, which is created first.
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    setenv("XDG_CONFIG_DIRS", config.c_str(), 1);
    const fs::path done = dir / "complete";
    // The mark holds the round count, so a book of another size never matches and is built again.
    const std::string mark = std::to_string(size.rounds()) + " rounds, compacted";
    if (fs::exists(done)) {
        std::string line;
        // A marker that cannot be read leaves `line` empty, which matches neither form and leads
        // to a full rebuild.
        std::getline(std::ifstream(done), line);
        if (line == mark) {
            return refreshAlias(dir, error);
        }
        // A book made before books were compacted, which may also have grown by the rows of
        // the durable posts: those rows (golfers beyond the book's) go, and the file is packed.
        if (line == std::to_string(size.rounds()) + " rounds") {
            Db db = openFile(dir / "RESULTS.DB", error);
            const std::string strays =
                "DELETE FROM RESULTS WHERE golfer > " + std::to_string(size.golfers);
            if (!db || !exec(db.get(), strays.c_str(), error) || !compact(db.get(), error)) {
                return false;
            }
            std::ofstream(done) << mark << "\n";
            return refreshAlias(dir, error);
        }
    }
    for (const char* table : {"GOLFER.DB", "COURSE.DB", "RESULTS.DB"}) {
        for (const char* suffix : {"", "-wal", "-shm"}) {
            // fs::remove answers false, without throwing, for a file that is not there, so a first
            // build passes through here unharmed.
            fs::remove(dir / (std::string(table) + suffix));
        }
    }
    // The && stops at the first failed step, and the marker is then left unwritten, so the next
    // run builds the whole book again.
    if (!createTables(dir, error) || !fillCourses(dir, size, error) ||
        !fillGolfers(dir, size, error) || !fillRounds(dir, size, error)) {
        return false;
    }
    // The marker is written only after every step has succeeded.
    std::ofstream(done) << mark << "\n";
    return true;
}

bool addLongHistory(const std::string& dirText, const BookSize& size, std::string& error) {
    const fs::path dir = fs::absolute(dirText);
    Db golfers = openFile(dir / "GOLFER.DB", error);
    if (!golfers) {
        return false;
    }
    Stmt there = prepare(golfers.get(), "SELECT 1 FROM GOLFER WHERE id = ?", error);
    if (!there) {
        return false;
    }
    sqlite3_bind_int(there.get(), 1, kLongHistoryGolfer);
    // Finding the golfer is taken to mean the history was added before; the rounds themselves are
    // not counted.
    if (sqlite3_step(there.get()) == SQLITE_ROW) {
        return true;
    }
    // The probe statement is let go before the golfer is inserted on the same connection.
    there.reset();
    const std::string name = "Golfer " + std::to_string(kLongHistoryGolfer);
    Stmt golfer = prepare(golfers.get(), "INSERT INTO GOLFER (id, name) VALUES (?,?)", error);
    if (!golfer) {
        return false;
    }
    sqlite3_bind_int(golfer.get(), 1, kLongHistoryGolfer);
    sqlite3_bind_text(golfer.get(), 2, name.c_str(), -1, SQLITE_TRANSIENT);
    // This insert runs outside any explicit transaction, so it is committed on its own before the
    // rounds are written.
    if (sqlite3_step(golfer.get()) != SQLITE_DONE) {
        error = sqlite3_errmsg(golfers.get());
        return false;
    }

    Db results = openFile(dir / "RESULTS.DB", error);
    if (!results || !exec(results.get(), "BEGIN", error)) {
        return false;
    }
    Stmt insert =
        prepare(results.get(),
                "INSERT INTO RESULTS (golfer, resultdate, course, score) VALUES (?,?,?,?)", error);
    if (!insert) {
        return false;
    }
    Lcg random(13);
    // All kLongHistoryRounds rounds fall on the same weekday, one week apart, on random courses
    // from the book's range, in one transaction followed by a compaction.
    for (int round = 0; round < kLongHistoryRounds; ++round) {
        if (!insertRound(results.get(), insert.get(), kLongHistoryGolfer, round, size.courses,
                         random, error)) {
            return false;
        }
    }
    return exec(results.get(), "COMMIT", error) && compact(results.get(), error);
}

} // namespace bench
