/*
 * Keeps the engine's aliases in a tab-separated text file, one name, driver and location per line.
 * readFile parses every line into a Line that keeps the raw text, so a rewrite carries comments
 * and unreadable lines over unchanged. find, add and remove all resolve path() first. add and
 * remove then take an exclusive lock on a side file, read, change the line list and write it back
 * through a temporary file renamed over the original. A readable line of a name takes priority
 * only when it comes before any unreadable line that seems meant for that name; such a line that
 * comes first makes the lookup fail.
 */
#include "engine/aliases.h"

#include "engine/errors.h"
#include "engine/schema.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string_view>

namespace engine {
namespace {

[[noreturn]] void configError(const std::string& file, const std::string& what) {
    throw EngineError(DBIERR_CONFIGIO, {"File: " + file, what});
}

// Escapes backslash, tab, newline and carriage return, so a value can never hold a raw tab that
// splitTabs would split.
std::string escape(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        default:
            out += c;
        }
    }
    return out;
}

std::string unescape(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A backslash at the very end is kept as it is. Any other escaped character maps to
        // itself, so "\\\\" reads back as one backslash.
        if (text[i] != '\\' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        const char c = text[++i];
        out += c == 't' ? '\t' : c == 'n' ? '\n' : c == 'r' ? '\r' : c;
    }
    return out;
}

std::vector<std::string> splitTabs(const std::string& line) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (true) {
        const auto tab = line.find('\t', start);
        // An empty piece appears before, between or after tabs. Example: "a\t\tb" gives "a", ""
        // and "b".
        parts.push_back(line.substr(start, tab == std::string::npos ? tab : tab - start));
        if (tab == std::string::npos) {
            return parts;
        }
        start = tab + 1;
    }
}

// The first line of a file the engine starts.
constexpr const char* kHeader = "# Quillpar engine aliases: name<TAB>driver<TAB>PATH:directory";

std::string lineOf(const Alias& alias) {
    return escape(alias.name) + '\t' + escape(alias.driver) + '\t' +
           escape((namesServer(alias.driver) ? "CONNECT:" : "PATH:") + alias.path);
}

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

// Whether `text` is UTF-8 without control characters: what a name or a driver type can be.
bool isPlainText(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c == 0x7F) {
            return false;
        }
        // The length comes from the lead byte, and each following byte must match 10xxxxxx.
        // Example: "é" is 0xC3 0xA9: 0xC3 >> 5 is 0x6, so the length is 2, and 0xA9 & 0xC0 is
        // 0x80.
        std::size_t length = c < 0x80           ? 1
                             : (c >> 5) == 0x6  ? 2
                             : (c >> 4) == 0xE  ? 3
                             : (c >> 3) == 0x1E ? 4
                                                : 0;
        if (length == 0 || i + length > text.size()) {
            return false;
        }
        for (std::size_t k = 1; k < length; ++k) {
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0U) != 0x80U) {
                return false;
            }
        }
        i += length;
    }
    return true;
}

// What the engine reads from one line: the alias it declares, or why it declares none. A comment
// or a blank line declares none, with no reason.
struct ParsedLine {
    std::optional<Alias> alias;
    std::string problem;
};

ParsedLine parseLine(std::string line) {
    // A file edited on another system ends its lines with a carriage return as well.
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    // A blank line or one starting with '#' declares nothing and is not a problem. A line starting
    // with blanks and then '#' goes on to the field checks.
    if (line.find_first_not_of(" \t") == std::string::npos || line[0] == '#') {
        return {};
    }
    if (line.find('\0') != std::string::npos) {
        return {std::nullopt, "a NUL byte in the line"};
    }
    const std::vector<std::string> parts = splitTabs(line);
    if (parts.size() != 3) {
        return {std::nullopt, "not three fields separated by tabs (name, driver, PATH:directory)"};
    }
    // Only the start of the third field is checked for blanks, so a path may end with one.
    if (parts[0].empty() || isBlank(parts[0].front()) || isBlank(parts[0].back()) ||
        parts[1].empty() || isBlank(parts[1].front()) || isBlank(parts[1].back()) ||
        parts[2].empty() || isBlank(parts[2].front())) {
        return {std::nullopt, "blanks around a tab, or an empty field"};
    }
    const std::string name = unescape(parts[0]);
    const std::string driver = unescape(parts[1]);
    if (!isPlainText(name) || !isPlainText(driver)) {
        return {std::nullopt, "characters that are not text in the name or the driver"};
    }
    std::string params = unescape(parts[2]);
    if (namesServer(driver)) {
        // Size 8 means "CONNECT:" with nothing after it. Size 5 below means the same for "PATH:".
        if (params.rfind("CONNECT:", 0) != 0 || params.size() == 8) {
            return {std::nullopt, "no CONNECT:connection string in the third field"};
        }
        return {Alias{name, driver, params.substr(8)}, {}};
    }
    if (params.rfind("PATH:", 0) != 0 || params.size() == 5) {
        return {std::nullopt, "no PATH:directory in the third field"};
    }
    return {Alias{name, driver, params.substr(5)}, {}};
}

