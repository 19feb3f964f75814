// The loader: where it looks for the engine library and in which order, and what every call
// answers when the library or an entry point is missing.
#include "store/dbi.h"
#include "store/loader.h"
#include "tests/support/tempenv.h"

#include <gtest/gtest.h>

#include <unistd.h>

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

TEST_F(Loader, CandidatesAreTheWorkingDirectoryThenDllPathThenTheBareName) {
    writeEngineConf(env.configDirs(), "/opt/one;/opt/two:/opt/three");

    const std::vector<std::string> expected{env.workDir() + "/libx.so", "/opt/one/libx.so",
                                            "/opt/two/libx.so", "/opt/three/libx.so", "libx.so"};
    const std::vector<std::string> candidates = store::engineLibraryCandidates("libx.so");
    ASSERT_GE(candidates.size(), expected.size());
    EXPECT_EQ(std::vector<std::string>(candidates.begin(),
                                       candidates.begin() + static_cast<long>(expected.size())),
              expected);
    // Then the program's own search directories spelled out, for runtimes that intercept dlopen.
    for (std::size_t i = expected.size(); i < candidates.size(); ++i) {
        EXPECT_EQ(candidates[i].front(), '/') << candidates[i];
        EXPECT_TRUE(candidates[i].ends_with("/libx.so")) << candidates[i];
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

TEST_F(Loader, MissingEntryPointAnswersEntryMissing) {
    copyProbeTo(env.workDir());
    store::reloadEngineLibrary(kProbe);

    EXPECT_EQ(DbiInit(nullptr), DBIERR_NONE) << "reaches DbiInitFn with the interface version";
    EXPECT_EQ(DbiExit(), DBIERR_ENTRYMISSING);
    EXPECT_TRUE(store::engineLibraryLoaded());
}

} // namespace
