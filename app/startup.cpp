#include "app/startup.h"

#include "app/enginecheck.h"
#include "store/schema.h"
#include "ui/aboutbox.h"
#include "ui/courseselectionform.h"
#include "ui/mainform.h"

#include <QStringLiteral>

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace app {
namespace {

// The working directory buffer and the length the directory is requested with.
constexpr std::size_t kDirectoryBufferSize = 256;
constexpr std::uint32_t kDirectoryRequestLength = 255;

DBIResult openAlias(EngineApi& engine, platform::Services& services, hDBIDb& database) {
    database = nullptr;
    const int result =
        Check(engine.OpenDatabase(store::kAliasName, nullptr, dbiREADWRITE, dbiOPENSHARED, nullptr,
                                  0, nullptr, nullptr, &database),
              engine, services);
    return static_cast<DBIResult>(static_cast<unsigned>(result) & 0xFFFFu);
}

// The working directory, only when it was read whole: the request must have succeeded (not 0)
// and must not have needed a bigger buffer (a result of the request length or more), and the
// text must end where the reported length says.
bool readWorkingDirectory(platform::Services& services, std::string& directory) {
    std::array<char, kDirectoryBufferSize> buffer{};
    const std::uint32_t length =
        services.GetCurrentDirectoryA(kDirectoryRequestLength, buffer.data());
    if (length == 0 || length >= kDirectoryRequestLength ||
        strnlen(buffer.data(), buffer.size()) != length) {
        return false;
    }
    directory.assign(buffer.data(), length);
    return true;
}

// The directory of a table the engine has just reported missing, from the engine's record of
// that error (its "File: <directory>/<NAME>.DB" context); empty when the record does not say.
std::string directoryOfMissingTable(EngineApi& engine) {
    DBIErrInfo info{};
    if (engine.GetErrorInfo(1, &info) != DBIERR_NONE) {
        return {};
    }
    static constexpr std::string_view kFile = "File: ";
    for (const auto& context : info.szContext) {
        const std::string_view line(context, strnlen(context, sizeof context));
        if (line.substr(0, kFile.size()) == kFile) {
            const std::string_view file = line.substr(kFile.size());
            const std::size_t slash = file.rfind('/');
            return slash == std::string_view::npos ? std::string()
                                                   : std::string(file.substr(0, slash));
        }
    }
    return {};
}

// Whether a table that is there holds at least one record. A table that cannot be counted is
// taken as holding records: the user is better told once too often than not at all.
bool holdsRecords(EngineApi& engine, hDBIDb database, const char* table) {
    hDBICur cursor = nullptr;
    if (engine.OpenTable(database, table, dbiREADONLY, &cursor) != DBIERR_NONE) {
        return true;
    }
    std::uint32_t count = 0;
    const DBIResult counted = engine.GetRecordCount(cursor, &count);
    engine.CloseCursor(&cursor);
    return counted != DBIERR_NONE || count > 0;
}

// The box that names the table files made again, and where.
void tellTablesMadeAgain(platform::Services& services, const std::vector<std::string>& files,
                         const std::string& directory) {
    std::string names;
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (i > 0) {
            names += i + 1 == files.size() ? " and " : ", ";
        }
        names += files[i];
    }
    const bool one = files.size() == 1;
    const std::string where = directory.empty() ? "the database's directory" : directory;
    const std::string text =
        std::string(one ? "The table file " : "The table files ") + names +
        (one ? " was not found in " : " were not found in ") + where + ".\n\n" +
        (one ? "An empty table has been made in its place."
             : "Empty tables have been made in their place.") +
        " If the " + (one ? "file was" : "files were") +
        " moved or renamed, close Quillpar and put " + (one ? "it" : "them") +
        " back in that directory, in place of the new " + (one ? "one." : "ones.");
    services.MessageBoxA(nullptr, text.c_str(), "Quillpar",
                         platform::MB_OK | platform::MB_ICONEXCLAMATION);
}

// What the alias directory shows of the table files, learnt without opening any: the directory
// from the engine, then one look at each file's entry.
enum class TableFiles {
    AllThere,    // each a regular file of its own name
    NotAllThere, // or the engine cannot say where the database is
    NoFiles,     // the database keeps its tables elsewhere (a book on a server)
};

TableFiles tableFilesOf(EngineApi& engine, hDBIDb database) {
    std::array<char, DBIMAXPATHLEN + 1> buffer{};
    const DBIResult where = engine.GetDirectory(database, buffer.data());
    if (where == DBIERR_NOTSUPPORTED) {
        return TableFiles::NoFiles;
    }
    const std::filesystem::path directory(
        std::string(buffer.data(), strnlen(buffer.data(), buffer.size())));
    if (where != DBIERR_NONE || directory.empty()) {
        return TableFiles::NotAllThere;
    }
    const bool all =
        std::all_of(store::kTableNames.begin(), store::kTableNames.end(), [&](const char* table) {
            std::error_code error;
            return std::filesystem::is_regular_file(directory / table, error);
        });
    return all ? TableFiles::AllThere : TableFiles::NotAllThere;
}

// A handle of its own for looking at the tables, read-only: the engine then only reads a file to
// open it (no bringing a file of an earlier build up to date, which the views do when they open).
// Falls back to `database` when the engine gives none. A database without files has nothing to
// bring up to date, and a handle of its own would be another connection to its server, at a
// few round trips on every start: it is looked at through `database` (`own` false).
class LookHandle {
public:
    LookHandle(EngineApi& engine, hDBIDb database, bool own)
        : engine_(engine), database_(database) {
        if (own && engine.OpenDatabase(store::kAliasName, nullptr, dbiREADONLY, dbiOPENSHARED,
                                       nullptr, 0, nullptr, nullptr, &own_) != DBIERR_NONE) {
            own_ = nullptr;
        }
    }
    ~LookHandle() {
        if (own_ != nullptr) {
            engine_.CloseDatabase(&own_);
        }
    }
    LookHandle(const LookHandle&) = delete;
    LookHandle& operator=(const LookHandle&) = delete;
    hDBIDb get() const { return own_ != nullptr ? own_ : database_; }

private:
    EngineApi& engine_;
    hDBIDb database_;
    hDBIDb own_ = nullptr;
};

// Makes each of the three tables that the alias directory lacks, in the order of their
// definitions. A first start killed between two table definitions leaves the alias with only some
// of its tables; the next start finishes the set-up here without a word. When a table that is
// still there holds records, a table was lost instead (moved, renamed, deleted): it is made again
// so that the program can run, and the user is told in one box which files were made and where.
// When every file is plainly there, nothing is opened. Otherwise the look is made read-only: a
// table the engine finds but cannot open (damaged, of another kind) is left alone for the views to
// report; only a table that is not there is made.
void createMissingTables(EngineApi& engine, platform::Services& services, hDBIDb database) {
    const TableFiles files = tableFilesOf(engine, database);
    if (files == TableFiles::AllThere) {
        return;
    }
    const LookHandle look(engine, database, files != TableFiles::NoFiles);
    std::vector<std::size_t> missing;
    std::vector<std::size_t> present;
    std::string directory;
    for (std::size_t i = 0; i < store::kTableNames.size(); ++i) {
        hDBICur cursor = nullptr;
        const DBIResult found =
            engine.OpenTable(look.get(), store::kTableNames[i], dbiREADONLY, &cursor);
        if (found == DBIERR_NONE) {
            engine.CloseCursor(&cursor);
            present.push_back(i);
        } else if (found == DBIERR_NOSUCHTABLE) {
            if (missing.empty()) {
                directory = directoryOfMissingTable(engine);
            }
            missing.push_back(i);
        }
    }
    if (missing.empty()) {
        return;
    }
    const bool lost = std::any_of(present.begin(), present.end(), [&](std::size_t i) {
        return holdsRecords(engine, look.get(), store::kTableNames[i]);
    });
    std::vector<std::string> made;
    for (const std::size_t i : missing) {
        const int result =
            Check(engine.QExecDirect(database, qrylangSQL, store::kTableDefinitions[i], nullptr),
                  engine, services);
        if ((static_cast<unsigned>(result) & 0xFFFFu) == DBIERR_NONE) {
            made.emplace_back(store::kTableNames[i]);
        }
    }
    if (lost && !made.empty()) {
        tellTablesMadeAgain(services, made, directory);
    }
}

} // namespace

