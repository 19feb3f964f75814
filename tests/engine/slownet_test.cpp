// A server book over a slow link: the program's actions through a proxy that adds 25 ms each way
// to every round trip, each taking the round trips the driver counts (no trip on the wire that
// it does not count) and giving the same rows as over a fast one. The proxy's own count of round
// trips is checked first, on a server of the test's own.
#include "engine/diagnostics.h"
#include "tests/engine/enginefixture.h"
#include "tests/support/childprocess.h"
#include "tests/support/delayproxyprocess.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>

namespace enginetest {
namespace {

using namespace std::chrono_literals;

// --- the proxy's count of round trips, against a server of the test's own -------------------

class Socket {
public:
    explicit Socket(int fd) : fd_(fd) {}
    ~Socket() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    int fd() const { return fd_; }

    void send(const std::string& bytes) const {
        std::size_t sent = 0;
        while (sent < bytes.size()) {
            const ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            ASSERT_GT(n, 0) << std::strerror(errno);
            sent += static_cast<std::size_t>(n);
        }
    }
    // Reads exactly `size` bytes, waiting at most a few seconds for each part.
    std::string receive(std::size_t size) const {
        std::string bytes;
        char buffer[65536];
        while (bytes.size() < size) {
            pollfd fd{fd_, POLLIN, 0};
            if (::poll(&fd, 1, 5000) <= 0) {
                break;
            }
            const ssize_t n = ::read(fd_, buffer, std::min(sizeof buffer, size - bytes.size()));
            if (n <= 0) {
                break;
            }
            bytes.append(buffer, static_cast<std::size_t>(n));
        }
        return bytes;
    }
    // Whether the other side closed its end (within a few seconds).
    bool ended() const {
        pollfd fd{fd_, POLLIN, 0};
        char byte = 0;
        return ::poll(&fd, 1, 5000) == 1 && ::read(fd_, &byte, 1) == 0;
    }

private:
    int fd_;
};

TEST(DelayProxy, CountsEachQuestionOfAClientThatTheServerAnswersAndPassesBytesInOrder) {
    testsupport::TempEnv env;
    const std::string path = env.workDir() + "/server.sock";
    const Socket listening(::socket(AF_UNIX, SOCK_STREAM, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(path.size(), sizeof address.sun_path);
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    ASSERT_EQ(::bind(listening.fd(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listening.fd(), 4), 0);

    testsupport::DelayProxyProcess proxy(5ms, path);
    const Socket client(::socket(AF_INET, SOCK_STREAM, 0));
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(static_cast<uint16_t>(proxy.port()));
    ASSERT_EQ(::connect(client.fd(), reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
    const Socket server(::accept(listening.fd(), nullptr, nullptr));
    ASSERT_GE(server.fd(), 0);

    // Each step: who sends what; then the trips counted so far.
    struct Step {
        const char* what;
        bool fromClient;
        std::string bytes;
        uint64_t trips;
    };
    const std::string large(300000, 'x'); // more than a socket holds at once
    const Step steps[] = {
        {"the opening message", true, "hello", 0},
        {"its answer", false, "welcome", 1},
        {"a question", true, "q1", 1},
        {"more of it before any answer: the same trip", true, "q2", 1},
        {"the answer in two parts", false, "a1", 2},
        {"", false, "a2", 2},
        {"a message the server sends unasked", false, "note", 2},
        {"the next question", true, "q3", 2},
        {"a long answer", false, large, 3},
        {"a long question", true, large + "end", 3},
        {"its answer", false, "ok", 4},
        {"the client's goodbye, never answered", true, "bye", 4},
    };
    for (const Step& step : steps) {
        const Socket& from = step.fromClient ? client : server;
        const Socket& at = step.fromClient ? server : client;
        from.send(step.bytes);
        EXPECT_EQ(at.receive(step.bytes.size()), step.bytes) << step.what;
        EXPECT_EQ(proxy.wire().trips, step.trips) << step.what;
    }
    EXPECT_EQ(proxy.wire().connections, 1U);
    // The client's end of the connection reaches the server after what it sent before it.
    client.send("last");
    ::shutdown(client.fd(), SHUT_WR);
    EXPECT_EQ(server.receive(4), "last");
    EXPECT_TRUE(server.ended());
}

// --- a server book through the proxy ---------------------------------------------------------

using DelayProxyWire = testsupport::DelayProxyProcess::Wire;

// The book of RoundTrips (serverbook_test.cpp) with 50 golfers, reached through the proxy, as a
// program reaches it: listening for other programs' posts from the start.
class SlowLink : public EngineTest {
protected:
    Driver driver() const override { return Driver::Server; }
    std::pair<std::string, std::string> aliasParams() override {
        const auto [type, params] = EngineTest::aliasParams();
        return {type, proxy_.through(params)};
    }
    void SetUp() override {
        EngineTest::SetUp();
        createSchema();
        schema_->execute("INSERT INTO course VALUES (1, 'Links', 72.3, 130); INSERT INTO golfer "
                         "SELECT g, 'golfer ' || g FROM generate_series(0, 49) AS g; INSERT INTO "
                         "results SELECT g % 50, date '2000-01-01' + g, 1, 70 + g % 30 FROM "
                         "generate_series(1, 3000) AS g");
        start(db_);
    }

    // What the program's start does on a database: other programs' posts listened for, the three
    // tables opened (each listened to from then on).
    static void start(hDBIDb db) {
        int32_t handle = -1;
        ASSERT_EQ(DbiGetChangeHandle(db, &handle), DBIERR_NONE);
        for (const char* table : {"GOLFER", "COURSE", "RESULTS"}) {
            hDBICur cursor = nullptr;
            ASSERT_EQ(DbiOpenTable(db, table, nullptr, dbiREADWRITE, dbiOPENSHARED, &cursor),
                      DBIERR_NONE);
            EXPECT_EQ(DbiCloseCursor(&cursor), DBIERR_NONE);
        }
    }

    // Runs a user's action and answers the round trips it took by the driver's count, which the
    // wire must agree with: a trip the driver does not count is a wait nobody accounted for.
    uint64_t tripsOf(const char* action, const std::function<void()>& run) {
        const uint64_t wire = proxy_.wire().trips;
        const uint64_t own = roundTrips();
        run();
        const uint64_t counted = roundTrips() - own;
        EXPECT_EQ(proxy_.wire().trips - wire, counted) << action << ": trips on the wire";
        return counted;
    }

    testsupport::DelayProxyProcess proxy_{25ms};
};

TEST_F(SlowLink, AStartTakesTheRoundTripsTheDriverCounts) {
    // A second session on the book, started as the program starts: two connections (the
    // database's, the listener's), each asking for SSL first over TCP (sslmode "prefer").
    const DelayProxyWire before = proxy_.wire();
    hDBIDb session = nullptr;
    ASSERT_EQ(DbiOpenDatabase("QUILLPAR", nullptr, dbiREADWRITE, dbiOPENSHARED, nullptr, 0, nullptr,
                              nullptr, &session),
              DBIERR_NONE);
    start(session);
    uint64_t counted = 0;
    ASSERT_EQ(QpGetRoundTrips(session, &counted), DBIERR_NONE);
    const DelayProxyWire after = proxy_.wire();
    EXPECT_EQ(after.connections - before.connections, 2U);
    EXPECT_EQ(after.trips - before.trips, counted);
    // The database's connection: SSL asked for, the start-up, the session's settings, its
    // division; the listener's: SSL, the start-up; each table: its definition, its LISTEN.
    EXPECT_LE(counted, 4U + 2U + 3U * 2U);
    EXPECT_EQ(DbiCloseDatabase(&session), DBIERR_NONE);
}

TEST_F(SlowLink, EachActionTakesTheRoundTripsTheDriverCountsAndGivesItsRows) {
    hDBICur rounds = nullptr;
    int32_t lastDay = 0;
    EXPECT_LE(
        tripsOf("open RESULTS with a golfer's first screen",
                [&] {
                    rounds = open("RESULTS");
                    Record key(rounds);
                    key.setInt(1, 7);
                    ASSERT_EQ(DbiSetRange(rounds, 1, key.data(), 1, 1, key.data(), 1), DBIERR_NONE);
                    Record row(rounds);
                    for (int i = 0; i < 25; ++i) {
                        ASSERT_EQ(DbiGetNextRecord(rounds, dbiNOLOCK, row.data()), DBIERR_NONE);
                        EXPECT_EQ(row.getInt(1), 7);
                        EXPECT_GT(*row.getInt(2), lastDay);
                        lastDay = *row.getInt(2);
                    }
                }),
        1U); // the definitions were read at the start
    ASSERT_NE(rounds, nullptr);
    Record row(rounds);
    EXPECT_EQ(
        tripsOf("Prior and Next within the page",
                [&] {
                    for (int i = 0; i < 10; ++i) {
                        ASSERT_EQ(DbiGetPriorRecord(rounds, dbiNOLOCK, row.data()), DBIERR_NONE);
                    }
                    for (int i = 0; i < 10; ++i) {
                        ASSERT_EQ(DbiGetNextRecord(rounds, dbiNOLOCK, row.data()), DBIERR_NONE);
                    }
                    EXPECT_EQ(row.getInt(2), lastDay);
                }),
        0U);

    // The whole table, row by row: a move within a page takes none, one across a page one.
    hDBICur all = open("RESULTS");
    Record step(all);
    int crossings = 0;
    int32_t lastGolfer = -1;
    for (int i = 0; i < 200; ++i) {
        const uint64_t trips = tripsOf(
            "Next", [&] { ASSERT_EQ(DbiGetNextRecord(all, dbiNOLOCK, step.data()), DBIERR_NONE); });
        EXPECT_LE(trips, 1U) << "row " << i;
        crossings += i > 0 && trips == 1 ? 1 : 0;
        EXPECT_GE(*step.getInt(1), lastGolfer);
        lastGolfer = *step.getInt(1);
    }
    EXPECT_GE(crossings, 1) << "200 rows in one page: no move across pages was measured";
    EXPECT_EQ(DbiCloseCursor(&all), DBIERR_NONE);

    EXPECT_LE(tripsOf("seek last",
                      [&] {
                          ASSERT_EQ(DbiSetToEnd(rounds), DBIERR_NONE);
                          ASSERT_EQ(DbiGetPriorRecord(rounds, dbiNOLOCK, row.data()), DBIERR_NONE);
                          EXPECT_EQ(row.getInt(1), 7);
                          EXPECT_EQ(row.getInt(2), dayOf(2000, 1, 1) + 2957);
                      }),
              2U);

    EXPECT_LE(tripsOf("a post", [&] { insertRound(rounds, 7, dayOf(2030, 1, 1), 1, 88); }), 2U);
    ASSERT_EQ(DbiGetRecord(rounds, dbiNOLOCK, row.data()), DBIERR_NONE);
    EXPECT_EQ(row.getInt(4), 88);

    int differentials = 0;
    EXPECT_EQ(tripsOf("the live handicap's query",
                      [&] {
                          hDBICur query = nullptr;
                          ASSERT_EQ(DbiQExecDirect(db_, qrylangSQL,
                                                   "SELECT (SCORE-COURSE.RATING)*113/COURSE.SLOPE, "
                                                   "RESULTDATE FROM RESULTS, COURSE WHERE "
                                                   "COURSE.ID = RESULTS.COURSE AND GOLFER = 7 "
                                                   "ORDER BY RESULTDATE DESC",
                                                   &query),
                                    DBIERR_NONE)
                              << errorContexts();
                          Record differential(query);
                          while (DbiGetNextRecord(query, dbiNOLOCK, differential.data()) ==
                                 DBIERR_NONE) {
                              ++differentials;
                          }
                          EXPECT_EQ(DbiCloseCursor(&query), DBIERR_NONE);
                      }),
              1U);
    EXPECT_EQ(differentials, 61);
    EXPECT_EQ(DbiCloseCursor(&rounds), DBIERR_NONE);
}

TEST_F(SlowLink, AnEditOfARecordAnotherProgramLockedIsRefusedAndGoesThroughOnceItPosted) {
    // The other program reaches the book through the same slow link (its alias is this one).
    testsupport::ChildProcess other(LOCK_PROBE_PATH, {env_.workDir()});
    ASSERT_TRUE(other.waitForLine("locked", 30s)) << "the other program did not lock golfer 0";
    hDBICur golfers = open("GOLFER");
    Record record(golfers);
    ASSERT_EQ(DbiGetNextRecord(golfers, dbiNOLOCK, record.data()), DBIERR_NONE);
    ASSERT_EQ(record.getInt(1), 0);

    // Its lock tried first: refused without reading the record.
    EXPECT_EQ(tripsOf("Edit of the locked record",
                      [&] {
                          EXPECT_EQ(DbiGetRecord(golfers, dbiWRITELOCK, record.data()),
                                    DBIERR_LOCKED);
                      }),
              1U);
    char message[DBIMAXMSGLEN + 1] = {};
    ASSERT_EQ(DbiGetErrorString(DBIERR_LOCKED, message), DBIERR_NONE);
    EXPECT_STREQ(message, "Record locked by another user");

    std::ofstream(env_.workDir() + "/post") << "go";
    ASSERT_TRUE(other.waitForLine("posted", 30s));
    EXPECT_LE(tripsOf("Edit and Post once the other program posted",
                      [&] {
                          ASSERT_EQ(DbiGetRecord(golfers, dbiWRITELOCK, record.data()),
                                    DBIERR_NONE);
                          EXPECT_EQ(record.getText(2), "posted");
                          record.setText(2, "mine");
                          ASSERT_EQ(DbiModifyRecord(golfers, record.data(), 1), DBIERR_NONE);
                      }),
              4U); // lock, read; write, unlock
    ASSERT_EQ(DbiGetRecord(golfers, dbiNOLOCK, record.data()), DBIERR_NONE);
    EXPECT_EQ(record.getText(2), "mine");
    EXPECT_EQ(DbiCloseCursor(&golfers), DBIERR_NONE);
}

} // namespace
} // namespace enginetest
