// One connection to a PostgreSQL server, shared by a database's tables, queries and record locks:
// every call that talks to the server goes through it and is counted as one round trip.
#pragma once

#include "engine/errors.h"
#include "engine/values.h"

#include <libpq-fe.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace engine {

// An answer of the server.
class PgResult {
public:
    explicit PgResult(PGresult* result) : result_(result) {}
    PGresult* get() const { return result_.get(); }
    int rows() const { return PQntuples(result_.get()); }
    int columns() const { return PQnfields(result_.get()); }
    bool isNull(int row, int column) const { return PQgetisnull(result_.get(), row, column) != 0; }
    std::string_view text(int row, int column) const {
        return {PQgetvalue(result_.get(), row, column),
                static_cast<std::size_t>(PQgetlength(result_.get(), row, column))};
    }
    // The number of rows a write touched.
    long touched() const;

private:
    struct Clear {
        void operator()(PGresult* result) const { PQclear(result); }
    };
    std::unique_ptr<PGresult, Clear> result_;
};

// A parameter of a statement: text in the server's input form, or NULL.
using PgParam = std::optional<std::string>;

// A question sent in the same round trip as a statement, ahead of it and in the same transaction:
// `answered` is given its answer before the statement's answer is looked at, or null when the
// server refused the question, and then nothing sent after it ran (`answered` throws then).
struct PgCheck {
    const std::string& sql;
    const std::vector<PgParam>& params;
    std::function<void(const PgResult*)> answered;
};
// A stored value as a parameter: numbers in their shortest exact form, texts as they are.
PgParam pgParam(const Value& value);

class PgConnection {
public:
    // Connects with `conninfo` (a libpq connection string or URI), waiting at most the string's
    // connect_timeout (a few seconds when it gives none). Throws EngineError(DBIERR_INVALIDPATH)
    // with `contexts`, the server and the reason when the server cannot be reached.
    PgConnection(const std::string& conninfo, const std::vector<std::string>& contexts);
    ~PgConnection();
    PgConnection(const PgConnection&) = delete;
    PgConnection& operator=(const PgConnection&) = delete;

    // "Server: ..." naming the host (or socket directory), port and database; never a password.
    const std::string& server() const { return server_; }
    // Where a table of this connection lives, for record-lock keys: the server and `table`.
    std::string place(const std::string& table) const { return server_ + " " + table; }

    // Runs one statement with `params` in one round trip, prepared on its first run (the
    // preparation travels with that run). Throws the mapped EngineError with `contexts`.
    PgResult run(const std::string& sql, const std::vector<PgParam>& params,
                 const std::vector<std::string>& contexts);
    // The same with `check` asked first, in the same round trip.
    PgResult run(const std::string& sql, const std::vector<PgParam>& params,
                 const std::vector<std::string>& contexts, const PgCheck& check);
    // Runs one statement of another's text in a read-only transaction, in one round trip;
    // prepared once when it has parameters. Throws the mapped EngineError, with the query codes
    // for the statement's own failures (its syntax, names and types).
    PgResult runReadOnly(const std::string& sql, const std::vector<PgParam>& params,
                         const std::vector<std::string>& contexts);

    // Runs a statement that cannot be prepared (a table definition), in one round trip.
    void execute(const std::string& sql, const std::vector<std::string>& contexts);

    // The database's one transaction over its writes: from the begin on, each statement runs in
    // a savepoint of it (a failed one is undone alone), until the end commits or rolls back.
    // The end is over also when it throws; a connection lost within the transaction loses it,
    // and every statement until the end is refused.
    void beginTransaction(const std::vector<std::string>& contexts);
    void endTransaction(bool commit, const std::vector<std::string>& contexts);
    bool inTransaction() const { return inTransaction_; }
    // Moves on whenever rows read before may have gone without a write of this connection saying
    // so: a transaction rolled back, a new session.
    uint64_t generation() const { return generation_; }

    // The server session the connection is in, after connecting again when the last one was
    // lost (throws as a statement does when the server cannot be reached). A new session has a
    // new number, and holds none of the advisory locks taken in the one before.
    uint64_t session(const std::vector<std::string>& contexts);
    // Called each time the connection was made again after it was lost.
    void setOnReconnect(std::function<void()> onReconnect) {
        onReconnect_ = std::move(onReconnect);
    }

    uint64_t roundTrips() const { return roundTrips_; }
    // The server process serving this connection (0 while there is none).
    int backendPid() const { return conn_ != nullptr ? PQbackendPID(conn_) : 0; }

private:
    // Whether the session can take statements: the socket is open and every answer came.
    bool connected() const;
    // Connects again after the connection was lost; throws when the server does not answer.
    void ensureConnected(const std::vector<std::string>& contexts);
    // The session's settings: dates as ISO text, exact numbers, the division of queries.
    void setUp();
    // Sends what `send` queues in pipeline mode, then a sync, and collects the answers.
    template <typename Send> std::vector<PgResult> pipeline(int statements, Send&& send);
    // A name for the next statement prepared.
    std::string nextName();
    // How a statement goes to the server: by the name it is prepared under (prepared with this
    // run when `prepare`), or as text when `name` is empty.
    struct Sending {
        const std::string* sql = nullptr;
        std::vector<const char*> values;
        std::string name;
        bool prepare = false;
    };
    Sending sending(const std::string& sql, const std::vector<PgParam>& params, bool query);
    // Queues the statement (after its preparation); false when libpq refused.
    bool send(const Sending& statement);
    // Keeps the name of a statement whose preparation the server answered with `answer`.
    void keepPrepared(const Sending& statement, const PgResult& answer);
    PgResult runStatement(const std::string& sql, const std::vector<PgParam>& params,
                          const std::vector<std::string>& contexts, bool query,
                          const PgCheck* check);
    // Undoes what a failed statement left: its savepoint, or its read-only transaction.
    void undoFailed(const std::vector<std::string>& contexts);
    [[noreturn]] void fail(const PGresult* result, const std::vector<std::string>& contexts,
                           bool query);
    // Throws EngineError(DBIERR_SERVERLOST) naming the server first, then `contexts` and
    // `reason` (when not empty).
    [[noreturn]] void lost(const std::vector<std::string>& contexts,
                           const std::string& reason) const;

    PGconn* conn_ = nullptr;
    std::string server_;
    std::unordered_map<std::string, std::string> prepared_; // statement text -> name
    uint64_t statements_ = 0;                               // names given so far
    uint64_t roundTrips_ = 0;
    bool inTransaction_ = false;
    bool broken_ = false; // a pipeline's answers did not all come
    uint64_t generation_ = 0;
    uint64_t session_ = 0;
    std::function<void()> onReconnect_;
};

// Keeps the server's notices (a warning that it is shutting down, say) off the program's standard
// error, where libpq writes them by default: what matters reaches the user as an error.
void ignoreNotices(PGconn* conn);

// The round trips that making `conn` took, as far as libpq lets them be known: the start-up, the
// request for SSL that a client makes first over TCP, a TLS handshake (the exchanges of a password
// authentication are not told). 1 for a connection that failed.
uint64_t pgConnectTrips(PGconn* conn);

// Checks a connection string for an alias: it must parse, and hold no password (libpq's password
// and service files carry those). Throws EngineError(DBIERR_INVALIDPARAM) naming what is wrong.
void checkConnectString(const std::string& conninfo);

} // namespace engine

namespace engine {

// Quotes an identifier for PostgreSQL.
std::string pgQuote(std::string_view name);

} // namespace engine
