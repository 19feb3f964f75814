// The layers of the program, checked on its sources: every `#include "…"` in a layer's folder must
// point along the arrows of the design (user to used, nothing upward), and the target that builds
// the including file must link the target that owns the header. Every target adds the source root
// to its include path, so the compiler alone would accept an include of any header; this test is
// what keeps a layer from reaching one it does not link.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The parts of the program that the arrows join. A folder is one part, except where a folder
// holds two libraries with different links: platform/ (the window-free core services, and the
// rest on Qt Widgets) and datactl/ (the dataset core on Qt Core, and the widgets in widgets/).
std::string partOf(const std::string& path) {
    const auto slash = path.find('/');
    if (slash == std::string::npos) {
        return {};
    }
    const std::string folder = path.substr(0, slash);
    const std::string rest = path.substr(slash + 1);
    if (folder == "platform") {
        return rest.starts_with("coreservices.") ? "platform_core" : "platform";
    }
    if (folder == "datactl") {
        return rest.starts_with("widgets/") ? "datactl_widgets" : "datactl";
    }
    return folder;
}

// What each part may include besides itself. An entry with files names the only headers of that
// part it may include; an entry without takes the whole part.
//
//   app ──► ui ──► handicap ──► datactl ──► store ─ ─(loaded at run time)─ ─► engine
//     └──────────────► platform ◄─────────────┘
//   tools (quillpar-book) ──► store
//
// - engine: only the C interface it exports (store/dbi.h) and the packed-decimal codec both sides
//   of it share (store/bcd.h); it is not linked into the program.
// - store: nothing of ours.
// - platform: its Widgets part builds on its core part.
// - datactl core: the engine interface and the window-free platform services (it links Qt Core
//   only); its widgets add the rest of platform (message boxes, guarded()).
// - handicap: the dataset core and the window-free services.
// - ui: everything below it except the engine interface: the windows reach the engine only
//   through datasets, and read the table views' configuration from store/views.h.
// - app: every layer; its start-up talks to the engine through store directly.
// - tools: the engine interface only, so that the book tool works on every driver.
struct Allowed {
    std::string part;
    std::set<std::string> files; // empty: any file of the part
    // False for an interface that the user implements rather than uses (no link to check).
    bool linked = true;
};
const std::map<std::string, std::vector<Allowed>> kAllowed = {
    {"engine", {{"store", {"store/dbi.h", "store/bcd.h"}, false}}},
    {"store", {}},
    {"platform_core", {}},
    {"platform", {{"platform_core", {}}}},
    {"datactl", {{"store", {}}, {"platform_core", {}}}},
    {"datactl_widgets", {{"datactl", {}}, {"platform", {}}, {"platform_core", {}}}},
    {"handicap", {{"datactl", {}}, {"platform_core", {}}}},
    {"ui",
     {{"handicap", {}},
      {"datactl", {}},
      {"datactl_widgets", {}},
      {"platform", {}},
      {"platform_core", {}},
      {"store", {"store/views.h"}}}},
    {"app",
     {{"ui", {}},
      {"handicap", {}},
      {"datactl", {}},
      {"datactl_widgets", {}},
      {"platform", {}},
      {"platform_core", {}},
      {"store", {}}}},
    {"tools", {{"store", {}}}},
};

const Allowed* allowance(const std::string& from, const std::string& header) {
    const auto rules = kAllowed.find(partOf(from));
    if (rules == kAllowed.end()) {
        return nullptr;
    }
    for (const Allowed& allowed : rules->second) {
        if (allowed.part == partOf(header) &&
            (allowed.files.empty() || allowed.files.contains(header))) {
            return &allowed;
        }
    }
    return nullptr;
}

