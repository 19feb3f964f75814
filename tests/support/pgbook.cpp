/*
 * Creates a schema for each object, naming it from the process id and a per-process counter, and
 * runs every statement over a fresh libpq connection closed before run returns. Both connection
 * strings are the server's own with an options setting appended that makes the schema the search
 * path.
 */
#include "tests/support/pgbook.h"

#include "tests/support/pgserver.h"

#include <libpq-fe.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <unistd.h>

namespace testsupport {
namespace {

// For schema book_4242_3 this appends " options='-c search_path=book_4242_3'".
std::string withSearchPath(const std::string& conninfo, const std::string& schema) {
    return conninfo + " options='-c search_path=" + schema + "'";
}

// A statement that returns rows is accepted as well as a plain command; any other result status
// throws with the statement and the server's message, and the unique_ptrs free the result and
// connection on that path too.
void run(const std::string& conninfo, const std::string& sql) {
    const std::unique_ptr<PGconn, decltype(&PQfinish)> conn(PQconnectdb(conninfo.c_str()),
                                                            &PQfinish);
    if (PQstatus(conn.get()) != CONNECTION_OK) {
        throw std::runtime_error("cannot reach the test server: " +
                                 std::string(PQerrorMessage(conn.get())));
    }
    const std::unique_ptr<PGresult, decltype(&PQclear)> result(PQexec(conn.get(), sql.c_str()),
                                                               &PQclear);
    if (PQresultStatus(result.get()) != PGRES_COMMAND_OK &&
        PQresultStatus(result.get()) != PGRES_TUPLES_OK) {
        throw std::runtime_error(sql + ": " + PQresultErrorMessage(result.get()));
    }
}

} // namespace

PgSchema::PgSchema() {
    // The pid keeps parallel test processes apart and the atomic counter keeps schemas of one
    // process apart, also across threads: the second schema of process 4242 is book_4242_2.
    static std::atomic<int> made{0};
    name_ = "book_" + std::to_string(::getpid()) + "_" + std::to_string(++made);
    run(pgServerConninfo(), "CREATE SCHEMA " + name_);
}

// Exceptions cannot leave the destructor, so a failed drop is ignored.
PgSchema::~PgSchema() {
    try {
        run(pgServerConninfo(), "DROP SCHEMA " + name_ + " CASCADE");
    } catch (const std::exception&) {
        // The server went away with the schema.
    }
}

std::string PgSchema::conninfo() const {
    return withSearchPath(pgServerConninfo(), name_);
}

std::string PgSchema::readerConninfo() const {
    return withSearchPath(pgServerReaderConninfo(), name_);
}

// Both statements go in one PQexec call, which runs them in order.
void PgSchema::grantReader() const {
    execute("GRANT USAGE ON SCHEMA " + name_ +
            " TO quillpar_reader; GRANT SELECT ON ALL TABLES "
            "IN SCHEMA " +
            name_ + " TO quillpar_reader");
}

void PgSchema::execute(const std::string& sql) const {
    run(conninfo(), sql);
}

} // namespace testsupport
