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

namespace engine {
namespace {

[[noreturn]] void configError(const std::string& file, const std::string& what) {
    throw EngineError(DBIERR_CONFIGIO, {"File: " + file, what});
}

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
    return escape(alias.name) + '\t' + escape(alias.driver) + '\t' + escape("PATH:" + alias.path);
}

// The alias a line declares, or nullopt for a comment, a blank line or a line of another form.
std::optional<Alias> parseLine(const std::string& line) {
    if (line.empty() || line[0] == '#') {
        return std::nullopt;
    }
    const std::vector<std::string> parts = splitTabs(line);
    if (parts.size() != 3) {
        return std::nullopt;
    }
    std::string params = unescape(parts[2]);
    if (params.rfind("PATH:", 0) != 0) {
        return std::nullopt;
    }
    return Alias{unescape(parts[0]), unescape(parts[1]), params.substr(5)};
}

void makeDirs(const std::string& dir) {
    std::string partial;
    std::size_t pos = 0;
    while (pos != std::string::npos) {
        pos = dir.find('/', pos + 1);
        partial = dir.substr(0, pos);
        if (!partial.empty()) {
            ::mkdir(partial.c_str(), 0700);
        }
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
        fd_ = ::open(name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd_ < 0) {
            configError(name, std::strerror(errno));
        }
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

std::string AliasFile::path() const {
    if (!iniFile_.empty()) {
        return iniFile_;
    }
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
        if (errno == ENOENT || errno == ENOTDIR) {
            return {};
        }
        configError(file, std::strerror(errno));
    }
    std::vector<Line> lines;
    std::string text;
    while (std::getline(in, text)) {
        std::optional<Alias> alias = parseLine(text);
        lines.push_back({std::move(text), std::move(alias)});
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
    ok = ok && ::fchmod(fd, 0600) == 0 && ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    if (!ok || ::rename(temp.c_str(), file.c_str()) != 0) {
        const std::string why = std::strerror(errno);
        ::unlink(temp.c_str());
        configError(file, why);
    }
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

std::optional<Alias> AliasFile::find(const std::string& name) const {
    for (Alias& alias : read()) {
        if (sameName(alias.name, name)) {
            return std::move(alias);
        }
    }
    return std::nullopt;
}

bool AliasFile::add(const Alias& alias) const {
    const std::string file = path();
    makeDirs(directoryOf(file));
    FileLock lock(file);
    std::vector<Line> lines = readFile(file);
    for (const Line& line : lines) {
        if (line.alias && sameName(line.alias->name, alias.name)) {
            return false;
        }
    }
    if (lines.empty()) {
        lines.push_back({kHeader, std::nullopt});
    }
    lines.push_back({lineOf(alias), alias});
    writeFile(file, lines);
    return true;
}

bool AliasFile::remove(const std::string& name) const {
    const std::string file = path();
    makeDirs(directoryOf(file));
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
