// Many programs at once on one club book: twenty clients (tests/load/loadclient.cpp, the main
// window's views over the engine) on a server book of a million rounds for a minute, each posting
// rounds of its own golfers, editing the names of a few golfers and courses that all of them
// share, and browsing. Afterwards:
//   - every client ended by itself within the bound, with no failure: a deadlock shows as a hang
//     or as the server's deadlock error, both failures;
//   - every refused Edit gave the engine's "Record locked by another user";
//   - every acknowledged round is on the server exactly once, and no other round is;
//   - the acknowledged edits of each shared record form one chain from the seeded name to the
//     stored one: each edit read, under its lock, the name the edit before it wrote, so that no
//     edit overwrote another unseen;
// and it prints posts per second, the p50 and p99 of a post, the lock refusals and the edits.
//
// QUILLPAR_LOAD_SECONDS shortens (or lengthens) the minute for a run by hand.
#include "tests/datactl/world.h"
#include "tests/support/childprocess.h"

#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kClients = 20;
constexpr int kGolfers = 10000;
constexpr int kRoundsPerGolfer = 100;
constexpr int kCourses = 200; // as the client knows them
constexpr int kShared = 10;   // golfers and courses 1 to 10 are edited by every client
constexpr int kDefaultSeconds = 60;
// Time a client may take beyond its working time to start, open its views and close them (the
// sanitizer build on two busy cores is the slow case); past it the client counts as hung.
constexpr auto kGrace = 90s;
constexpr const char* kLockMessage = "Record locked by another user";

int workingSeconds() {
    const char* asked = std::getenv("QUILLPAR_LOAD_SECONDS");
    const int seconds = asked != nullptr ? std::atoi(asked) : kDefaultSeconds;
    return seconds > 0 ? seconds : kDefaultSeconds;
}

std::vector<std::string> split(const std::string& line) {
    std::vector<std::string> parts;
    std::stringstream in(line);
    for (std::string part; std::getline(in, part, '\t');) {
        parts.push_back(part);
    }
    return parts;
}

std::string loadAverage() {
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    in >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

// Fills the book on the server: 200 courses, 10,000 golfers and 100 rounds each, in date order
// across all golfers, the way a book fills up, one statement per table.
void seed(const testsupport::PgSchema& schema) {
    schema.execute("INSERT INTO course SELECT c, 'Course ' || c, 65 + (c % 100) / 10.0, "
                   "55 + c % 100 FROM generate_series(1, " +
                   std::to_string(kCourses) + ") AS c");
    schema.execute("INSERT INTO golfer SELECT g, 'Golfer ' || g FROM generate_series(1, " +
                   std::to_string(kGolfers) + ") AS g");
    schema.execute("INSERT INTO results (golfer, resultdate, course, score) SELECT g, date "
                   "'1990-01-01' + r * 7 + (g - 1) % 7, 1 + (g * 31 + r * 17) % " +
                   std::to_string(kCourses) +
                   ", 68 + (g * 13 + r * 7) % 43 FROM generate_series(0, " +
                   std::to_string(kRoundsPerGolfer - 1) + ") AS r, generate_series(1, " +
                   std::to_string(kGolfers) + ") AS g ORDER BY r, g");
    schema.execute("ANALYZE golfer, course, results");
}

// The server's own answer to a query, each row its fields joined by tabs.
std::vector<std::string> serverRows(const testsupport::PgSchema& schema, const std::string& sql) {
    const std::unique_ptr<PGconn, decltype(&PQfinish)> conn(PQconnectdb(schema.conninfo().c_str()),
                                                            &PQfinish);
    if (PQstatus(conn.get()) != CONNECTION_OK) {
        throw std::runtime_error(PQerrorMessage(conn.get()));
    }
    const std::unique_ptr<PGresult, decltype(&PQclear)> result(PQexec(conn.get(), sql.c_str()),
                                                               &PQclear);
    if (PQresultStatus(result.get()) != PGRES_TUPLES_OK) {
        throw std::runtime_error(sql + ": " + PQresultErrorMessage(result.get()));
    }
    std::vector<std::string> rows;
    for (int row = 0; row < PQntuples(result.get()); ++row) {
        std::string line;
        for (int column = 0; column < PQnfields(result.get()); ++column) {
            line += (column > 0 ? "\t" : "") + std::string(PQgetvalue(result.get(), row, column));
        }
        rows.push_back(line);
    }
    return rows;
}

// The latency below which `percent` of the values lie, in milliseconds.
double percentileMs(std::vector<long long> values, std::size_t percent) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    const std::size_t at = values.size() * percent / 100;
    return static_cast<double>(values[std::min(at, values.size() - 1)]) / 1000.0;
}

