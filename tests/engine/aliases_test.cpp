/*
 * Tests the engine's alias registry: persistent aliases kept in aliases.conf under the
 * configuration home, aliases kept only in the running process, name matching that ignores case,
 * and how the file is read, edited in place and reported when it cannot be read. Each AliasTest
 * starts the engine in SetUp and stops it in TearDown, so a test that restarts the engine midway
 * must leave it running. Each fixture has its own TempEnv, which supplies the working directory,
 * the root and the configuration home. A spawned probe checks that a second process reads the same
 * file.
 */
#include "tests/engine/enginefixture.h"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

// Passed to posix_spawn so the probe inherits this process's environment; the probe then sets its
// configuration home from its own argument.
extern char** environ;

namespace enginetest {
namespace {

// Opens the database an alias names, shared and read-write, with the other options left unset.
DBIResult openDb(const char* name, hDBIDb* db) {
    return DbiOpenDatabase(name, nullptr, dbiREADWRITE, dbiOPENSHARED, nullptr, 0, nullptr, nullptr,
                           db);
}

// True when stat succeeds for the path, whether it is a file or a directory.
bool exists(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

// Reads the whole file as bytes; a file that cannot be opened yields an empty string.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

class AliasTest : public ::testing::Test {
protected:
    // An ASSERT failure here skips the test body, so no test runs without a started engine.
    void SetUp() override { ASSERT_EQ(DbiInitFn(DBIINTFVER, nullptr), DBIERR_NONE); }
    void TearDown() override { EXPECT_EQ(DbiExit(), DBIERR_NONE); }

    // The file persistent aliases go to, unless the engine was started with an ini file named (see
    // the last test).
    std::string aliasFile() const { return env_.configHome() + "/quillpar-engine/aliases.conf"; }

    testsupport::TempEnv env_;
};

TEST_F(AliasTest, PersistentAliasSurvivesARestartAndAnotherProcess) {
    // A directory name with the characters an alias file must escape.
    const std::string dir = env_.makeDir("score\tbook\nwith \\ and ; and PATH:");
    // The last argument 1 makes the alias persistent; 0 keeps it in this process only, as MEMORY
    // shows in the next tests.
    ASSERT_EQ(DbiAddAlias(nullptr, "QUILLPAR", "PARADOX", ("PATH:" + dir).c_str(), 1), DBIERR_NONE);
    // Stopping and starting the engine again drops what it held in memory, so the open below can
    // only find the alias through the file; TearDown still finds a running engine.
    EXPECT_EQ(DbiExit(), DBIERR_NONE);
    ASSERT_EQ(DbiInitFn(DBIINTFVER, nullptr), DBIERR_NONE);
    hDBIDb db = nullptr;
    ASSERT_EQ(openDb("QUILLPAR", &db), DBIERR_NONE);
    ASSERT_EQ(DbiQExecDirect(db, qrylangSQL, "CREATE TABLE MARK ( a INTEGER )", nullptr),
              DBIERR_NONE);
    // The table lands in the odd-named directory, so the escaped path was read back from the file
    // byte for byte.
    EXPECT_TRUE(exists(dir + "/MARK.DB"));
    // The open database tells its directory, the alias's path as written.
    char directory[DBIMAXPATHLEN + 1] = {};
    EXPECT_EQ(DbiGetDirectory(db, 0, directory), DBIERR_NONE);
    EXPECT_EQ(std::string(directory), dir);
    EXPECT_EQ(DbiGetDirectory(db, 0, nullptr), DBIERR_INVALIDPARAM);
    EXPECT_EQ(DbiCloseDatabase(&db), DBIERR_NONE);
    // DbiCloseDatabase has set db to null, so this call gets a null handle and refuses it.
    EXPECT_EQ(DbiGetDirectory(db, 0, directory), DBIERR_INVALIDHNDL);

    // ALIAS_PROBE_PATH names the probe program; it takes the configuration home as its only
    // argument and exits 0 only when it opened both QUILLPAR and MARK.DB, while codes 2 to 5 tell
    // which step failed.
    std::string probe = ALIAS_PROBE_PATH;
    std::string config = env_.configHome();
    char* argv[] = {probe.data(), config.data(), nullptr};
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, probe.c_str(), nullptr, nullptr, argv, environ), 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// Duplicates are found whatever the case, against persistent and in-process aliases alike.
TEST_F(AliasTest, AddRefusesDuplicatesAndBadArguments) {
    const std::string params = "PATH:" + env_.workDir();
    ASSERT_EQ(DbiAddAlias(nullptr, "QUILLPAR", "PARADOX", params.c_str(), 1), DBIERR_NONE);
    ASSERT_EQ(DbiAddAlias(nullptr, "MEMORY", "PARADOX", params.c_str(), 0), DBIERR_NONE);
    struct Case {
        const char* name;
        const char* driver;
        const char* params;
        DBIResult expected;
    };
    // Only its address is used: a pointer that is not null and is no configuration handle the
    // engine gave out.
    int config = 0;
    const std::string wrongParams = "DIR:" + env_.workDir();
    // Each of these is refused: a name that differs only in case, a driver other than PARADOX,
    // parameters without PATH:, an empty path and an empty name.
    const Case cases[] = {
        {"quillpar", "PARADOX", params.c_str(), DBIERR_NAMEEXISTS},
        {"Memory", "PARADOX", params.c_str(), DBIERR_NAMEEXISTS},
        {"OTHER", "DBASE", params.c_str(), DBIERR_INVALIDPARAM},
        {"OTHER", "PARADOX", wrongParams.c_str(), DBIERR_INVALIDPARAM},
        {"OTHER", "PARADOX", "PATH:", DBIERR_INVALIDPARAM},
        {"", "PARADOX", params.c_str(), DBIERR_INVALIDPARAM},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DbiAddAlias(nullptr, c.name, c.driver, c.params, 1), c.expected) << c.name;
    }
    EXPECT_EQ(DbiAddAlias(reinterpret_cast<hDBICfg>(&config), "X", "PARADOX", params.c_str(), 1),
              DBIERR_INVALIDHNDL);
    // Only the persistent alias reaches the file.
    const std::string file = readFile(aliasFile());
    EXPECT_NE(file.find("QUILLPAR"), std::string::npos);
    EXPECT_EQ(file.find("MEMORY"), std::string::npos); // kept in this process only
}

// The in-process alias opens under a lower-case spelling but is gone after a restart; a delete
// removes a persistent alias whatever the case, and a second delete or an unknown name gets
// DBIERR_UNKNOWNDB.
TEST_F(AliasTest, MemoryAliasEndsWithTheEngineAndDeleteForgetsAliases) {
    const std::string params = "PATH:" + env_.workDir();
    ASSERT_EQ(DbiAddAlias(nullptr, "MEMORY", "PARADOX", params.c_str(), 0), DBIERR_NONE);
    ASSERT_EQ(DbiAddAlias(nullptr, "KEPT", "PARADOX", params.c_str(), 1), DBIERR_NONE);
    hDBIDb db = nullptr;
    ASSERT_EQ(openDb("memory", &db), DBIERR_NONE);
    EXPECT_EQ(DbiCloseDatabase(&db), DBIERR_NONE);
    // A successful close sets the caller's handle to null.
    EXPECT_EQ(db, nullptr);
    EXPECT_EQ(DbiExit(), DBIERR_NONE);
    ASSERT_EQ(DbiInitFn(DBIINTFVER, nullptr), DBIERR_NONE);
    EXPECT_EQ(openDb("MEMORY", &db), DBIERR_UNKNOWNDB);

    EXPECT_EQ(DbiDeleteAlias(nullptr, "kept"), DBIERR_NONE);
    EXPECT_EQ(openDb("KEPT", &db), DBIERR_UNKNOWNDB);
    EXPECT_EQ(DbiDeleteAlias(nullptr, "KEPT"), DBIERR_UNKNOWNDB);
    EXPECT_EQ(DbiDeleteAlias(nullptr, "NEVER"), DBIERR_UNKNOWNDB);
}

// An add does not check that the directory exists; the missing directory shows only at open, and
// the error context names the alias.
TEST_F(AliasTest, MissingDirectoryIsAnInvalidPath) {
    const std::string params = "PATH:" + env_.root() + "/gone";
    ASSERT_EQ(DbiAddAlias(nullptr, "GONE", "PARADOX", params.c_str(), 1), DBIERR_NONE);
    hDBIDb db = nullptr;
    EXPECT_EQ(openDb("GONE", &db), DBIERR_INVALIDPATH);
    EXPECT_NE(errorContexts().find("Alias: GONE"), std::string::npos);
}

// The engine reads the file again at each open, so a line appended by another writer after
// start-up is found.
TEST_F(AliasTest, AnotherWritersChangeIsSeenByTheNextOpen) {
    // Another process adds an alias to the file while this engine runs.
    const std::string params = "PATH:" + env_.workDir();
    ASSERT_EQ(DbiAddAlias(nullptr, "FIRST", "PARADOX", params.c_str(), 1), DBIERR_NONE);
    // One line in the file's format: name, driver and PATH:directory, separated by tabs.
    std::ofstream(aliasFile(), std::ios::app) << "LATER\tPARADOX\tPATH:" << env_.workDir() << "\n";
    hDBIDb db = nullptr;
    ASSERT_EQ(openDb("LATER", &db), DBIERR_NONE);
    EXPECT_EQ(DbiCloseDatabase(&db), DBIERR_NONE);
}

// The engine edits the file in place: comments, blank lines, other drivers' lines and lines it
// cannot parse stay as they are; an add appends its line at the end, and a delete removes that one
// line and nothing else.
TEST_F(AliasTest, LinesTheEngineDoesNotChangeStayAsTheyAreWhereTheyAre) {
    const std::string dir = env_.workDir();
    const std::string kept = "KEPT\tPARADOX\tPATH:" + dir + "\n";
    const std::string gone = "GONE\tPARADOX\tPATH:" + dir + "\n";
    const std::string byHand = "# my aliases, written by hand\n"
                               "\n" +
                               kept +
                               "; an old note\n"
                               "FOREIGN\tDBASE\tDIR:/elsewhere\n" +
                               gone + "  indented = with a value\n";
    // The directory must exist before the hand-written file is put there, since the engine has not
    // made it yet.
    ASSERT_TRUE(std::filesystem::create_directories(env_.configHome() + "/quillpar-engine"));
    std::ofstream(aliasFile()) << byHand;

    ASSERT_EQ(DbiAddAlias(nullptr, "ADDED", "PARADOX", ("PATH:" + dir).c_str(), 1), DBIERR_NONE);
    const std::string added = "ADDED\tPARADOX\tPATH:" + dir + "\n";
    EXPECT_EQ(readFile(aliasFile()), byHand + added);

    ASSERT_EQ(DbiDeleteAlias(nullptr, "gone"), DBIERR_NONE);
    std::string expected = byHand + added;
    // The expected file is the earlier one with only the GONE line removed, so the indented line
    // after it keeps its place.
    expected.erase(expected.find(gone), gone.size());
    EXPECT_EQ(readFile(aliasFile()), expected);

    // A file without a final line feed keeps its last line whole.
    std::ofstream(aliasFile(), std::ios::trunc) << "# note"
                                                << "\n"
                                                << kept.substr(0, kept.size() - 1);
    // The truncation removed the ADDED line, so the file, not anything the engine holds in memory,
    // decides that ADDED is unknown.
    ASSERT_EQ(DbiDeleteAlias(nullptr, "ADDED"), DBIERR_UNKNOWNDB);
    // The add has to end the unterminated KEPT line with a line feed before appending its own
    // line; without it the two lines would run together.
    ASSERT_EQ(DbiAddAlias(nullptr, "ADDED", "PARADOX", ("PATH:" + dir).c_str(), 1), DBIERR_NONE);
    EXPECT_EQ(readFile(aliasFile()), "# note\n" + kept + added);
    hDBIDb db = nullptr;
    ASSERT_EQ(openDb("KEPT", &db), DBIERR_NONE);
    EXPECT_EQ(DbiCloseDatabase(&db), DBIERR_NONE);
}

// Lines of the alias file as a user may find them. A line of the alias that the engine cannot
// read is reported with the file and the line, and neither an open nor an add goes past it (the
// start-up would otherwise register the working directory and make an empty book there); the
// file stays as it was, mode included.
TEST_F(AliasTest, ALineOfTheAliasThatCannotBeReadIsReportedNotSkipped) {
    const std::string book = env_.makeDir("book");
    const std::string other = env_.makeDir("other");
    const std::string good = "QUILLPAR\tPARADOX\tPATH:" + book + "\n";
    // The explicit length 23 in the NUL case counts QUILL, the NUL, PAR, a tab, PARADOX, a tab and
    // PATH: (5+1+3+1+7+1+5), so the string keeps the NUL where a C-string constructor would stop.
    // A damaged line blocks QUILLPAR even when written in lower case, but a damaged line of
    // another name such as QUILLPARX does not.
    const struct {
        const char* name;
        std::string text;
        std::string opened; // the directory the alias opens, or
        std::string line;   // the line reported
    } cases[] = {
        {"binary junk in the name", "# aliases\n\x89\x01QUILLPAR\x7f\tPARADOX\tPATH:" + book + "\n",
         "", "Line 2 (alias QUILLPAR) cannot be read: characters that are not text"},
        {"a NUL in the name", std::string("QUILL\0PAR\tPARADOX\tPATH:", 23) + book + "\n", "",
         "Line 1 (alias QUILLPAR) cannot be read: a NUL byte in the line"},
        {"blanks around the tabs", "QUILLPAR \tPARADOX\t PATH:" + book + "\n", "",
         "Line 1 (alias QUILLPAR) cannot be read: blanks around a tab"},
        {"blanks for tabs", "QUILLPAR PARADOX PATH:" + book + "\n", "",
         "Line 1 (alias QUILLPAR) cannot be read: not three fields"},
        {"a damaged line before a good one", "quillpar\tPARADOX\tDIR:" + other + "\n" + good, "",
         "Line 1 (alias QUILLPAR) cannot be read: no PATH:directory"},
        {"a carriage return at the line end", "QUILLPAR\tPARADOX\tPATH:" + book + "\r\n", book, ""},
        {"two good lines: the first wins", good + "QUILLPAR\tPARADOX\tPATH:" + other + "\n", book,
         ""},
        {"a damaged line of another alias", "QUILLPARX \tPARADOX\tPATH:" + other + "\n" + good,
         book, ""},
    };
    ASSERT_TRUE(std::filesystem::create_directories(env_.configHome() + "/quillpar-engine"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Written in binary so that carriage returns and NUL bytes reach the file unchanged.
        std::ofstream(aliasFile(), std::ios::binary | std::ios::trunc) << c.text;
        // The mode is set before each case so that the check at the end shows the engine left it
        // alone, whatever the umask gave the new file.
        ASSERT_EQ(::chmod(aliasFile().c_str(), 0644), 0);

        hDBIDb db = nullptr;
        const DBIResult opened = openDb("QUILLPAR", &db);
        if (!c.opened.empty()) {
            ASSERT_EQ(opened, DBIERR_NONE) << errorContexts();
            ASSERT_EQ(DbiQExecDirect(db, qrylangSQL, "CREATE TABLE MARK ( a INTEGER )", nullptr),
                      DBIERR_NONE);
            EXPECT_TRUE(exists(c.opened + "/MARK.DB"));
            // Removed so that the next case that opens starts without MARK.DB.
            std::filesystem::remove(c.opened + "/MARK.DB");
            EXPECT_EQ(DbiCloseDatabase(&db), DBIERR_NONE);
        } else {
            EXPECT_EQ(opened, DBIERR_CONFIGIO);
            EXPECT_NE(errorContexts().find("File: " + aliasFile()), std::string::npos)
                << errorContexts();
            EXPECT_NE(errorContexts().find(c.line), std::string::npos) << errorContexts();
            // What the start-up does next for an unknown alias is refused just as well.
            EXPECT_EQ(DbiAddAlias(nullptr, "QUILLPAR", "PARADOX", ("PATH:" + other).c_str(), 1),
                      DBIERR_CONFIGIO);
        }
        // Neither a successful open nor a refused open or add rewrites the file.
        EXPECT_EQ(readFile(aliasFile()), c.text) << "the alias file changed";
        struct stat info {};
        ASSERT_EQ(::stat(aliasFile().c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, 0644u);
    }
}

// A change rewrites the file with the mode it had, and lines that end in a carriage return keep it.
TEST_F(AliasTest, ARewriteKeepsTheFileMode) {
    ASSERT_TRUE(std::filesystem::create_directories(env_.configHome() + "/quillpar-engine"));
    // A line that ends in a carriage return, to show that a rewrite keeps it.
    const std::string kept = "KEPT\tPARADOX\tPATH:" + env_.workDir() + "\r\n";
    std::ofstream(aliasFile(), std::ios::binary) << kept;
    ASSERT_EQ(::chmod(aliasFile().c_str(), 0644), 0);

    ASSERT_EQ(DbiAddAlias(nullptr, "ADDED", "PARADOX", ("PATH:" + env_.workDir()).c_str(), 1),
              DBIERR_NONE);
    // A name that differs only in case is refused, and the refusal leaves the file as it is.
    EXPECT_EQ(DbiAddAlias(nullptr, "kept", "PARADOX", ("PATH:" + env_.workDir()).c_str(), 1),
              DBIERR_NAMEEXISTS);
    struct stat info {};
    ASSERT_EQ(::stat(aliasFile().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0644u);
    // The new line ends in a plain line feed, while KEPT keeps its carriage return.
    EXPECT_EQ(readFile(aliasFile()), kept + "ADDED\tPARADOX\tPATH:" + env_.workDir() + "\n");
}

// A configuration directory that cannot be made (a read-only home; here a file in the way, which
// stops root as well) is named in the message.
TEST_F(AliasTest, TheDirectoryThatCannotBeMadeIsNamed) {
    // A regular file where the configuration home should be, so creating home/quillpar-engine
    // fails with ENOTDIR.
    const std::string home = env_.root() + "/home-file";
    std::ofstream(home) << "not a directory";
    // The engine was started in SetUp; the add below still uses this value, so the directory comes
    // from the environment when the alias is written.
    setenv("XDG_CONFIG_HOME", home.c_str(), 1);

    EXPECT_EQ(DbiAddAlias(nullptr, "QUILLPAR", "PARADOX", ("PATH:" + env_.workDir()).c_str(), 1),
              DBIERR_CONFIGIO);
    EXPECT_NE(errorContexts().find("Cannot make the directory " + home +
                                   "/quillpar-engine: Not a directory"),
              std::string::npos)
        << errorContexts();
    // The file in the way is left as it was.
    EXPECT_EQ(readFile(home), "not a directory");
}

// A plain TEST, so it starts the engine itself with an environment and must stop it itself.
TEST(AliasIniFile, TheEnvironmentCanNameTheAliasFile) {
    testsupport::TempEnv env;
    // Value-initialized, so every member but the ini file name stays zero.
    DBIEnv engineEnv{};
    const std::string file = env.root() + "/engine.ini";
    std::strncpy(engineEnv.szIniFile, file.c_str(), DBIMAXPATHLEN);
    ASSERT_EQ(DbiInitFn(DBIINTFVER, &engineEnv), DBIERR_NONE);
    EXPECT_EQ(DbiAddAlias(nullptr, "QUILLPAR", "PARADOX", ("PATH:" + env.workDir()).c_str(), 1),
              DBIERR_NONE);
    EXPECT_NE(readFile(file).find("QUILLPAR"), std::string::npos);
    // With an ini file named, the default aliases.conf is never made.
    EXPECT_FALSE(exists(env.configHome() + "/quillpar-engine/aliases.conf"));
    EXPECT_EQ(DbiExit(), DBIERR_NONE);
}

} // namespace
} // namespace enginetest