// Whether a line the engine cannot read was meant for the alias `name`: once what is not plain
// text is dropped from it, it starts with the name, followed by a blank, a tab or nothing.
bool mayName(const std::string& line, const std::string& name) {
    std::string kept;
    for (const char c : line) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '\t' || (u >= 0x20 && u < 0x7F)) {
            kept += c;
        }
    }
    const auto start = kept.find_first_not_of(" \t");
    // The name is compared against that many kept characters after the leading blanks, and the
    // next character must end the name.
    if (start == std::string::npos || kept.size() - start < name.size() ||
        !sameName(kept.substr(start, name.size()), name)) {
        return false;
    }
    const std::size_t after = start + name.size();
    return after == kept.size() || isBlank(kept[after]);
}

// Makes the directories of `dir` that are missing; names the first that cannot be made.
void makeDirs(const std::string& dir, const std::string& file) {
    std::size_t pos = 0;
    while (pos != std::string::npos) {
        // The search starts at pos + 1, so a leading '/' is skipped. Example: "/a/b" tries "/a"
        // and then "/a/b", the last when find returns npos.
        pos = dir.find('/', pos + 1);
        const std::string partial = dir.substr(0, pos);
        // An existing directory gives EEXIST and is passed over.
        if (partial.empty() || ::mkdir(partial.c_str(), 0700) == 0 || errno == EEXIST) {
            continue;
        }
        const int error = errno;
        struct stat info {};
        if (::stat(partial.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
            continue; // there already, only not ours to make
        }
        throw EngineError(DBIERR_CONFIGIO,
                          {"File: " + file,
                           "Cannot make the directory " + partial + ": " + std::strerror(error)});
    }
}

std::string directoryOf(const std::string& file) {
    const auto slash = file.rfind('/');
    return slash == std::string::npos ? "." : (slash == 0 ? "/" : file.substr(0, slash));
}

// An exclusive advisory lock on "<file>.lock", released on destruction.
class FileLock {
public:
    explicit FileLock(const std::string& file) {
        const std::string name = file + ".lock";
        // The lock sits on a separate file because writeFile replaces the alias file by rename. A
        // lock on the file itself would be held on the old copy.
        fd_ = ::open(name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0600);
        if (fd_ < 0) {
            configError(name, std::strerror(errno));
        }
        // Blocks until the lock is free, and retries only when a signal interrupts the wait.
        while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
        }
    }
    ~FileLock() {
        ::flock(fd_, LOCK_UN);
        ::close(fd_);
    }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

private:
    int fd_ = -1;
};

} // namespace

bool namesServer(const std::string& driver) {
    return sameName(driver, "POSTGRES");
}

std::string AliasFile::path() const {
    if (!iniFile_.empty()) {
        return iniFile_;
    }
    // An empty XDG_CONFIG_HOME counts as unset and falls back to HOME/.config.
    const char* config = std::getenv("XDG_CONFIG_HOME");
    std::string base;
    if (config != nullptr && *config != '\0') {
        base = config;
    } else {
        const char* home = std::getenv("HOME");
        if (home == nullptr || *home == '\0') {
            throw EngineError(DBIERR_CONFIGIO, {"Neither XDG_CONFIG_HOME nor HOME is set"});
        }
        base = std::string(home) + "/.config";
    }
    return base + "/quillpar-engine/aliases.conf";
}

