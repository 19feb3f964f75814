// The run's own PostgreSQL server and the facts of PostgreSQL that the server driver builds on:
// where the server listens, that the program's table definitions are valid there, that numeric
// arithmetic gives the double nearest the exact differential, and that a role granted SELECT only
// is refused every write.
#include "store/schema.h"
#include "tests/support/pgserver.h"

#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <charconv>
#include <iomanip>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

struct ConnectionCloser {
    void operator()(PGconn* c) const { PQfinish(c); }
};
struct ResultClearer {
    void operator()(PGresult* r) const { PQclear(r); }
};
using Connection = std::unique_ptr<PGconn, ConnectionCloser>;
using Result = std::unique_ptr<PGresult, ResultClearer>;

Connection connect(const std::string& conninfo) {
    Connection c(PQconnectdb(conninfo.c_str()));
    if (PQstatus(c.get()) != CONNECTION_OK) {
        ADD_FAILURE() << "cannot connect with '" << conninfo << "': " << PQerrorMessage(c.get());
    }
    return c;
}

// Runs one statement with text parameters.
Result run(PGconn* c, const std::string& sql, const std::vector<std::string>& params = {}) {
    std::vector<const char*> values;
    values.reserve(params.size());
    for (const auto& p : params) {
        values.push_back(p.c_str());
    }
    return Result(PQexecParams(c, sql.c_str(), static_cast<int>(values.size()), nullptr,
                               values.data(), nullptr, nullptr, 0));
}

// Runs one statement that must succeed.
Result ok(PGconn* c, const std::string& sql, const std::vector<std::string>& params = {}) {
    Result r = run(c, sql, params);
    const ExecStatusType status = PQresultStatus(r.get());
    EXPECT_TRUE(status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK)
        << sql << ": " << PQresultErrorMessage(r.get());
    return r;
}

std::string sqlState(const PGresult* r) {
    const char* state = PQresultErrorField(r, PG_DIAG_SQLSTATE);
    return state != nullptr ? state : "";
}

// Every test works in a schema of its own, dropped afterwards, on the owner's connection.
class ServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        owner_ = connect(testsupport::pgServerConninfo());
        ASSERT_EQ(PQstatus(owner_.get()), CONNECTION_OK);
        ok(owner_.get(), "CREATE SCHEMA " + schema_);
        ok(owner_.get(), "SET search_path TO " + schema_);
    }
    void TearDown() override {
        if (PQstatus(owner_.get()) == CONNECTION_OK) {
            ok(owner_.get(), "DROP SCHEMA " + schema_ + " CASCADE");
        }
    }
    void createTables() {
        for (const char* definition : store::kTableDefinitions) {
            ok(owner_.get(), definition);
        }
    }

    const std::string schema_ = "servertest_" + std::to_string(getpid());
    Connection owner_;
};

TEST_F(ServerTest, IsVersion15OnItsOwnSocketWithoutTcp) {
    EXPECT_EQ(PQserverVersion(owner_.get()) / 10000, 15);
    const std::string host = PQhost(owner_.get());
    EXPECT_EQ(host.rfind("/tmp/quillpar-pgserver.", 0), 0U) << host;
    EXPECT_STREQ(PQgetvalue(ok(owner_.get(), "SHOW listen_addresses").get(), 0, 0), "");
    EXPECT_STREQ(PQgetvalue(ok(owner_.get(), "SELECT inet_server_addr() IS NULL").get(), 0, 0),
                 "t");
    EXPECT_STREQ(PQgetvalue(ok(owner_.get(), "SELECT current_user").get(), 0, 0), "quillpar");
}

TEST_F(ServerTest, TableDefinitionsMakeTheThreeTables) {
    createTables();
    // Unquoted names fold to lower case; DECIMAL(4,1) is numeric(4,1).
    const Result columns = ok(owner_.get(),
                              "SELECT table_name || '.' || column_name || ' ' || data_type || "
                              "coalesce('(' || character_maximum_length || ')', '') || "
                              "coalesce('(' || numeric_precision || ',' || numeric_scale || ')', "
                              "'') FROM information_schema.columns WHERE table_schema = $1 "
                              "AND table_name IN ('golfer', 'course', 'results') "
                              "ORDER BY table_name, ordinal_position",
                              {schema_});
    std::vector<std::string> got;
    for (int row = 0; row < PQntuples(columns.get()); ++row) {
        got.emplace_back(PQgetvalue(columns.get(), row, 0));
    }
    const std::vector<std::string> expected = {
        "course.id integer(32,0)",         "course.name character varying(128)",
        "course.rating numeric(4,1)",      "course.slope integer(32,0)",
        "golfer.id integer(32,0)",         "golfer.name character varying(128)",
        "results.golfer integer(32,0)",    "results.resultdate date",
        "results.course integer(32,0)",    "results.score integer(32,0)",
        "results.slopescore numeric(4,1)",
    };
    EXPECT_EQ(got, expected);

    // One round per golfer and date; dates travel as ISO text.
    const std::string insert = "INSERT INTO results (golfer, resultdate, course, score) "
                               "VALUES (7, $1, 1, 88)";
    ok(owner_.get(), insert, {"2026-04-30"});
    EXPECT_EQ(sqlState(run(owner_.get(), insert, {"2026-04-30"}).get()), "23505");
    EXPECT_STREQ(PQgetvalue(ok(owner_.get(), "SELECT resultdate FROM results").get(), 0, 0),
                 "2026-04-30");
}