Bootstrap BootstrapDatabase(EngineApi& engine, platform::Services& services) {
    // 1. Engine up, with the engine's defaults.
    if ((static_cast<unsigned>(Check(engine.Init(nullptr), engine, services)) & 0xFFFFu) != 0) {
        return Bootstrap::GiveUp;
    }

    // 2. The alias known already: finish a set-up that an earlier first start did not get to
    // the end of, close again and we are done.
    hDBIDb database = nullptr;
    const DBIResult firstOpen = openAlias(engine, services, database);
    if (firstOpen == DBIERR_NONE) {
        createMissingTables(engine, services, database);
        Check(engine.CloseDatabase(&database), engine, services);
    } else if (firstOpen == DBIERR_UNKNOWNDB) {
        // 3. The first start: the alias is made for the working directory. A directory that
        // was not read whole is never registered; the user is told and the start-up ends.
        std::string directory;
        if (!readWorkingDirectory(services, directory)) {
            services.MessageBoxA(nullptr,
                                 "The working directory cannot be read in full, so the "
                                 "database alias QUILLPAR cannot be registered for it.",
                                 "Quillpar", platform::MB_OK | platform::MB_ICONSTOP);
            return Bootstrap::GiveUp;
        }
        // 4, 5. Register the alias; a failure shows up again at the second open.
        const std::string params = "PATH:" + directory;
        Check(engine.AddAlias(nullptr, store::kAliasName, "PARADOX", params.c_str(), 1), engine,
              services);

        // 6. Open again; when that fails the alias is taken back so the next start tries anew.
        if (openAlias(engine, services, database) != DBIERR_NONE) {
            Check(engine.DeleteAlias(nullptr, store::kAliasName), engine, services);
            return Bootstrap::GiveUp;
        }

        // 7. The three tables; a failed statement does not stop the others.
        for (const char* definition : store::kTableDefinitions) {
            Check(engine.QExecDirect(database, qrylangSQL, definition, nullptr), engine, services);
        }

        // 8.
        Check(engine.CloseDatabase(&database), engine, services);
    } else {
        return Bootstrap::GiveUp;
    }

    // 9. Engine down, whatever it answers.
    Check(engine.Exit(), engine, services);
    return Bootstrap::Done;
}

