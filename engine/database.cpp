#include "engine/database.h"

#include "engine/filekind.h"
#include "engine/querycursor.h"
#include "engine/schema.h"
#include "engine/sqlitetable.h"
#include "engine/state.h"
#include "engine/tablefile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace engine {
namespace {

// Statements of SQL that are well formed but that the engine does not run.
constexpr std::array kUnsupportedKeywords = {
    "INSERT", "UPDATE",   "DELETE",    "REPLACE", "DROP",    "ALTER",  "PRAGMA",
    "ATTACH", "DETACH",   "VACUUM",    "REINDEX", "ANALYZE", "BEGIN",  "COMMIT",
    "END",    "ROLLBACK", "SAVEPOINT", "RELEASE", "EXPLAIN", "VALUES", "UPSERT"};

// Functions a query may not call even though they only compute.
constexpr std::array kDeniedFunctions = {"load_extension", "fts3_tokenizer", "readfile",
                                         "writefile", "edit"};

// Lets a query read tables and call plain functions, and nothing else.
int queryAuthorizer(void*, int action, const char* arg1, const char* arg2, const char*,
                    const char*) {
    switch (action) {
    case SQLITE_SELECT:
    case SQLITE_READ:
    case SQLITE_RECURSIVE:
        return SQLITE_OK;
    case SQLITE_FUNCTION:
        for (const char* denied : kDeniedFunctions) {
            if (arg2 != nullptr && sameName(arg2, denied)) {
                return SQLITE_DENY;
            }
        }
        (void)arg1;
        return SQLITE_OK;
    default:
        return SQLITE_DENY;
    }
}

std::string canonical(const std::string& path) {
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (resolved == nullptr) {
        return path;
    }
    std::string result(resolved);
    std::free(resolved);
    return result;
}

void syncDirectory(const std::string& dir) {
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// Removes a table file made under a temporary name, with the files SQLite keeps beside it.
class TempTableFile {
public:
    explicit TempTableFile(std::string path) : path_(std::move(path)) {}
    ~TempTableFile() {
        for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
            ::unlink((path_ + suffix).c_str());
        }
    }
    TempTableFile(const TempTableFile&) = delete;
    TempTableFile& operator=(const TempTableFile&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

} // namespace

std::string Database::findTableFile(const std::string& name) {
    std::string file = locateTableFile(name);
    if (!file.empty() && !readOnly_ && checked_.count(file) == 0) {
        upgradeTableFile(file, {"Table: " + name + ".DB", "File: " + file, "Alias: " + alias_});
        checked_.insert(file);
    }
    return file;
}

std::string Database::locateTableFile(const std::string& name) const {
    const std::string exact = directory_ + "/" + name + ".DB";
    struct stat info {};
    if (::stat(exact.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
        return canonical(exact);
    }
    // Something else in the table's place is named, with what it is, rather than taken for no
    // table (which would have the table made again beside it, and fail).
    std::string wrongFile;
    std::string wrong = notATableFile(exact);
    if (!wrong.empty()) {
        wrongFile = exact;
    }
    DIR* dir = ::opendir(directory_.c_str());
    std::string found;
    while (dir != nullptr && found.empty()) {
        const dirent* entry = ::readdir(dir);
        if (entry == nullptr) {
            break;
        }
        const std::string file = entry->d_name;
        if (sameName(file, name + ".DB")) {
            const std::string path = directory_ + "/" + file;
            if (::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
                found = canonical(path);
            } else if (wrong.empty()) {
                wrong = notATableFile(path);
                wrongFile = path;
            }
        }
    }
    if (dir != nullptr) {
        ::closedir(dir);
    }
    if (found.empty() && !wrong.empty()) {
        throw EngineError(DBIERR_FILEOPEN, {"Table: " + name + ".DB", "File: " + wrongFile, wrong});
    }
    return found;
}

std::unique_ptr<TableStorage> Database::openTable(const std::string& tableName, bool readOnly) {
    std::string name = tableName;
    if (name.size() > 3 && sameName(name.substr(name.size() - 3), ".DB")) {
        name.resize(name.size() - 3);
    }
    std::string file = findTableFile(name);
    if (file.empty()) {
        throw EngineError(DBIERR_NOSUCHTABLE,
                          {"Table: " + name + ".DB", "File: " + directory_ + "/" + name + ".DB",
                           "Alias: " + alias_});
    }
    return std::make_unique<SqliteTable>(std::move(file), name, readOnly || readOnly_);
}

std::vector<std::string> Database::contexts() const {
    return {"Alias: " + alias_, "Path: " + directory_};
}

std::unique_ptr<Cursor> Database::execute(State& state, const std::string& text, bool wantCursor) {
    const std::string keyword = firstKeyword(text);
    if (keyword.empty()) {
        throw EngineError(DBIERR_QRYSYNTAX, {"Empty or malformed statement"});
    }
    if (keyword == "CREATE") {
        const std::string rest = text.substr(upper(text).find("CREATE") + 6);
        if (firstKeyword(rest) != "TABLE") {
            throw EngineError(DBIERR_QRYUNSUPPORTED, {"Only CREATE TABLE is supported"});
        }
        createTable(text);
        return nullptr;
    }
    if (keyword == "SELECT" || keyword == "WITH") {
        return select(state, text, wantCursor);
    }
    for (const char* unsupported : kUnsupportedKeywords) {
        if (keyword == unsupported) {
            throw EngineError(DBIERR_QRYUNSUPPORTED, {"Statement not supported: " + keyword,
                                                      "Only CREATE TABLE and SELECT are run"});
        }
    }
    throw EngineError(DBIERR_QRYSYNTAX, {"Unknown statement: " + keyword});
}

void Database::createTable(const std::string& text) {
    if (readOnly_) {
        throw EngineError(DBIERR_READONLY, contexts());
    }
    const TableDefinition definition = parseCreateTable(text);
    const std::string fileName = definition.name + ".DB";
    const std::string target = directory_ + "/" + fileName;
    const std::vector<std::string> where = {"Table: " + fileName, "File: " + target,
                                            "Alias: " + alias_};
    if (const std::string existing = locateTableFile(definition.name); !existing.empty()) {
        throw EngineError(DBIERR_TABLEEXISTS, {where[0], "File: " + existing, where[2]});
    }
    {
        std::vector<Field> fields;
        for (const auto& column : definition.columns) {
            Field field;
            field.name = column.name;
            field.type = column.type;
            fields.push_back(field);
        }
        RecordLayout layout;
        if (!layout.build(std::move(fields))) {
            throw EngineError(DBIERR_QRYBADTYPE, {"The table's records are too large"});
        }
    }

    // Build the table under a temporary name, then give it its name only if that name is still
    // free: link() never replaces an existing file, so a table made meanwhile survives intact.
    std::string pattern = directory_ + "/." + fileName + ".XXXXXX";
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0) {
        throw EngineError(DBIERR_FILEOPEN, {where[0], where[1], std::strerror(errno)});
    }
    ::close(fd);
    TempTableFile temp(pattern);
    {
        Connection db = openConnection(temp.path(), SQLITE_OPEN_READWRITE, where);
        const std::string sql = "PRAGMA application_id = " + std::to_string(kApplicationId) +
                                "; PRAGMA journal_mode = WAL; PRAGMA synchronous = FULL; " +
                                createTableSql(definition);
        engine::execute(db.get(), sql.c_str(), where);
    }
    const int fileFd = ::open(temp.path().c_str(), O_RDONLY | O_CLOEXEC);
    if (fileFd >= 0) {
        ::fsync(fileFd);
        ::close(fileFd);
    }
    if (::link(temp.path().c_str(), target.c_str()) != 0) {
        const int error = errno;
        if (error == EEXIST) {
            throw EngineError(DBIERR_TABLEEXISTS, where);
        }
        throw EngineError(DBIERR_FILEOPEN, {where[0], where[1], std::strerror(error)});
    }
    syncDirectory(directory_);
}

sqlite3* Database::queryConnection() {
    if (!query_) {
        query_ = openConnection(":memory:", SQLITE_OPEN_READWRITE, contexts());
        sqlite3_set_authorizer(query_.get(), queryAuthorizer, nullptr);
    }
    return query_.get();
}

bool Database::attach(const std::string& name) {
    if (name.empty() || attached_.count(upper(name)) != 0) {
        return false;
    }
    const std::string file = findTableFile(name);
    if (file.empty()) {
        return false;
    }
    sqlite3* db = queryConnection();
    sqlite3_set_authorizer(db, nullptr, nullptr);
    sqlite3_stmt* raw = nullptr;
    int rc = sqlite3_prepare_v2(db, "ATTACH DATABASE ?1 AS ?2", -1, &raw, nullptr);
    Statement stmt(raw);
    if (rc == SQLITE_OK) {
        sqlite3_bind_text(raw, 1, file.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(raw, 2, upper(name).c_str(), -1, SQLITE_TRANSIENT);
        rc = sqlite3_step(raw);
    }
    if (rc != SQLITE_DONE) {
        EngineError error = sqliteError(db, rc, {"Table: " + name + ".DB", "File: " + file});
        sqlite3_set_authorizer(db, queryAuthorizer, nullptr);
        throw error;
    }
    sqlite3_set_authorizer(db, queryAuthorizer, nullptr);
    attached_.insert(upper(name));
    return true;
}

std::unique_ptr<Cursor> Database::select(State& state, const std::string& text, bool wantCursor) {
    sqlite3* db = queryConnection();
    Statement stmt;
    const char* tail = nullptr;
    // Tables are attached as the query names them: a missing one is looked for in the
    // directory and the statement prepared again.
    for (int attempt = 0;; ++attempt) {
        sqlite3_stmt* raw = nullptr;
        const int rc =
            sqlite3_prepare_v2(db, text.c_str(), static_cast<int>(text.size()), &raw, &tail);
        stmt.reset(raw);
        if (rc == SQLITE_OK) {
            break;
        }
        const std::string message = sqlite3_errmsg(db);
        const std::string prefix = "no such table: ";
        if (message.rfind(prefix, 0) == 0 && attempt < 16) {
            std::string name = message.substr(prefix.size());
            name = name.substr(0, name.find('.'));
            if (attach(name)) {
                continue;
            }
        }
        DBIResult code = DBIERR_QRYSYNTAX;
        if ((rc & 0xFF) == SQLITE_AUTH || message.find("not authorized") != std::string::npos) {
            code = DBIERR_QRYUNSUPPORTED;
        } else if (message.rfind("no such table", 0) == 0 ||
                   message.rfind("no such column", 0) == 0 ||
                   message.find("ambiguous column") != std::string::npos) {
            code = DBIERR_QRYBADFIELD;
        } else if ((rc & 0xFF) != SQLITE_ERROR) {
            throw sqliteError(db, rc, contexts());
        }
        throw EngineError(code, {"Alias: " + alias_}, sqlite3_extended_errcode(db), message);
    }
    if (!stmt) {
        throw EngineError(DBIERR_QRYSYNTAX, {"Empty statement"});
    }
    if (tail != nullptr && *tail != '\0') {
        sqlite3_stmt* second = nullptr;
        const int rc = sqlite3_prepare_v2(db, tail, -1, &second, nullptr);
        Statement secondStmt(second);
        if (rc != SQLITE_OK || second != nullptr) {
            throw EngineError(DBIERR_QRYUNSUPPORTED, {"Only one statement may be run at a time"});
        }
    }
    if (sqlite3_stmt_readonly(stmt.get()) == 0) {
        throw EngineError(DBIERR_QRYUNSUPPORTED, {"Only reading statements are run"});
    }
    auto cursor = std::make_unique<QueryCursor>(state, *this, std::move(stmt));
    if (!wantCursor) {
        return nullptr;
    }
    return cursor;
}

} // namespace engine
