// Opening the main window's views on bad files: a table file missing, empty, not a database, of
// another schema, write-protected or in a write-protected directory, or something else in its
// place; the alias directory gone; the aliases file unreadable or damaged. Each gives a clear
// message (the engine's text with the file in it, or the framework's own), nothing crashes, and no
// file is changed by the attempt.
#include "datactl/exceptions.h"
#include "store/schema.h"
#include "tests/datactl/world.h"
#include "ui/views.h"

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>

namespace {

namespace fs = std::filesystem;
using namespace datactl;

// Every file under `dir` with its bytes and modification time.
struct FileState {
    // Compared byte for byte, so any write by opening the views shows up even when the size stays
    // the same.
    std::string bytes;
    fs::file_time_type written;
    // Permissions are compared too, so a chmod made while opening counts as a change.
    fs::perms permissions;
    bool operator==(const FileState&) const = default;
};

std::map<std::string, FileState> filesUnder(const std::string& dir) {
    std::map<std::string, FileState> files;
    std::error_code error;
    // The error_code overloads keep an unreadable entry or a missing root from throwing; on error
    // the iterator becomes the end iterator and the walk stops with what it has.
    for (auto it = fs::recursive_directory_iterator(dir, error);
         it != fs::recursive_directory_iterator(); it.increment(error)) {
        // Only regular files are read, so a named pipe is never opened for reading, which could
        // block, and directories or dangling links add no entries.
        if (!it->is_regular_file()) {
            continue;
        }
        std::ifstream in(it->path(), std::ios::binary);
        files[it->path().string()] = {
            std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()),
            fs::last_write_time(it->path()), fs::status(it->path()).permissions()};
    }
    return files;
}

std::string cwd() {
    return fs::current_path().string();
}

void writeText(const std::string& file, const std::string& text) {
    std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
}

// Opens the main window's views as its creation does; answers the message of the exception that
// stopped them, or "" when all three opened.
std::string openViews() {
    ui::MainViews views;
    try {
        // Only the project's Exception is caught, so any other exception escapes and fails the
        // test as a crash would.
        views.Open();
    } catch (const Exception& error) {
        return error.message().toStdString();
    }
    return {};
}

// Feeds the case where the persistent field score has no column at all.
const char* kResultsScoreMissing =
    "CREATE TABLE RESULTS ( \tgolfer INTEGER, \tresultdate DATE, \tcourse INTEGER, "
    "\tslopescore DECIMAL(4,1), \tPRIMARY KEY (golfer, resultdate) ) ";
// Same table, but score is VARCHAR(10) instead of INTEGER.
const char* kResultsScoreText =
    "CREATE TABLE RESULTS ( \tgolfer INTEGER, \tresultdate DATE, \tcourse INTEGER, "
    "\tscore VARCHAR(10), \tslopescore DECIMAL(4,1), \tPRIMARY KEY (golfer, resultdate) ) ";
// Here resultdate is INTEGER instead of DATE, for the date-field type check.
const char* kResultsDateInteger =
    "CREATE TABLE RESULTS ( \tgolfer INTEGER, \tresultdate INTEGER, \tcourse INTEGER, "
    "\tscore INTEGER, \tslopescore DECIMAL(4,1), \tPRIMARY KEY (golfer, resultdate) ) ";

struct BadFile {
    const char* name;
    // The RESULTS definition, when not the schema's own.
    const char* results;
    // Spoils the book in the working directory (the alias directory).
    std::function<void(const std::string& dir)> spoil;
    // Parts the message must hold, in order; no parts: the views open.
    std::vector<std::string> message;
};

// Lets gtest print a case by its name in failure output instead of dumping the struct's bytes.
void PrintTo(const BadFile& c, std::ostream* out) {
    *out << c.name;
}

class BadFiles : public ::testing::TestWithParam<BadFile> {};

TEST_P(BadFiles, GiveAClearMessageAndChangeNoFile) {
    const BadFile& c = GetParam();
    std::vector<std::string> definitions;
    // Only the RESULTS variants pass definitions, pairing the schema's GOLFER and COURSE with the
    // altered RESULTS; otherwise the list stays empty.
    if (c.results != nullptr) {
        definitions = {store::kCreateGolfer, store::kCreateCourse, c.results};
    }
    datactltest::World world(definitions);
    world.golfers({1, 2});
    // The working directory is the alias directory that each spoil function damages.
    const std::string dir = cwd();
    // The parent also holds config/quillpar-engine/aliases.conf and the "-moved" directory, so the
    // snapshot covers every file a case touches.
    const std::string root = fs::path(dir).parent_path().string();
    if (c.spoil) {
        c.spoil(dir);
    }
    // Taken after spoiling, so only changes made by opening the views are compared.
    const auto before = filesUnder(root);

    const std::string message = openViews();

    // Parts are looked for in order: each search starts just past the previous match, e.g.
    // "GOLFER.DB" must come after "Table does not exist".
    std::size_t from = 0;
    for (const std::string& part : c.message) {
        const std::size_t at = message.find(part, from);
        EXPECT_NE(at, std::string::npos) << "'" << part << "' not in: " << message;
        // On a miss, from is left unchanged, so the remaining parts are still checked and each
        // missing one gets its own failure.
        from = at == std::string::npos ? from : at + part.size();
    }
    if (c.message.empty()) {
        EXPECT_EQ(message, "");
    }
    const auto after = filesUnder(root);
    for (const auto& [file, state] : before) {
        const auto found = after.find(file);
        ASSERT_NE(found, after.end()) << file << " is gone";
        EXPECT_TRUE(found->second == state) << file << " was changed by opening the views";
    }
    // Catches files the open created, such as journal or lock files, which the loop above cannot
    // see.
    for (const auto& [file, state] : after) {
        EXPECT_TRUE(before.count(file) != 0) << file << " was made by opening the views";
    }
    // Put permissions back so that the temporary directory can go.
    std::error_code ignored;
    // Gives write access back after DirectoryWriteProtected; in AliasDirectoryGone dir no longer
    // exists and the error goes into ignored instead of throwing.
    fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add, ignored);
}