// Empty when `from` (a source path under the root) may include `header` (as written between the
// quotes); otherwise why not.
std::string refusal(const std::string& from, const std::string& header) {
    const std::string user = partOf(from);
    const auto rules = kAllowed.find(user);
    if (rules == kAllowed.end()) {
        return "is in no layer of the table";
    }
    if (header.find('/') == std::string::npos) {
        // Headers of our own are named from the source root; only files that the build generates
        // beside the target (the forms' ui_*.h) come without a folder.
        return header.starts_with("ui_") ? std::string()
                                         : "names a header without its folder from the root";
    }
    const std::string used = partOf(header);
    if (used == user) {
        return {};
    }
    if (allowance(from, header) != nullptr) {
        return {};
    }
    return "goes against the arrows (" + user + " may not include " + used + ")";
}

std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> items;
    std::string::size_type start = 0;
    while (start <= text.size()) {
        const auto end = std::min(text.find(separator, start), text.size());
        items.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return items;
}

// The program's targets as the build defines them: which sources each compiles and which targets
// it links. A file belongs to the targets that compile it; a header to the targets that compile
// its .cpp, or, for a header without one, to every target with sources in the header's folder.
class Targets {
public:
    // `manifest`: one target a line, "name<TAB>source folder<TAB>sources<TAB>links", lists
    // separated by ';'. Paths are made relative to `root`.
    Targets(const std::string& manifest, const fs::path& root) {
        for (const std::string& line : split(manifest, '\n')) {
            const std::vector<std::string> fields = split(line, '\t');
            if (fields.size() != 4) {
                continue;
            }
            const std::string& name = fields[0];
            for (const std::string& source : split(fields[2], ';')) {
                if (source.empty()) {
                    continue;
                }
                const fs::path path = fs::path(fields[1]) / source;
                const std::string relative =
                    path.lexically_normal().lexically_relative(root).generic_string();
                if (!relative.starts_with("..")) {
                    compiledBy_[relative].insert(name);
                }
            }
            for (const std::string& link : split(fields[3], ';')) {
                links_[name].insert(link);
            }
        }
    }

    std::set<std::string> owners(const std::string& file) const {
        const fs::path path(file);
        const fs::path cpp = fs::path(path).replace_extension(".cpp");
        if (const auto found = compiledBy_.find(cpp.generic_string()); found != compiledBy_.end()) {
            return found->second;
        }
        std::set<std::string> inFolder;
        for (const auto& [source, targets] : compiledBy_) {
            if (fs::path(source).parent_path() == path.parent_path()) {
                inFolder.insert(targets.begin(), targets.end());
            }
        }
        return inFolder;
    }

    // Whether `user` is `used` or links it, directly or through other targets.
    bool reaches(const std::string& user, const std::string& used) const {
        std::set<std::string> seen;
        std::vector<std::string> next{user};
        while (!next.empty()) {
            const std::string t = next.back();
            next.pop_back();
            if (t == used) {
                return true;
            }
            if (!seen.insert(t).second) {
                continue;
            }
            if (const auto found = links_.find(t); found != links_.end()) {
                next.insert(next.end(), found->second.begin(), found->second.end());
            }
        }
        return false;
    }

    // Empty when every target that builds `from` links a target that owns `header`; otherwise
    // the first one that does not.
    std::string unlinked(const std::string& from, const std::string& header) const {
        const std::set<std::string> used = owners(header);
        if (used.empty()) {
            return {};
        }
        for (const std::string& user : owners(from)) {
            if (std::none_of(used.begin(), used.end(),
                             [&](const std::string& u) { return reaches(user, u); })) {
                return user;
            }
        }
        return {};
    }

private:
    std::map<std::string, std::set<std::string>> compiledBy_;
    std::map<std::string, std::set<std::string>> links_;
};

