#include "engine/postgres/pgconnection.h"

#include <array>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace engine {
namespace {

// What a connection waits for a server at most when its connection string does not say.
constexpr const char* kConnectTimeoutSeconds = "5";

// The division of a query: exact for decimals (thirty decimals in the dividend carry the exact
// quotient far closer to itself than any double is to its neighbour, so the text reads as the
// double nearest the exact value), SQL's own for integers; a zero divisor gives no value.
constexpr const char* kDivision =
    "CREATE OR REPLACE FUNCTION pg_temp.quillpar_div(numeric, numeric) RETURNS numeric "
    "LANGUAGE sql IMMUTABLE AS 'SELECT CASE WHEN $2 = 0 THEN NULL ELSE round($1, 30) / $2 END';"
    "CREATE OR REPLACE FUNCTION pg_temp.quillpar_div(integer, integer) RETURNS integer "
    "LANGUAGE sql IMMUTABLE AS 'SELECT CASE WHEN $2 = 0 THEN NULL ELSE $1 / $2 END';"
    "CREATE OR REPLACE FUNCTION pg_temp.quillpar_div(bigint, bigint) RETURNS bigint "
    "LANGUAGE sql IMMUTABLE AS 'SELECT CASE WHEN $2 = 0 THEN NULL ELSE $1 / $2 END'";

std::string firstLine(const char* message) {
    std::string text = message == nullptr ? "" : message;
    const auto end = text.find('\n');
    if (end != std::string::npos) {
        text.resize(end);
    }
    return text;
}

std::string serverOf(PGconn* conn) {
    const char* host = PQhost(conn);
    const char* port = PQport(conn);
    const char* db = PQdb(conn);
    std::string text = "Server: ";
    text += host != nullptr && *host != '\0' ? host : "(default)";
    if (port != nullptr && *port != '\0') {
        text += std::string(" port ") + port;
    }
    if (db != nullptr && *db != '\0') {
        text += std::string(", database ") + db;
    }
    return text;
}

bool startsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

// The engine's code for a failed statement's SQLSTATE.
DBIResult codeOf(std::string_view state, bool query) {
    if (state == "23505") {
        return DBIERR_KEYVIOL;
    }
    if (state == "42P07") {
        return DBIERR_TABLEEXISTS;
    }
    if (state == "23502") {
        return DBIERR_REQUIRED;
    }
    if (state == "42501" || state == "25006") {
        return query ? DBIERR_QRYUNSUPPORTED : DBIERR_READONLY;
    }
    if (state == "40001" || state == "40P01" || state == "55P03" || state == "57014") {
        return DBIERR_BUSY;
    }
    if (query) {
        if (state == "42703" || state == "42P01" || state == "42702" || state == "42P10") {
            return DBIERR_QRYBADFIELD;
        }
        if (startsWith(state, "42")) {
            return DBIERR_QRYSYNTAX;
        }
        if (state == "0A000") {
            return DBIERR_QRYUNSUPPORTED;
        }
        if (startsWith(state, "22")) {
            return DBIERR_BADVALUE;
        }
    } else if (startsWith(state, "22")) {
        return DBIERR_INVALIDPARAM;
    }
    return DBIERR_FILEIO;
}

// No answer, or libpq's own failure (it gives no SQLSTATE: the socket failed, though libpq may not
// have marked the connection bad yet), or the server ending the session (shutting down, crashed,
// not yet accepting connections): the session is lost, and the next call connects again.
bool sessionEnded(const PGresult* result) {
    const char* state = result != nullptr ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
    return state == nullptr || startsWith(state, "08") || startsWith(state, "57P");
}

} // namespace

