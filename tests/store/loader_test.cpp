// The loader: where it looks for the engine library and in which order, and what every call
// answers when the library or an entry point is missing.
#include "store/dbi.h"
#include "store/loader.h"
#include "tests/support/childprocess.h"
#include "tests/support/tempenv.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr const char* kProbe = "libquillprobe.so";
// The probe as built, in the directory of the test's RUNPATH.
const fs::path kBuiltProbe = QUILLPAR_PROBE_PATH;

class Loader : public ::testing::Test {
protected:
    void TearDown() override { store::reloadEngineLibrary(); }

    // The machine-wide engine settings in `configDir` name `dllPath` as DLLPATH.
    static void writeEngineConf(const std::string& configDir, const std::string& dllPath) {
        fs::create_directories(fs::path(configDir) / "quillpar-engine");
        std::ofstream(fs::path(configDir) / "quillpar-engine" / "engine.conf")
            << "# engine settings\nDLLPATH=" << dllPath << "\n";
    }

    // A copy of the probe library in `dir`.
    static std::string copyProbeTo(const std::string& dir) {
        const fs::path target = fs::path(dir) / kProbe;
        fs::copy_file(kBuiltProbe, target, fs::copy_options::overwrite_existing);
        return target.string();
    }

    // The path of the probe library the loader found, after a fresh search.
    static std::string foundProbe() {
        store::reloadEngineLibrary(kProbe);
        std::array<char, DBIMAXMSGLEN + 1> text{};
        if (DbiGetErrorString(DBIERR_NONE, text.data()) != DBIERR_NONE) {
            return "(not found)";
        }
        return fs::weakly_canonical(text.data()).string();
    }

    testsupport::TempEnv env;
};

TEST_F(Loader, CandidatesAreAbsolutePathsFromTheWorkingDirectoryThenDllPathThenTheProgram) {
    writeEngineConf(env.configDirs(), "/opt/one;/opt/two:relative/three:/opt/one");

    const std::vector<std::string> expected{
        env.workDir() + "/libx.so", "/opt/one/libx.so", "/opt/two/libx.so",
        (fs::read_symlink("/proc/self/exe").parent_path() / "libx.so").string()};
    const std::vector<std::string> candidates = store::engineLibraryCandidates("libx.so");
    ASSERT_GE(candidates.size(), expected.size());
    EXPECT_EQ(std::vector<std::string>(candidates.begin(),
                                       candidates.begin() + static_cast<long>(expected.size())),
              expected);
    // Then the system's search directories spelled out (the test program's RUNPATH among them);
    // never a bare name or a place relative to the working directory, and no place twice.
    EXPECT_NE(std::find(candidates.begin(), candidates.end(),
                        (fs::path(testsupport::buildDir()) / "libx.so").string()),
              candidates.end());
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        EXPECT_EQ(candidates[i].front(), '/') << candidates[i];
        EXPECT_TRUE(candidates[i].ends_with("/libx.so")) << candidates[i];
        EXPECT_EQ(std::count(candidates.begin(), candidates.end(), candidates[i]), 1)
            << candidates[i];
    }
}

TEST_F(Loader, FirstConfigurationDirectoryWithTheFileWins) {
    const std::string empty = env.makeDir("xdg-empty");
    const std::string first = env.makeDir("xdg-first");
    const std::string second = env.makeDir("xdg-second");
    writeEngineConf(first, "/from/first");
    writeEngineConf(second, "/from/second");
    setenv("XDG_CONFIG_DIRS", (empty + ":" + first + ":" + second).c_str(), 1);

    EXPECT_EQ(store::machineWideLibraryDirs(), std::vector<std::string>{"/from/first"});
}

// The real search, with a copy of the probe in each place: each place wins over the later ones.
TEST_F(Loader, SearchTakesTheFirstPlaceThatHoldsTheLibrary) {
    const std::string dllDir = env.makeDir("dlls");
    writeEngineConf(env.configDirs(), dllDir);
    const std::string inWorkDir = copyProbeTo(env.workDir());
    const std::string inDllDir = copyProbeTo(dllDir);
    const std::string inBuildDir = fs::weakly_canonical(kBuiltProbe).string();

    EXPECT_EQ(foundProbe(), fs::weakly_canonical(inWorkDir).string());
    fs::remove(inWorkDir);
    EXPECT_EQ(foundProbe(), fs::weakly_canonical(inDllDir).string());
    fs::remove(inDllDir);
    EXPECT_EQ(foundProbe(), inBuildDir) << "the system search includes the RUNPATH";
}