// A score differential: (score - rating) * 113 / slope, the rating in tenths.
struct Round {
    int score;
    int ratingTenths;
    int slope;
};

// The exact differential as the nearest double: numerator and denominator are integers that a
// double holds exactly, and IEEE division of exact operands is correctly rounded.
double exactDifferential(const Round& r) {
    return static_cast<double>((r.score * 10 - r.ratingTenths) * 113) /
           static_cast<double>(r.slope * 10);
}

double parseDouble(const char* text) {
    const std::string s = text;
    double value = 0;
    const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), value);
    EXPECT_TRUE(error == std::errc() && end == s.data() + s.size()) << s;
    return value;
}

// The differentials of the stored rounds, computed by the server in numeric and read as text.
std::vector<double> serverDifferentials(PGconn* c, const std::string& expression) {
    const Result r = ok(c, "SELECT (" + expression +
                               ")::text FROM results JOIN course ON course.id = results.course "
                               "ORDER BY results.resultdate");
    std::vector<double> values;
    for (int row = 0; row < PQntuples(r.get()); ++row) {
        values.push_back(parseDouble(PQgetvalue(r.get(), row, 0)));
    }
    return values;
}

TEST_F(ServerTest, NumericDifferentialReadsAsTheDoubleNearestTheExactValue) {
    createTables();
    const std::vector<Round> rounds = {
        {90, 725, 125}, // terminates: 15.82
        {72, 720, 113}, // zero
        {70, 724, 130}, // negative
        {85, 681, 131}, // repeating decimals, from here on
        {85, 753, 67},   {92, 771, 131}, {61, 650, 71}, {150, 600, 55}, // a large one
        {100, 799, 155},
    };
    int day = 1;
    for (const Round& r : rounds) {
        const std::string id = std::to_string(day);
        ok(owner_.get(),
           "INSERT INTO course (id, rating, slope) VALUES ($1, $2::integer / 10.0, $3)",
           {id, std::to_string(r.ratingTenths), std::to_string(r.slope)});
        ok(owner_.get(),
           "INSERT INTO results (golfer, resultdate, course, score) "
           "VALUES (1, date '2026-01-01' + $1::integer, $1, $2)",
           {id, std::to_string(r.score)});
        ++day;
    }

    // A differential is a fraction whose denominator, ten times the slope, is below 2000: it lies
    // at least 2^-54 / 2000 of its size (about 1e-20) away from any point halfway between two
    // doubles. The server divides numeric to 16 decimals when the operands ask for fewer, which is
    // not that close: for repeating quotients the text reads as the neighbouring double about once
    // in seventy.
    const std::vector<double> plain =
        serverDifferentials(owner_.get(), "(score - rating) * 113 / slope");
    ASSERT_EQ(plain.size(), rounds.size());
    EXPECT_NE(plain[3], exactDifferential(rounds[3])) << "85, 68.1, 131";

    // Thirty decimals in the dividend carry into the quotient, far closer than that margin.
    const std::vector<double> widened =
        serverDifferentials(owner_.get(), "round((score - rating) * 113, 30) / slope");
    ASSERT_EQ(widened.size(), rounds.size());
    for (std::size_t i = 0; i < rounds.size(); ++i) {
        EXPECT_EQ(widened[i], exactDifferential(rounds[i]))
            << std::setprecision(17) << widened[i] << " for " << rounds[i].score << ", "
            << rounds[i].ratingTenths << "/10, " << rounds[i].slope;
    }
}

TEST_F(ServerTest, RoleGrantedSelectOnlyIsRefusedEveryWrite) {
    createTables();
    ok(owner_.get(), "INSERT INTO golfer (id, name) VALUES (1, 'Ann')");
    ok(owner_.get(), "GRANT USAGE ON SCHEMA " + schema_ + " TO quillpar_reader");
    ok(owner_.get(), "GRANT SELECT ON ALL TABLES IN SCHEMA " + schema_ + " TO quillpar_reader");

    const Connection reader = connect(testsupport::pgServerReaderConninfo());
    ASSERT_EQ(PQstatus(reader.get()), CONNECTION_OK);
    ok(reader.get(), "SET search_path TO " + schema_);
    EXPECT_STREQ(PQgetvalue(ok(reader.get(), "SELECT name FROM golfer").get(), 0, 0), "Ann");

    // What tells a driver, before any write, that a table opens read-only.
    const std::string canInsert = "SELECT has_table_privilege('golfer', 'INSERT')";
    EXPECT_STREQ(PQgetvalue(ok(reader.get(), canInsert).get(), 0, 0), "f");
    EXPECT_STREQ(PQgetvalue(ok(owner_.get(), canInsert).get(), 0, 0), "t");

    for (const char* write :
         {"INSERT INTO golfer (id, name) VALUES (2, 'Bo')",
          "UPDATE golfer SET name = 'Bo' WHERE id = 1", "DELETE FROM golfer WHERE id = 1"}) {
        EXPECT_EQ(sqlState(run(reader.get(), write).get()), "42501") << write;
    }
    EXPECT_STREQ(PQgetvalue(ok(owner_.get(), "SELECT name FROM golfer").get(), 0, 0), "Ann");
}

} // namespace
