// Database aliases: a name for a directory of table files, kept in a configuration file.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace engine {

struct Alias {
    std::string name;
    std::string driver;
    std::string path;
};

// The aliases file: one alias a line, "name<TAB>driver<TAB>PATH:dir", with backslash escapes for
// backslash, tab, line feed and carriage return. Every read sees the file as it is now; every
// change rewrites it atomically under an advisory lock, so that two processes never lose each
// other's changes or see half a file. A change touches only the lines of the alias it adds or
// removes: comments, blank lines and lines the engine does not understand (written by hand or by
// another version) stay as they are, where they are.
class AliasFile {
public:
    // `iniFile` empty: $XDG_CONFIG_HOME/quillpar-engine/aliases.conf (default ~/.config).
    explicit AliasFile(std::string iniFile) : iniFile_(std::move(iniFile)) {}

    // Throws EngineError(DBIERR_CONFIGIO) when the file exists but cannot be read.
    std::vector<Alias> read() const;
    std::optional<Alias> find(const std::string& name) const;
    // Adds or removes under the lock; false when the name exists (add) or is missing (remove).
    bool add(const Alias& alias) const;
    bool remove(const std::string& name) const;

    std::string path() const;

private:
    // One line of the file as it stands, with the alias it declares when the engine reads it so.
    struct Line {
        std::string text;
        std::optional<Alias> alias;
    };

    std::vector<Line> readFile(const std::string& file) const;
    void writeFile(const std::string& file, const std::vector<Line>& lines) const;

    std::string iniFile_;
};

} // namespace engine
