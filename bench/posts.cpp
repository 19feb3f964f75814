#include "bench/posts.h"

#include "bench/sqlitehandles.h"
#include "datactl/table.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <fcntl.h>
#include <unistd.h>

#include <QDate>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace bench {
namespace {

// Golfer numbers far above the book's, so that the rows posted never meet the book's own and are
// taken away again after the run (the bare side posts the same numbers into its copy).
constexpr int kFirstGolfer = 2'000'000;
// 2024-06-01 as a day number (day 1 is 1 January 0001).
const datactl::Date kDate{
    static_cast<std::int32_t>(QDate(2024, 6, 1).toJulianDay() - QDate(1, 1, 1).toJulianDay() + 1)};

Db openResults(const std::string& path) {
    sqlite3* raw = nullptr;
    if (sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        sqlite3_close(raw);
        throw std::runtime_error("cannot open " + path);
    }
    sqlite3_busy_timeout(raw, 5000);
    return Db{raw};
}

void exec(sqlite3* db, const char* sql) {
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) {
        throw std::runtime_error(sqlite3_errmsg(db));
    }
}

// Leaves the book as it was: the rounds of golfers from `firstGolfer` on go, and the file is
// packed again (as the book was made), so that the pages they took do not stay in it.
void removePosted(const std::string& path, int firstGolfer) {
    Db db = openResults(path);
    exec(db.get(), ("DELETE FROM RESULTS WHERE golfer >= " + std::to_string(firstGolfer) +
                    " AND golfer < " + std::to_string(firstGolfer + 1'000'000))
                       .c_str());
    exec(db.get(), "VACUUM");
    exec(db.get(), "PRAGMA wal_checkpoint(TRUNCATE)");
}

// Writes a file (or a directory's entries) out to the disk.
void syncToDisk(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || ::fsync(fd) != 0) {
        if (fd >= 0) {
            ::close(fd);
        }
        throw std::runtime_error("cannot sync " + path);
    }
    ::close(fd);
}

// One post of each side, apart so that a profiler can tell them.
[[gnu::noinline]] void postOurs(datactl::TTable& table, int golfer) {
    table.Insert();
    table.FieldByName(QStringLiteral("golfer")).SetAsInteger(golfer);
    table.FieldByName(QStringLiteral("resultdate")).SetAsDate(kDate);
    table.FieldByName(QStringLiteral("course")).SetAsInteger(7);
    table.FieldByName(QStringLiteral("score")).SetAsInteger(88);
    table.FieldByName(QStringLiteral("slopescore")).SetValue(datactl::Bcd{125000});
    table.Post();
}

[[gnu::noinline]] void postBare(sqlite3* db, sqlite3_stmt* insert, int golfer) {
    sqlite3_bind_int(insert, 1, golfer);
    if (sqlite3_step(insert) != SQLITE_DONE) {
        throw std::runtime_error(sqlite3_errmsg(db));
    }
    sqlite3_reset(insert);
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

double mean(const std::vector<double>& values) {
    double sum = 0;
    for (const double v : values) {
        sum += v;
    }
    return values.empty() ? 0.0 : sum / static_cast<double>(values.size());
}

// Microseconds of this thread's processor time (user and system) so far.
double threadCpuMicros() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e6 + static_cast<double>(now.tv_nsec) / 1e3;
}

// The wall time in microseconds that `post` took, and its processor time added to `cpu`. The
// processor clock is read outside the wall clock's span, so that its cost is not in the wall time.
template <typename Post> double timed(Post&& post, double& cpu) {
    const double cpuStart = threadCpuMicros();
    const auto start = std::chrono::steady_clock::now();
    post();
    const auto end = std::chrono::steady_clock::now();
    cpu += threadCpuMicros() - cpuStart;
    return std::chrono::duration<double, std::micro>(end - start).count();
}

} // namespace