uint64_t pgConnectTrips(PGconn* conn) {
    if (conn == nullptr || PQstatus(conn) != CONNECTION_OK) {
        return 1;
    }
    uint64_t trips = 1; // the start-up message and its answer
    const char* host = PQhost(conn);
    const bool local = host == nullptr || *host == '\0' || *host == '/' || *host == '@';
    std::string sslmode = "prefer";
    if (PQconninfoOption* options = PQconninfo(conn)) {
        for (const PQconninfoOption* option = options; option->keyword != nullptr; ++option) {
            if (std::strcmp(option->keyword, "sslmode") == 0 && option->val != nullptr) {
                sslmode = option->val;
            }
        }
        PQconninfoFree(options);
    }
    // Over TCP the client asks for SSL first unless told not to ("allow" asks only when the
    // server refuses a plain connection); a TLS session then takes its handshake.
    if (!local && sslmode != "disable" && sslmode != "allow") {
        ++trips;
    }
    if (PQsslInUse(conn) != 0) {
        const char* protocol = PQsslAttribute(conn, "protocol");
        trips += protocol != nullptr && std::strcmp(protocol, "TLSv1.3") == 0 ? 1 : 2;
    }
    return trips;
}

long PgResult::touched() const {
    const char* text = PQcmdTuples(result_.get());
    return text == nullptr || *text == '\0' ? 0 : std::strtol(text, nullptr, 10);
}

PgParam pgParam(const Value& value) {
    if (const auto* number = std::get_if<int64_t>(&value)) {
        return std::to_string(*number);
    }
    if (const auto* real = std::get_if<double>(&value)) {
        std::array<char, 32> buffer{};
        const auto [end, error] =
            std::to_chars(buffer.data(), buffer.data() + buffer.size(), *real);
        return std::string(buffer.data(), error == std::errc() ? end : buffer.data());
    }
    if (const auto* text = std::get_if<std::string>(&value)) {
        return *text;
    }
    return std::nullopt;
}

void ignoreNotices(PGconn* conn) {
    if (conn != nullptr) {
        PQsetNoticeProcessor(
            conn, [](void*, const char*) {}, nullptr);
    }
}

void checkConnectString(const std::string& conninfo) {
    char* error = nullptr;
    PQconninfoOption* options = PQconninfoParse(conninfo.c_str(), &error);
    if (options == nullptr) {
        const std::string why = firstLine(error);
        PQfreemem(error);
        throw EngineError(DBIERR_INVALIDPARAM, {"The connection string cannot be read", why});
    }
    bool password = false;
    for (const PQconninfoOption* option = options; option->keyword != nullptr; ++option) {
        password = password || (std::strcmp(option->keyword, "password") == 0 &&
                                option->val != nullptr && *option->val != '\0');
    }
    PQconninfoFree(options);
    if (password) {
        throw EngineError(DBIERR_INVALIDPARAM,
                          {"A password does not go into an alias",
                           "Keep it in libpq's password file (~/.pgpass or PGPASSFILE) or use a "
                           "service (~/.pg_service.conf)"});
    }
}

PgConnection::PgConnection(const std::string& conninfo, const std::vector<std::string>& contexts) {
    // The string's own settings come after the defaults and so win over them. Over TCP a server
    // that stops answering is given up within about half a minute (the socket's own timeout and
    // keepalives), not waited for until the system's much later one.
    const std::array<const char*, 8> keywords = {
        "connect_timeout",  "tcp_user_timeout",          "keepalives_idle", "keepalives_interval",
        "keepalives_count", "fallback_application_name", "dbname",          nullptr};
    const std::array<const char*, 8> values = {
        kConnectTimeoutSeconds, "30000", "10", "5", "3", "quillpar", conninfo.c_str(), nullptr};
    conn_ = PQconnectdbParams(keywords.data(), values.data(), 1);
    roundTrips_ += pgConnectTrips(conn_);
    if (conn_ == nullptr) {
        throw EngineError(DBIERR_OUTOFMEMORY);
    }
    ignoreNotices(conn_);
    server_ = serverOf(conn_);
    if (PQstatus(conn_) != CONNECTION_OK) {
        std::vector<std::string> lines = contexts;
        lines.push_back(server_);
        lines.push_back("The server cannot be reached: " + firstLine(PQerrorMessage(conn_)));
        PQfinish(conn_);
        conn_ = nullptr;
        throw EngineError(DBIERR_INVALIDPATH, lines);
    }
    setUp();
}

