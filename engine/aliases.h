// Database aliases: a name for a directory of table files, kept in a configuration file.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace engine {

struct Alias {
    std::string name;
    std::string driver;
    std::string path; // the directory; for a server (driver POSTGRES) the connection string
};

// Whether an alias of this driver type names a server: its parameters are then
// "CONNECT:<connection string>" instead of "PATH:<directory>".
bool namesServer(const std::string& driver);

// The aliases file: one alias a line, "name<TAB>driver<TAB>PATH:dir" (or
// "name<TAB>POSTGRES<TAB>CONNECT:connection string"), with backslash escapes for
// backslash, tab, line feed and carriage return (a carriage return at the end of a line is
// dropped). Every read sees the file as it is now; every change rewrites it atomically under an
// advisory lock, keeping the file's mode, so that two processes never lose each other's changes
// or see half a file. A change touches only the lines of the alias it adds or removes: comments,
// blank lines and lines the engine does not understand (written by hand or by another version)
// stay as they are, where they are. When several lines name an alias, the first wins. A line the
// engine cannot read that looks meant for the alias looked for (its name first, then damage: a NUL
// byte, blanks around a tab, bytes that are not text) is reported, naming the file and the line,
// rather than taken for no alias: the user's book must not seem gone, nor a second alias be made.
class AliasFile {
public:
    // `iniFile` empty: $XDG_CONFIG_HOME/quillpar-engine/aliases.conf (default ~/.config).
    explicit AliasFile(std::string iniFile) : iniFile_(std::move(iniFile)) {}

    // Throw EngineError(DBIERR_CONFIGIO) when the file exists but cannot be read, or when the line
    // of the alias looked for, added or removed cannot be read.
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
        std::string problem; // why a line that is no comment declares no alias
    };

    // The first good line of `name` in `lines` of `file`, or null; throws when a line that cannot
    // be read comes first and may be meant for it.
    static const Line* lineFor(const std::vector<Line>& lines, const std::string& name,
                               const std::string& file);

    std::vector<Line> readFile(const std::string& file) const;
    void writeFile(const std::string& file, const std::vector<Line>& lines) const;

    std::string iniFile_;
};

} // namespace engine