void registerPostBenchmarks(const std::string& bookDir, int posts, int runs) {
    // The wait for the disk dominates a durable post and changes from one moment to the next on
    // a shared machine: the two sides post in turn, one row each, so that both meet the disk in
    // the same state. The bare side posts into a copy of the file made from the same checkpointed
    // state (the same rows and index, a journal of its own as empty as ours) in a directory of
    // its own, where this program's change watch does not see it. The figures are the mean and the
    // median time of one post of each side.
    const std::string results = bookDir + "/RESULTS.DB";
    const std::string bareDir = bookDir + "/bare-posts";
    benchmark::RegisterBenchmark(
        "DurablePost",
        [results, bareDir](benchmark::State& state) {
            {
                Db db = openResults(results);
                exec(db.get(), "PRAGMA wal_checkpoint(TRUNCATE)");
            }
            std::filesystem::create_directories(bareDir);
            const std::string copy = bareDir + "/RESULTS.DB";
            std::filesystem::copy_file(results, copy,
                                       std::filesystem::copy_options::overwrite_existing);
            // Ours is a file at rest on the disk (its checkpoint synced it); the copy is too
            // before the first post. Left in the cache unwritten, it would be written out under
            // the bare side's posts (at the first checkpoint's sync, or by the kernel meanwhile):
            // on the 1M book some 100 MB.
            syncToDisk(copy);
            syncToDisk(bareDir);
            std::vector<double> ours;
            std::vector<double> bare;
            double oursCpu = 0;
            double bareCpu = 0;
            {
                // Insert, fill the five fields, post: durable when Post returns.
                datactl::TTable table;
                table.SetDatabaseName(QStringLiteral("QUILLPAR"));
                table.SetTableName(QStringLiteral("RESULTS.DB"));
                table.Open();
                // The same row committed alone by a held INSERT statement, WAL journal,
                // synchronous=FULL.
                Db db = openResults(copy);
                exec(db.get(), "PRAGMA journal_mode = WAL; PRAGMA synchronous = FULL");
                sqlite3_stmt* raw = nullptr;
                if (sqlite3_prepare_v2(db.get(),
                                       "INSERT INTO RESULTS (golfer, resultdate, course, score, "
                                       "slopescore) VALUES (?, '2024-06-01', 7, 88, 12.5)",
                                       -1, &raw, nullptr) != SQLITE_OK) {
                    throw std::runtime_error(sqlite3_errmsg(db.get()));
                }
                Stmt insert{raw};
                int golfer = kFirstGolfer;
                bool oursFirst = true;
                for (auto _ : state) {
                    const auto postOne = [&] {
                        ours.push_back(timed([&] { postOurs(table, golfer); }, oursCpu));
                    };
                    const auto postOther = [&] {
                        bare.push_back(
                            timed([&] { postBare(db.get(), insert.get(), golfer); }, bareCpu));
                    };
                    if (oursFirst) {
                        postOne();
                        postOther();
                    } else {
                        postOther();
                        postOne();
                    }
                    oursFirst = !oursFirst;
                    ++golfer;
                }
            }
            removePosted(results, kFirstGolfer);
            std::filesystem::remove_all(bareDir);
            state.counters["ours_us"] = median(ours);
            state.counters["bare_us"] = median(bare);
            state.counters["ours_mean_us"] = mean(ours);
            state.counters["bare_mean_us"] = mean(bare);
            // The processor time of a post (the wait for the disk left out): what the engine
            // adds shows here without the disk's noise.
            const auto perPost = [](double total, std::size_t count) {
                return count == 0 ? 0.0 : total / static_cast<double>(count);
            };
            state.counters["ours_cpu_us"] = perPost(oursCpu, ours.size());
            state.counters["bare_cpu_us"] = perPost(bareCpu, bare.size());
        })
        ->Iterations(posts)
        ->Repetitions(runs)
        ->DisplayAggregatesOnly(runs > 1);
}

} // namespace bench