int RunProgram(TApplication& application, EngineApi& engine, FontConfigurationLoad* fonts) {
    try {
        if (BootstrapDatabase(engine, application.services()) == Bootstrap::GiveUp) {
            return 1;
        }
        // The forms measure text from their first step on.
        if (fonts != nullptr) {
            fonts->wait();
        }
        // 10. The application object exists already (message boxes need it); it is set up here.
        application.Initialize();
        application.SetTitle(QStringLiteral("Quillpar"));
        application.SetHelpFile(QStringLiteral("QUILLPAR.HLP"));
        // 11.
        application.CreateForm(MainForm);
        application.CreateForm(CourseSelectionForm);
        application.CreateForm(AboutBox);
        // 12.
        application.Run();
    } catch (const datactl::Exception& error) {
        // An exception from the bootstrap comes before step 10; the box still carries the
        // program's title.
        if (application.Title().isEmpty()) {
            application.SetTitle(QStringLiteral("Quillpar"));
        }
        application.ShowException(error);
    } catch (...) {
        // Any other error (out of memory, a standard library error) is shown the same way rather
        // than ending the process without a word.
        if (application.Title().isEmpty()) {
            application.SetTitle(QStringLiteral("Quillpar"));
        }
        application.handleException(std::current_exception());
    }
    return 0;
}

} // namespace app