std::string readFile(const fs::path& path) {
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct Include {
    std::string file; // relative to the source root
    int line;
    std::string header;
};

// Calls `visit` with every regular file under the layer folders, and its path from the root.
template <typename Visit> void forEachProgramFile(const fs::path& root, Visit&& visit) {
    for (const char* folder :
         {"app", "ui", "handicap", "datactl", "store", "platform", "engine", "tools"}) {
        const fs::path dir = root / folder;
        if (!fs::is_directory(dir)) {
            continue;
        }
        for (const auto& entry : fs::recursive_directory_iterator(dir)) {
            if (entry.is_regular_file()) {
                visit(entry.path(), fs::relative(entry.path(), root).generic_string());
            }
        }
    }
}

// Every quoted include of the C++ sources in the layer folders.
std::vector<Include> includesUnder(const fs::path& root) {
    static const std::regex kInclude(R"(^\s*#\s*include\s*"([^"]+)\")");
    std::vector<Include> found;
    forEachProgramFile(root, [&](const fs::path& path, const std::string& relative) {
        if (path.extension() != ".h" && path.extension() != ".cpp") {
            return;
        }
        std::ifstream in(path);
        std::string text;
        int line = 0;
        while (std::getline(in, text)) {
            ++line;
            std::smatch match;
            if (std::regex_search(text, match, kInclude)) {
                found.push_back({relative, line, match[1].str()});
            }
        }
    });
    return found;
}

// A storage library and the words that name it in a source or build file (its header, its calls
// and types, its CMake target), lower case.
struct StorageLibrary {
    const char* driverFolder;
    std::vector<const char*> words;
};

const std::vector<StorageLibrary> kStorageLibraries = {
    {"engine/sqlite", {"sqlite3"}},
    {"engine/postgres",
     {"libpq", "pgconn", "pgresult", "postgresql::postgresql", "pqexec", "pqconnect"}},
};

// Every source and build file of the program's folders that names a storage library outside its
// driver's folder.
std::vector<std::string> storageNamedOutsideItsDriver(const fs::path& root,
                                                      const StorageLibrary& library) {
    std::vector<std::string> found;
    forEachProgramFile(root, [&](const fs::path& path, const std::string& relative) {
        if (relative.starts_with(library.driverFolder)) {
            return;
        }
        std::string text = readFile(path);
        std::transform(text.begin(), text.end(), text.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        if (std::any_of(library.words.begin(), library.words.end(),
                        [&](const char* word) { return text.find(word) != std::string::npos; })) {
            found.push_back(relative);
        }
    });
    return found;
}

TEST(Layering, OnlyEachStorageDriverNamesItsLibrary) {
    const fs::path root = QUILLPAR_SOURCE_DIR;
    ASSERT_TRUE(fs::is_directory(root / "engine"));
    for (const StorageLibrary& library : kStorageLibraries) {
        ASSERT_TRUE(fs::is_directory(root / library.driverFolder)) << library.driverFolder;
        EXPECT_EQ(storageNamedOutsideItsDriver(root, library), std::vector<std::string>{})
            << "a storage library belongs behind the storage interface "
               "(engine/tablestorage.h), in its driver's folder "
            << library.driverFolder;
    }
}

TEST(Layering, EveryIncludeOfTheProgramFollowsTheArrows) {
    const fs::path root = QUILLPAR_SOURCE_DIR;
    const std::vector<Include> includes = includesUnder(root);
    // The walk must have found the program, not an empty or wrong folder.
    ASSERT_GT(includes.size(), 50U);
    for (const Include& include : includes) {
        const std::string why = refusal(include.file, include.header);
        EXPECT_EQ(why, "") << include.file << ":" << include.line << ": #include \""
                           << include.header << "\"";
    }
}

TEST(Layering, EveryIncludeOfAnotherTargetIsLinked) {
    const fs::path root = QUILLPAR_SOURCE_DIR;
    const Targets targets(readFile(QUILLPAR_TARGETS_FILE), root);
    ASSERT_FALSE(targets.owners("store/loader.h").empty()) << "no target list from the build";
    for (const Include& include : includesUnder(root)) {
        const Allowed* allowed = allowance(include.file, include.header);
        if (allowed != nullptr && !allowed->linked) {
            continue;
        }
        EXPECT_EQ(targets.unlinked(include.file, include.header), "")
            << include.file << ":" << include.line << ": #include \"" << include.header
            << "\" from a target that does not link its owner";
    }
}

TEST(Layering, AHeaderBelongsToTheTargetsThatBuildIt) {
    // app_core reaches platform through ui, but not datactl; a header without its own .cpp
    // belongs to every target of its folder.
    const Targets targets("app_core\t/src/app\tapplication.cpp\tui;Qt6::Widgets\n"
                          "ui\t/src/ui\tmainform.cpp\tplatform_gui\n"
                          "platform_gui\t/src/platform\thost.cpp\tQt6::Widgets\n"
                          "datactl\t/src/datactl\t/src/datactl/table.cpp\tstore;datactl_text\n"
                          "datactl_text\t/src/datactl\t/src/datactl/fieldtext.cpp\t\n",
                          "/src");
    EXPECT_EQ(targets.owners("datactl/exceptions.h"),
              (std::set<std::string>{"datactl", "datactl_text"}));
    EXPECT_EQ(targets.unlinked("app/application.h", "platform/host.h"), "");
    EXPECT_EQ(targets.unlinked("app/application.h", "datactl/exceptions.h"), "app_core");
    EXPECT_EQ(targets.unlinked("datactl/fieldtext.cpp", "datactl/table.h"), "datactl_text");
    EXPECT_EQ(targets.unlinked("datactl/table.cpp", "datactl/fieldtext.h"), "");
}

TEST(Layering, TheTableRefusesWhatTheArrowsForbid) {
    struct Case {
        const char* from;
        const char* header;
        bool allowed;
    } const cases[] = {
        {"app/application.h", "datactl/exceptions.h", true},
        {"app/startup.cpp", "store/loader.h", true},
        {"ui/mainform.cpp", "store/views.h", true},
        {"ui/mainform.cpp", "store/dbi.h", false},
        {"ui/mainform.cpp", "app/application.h", false},
        {"ui/mainform.cpp", "ui_mainform.h", true},
        {"datactl/table.cpp", "store/dbi.h", true},
        {"datactl/table.cpp", "platform/coreservices.h", true},
        {"datactl/table.cpp", "platform/host.h", false},
        {"datactl/table.cpp", "datactl/widgets/grid.h", false},
        {"datactl/table.cpp", "ui/mainform.h", false},
        {"datactl/table.cpp", "table.h", false},
        {"datactl/widgets/grid.cpp", "platform/host.h", true},
        {"datactl/widgets/grid.cpp", "datactl/table.h", true},
        {"datactl/widgets/grid.cpp", "store/dbi.h", false},
        {"handicap/handicap.cpp", "datactl/query.h", true},
        {"handicap/handicap.cpp", "datactl/widgets/grid.h", false},
        {"handicap/handicap.cpp", "ui/mainform.h", false},
        {"store/loader.cpp", "datactl/table.h", false},
        {"store/loader.cpp", "engine/cursor.h", false},
        {"engine/api.cpp", "store/dbi.h", true},
        {"engine/api.cpp", "store/loader.h", false},
        {"platform/coreservices.cpp", "platform/services.h", false},
        {"platform/services.cpp", "platform/coreservices.h", true},
        {"platform/host.cpp", "datactl/exceptions.h", false},
        {"datactl/session.cpp", "engine/state.h", false},
        {"app/startup.cpp", "engine/state.h", false},
        {"tools/book.cpp", "store/dbi.h", true},
        {"tools/book.cpp", "engine/state.h", false},
        {"tools/book.cpp", "datactl/table.h", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.from) + " -> " + c.header);
        EXPECT_EQ(refusal(c.from, c.header).empty(), c.allowed) << refusal(c.from, c.header);
    }
}

} // namespace