PgConnection::~PgConnection() {
    PQfinish(conn_);
}

void PgConnection::setUp() {
    prepared_.clear();
    ++generation_;
    ++session_;
    PGresult* settings =
        PQexec(conn_, "SET DateStyle TO ISO; SET extra_float_digits TO 3; SET TimeZone TO UTC");
    PQclear(settings);
    // A server that refuses temporary objects (a standby) still serves tables; its queries
    // cannot divide.
    PGresult* division = PQexec(conn_, kDivision);
    PQclear(division);
    roundTrips_ += 2;
}

bool PgConnection::connected() const {
    return PQstatus(conn_) == CONNECTION_OK && !broken_;
}

uint64_t PgConnection::session(const std::vector<std::string>& contexts) {
    ensureConnected(contexts);
    return session_;
}

void PgConnection::ensureConnected(const std::vector<std::string>& contexts) {
    if (connected()) {
        return;
    }
    if (inTransaction_) {
        // A new session would write outside the transaction: its writes wait for its end.
        lost(contexts, "The transaction was not saved");
    }
    PQreset(conn_);
    ++roundTrips_;
    broken_ = false;
    if (PQstatus(conn_) != CONNECTION_OK) {
        lost(contexts, "The server cannot be reached: " + firstLine(PQerrorMessage(conn_)));
    }
    setUp();
    if (onReconnect_) {
        onReconnect_();
    }
}

void PgConnection::lost(const std::vector<std::string>& contexts, const std::string& reason) const {
    // The server first, so that the message names it right after saying what happened.
    std::vector<std::string> lines = {server_};
    for (const std::string& context : contexts) {
        if (context != server_) {
            lines.push_back(context);
        }
    }
    if (!reason.empty()) {
        lines.push_back(reason);
    }
    throw EngineError(DBIERR_SERVERLOST, lines, 0, firstLine(PQerrorMessage(conn_)));
}

void PgConnection::fail(const PGresult* result, const std::vector<std::string>& contexts,
                        bool query) {
    const char* state = result != nullptr ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
    if (sessionEnded(result)) {
        broken_ = true;
    }
    if (!connected()) {
        lost(contexts, {});
    }
    std::vector<std::string> lines = contexts;
    const std::string message = result != nullptr ? firstLine(PQresultErrorMessage(result))
                                                  : firstLine(PQerrorMessage(conn_));
    const DBIResult code = codeOf(state != nullptr ? state : "", query);
    if (code == DBIERR_FILEIO) {
        lines.push_back(server_);
    }
    throw EngineError(code, lines, 0, message);
}

template <typename Send> std::vector<PgResult> PgConnection::pipeline(int statements, Send&& send) {
    std::vector<PgResult> results;
    if (PQenterPipelineMode(conn_) != 1) {
        return results;
    }
    ++roundTrips_;
    if (send() && PQpipelineSync(conn_) == 1) {
        // Each statement's answers end in a null; the sync's answer ends the pipeline.
        int ended = 0;
        while (ended <= statements && PQstatus(conn_) == CONNECTION_OK) {
            PGresult* result = PQgetResult(conn_);
            if (result == nullptr) {
                ++ended;
                continue;
            }
            if (PQresultStatus(result) == PGRES_PIPELINE_SYNC) {
                PQclear(result);
                break;
            }
            results.emplace_back(result);
        }
    }
    if (PQexitPipelineMode(conn_) != 1) {
        // Answers are missing (the server went away while they were under way, and libpq may
        // not have seen the socket close yet): the session cannot go on, the next call starts
        // a new one.
        broken_ = true;
    }
    return results;
}