// A library in the working directory that others could have put there is passed over: the next
// place wins, and the file is taken again once only its owner can write it.
TEST_F(Loader, AWorkingDirectoryLibraryOthersCanWriteIsSkipped) {
    const std::string dllDir = env.makeDir("dlls");
    writeEngineConf(env.configDirs(), dllDir);
    const std::string inWorkDir = copyProbeTo(env.workDir());
    const std::string inDllDir = fs::weakly_canonical(copyProbeTo(dllDir)).string();
    const struct {
        fs::perms mode;
        bool taken;
    } cases[] = {
        {fs::perms(0664), false}, {fs::perms(0646), false}, {fs::perms(0777), false},
        {fs::perms(0644), true},  {fs::perms(0755), true},  {fs::perms(0500), true},
    };
    for (const auto& c : cases) {
        fs::permissions(inWorkDir, c.mode);
        EXPECT_EQ(foundProbe(), c.taken ? fs::weakly_canonical(inWorkDir).string() : inDllDir)
            << std::oct << static_cast<unsigned>(c.mode);
    }
}

TEST_F(Loader, AWorkingDirectoryLibraryOfAnotherUserIsSkipped) {
    const std::string inWorkDir = copyProbeTo(env.workDir());
    if (::chown(inWorkDir.c_str(), 4321, 4321) != 0) {
        GTEST_SKIP() << "giving a file to another user needs root";
    }
    EXPECT_EQ(foundProbe(), fs::weakly_canonical(kBuiltProbe).string());
    ASSERT_EQ(::chown(inWorkDir.c_str(), 0, 0), 0);
    EXPECT_EQ(foundProbe(), fs::weakly_canonical(inWorkDir).string()) << "root's own file";
}

// When the skipped file was the only one, the library-missing error says what was skipped and why.
TEST_F(Loader, TheMissingLibraryErrorNamesTheSkippedFileAndWhy) {
    const std::string name = "libquillskipped.so";
    const std::string inWorkDir = env.workDir() + "/" + name;
    fs::copy_file(kBuiltProbe, inWorkDir);
    const bool asRoot = ::geteuid() == 0;
    const struct {
        fs::perms mode;
        uid_t owner;
        std::string reason;
    } cases[] = {
        {fs::perms(0666), ::geteuid(), "Skipped: writable by others than its owner (mode 0666)"},
        {fs::perms(0620), ::geteuid(), "Skipped: writable by others than its owner (mode 0620)"},
        {fs::perms(0644), 4321, "Skipped: owned by neither root nor the current user (owner 4321)"},
    };
    for (const auto& c : cases) {
        if (c.owner != ::geteuid() && (!asRoot || ::chown(inWorkDir.c_str(), c.owner, 0) != 0)) {
            continue; // giving a file away needs root
        }
        fs::permissions(inWorkDir, c.mode);
        store::reloadEngineLibrary(name);
        EXPECT_EQ(DbiInit(nullptr), DBIERR_LIBRARYMISSING);
        DBIErrInfo info{};
        ASSERT_EQ(DbiGetErrorInfo(1, &info), DBIERR_NONE);
        EXPECT_EQ(info.iError, DBIERR_LIBRARYMISSING);
        EXPECT_STREQ(info.szErrCode, "Engine library not found");
        EXPECT_EQ(info.szContext[0], "File: " + inWorkDir);
        EXPECT_EQ(info.szContext[1], c.reason);
        EXPECT_STREQ(info.szContext[2], "");
        EXPECT_STREQ(info.szContext[3], "");
        std::array<char, DBIMAXMSGLEN + 1> text{};
        EXPECT_EQ(DbiGetErrorString(DBIERR_LIBRARYMISSING, text.data()), DBIERR_LIBRARYMISSING);
    }
}

TEST_F(Loader, MissingLibraryMakesEveryCallAnswerLibraryMissing) {
    store::reloadEngineLibrary("libdoesnotexist.so");
    hDBIDb db = nullptr;
    DBIErrInfo info{};
    std::array<char, DBIMAXMSGLEN + 1> text{};

    EXPECT_EQ(DbiInit(nullptr), DBIERR_LIBRARYMISSING);
    EXPECT_EQ(DbiOpenDatabase("QUILLPAR", nullptr, dbiREADWRITE, dbiOPENSHARED, nullptr, 0, nullptr,
                              nullptr, &db),
              DBIERR_LIBRARYMISSING);
    EXPECT_EQ(DbiGetErrorInfo(1, &info), DBIERR_LIBRARYMISSING);
    EXPECT_EQ(DbiGetErrorString(DBIERR_UNKNOWNDB, text.data()), DBIERR_LIBRARYMISSING);
    EXPECT_EQ(DbiExit(), DBIERR_LIBRARYMISSING);
    EXPECT_EQ(text[0], '\0') << "no text when there is no engine";
    EXPECT_EQ(db, nullptr);
    EXPECT_FALSE(store::engineLibraryLoaded());
}

