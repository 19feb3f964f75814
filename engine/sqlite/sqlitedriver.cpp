#include "engine/sqlite/sqlitedriver.h"

#include "engine/filekind.h"
#include "engine/sqlite/sqlitelocks.h"
#include "engine/sqlite/sqlitequery.h"
#include "engine/sqlite/sqliteschema.h"
#include "engine/sqlite/sqlitetable.h"
#include "engine/sqlite/sqlitetransaction.h"
#include "engine/sqlite/sqlitewatch.h"
#include "engine/sqltokens.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace engine {
namespace {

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
        ::unlink(path_.c_str());
        for (const char* suffix : {"-wal", "-shm", "-journal"}) {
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

SqliteDriver::SqliteDriver(std::string directory)
    : directory_(std::move(directory)), transaction_(std::make_unique<SqliteTransaction>()),
      schemas_(std::make_unique<SqliteSchemaCache>()),
      lockSpaces_(std::make_unique<FileLockSpaces>()),
      changes_(std::make_shared<SqliteChangeWatch>()) {}
SqliteDriver::~SqliteDriver() = default;

std::string SqliteDriver::locateTableFile(const std::string& name) const {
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

std::unique_ptr<TableStorage> SqliteDriver::openTable(const std::string& name, bool readOnly,
                                                      const std::vector<std::string>& contexts) {
    const std::string file = locateTableFile(name);
    if (file.empty()) {
        std::vector<std::string> lines = {"Table: " + name + ".DB",
                                          "File: " + directory_ + "/" + name + ".DB"};
        lines.insert(lines.end(), contexts.begin(), contexts.end());
        throw EngineError(DBIERR_NOSUCHTABLE, lines);
    }
    auto table = std::make_unique<SqliteTable>(file, name, readOnly, schemas_.get(),
                                               lockSpaces_.get(), transaction_.get(), changes_);
    changes_->watch(file, name);
    return table;
}

int SqliteDriver::changeHandle() {
    return changes_->handle();
}

std::vector<TableChange> SqliteDriver::takeChanges() {
    return changes_->take();
}

void SqliteDriver::createTable(const TableDefinition& definition,
                               const std::vector<std::string>& contexts) {
    const std::string fileName = definition.name + ".DB";
    const std::string target = directory_ + "/" + fileName;
    std::vector<std::string> where = {"Table: " + fileName, "File: " + target};
    where.insert(where.end(), contexts.begin(), contexts.end());
    if (const std::string existing = locateTableFile(definition.name); !existing.empty()) {
        std::vector<std::string> lines = where;
        lines[1] = "File: " + existing;
        throw EngineError(DBIERR_TABLEEXISTS, lines);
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
        execute(db.get(), sql.c_str(), where);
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

const std::map<std::string, std::string>& SqliteDriver::tableFiles() {
    struct stat info {};
    if (::stat(directory_.c_str(), &info) != 0) {
        tableFiles_.clear();
        return tableFiles_;
    }
    if (info.st_mtim.tv_sec == tableFilesSeen_.tv_sec &&
        info.st_mtim.tv_nsec == tableFilesSeen_.tv_nsec) {
        return tableFiles_;
    }
    // A change time within the file system's timestamp granularity of now may be shared by a
    // change still to come: such a listing is not kept. Two seconds cover the coarsest (FAT); a
    // time with a fraction of a second comes from a file system that keeps the kernel's clock
    // tick (10 ms at most) or finer, for which 50 ms do.
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const int64_t age = (static_cast<int64_t>(now.tv_sec) - info.st_mtim.tv_sec) * 1'000'000'000 +
                        (now.tv_nsec - info.st_mtim.tv_nsec);
    const bool settled = age >= (info.st_mtim.tv_nsec != 0 ? 50'000'000 : 2'000'000'000);
    tableFiles_.clear();
    if (DIR* dir = ::opendir(directory_.c_str())) {
        while (const dirent* entry = ::readdir(dir)) {
            const std::string file = entry->d_name;
            if (file.size() > 3 && sameName(file.substr(file.size() - 3), ".DB")) {
                // A name whose file is not a regular file is kept without a path: a query that
                // names it gets locateTableFile()'s report of what is there instead.
                const std::string path = directory_ + "/" + file;
                struct stat entryInfo {};
                const bool regular =
                    ::stat(path.c_str(), &entryInfo) == 0 && S_ISREG(entryInfo.st_mode);
                std::string& known = tableFiles_[upper(file.substr(0, file.size() - 3))];
                if (regular && known.empty()) {
                    known = canonical(path);
                }
            }
        }
        ::closedir(dir);
    }
    tableFilesSeen_ = settled ? info.st_mtim : timespec{-1, 0};
    return tableFiles_;
}

std::unique_ptr<QueryRows> SqliteDriver::query(const std::string& text,
                                               const std::vector<std::string>& contexts) {
    // The tables a query may read: every name in its text that names a table file of the
    // directory (a column of the same name costs an unused attachment, nothing more).
    const std::map<std::string, std::string>& files = tableFiles();
    std::vector<QueryTable> tables;
    for (const SqlToken& token : sqlTokens(text)) {
        if (token.kind != SqlToken::Word && token.kind != SqlToken::QuotedName) {
            continue;
        }
        const std::string name = upper(token.text);
        const auto found = files.find(name);
        if (found == files.end() ||
            std::any_of(tables.begin(), tables.end(),
                        [&](const QueryTable& table) { return table.name == name; })) {
            continue;
        }
        std::string file = found->second;
        if (file.empty()) {
            file = locateTableFile(name); // throws what is wrong with the file in its place
        }
        if (!file.empty()) {
            tables.push_back({name, file});
        }
    }
    if (!queries_) {
        queries_ = std::make_unique<SqliteQueryConnection>(contexts);
    }
    return queries_->prepare(text, tables, contexts);
}

void SqliteDriver::beginTransaction() {
    transaction_->begin();
}

void SqliteDriver::commitTransaction() {
    transaction_->commit();
}

void SqliteDriver::rollbackTransaction() {
    transaction_->rollback();
}

std::unique_ptr<StorageDriver> makeSqliteDriver(const std::string& directory) {
    return std::make_unique<SqliteDriver>(directory);
}

} // namespace engine