// What the clients said, gathered from their lines.
struct Outcome {
    std::multiset<std::string> rounds; // "golfer\tdate\tcourse\tscore" of each acknowledged post
    std::vector<long long> postMicros, editMicros;
    // Per shared record ("GOLFER 3"): the acknowledged edits, old name to new name.
    std::map<std::string, std::vector<std::pair<std::string, std::string>>> edits;
    int refusals = 0;
    long long browsed = 0, handicaps = 0;
    std::vector<std::string> failures;
};

void gather(std::size_t client, const std::vector<std::string>& lines, Outcome& outcome) {
    bool done = false;
    int posts = 0;
    for (const std::string& line : lines) {
        const std::vector<std::string> f = split(line);
        const std::string who = "client " + std::to_string(client) + ": ";
        if (f.size() == 6 && f[0] == "post") {
            outcome.rounds.insert(f[1] + "\t" + f[2] + "\t" + f[3] + "\t" + f[4]);
            outcome.postMicros.push_back(std::stoll(f[5]));
            ++posts;
        } else if (f.size() == 6 && f[0] == "edit") {
            outcome.edits[f[1] + " " + f[2]].emplace_back(f[3], f[4]);
            outcome.editMicros.push_back(std::stoll(f[5]));
        } else if (f.size() == 4 && f[0] == "refused") {
            ++outcome.refusals;
            if (f[3] != kLockMessage) {
                outcome.failures.push_back(who + "Edit of " + f[1] + " " + f[2] +
                                           " refused with \"" + f[3] + "\"");
            }
        } else if (f.size() == 3 && f[0] == "done") {
            done = true;
            outcome.browsed += std::stoll(f[1]);
            outcome.handicaps += std::stoll(f[2]);
        } else if (f.size() == 1 && f[0] == "ready") {
        } else {
            outcome.failures.push_back(who + line);
        }
    }
    if (!done) {
        outcome.failures.push_back("client " + std::to_string(client) + " did not finish");
    } else if (posts == 0) {
        outcome.failures.push_back("client " + std::to_string(client) + " posted no round");
    }
}

// The edits of one record must be one chain from `seeded` to `stored`: each read the name the one
// before wrote. Answers what is wrong, or an empty text.
std::string checkChain(const std::vector<std::pair<std::string, std::string>>& edits,
                       const std::string& seeded, const std::string& stored) {
    std::map<std::string, std::string> after;
    for (const auto& [old, now] : edits) {
        if (!after.emplace(old, now).second) {
            return "two edits both read \"" + old + "\": one overwrote the other unseen";
        }
    }
    std::string name = seeded;
    for (std::size_t step = 0; step < edits.size(); ++step) {
        const auto next = after.find(name);
        if (next == after.end()) {
            return "no edit read \"" + name + "\", yet " + std::to_string(edits.size() - step) +
                   " edits are not in the chain";
        }
        name = next->second;
    }
    if (name != stored) {
        return "the chain ends at \"" + name + "\" but the server holds \"" + stored + "\"";
    }
    return {};
}