// A library that is not the engine's (an entry point missing): the error names the file and the
// entry point, so the engine check's box has something to say.
TEST_F(Loader, MissingEntryPointAnswersEntryMissingAndNamesTheFile) {
    const std::string inWorkDir = copyProbeTo(env.workDir());
    store::reloadEngineLibrary(kProbe);

    EXPECT_EQ(DbiInit(nullptr), DBIERR_NONE) << "reaches DbiInitFn with the interface version";
    EXPECT_EQ(DbiExit(), DBIERR_ENTRYMISSING);
    EXPECT_TRUE(store::engineLibraryLoaded());
    DBIErrInfo info{};
    ASSERT_EQ(DbiGetErrorInfo(1, &info), DBIERR_NONE);
    EXPECT_EQ(info.iError, DBIERR_ENTRYMISSING);
    EXPECT_STREQ(info.szErrCode, "Engine entry point not found");
    EXPECT_EQ(info.szContext[0], "File: " + inWorkDir);
    EXPECT_STREQ(info.szContext[1], "Entry point: DbiExit");
}

// Symbolic links on the way to the library: each is checked where it lies, and the file it leads
// to is checked as any other.
TEST_F(Loader, SymbolicLinksAreCheckedWhereTheyLie) {
    const std::string probe = copyProbeTo(env.makeDir("lib"));
    const std::string open = env.makeDir("open");
    fs::permissions(open, fs::perms(01777));
    const std::string writable = env.makeDir("writable") + "/" + kProbe;
    fs::copy_file(probe, writable);
    fs::permissions(writable, fs::perms(0666));
    const std::string closed = env.makeDir("closed");
    const struct {
        const char* name;
        std::string dir;
        std::string target;
        std::string path;   // what the search would open
        std::string reason; // or why it would not
    } cases[] = {
        {"to a trusted file", closed, probe, probe, ""},
        {"through a relative link", closed, "../lib/" + std::string(kProbe),
         closed + "/../lib/" + kProbe, ""},
        {"in a directory anyone can write", open, probe, "",
         "a symbolic link in a directory others can write (" + open + ", mode 1777)"},
        {"to a file others can write", closed, writable, "",
         "writable by others than its owner (mode 0666)"},
        {"to a directory", closed, env.root(), "", "not a regular file"},
        {"to nothing", closed, env.root() + "/gone.so", "", ""},
        {"to itself", closed, "self.so", "", "too many levels of symbolic links"},
    };
    for (const auto& c : cases) {
        const std::string link = c.dir + "/" + (c.target == "self.so" ? "self.so" : "link.so");
        fs::remove(link);
        fs::create_symlink(c.target, link);
        const store::LibraryFile file = store::checkLibraryFile(link);
        EXPECT_EQ(file.path, c.path) << c.name;
        EXPECT_EQ(file.reason, c.reason) << c.name;
    }
}

// The same through the search: a link that another user could have put in a working directory
// anyone can write, leading to a perfectly good library, is not followed; the error says why.
TEST_F(Loader, ALinkInAWorkingDirectoryAnyoneCanWriteIsNotLoaded) {
    const std::string probe = copyProbeTo(env.makeDir("lib"));
    const std::string name = "libquilllinked.so";
    fs::create_symlink(probe, fs::path(env.workDir()) / name);
    fs::permissions(env.workDir(), fs::perms(0777));
    store::reloadEngineLibrary(name);

    EXPECT_EQ(DbiInit(nullptr), DBIERR_LIBRARYMISSING);
    DBIErrInfo info{};
    ASSERT_EQ(DbiGetErrorInfo(1, &info), DBIERR_NONE);
    EXPECT_EQ(info.szContext[0], "File: " + env.workDir() + "/" + name);
    EXPECT_EQ(info.szContext[1], "Skipped: a symbolic link in a directory others can write (" +
                                     env.workDir() + ", mode 0777)");
    fs::permissions(env.workDir(), fs::perms(0700));
    store::reloadEngineLibrary(name);
    EXPECT_EQ(DbiInit(nullptr), DBIERR_NONE) << "the same link in the user's own directory";
}

// The real program's case: a copy of the program without the engine library beside it, started
// in a directory that holds a library anyone may write under the engine's name. The library is
// skipped, and neither the program's own search nor the dynamic linker falls back to it.
TEST_F(Loader, APlantedLibraryInTheWorkingDirectoryNeverRuns) {
    const fs::path program = fs::path(env.makeDir("bin")) / "quillpar";
    fs::copy_file(LOADER_PROGRAM_PATH, program);
    const fs::path planted = fs::path(env.workDir()) / store::kEngineLibraryName;
    fs::copy_file(PLANTED_LIBRARY_PATH, planted);
    fs::permissions(planted, fs::perms(0666));

    testsupport::ChildProcess run(program.string(), {});
    ASSERT_TRUE(run.started());
    EXPECT_EQ(run.wait(), 0);

    EXPECT_EQ(run.lines(),
              (std::vector<std::string>{std::to_string(DBIERR_LIBRARYMISSING),
                                        "Engine library not found", "File: " + planted.string(),
                                        "Skipped: writable by others than its owner (mode 0666)"}));
    EXPECT_FALSE(fs::exists(fs::path(env.workDir()) / "PLANTED_LIBRARY_RAN"))
        << "the planted library was loaded";
}

} // namespace