std::vector<AliasFile::Line> AliasFile::readFile(const std::string& file) const {
    std::ifstream in(file);
    if (!in) {
        // A missing file or directory reads as an empty file, with no aliases. Any other open
        // failure is an error.
        if (errno == ENOENT || errno == ENOTDIR) {
            return {};
        }
        configError(file, std::strerror(errno));
    }
    std::vector<Line> lines;
    std::string text;
    while (std::getline(in, text)) {
        ParsedLine parsed = parseLine(text);
        // Every line is kept, including comments and unreadable lines, so writeFile can put them
        // back as they were.
        lines.push_back({std::move(text), std::move(parsed.alias), std::move(parsed.problem)});
    }
    if (in.bad()) {
        configError(file, "read error");
    }
    return lines;
}

void AliasFile::writeFile(const std::string& file, const std::vector<Line>& lines) const {
    std::ostringstream text;
    for (const Line& line : lines) {
        text << line.text << '\n';
    }
    const std::string content = text.str();
    // The temporary file sits beside the target, so the rename stays within one directory.
    std::string temp = file + ".XXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) {
        configError(file, std::strerror(errno));
    }
    std::size_t written = 0;
    bool ok = true;
    while (written < content.size()) {
        const ssize_t n = ::write(fd, content.data() + written, content.size() - written);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            ok = false;
            break;
        }
        written += static_cast<std::size_t>(n);
    }
    // The file keeps the mode it has (a user may have let others read it); a new one is private.
    struct stat existing {};
    const mode_t mode = ::stat(file.c_str(), &existing) == 0 ? (existing.st_mode & 07777) : 0600;
    ok = ok && ::fchmod(fd, mode) == 0 && ::fsync(fd) == 0;
    // close runs even after an earlier failure, because it is evaluated before ok.
    ok = (::close(fd) == 0) && ok;
    if (!ok || ::rename(temp.c_str(), file.c_str()) != 0) {
        const std::string why = std::strerror(errno);
        ::unlink(temp.c_str());
        configError(file, why);
    }
    // Syncs the directory so the rename itself is stored, on a best-effort basis: a failure here
    // is not reported.
    const int dirFd = ::open(directoryOf(file).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
}

std::vector<Alias> AliasFile::read() const {
    std::vector<Alias> aliases;
    for (Line& line : readFile(path())) {
        if (line.alias) {
            aliases.push_back(std::move(*line.alias));
        }
    }
    return aliases;
}

const AliasFile::Line* AliasFile::lineFor(const std::vector<Line>& lines, const std::string& name,
                                          const std::string& file) {
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const Line& line = lines[i];
        if (line.alias && sameName(line.alias->name, name)) {
            return &line; // the first good line of a name wins
        }
        // A line that cannot be read, and seems to name the alias, stops the lookup with an error
        // if it comes before any readable line of that name.
        if (!line.alias && !line.problem.empty() && mayName(line.text, name)) {
            throw EngineError(DBIERR_CONFIGIO, {"File: " + file,
                                                "Line " + std::to_string(i + 1) + " (alias " +
                                                    name + ") cannot be read: " + line.problem,
                                                "Correct or remove the line, then start again"});
        }
    }
    return nullptr;
}

std::optional<Alias> AliasFile::find(const std::string& name) const {
    const std::string file = path();
    const std::vector<Line> lines = readFile(file);
    if (const Line* line = lineFor(lines, name, file)) {
        return line->alias;
    }
    return std::nullopt;
}

bool AliasFile::add(const Alias& alias) const {
    const std::string file = path();
    // The directories must exist before FileLock can create the lock file in them.
    makeDirs(directoryOf(file), file);
    FileLock lock(file);
    std::vector<Line> lines = readFile(file);
    if (lineFor(lines, alias.name, file) != nullptr) {
        return false;
    }
    // The header is written only into a file with no lines at all.
    if (lines.empty()) {
        lines.push_back({kHeader, std::nullopt, {}});
    }
    lines.push_back({lineOf(alias), alias, {}});
    writeFile(file, lines);
    return true;
}

bool AliasFile::remove(const std::string& name) const {
    const std::string file = path();
    struct stat info {};
    // Checked before locking, because FileLock would fail to create its file in a missing
    // directory.
    if (::stat(directoryOf(file).c_str(), &info) != 0) {
        return false; // no configuration directory, so no alias to remove
    }
    FileLock lock(file);
    std::vector<Line> lines = readFile(file);
    const auto removed = std::erase_if(
        lines, [&](const Line& line) { return line.alias && sameName(line.alias->name, name); });
    if (removed == 0) {
        return false;
    }
    writeFile(file, lines);
    return true;
}

} // namespace engine