// The last argument names each instance after its case, so the names must be unique and made only
// of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, BadFiles,
    ::testing::Values(
        BadFile{"TableFileMissing",
                nullptr,
                [](const std::string& dir) { fs::remove(dir + "/GOLFER.DB"); },
                {"Table does not exist", "GOLFER.DB"}},
        BadFile{"TableFileEmpty",
                nullptr,
                [](const std::string& dir) { writeText(dir + "/COURSE.DB", ""); },
                {"Not a valid table file", "COURSE.DB"}},
        BadFile{
            "TableFileNotADatabase",
            nullptr,
            [](const std::string& dir) { writeText(dir + "/COURSE.DB", std::string(8192, 'x')); },
            {"Not a valid table file. Table: COURSE.DB. File: ", "/COURSE.DB"}},
        BadFile{"TableFileOfAnotherProgram",
                nullptr,
                [](const std::string& dir) {
                    // A sound SQLite database that this engine did not make.
                    fs::remove(dir + "/GOLFER.DB");
                    // The WAL and shared-memory side files go too, so the fresh database picks up
                    // no leftover log of the old one.
                    fs::remove(dir + "/GOLFER.DB-wal");
                    fs::remove(dir + "/GOLFER.DB-shm");
                    sqlite3* db = nullptr;
                    // sqlite3_open creates the file since it was just removed.
                    sqlite3_open((dir + "/GOLFER.DB").c_str(), &db);
                    sqlite3_exec(db, "CREATE TABLE t(x); INSERT INTO t VALUES(1)", nullptr, nullptr,
                                 nullptr);
                    sqlite3_close(db);
                },
                {"Not a valid table file", "GOLFER.DB", "not a table of this engine"}},
        BadFile{"PersistentFieldColumnMissing",
                kResultsScoreMissing,
                nullptr,
                {"Field 'score' not found"}},
        BadFile{"PersistentFieldColumnOfAnotherKind",
                kResultsScoreText,
                nullptr,
                {"Field 'score' is not of the expected type"}},
        BadFile{"PersistentDateFieldColumnOfAnotherKind",
                kResultsDateInteger,
                nullptr,
                {"Field 'resultdate' is not of the expected type"}},
        BadFile{
            "TableFileWriteProtected",
            nullptr,
            [](const std::string& dir) { fs::permissions(dir + "/GOLFER.DB", fs::perms(0444)); },
            {}},
        BadFile{"DirectoryWriteProtected",
                nullptr,
                [](const std::string& dir) { fs::permissions(dir, fs::perms(0555)); },
                {}},
        BadFile{"TableFileIsADirectory",
                nullptr,
                [](const std::string& dir) {
                    fs::remove(dir + "/RESULTS.DB");
                    // The remove comes first because create_directory does not replace an existing
                    // file.
                    fs::create_directory(dir + "/RESULTS.DB");
                },
                {"RESULTS.DB", "It is a directory, not a table file"}},
        BadFile{"TableFileIsANamedPipe",
                nullptr,
                [](const std::string& dir) {
                    fs::remove(dir + "/RESULTS.DB");
                    ::mkfifo((dir + "/RESULTS.DB").c_str(), 0600);
                },
                {"RESULTS.DB", "It is a named pipe (FIFO), not a table file"}},
        BadFile{"TableFileIsALinkToNothing",
                nullptr,
                [](const std::string& dir) {
                    fs::remove(dir + "/RESULTS.DB");
                    // A relative target resolves against dir, and nothing here creates elsewhere,
                    // so the link dangles.
                    fs::create_symlink("elsewhere/RESULTS.DB", dir + "/RESULTS.DB");
                },
                {"RESULTS.DB", "It is a symbolic link to a missing file"}},
        BadFile{"AliasDirectoryGone",
                nullptr,
                [](const std::string& dir) { fs::rename(dir, dir + "-moved"); },
                {"QUILLPAR", "work"}},
        BadFile{"AliasesFileDamaged",
                nullptr,
                [](const std::string& dir) {
                    const std::string file = fs::path(dir).parent_path().string() +
                                             "/config/quillpar-engine/aliases.conf";
                    // The explicit length of 15 keeps the embedded NUL bytes; built from the
                    // literal alone, the string would end at the first NUL.
                    writeText(file, std::string("\0\1\2QUILLPAR\tPARA", 15));
                },
                {"alias configuration", "aliases.conf", "Line 1 (alias QUILLPAR) cannot be read"}},
        BadFile{"AliasesFileUnreadable",
                nullptr,
                [](const std::string& dir) {
                    // A directory where the file should be: no one can read it as a
                    // file.
                    const std::string file = fs::path(dir).parent_path().string() +
                                             "/config/quillpar-engine/aliases.conf";
                    // The file must go first, because create_directory fails where a file already
                    // stands.
                    fs::remove(file);
                    fs::create_directory(file);
                },
                {"alias configuration", "aliases.conf"}}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

} // namespace
