#include "engine/database.h"

#include "engine/filekind.h"
#include "engine/querycursor.h"
#include "engine/schema.h"
#include "engine/sqltokens.h"
#include "engine/state.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace engine {
namespace {

// Statements of SQL that are well formed but that the engine does not run.
constexpr std::array kUnsupportedKeywords = {
    "INSERT", "UPDATE",   "DELETE",    "REPLACE", "DROP",    "ALTER",  "PRAGMA",
    "ATTACH", "DETACH",   "VACUUM",    "REINDEX", "ANALYZE", "BEGIN",  "COMMIT",
    "END",    "ROLLBACK", "SAVEPOINT", "RELEASE", "EXPLAIN", "VALUES", "UPSERT"};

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

// Removes a table file made under a temporary name, with the files its storage keeps beside it.
class TempTableFile {
public:
    TempTableFile(std::string path, std::vector<std::string> suffixes)
        : path_(std::move(path)), suffixes_(std::move(suffixes)) {}
    ~TempTableFile() {
        ::unlink(path_.c_str());
        for (const std::string& suffix : suffixes_) {
            ::unlink((path_ + suffix).c_str());
        }
    }
    TempTableFile(const TempTableFile&) = delete;
    TempTableFile& operator=(const TempTableFile&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
    std::vector<std::string> suffixes_;
};

} // namespace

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
    std::string file = locateTableFile(name);
    if (file.empty()) {
        throw EngineError(DBIERR_NOSUCHTABLE,
                          {"Table: " + name + ".DB", "File: " + directory_ + "/" + name + ".DB",
                           "Alias: " + alias_});
    }
    return driver_->openTable(file, name, readOnly || readOnly_);
}

std::vector<TableChange> Database::takeChanges(std::size_t max) {
    for (TableChange& change : driver_->takeChanges()) {
        // A whole table's change covers every key of it.
        auto same = std::find_if(changes_.begin(), changes_.end(), [&](const TableChange& known) {
            return known.table == change.table && (!known.key || known.key == change.key);
        });
        if (same != changes_.end()) {
            continue;
        }
        if (!change.key) {
            std::erase_if(changes_,
                          [&](const TableChange& known) { return known.table == change.table; });
        }
        changes_.push_back(std::move(change));
    }
    const std::size_t count = std::min(max, changes_.size());
    std::vector<TableChange> taken(changes_.begin(),
                                   changes_.begin() + static_cast<std::ptrdiff_t>(count));
    changes_.erase(changes_.begin(), changes_.begin() + static_cast<std::ptrdiff_t>(count));
    return taken;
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
    TempTableFile temp(pattern, driver_->companionSuffixes());
    driver_->createTable(temp.path(), definition, where);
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

const std::map<std::string, std::string>& Database::tableFiles() {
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
    // change still to come: such a listing is not kept.
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const bool settled = now.tv_sec - info.st_mtim.tv_sec >= 2;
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

std::unique_ptr<Cursor> Database::select(State& state, const std::string& text, bool wantCursor) {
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
    auto cursor = std::make_unique<QueryCursor>(state, *this,
                                                driver_->query(text, tables, {"Alias: " + alias_}));
    if (!wantCursor) {
        return nullptr;
    }
    return cursor;
}

} // namespace engine
