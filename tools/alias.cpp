// quillpar-book alias NAME paradox DIR | alias NAME postgres CONNECTION-STRING
#include "tools/book.h"
#include "tools/commands.h"
#include "tools/conninfo.h"
#include "tools/errors.h"

#include <algorithm>
#include <cctype>

namespace booktool {

void registerAlias(const std::string& name, const std::string& driver, const std::string& where,
                   std::FILE* out) {
    // Names run from one to DBIMAXNAMELEN characters, so an empty name or one too long for the
    // engine is refused before the engine is started.
    if (name.empty() || name.size() > DBIMAXNAMELEN) {
        badUsage("an alias name has 1 to " + std::to_string(DBIMAXNAMELEN) + " characters");
    }
    if (name.find('/') != std::string::npos || name.starts_with(kServerPrefix) ||
        std::any_of(name.begin(), name.end(), [](char c) {
            return std::iscntrl(static_cast<unsigned char>(c)) != 0 || c == ' ';
        })) {
        // Such a name would be read as a directory or a server by this tool's other commands.
        badUsage("an alias name has no '/', blank or control character and does not begin with " +
                 std::string(kServerPrefix));
    }
    // The driver word is compared in lower case, so "Paradox" or "POSTGRES" is accepted as well.
    std::string lower = driver;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    std::string type;
    std::string params;
    if (lower == "paradox") {
        if (!isDirectory(where)) {
            badUsage("no such directory: " + where);
        }
        type = "PARADOX";
        // The directory is stored resolved, so the alias points to the same place whatever
        // directory a later run starts in.
        params = "PATH:" + absolutePath(where);
    } else if (lower == "postgres") {
        if (const std::string problem = connectionStringProblem(where); !problem.empty()) {
            badUsage(problem);
        }
        type = "POSTGRES";
        params = "CONNECT:" + where;
    } else {
        badUsage("the driver type is paradox or postgres, not " + driver);
    }
    // The engine is started only after every argument has passed its checks, and runs until the
    // function returns.
    EngineSession engine;
    // Deleting first lets the command replace an existing alias: DBIERR_UNKNOWNDB only means there
    // was none to replace, while any other failure stops the command before anything is added.
    const DBIResult removed = DbiDeleteAlias(nullptr, name.c_str());
    if (removed != DBIERR_UNKNOWNDB) {
        check(removed, "Cannot replace the alias " + name);
    }
    check(DbiAddAlias(nullptr, name.c_str(), type.c_str(), params.c_str(), 1),
          "Cannot register the alias " + name);
    std::fprintf(out, "Alias %s: %s %s\n", name.c_str(), type.c_str(), params.c_str());
}

} // namespace booktool