std::string PgConnection::nextName() {
    // Appended, not "q" + ...: GCC 12 at -O3 reads a false overlap into the concatenation.
    std::string name(1, 'q');
    name += std::to_string(++statements_);
    return name;
}

PgResult PgConnection::run(const std::string& sql, const std::vector<PgParam>& params,
                           const std::vector<std::string>& contexts) {
    return runStatement(sql, params, contexts, false, nullptr);
}

PgResult PgConnection::run(const std::string& sql, const std::vector<PgParam>& params,
                           const std::vector<std::string>& contexts, const PgCheck& check) {
    return runStatement(sql, params, contexts, false, &check);
}

PgResult PgConnection::runReadOnly(const std::string& sql, const std::vector<PgParam>& params,
                                   const std::vector<std::string>& contexts) {
    return runStatement(sql, params, contexts, true, nullptr);
}

PgConnection::Sending PgConnection::sending(const std::string& sql,
                                            const std::vector<PgParam>& params, bool query) {
    Sending statement;
    statement.sql = &sql;
    statement.values.reserve(params.size());
    for (const PgParam& param : params) {
        statement.values.push_back(param ? param->c_str() : nullptr);
    }
    // The engine's own statements are prepared once; a query only when it has parameters, so
    // that texts seen once are not kept. A preparation travels with the statement's first run.
    if (!query || !params.empty()) {
        const auto found = prepared_.find(sql);
        statement.prepare = found == prepared_.end();
        statement.name = statement.prepare ? nextName() : found->second;
    }
    return statement;
}

bool PgConnection::send(const Sending& statement) {
    const int count = static_cast<int>(statement.values.size());
    if (statement.prepare &&
        PQsendPrepare(conn_, statement.name.c_str(), statement.sql->c_str(), count, nullptr) != 1) {
        return false;
    }
    if (statement.name.empty()) {
        return PQsendQueryParams(conn_, statement.sql->c_str(), count, nullptr,
                                 statement.values.data(), nullptr, nullptr, 0) == 1;
    }
    return PQsendQueryPrepared(conn_, statement.name.c_str(), count, statement.values.data(),
                               nullptr, nullptr, 0) == 1;
}

void PgConnection::keepPrepared(const Sending& statement, const PgResult& answer) {
    // A statement the server prepared keeps its name even when its first run fails.
    if (PQresultStatus(answer.get()) == PGRES_COMMAND_OK) {
        prepared_.emplace(*statement.sql, statement.name);
    }
}

