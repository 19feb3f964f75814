// The program's data directory: share/quillpar beside the program's bin/ when installed, the
// build tree's share/quillpar beside the program otherwise.
#include "platform/datadir.h"
#include "tests/support/tempenv.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

namespace fs = std::filesystem;

// The prefix holds a space, so the path must be handled whole. The program sits in prefix/bin and
// share/quillpar is bin's sibling, so the answer is prefix/share/quillpar.
TEST(ProgramDataDirectory, InstalledTreeBesideBinUnderAnyPrefix) {
    testsupport::TempEnv env;
    const fs::path prefix = fs::path(env.root()) / "some prefix";
    fs::create_directories(prefix / "bin");
    fs::create_directories(prefix / "share" / "quillpar");

    EXPECT_EQ(platform::ProgramDataDirectoryFor((prefix / "bin").string()),
              (prefix / "share" / "quillpar").string());
}

// No bin/ here. The program's own directory holds share/quillpar, so the answer lies beneath the
// program rather than beside it.
TEST(ProgramDataDirectory, BuildTreeBesideTheProgram) {
    testsupport::TempEnv env;
    const fs::path build = fs::path(env.root()) / "build";
    fs::create_directories(build / "share" / "quillpar");

    EXPECT_EQ(platform::ProgramDataDirectoryFor(build.string()),
              (build / "share" / "quillpar").string());
}

// Only bin/ exists and share/quillpar is nowhere, yet the answer is still the installed place,
// root/share/quillpar, not an empty string.
TEST(ProgramDataDirectory, NeitherThereNamesTheInstalledPlace) {
    testsupport::TempEnv env;
    const fs::path bin = fs::path(env.root()) / "bin";
    fs::create_directories(bin);

    EXPECT_EQ(platform::ProgramDataDirectoryFor(bin.string()),
              (fs::path(env.root()) / "share" / "quillpar").string());
}

} // namespace