TEST(Load, TwentyProgramsOnAMillionRoundServerBook) {
    // GIVEN a server book made by the engine from the program's table definitions, filled on the
    // server
    datactltest::World world(datactltest::Storage::Server);
    const testsupport::PgSchema& schema = *world.schema();
    const Clock::time_point seeding = Clock::now();
    seed(schema);
    const double seedSeconds = std::chrono::duration<double>(Clock::now() - seeding).count();

    // WHEN twenty programs work on it for a minute
    const int seconds = workingSeconds();
    const std::string loadBefore = loadAverage();
    const Clock::time_point start = Clock::now();
    std::vector<std::unique_ptr<testsupport::ChildProcess>> clients;
    for (std::size_t client = 0; client < kClients; ++client) {
        clients.push_back(std::make_unique<testsupport::ChildProcess>(
            LOAD_CLIENT_PATH,
            std::vector<std::string>{std::to_string(client), std::to_string(kClients),
                                     std::to_string(kGolfers), std::to_string(kShared),
                                     std::to_string(seconds), "1"}));
        ASSERT_TRUE(clients.back()->started()) << "client " << client;
    }
    const Clock::time_point bound = start + std::chrono::seconds(seconds) + kGrace;
    std::vector<int> statuses(kClients, -2);
    for (std::size_t running = kClients; running > 0 && Clock::now() < bound;) {
        running = 0;
        for (std::size_t client = 0; client < kClients; ++client) {
            if (statuses[client] != -2) {
                continue;
            }
            clients[client]->pump(0ms);
            if (clients[client]->exited()) {
                statuses[client] = clients[client]->wait();
            } else {
                ++running;
            }
        }
        std::this_thread::sleep_for(20ms);
    }
    const double ranSeconds = std::chrono::duration<double>(Clock::now() - start).count();
    const std::string loadAfter = loadAverage();

    // THEN no client hung or failed
    Outcome outcome;
    for (std::size_t client = 0; client < kClients; ++client) {
        if (statuses[client] == -2) {
            clients[client]->kill();
            const std::vector<std::string> lines = clients[client]->lines();
            ADD_FAILURE() << "client " << client << " hung: still running "
                          << std::chrono::duration_cast<std::chrono::seconds>(kGrace).count()
                          << " s past its working time; its last line: "
                          << (lines.empty() ? "(none)" : lines.back());
        } else {
            EXPECT_EQ(statuses[client], 0)
                << "client " << client << " ended with status " << statuses[client];
        }
        gather(client, clients[client]->lines(), outcome);
    }
    for (const std::string& failure : outcome.failures) {
        ADD_FAILURE() << failure;
    }

    // every acknowledged round is on the server once, and no round that was not acknowledged
    const std::vector<std::string> stored = serverRows(
        schema, "SELECT golfer, resultdate, course, score FROM results WHERE resultdate >= "
                "'2000-01-01'");
    const std::multiset<std::string> storedRounds(stored.begin(), stored.end());
    std::vector<std::string> missing, unacknowledged;
    std::set_difference(outcome.rounds.begin(), outcome.rounds.end(), storedRounds.begin(),
                        storedRounds.end(), std::back_inserter(missing));
    std::set_difference(storedRounds.begin(), storedRounds.end(), outcome.rounds.begin(),
                        outcome.rounds.end(), std::back_inserter(unacknowledged));
    EXPECT_TRUE(missing.empty()) << missing.size() << " acknowledged rounds are not on the server, "
                                 << "the first: " << missing.front();
    EXPECT_TRUE(unacknowledged.empty())
        << unacknowledged.size()
        << " rounds on the server were never acknowledged, the first: " << unacknowledged.front();
    EXPECT_EQ(serverRows(schema, "SELECT count(*) FROM results"),
              std::vector<std::string>{
                  std::to_string(kGolfers * kRoundsPerGolfer + outcome.rounds.size())});

    // the edits of every shared record form one chain ending at the stored name
    std::size_t edits = 0;
    for (const char* table : {"GOLFER", "COURSE"}) {
        const std::string seeded = table == std::string("GOLFER") ? "Golfer " : "Course ";
        const std::vector<std::string> names =
            serverRows(schema, std::string("SELECT id, name FROM ") + table +
                                   " WHERE id <= " + std::to_string(kShared) + " ORDER BY id");
        ASSERT_EQ(names.size(), static_cast<std::size_t>(kShared));
        for (const std::string& row : names) {
            const std::vector<std::string> f = split(row);
            const std::string record = std::string(table) + " " + f[0];
            const auto& chain = outcome.edits[record];
            edits += chain.size();
            EXPECT_EQ(checkChain(chain, seeded + f[0], f.at(1)), "") << record;
        }
    }
    EXPECT_GT(edits, 0U) << "no edit went through";

    const auto posts = static_cast<double>(outcome.rounds.size());
    std::printf("load: %zu clients for %d s on %d rounds (%d golfers, %d courses, %d of each "
                "shared), seeded in %.1f s, all ended after %.1f s\n"
                "load: rounds posted %.0f (%.1f posts/s), post p50 %.1f ms p99 %.1f ms max %.1f "
                "ms\n"
                "load: edits posted %zu, edit post p50 %.1f ms p99 %.1f ms; lock refusals %d\n"
                "load: browse actions %lld, live handicaps %lld\n"
                "load: load average before %s, after %s\n",
                kClients, seconds, kGolfers * kRoundsPerGolfer, kGolfers, kCourses, kShared,
                seedSeconds, ranSeconds, posts, posts / seconds,
                percentileMs(outcome.postMicros, 50), percentileMs(outcome.postMicros, 99),
                percentileMs(outcome.postMicros, 100), edits, percentileMs(outcome.editMicros, 50),
                percentileMs(outcome.editMicros, 99), outcome.refusals, outcome.browsed,
                outcome.handicaps, loadBefore.c_str(), loadAfter.c_str());
}

} // namespace