PgResult PgConnection::runStatement(const std::string& sql, const std::vector<PgParam>& params,
                                    const std::vector<std::string>& contexts, bool query,
                                    const PgCheck* check) {
    ensureConnected(contexts);
    const Sending statement = sending(sql, params, query);
    // Within the database's transaction a statement runs inside a savepoint, so that its failure
    // (a key violation, say) leaves the transaction going; a query outside it runs in a
    // read-only transaction of its own. Outside both, the statements of one pipeline run in one
    // transaction of their own, which ends with the sync.
    const std::string before = inTransaction_ ? "SAVEPOINT quillpar"
                               : query        ? "BEGIN READ ONLY"
                                              : "";
    const std::string after = inTransaction_ ? "RELEASE SAVEPOINT quillpar" : query ? "COMMIT" : "";
    if (before.empty() && !statement.prepare && check == nullptr) {
        ++roundTrips_;
        PgResult result(PQexecPrepared(conn_, statement.name.c_str(),
                                       static_cast<int>(statement.values.size()),
                                       statement.values.data(), nullptr, nullptr, 0));
        const ExecStatusType status = PQresultStatus(result.get());
        if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK) {
            fail(result.get(), contexts, query);
        }
        return result;
    }
    const std::vector<PgParam> none;
    const Sending bracketStart = sending(before, none, true);
    const Sending bracketEnd = sending(after, none, true);
    const std::optional<Sending> question =
        check != nullptr ? std::optional(sending(check->sql, check->params, false)) : std::nullopt;
    // The answers in order: the bracket's start, the question's preparation and answer, the
    // statement's preparation and answer, the bracket's end.
    std::size_t statements = 0;
    const auto slot = [&](bool present) { return present ? statements++ : SIZE_MAX; };
    slot(!before.empty());
    const std::size_t questionPrepared = slot(question && question->prepare);
    const std::size_t questionAnswer = slot(question.has_value());
    const std::size_t prepared = slot(statement.prepare);
    const std::size_t answer = slot(true);
    slot(!after.empty());
    std::vector<PgResult> results = pipeline(static_cast<int>(statements), [&] {
        return (before.empty() || send(bracketStart)) && (!question || send(*question)) &&
               send(statement) && (after.empty() || send(bracketEnd));
    });
    if (questionPrepared < results.size()) {
        keepPrepared(*question, results[questionPrepared]);
    }
    if (prepared < results.size()) {
        keepPrepared(statement, results[prepared]);
    }
    if (check != nullptr && questionAnswer < results.size()) {
        const PGresult* asked = results[questionAnswer].get();
        if (PQresultStatus(asked) == PGRES_TUPLES_OK) {
            check->answered(&results[questionAnswer]);
        } else if (PQresultStatus(asked) == PGRES_FATAL_ERROR && !sessionEnded(asked)) {
            undoFailed(contexts);
            check->answered(nullptr);
        }
    }
    const PGresult* failed = nullptr;
    for (const PgResult& result : results) {
        if (failed == nullptr && PQresultStatus(result.get()) == PGRES_FATAL_ERROR) {
            failed = result.get();
        }
    }
    if (failed != nullptr || results.size() != statements) {
        undoFailed(contexts);
        fail(failed, contexts, query);
    }
    return std::move(results[answer]);
}

void PgConnection::undoFailed(const std::vector<std::string>& contexts) {
    if (!connected() || PQtransactionStatus(conn_) != PQTRANS_INERROR) {
        return;
    }
    // The failed statement's savepoint, or the read-only transaction it ran in.
    ++roundTrips_;
    const PgResult undone(PQexec(conn_, inTransaction_ ? "ROLLBACK TO SAVEPOINT quillpar; "
                                                         "RELEASE SAVEPOINT quillpar"
                                                       : "ROLLBACK"));
    if (PQresultStatus(undone.get()) != PGRES_COMMAND_OK) {
        fail(undone.get(), contexts, false);
    }
}

void PgConnection::execute(const std::string& sql, const std::vector<std::string>& contexts) {
    ensureConnected(contexts);
    ++roundTrips_;
    const std::string text =
        inTransaction_ ? "SAVEPOINT quillpar; " + sql + "; RELEASE SAVEPOINT quillpar" : sql;
    const PgResult result(PQexec(conn_, text.c_str()));
    if (PQresultStatus(result.get()) != PGRES_COMMAND_OK) {
        undoFailed(contexts);
        fail(result.get(), contexts, false);
    }
}

void PgConnection::beginTransaction(const std::vector<std::string>& contexts) {
    ensureConnected(contexts);
    execute("BEGIN", contexts);
    inTransaction_ = true;
}

void PgConnection::endTransaction(bool commit, const std::vector<std::string>& contexts) {
    // Over when this returns, also when it throws: a commit the server refused is undone by it.
    inTransaction_ = false;
    ++generation_;
    if (!connected()) {
        if (!commit) {
            return; // the server undid it when the connection went
        }
        lost(contexts, "The transaction was not saved");
    }
    execute(commit ? "COMMIT" : "ROLLBACK", contexts);
}

} // namespace engine

namespace engine {

std::string pgQuote(std::string_view name) {
    std::string quoted = "\"";
    for (const char c : name) {
        quoted += c;
        if (c == '"') {
            quoted += '"';
        }
    }
    return quoted + "\"";
}

} // namespace engine
