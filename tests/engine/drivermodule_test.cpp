// The server driver comes from a module beside the engine library, loaded the first time an alias
// names a server. A module that is missing, unsafe or not a driver module gives the engine's error
// naming the file, and nothing else of the engine breaks. Each case runs on a copy of the engine
// library in a directory of its own, so that the module beside it is the case's.
#include "store/dbi.h"
#include "tests/support/tempenv.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

namespace {

namespace fs = std::filesystem;

constexpr const char* kModule = "libquillengine_postgres.so";

// An engine library loaded from a file of its own (a copy loads as a separate library).
class EngineCopy {
public:
    explicit EngineCopy(const fs::path& file) {
        handle_ = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle_ == nullptr) {
            ADD_FAILURE() << dlerror();
        }
    }
    ~EngineCopy() {
        if (handle_ != nullptr) {
            call<decltype(&DbiExit)>("DbiExit")();
            dlclose(handle_);
        }
    }
    EngineCopy(const EngineCopy&) = delete;
    EngineCopy& operator=(const EngineCopy&) = delete;

    template <typename Function> Function call(const char* name) const {
        return reinterpret_cast<Function>(dlsym(handle_, name));
    }
    bool loaded() const { return handle_ != nullptr; }

private:
    void* handle_ = nullptr;
};

struct ModuleCase {
    const char* name;
    // Puts (or leaves out) the module in the engine's directory.
    std::function<void(const fs::path& directory)> place;
    const char* reason; // a part of the error's native text
};

class DriverModule : public ::testing::TestWithParam<ModuleCase> {};

TEST_P(DriverModule, AServerAliasWithoutAUsableModuleGivesTheEnginesErrorNamingTheFile) {
    // GIVEN an engine whose directory holds the case's module
    const testsupport::TempEnv env;
    const fs::path directory = env.makeDir("engine");
    fs::copy_file(fs::path(testsupport::buildDir()) / "libquillengine.so",
                  directory / "libquillengine.so");
    GetParam().place(directory);
    const EngineCopy engine(directory / "libquillengine.so");
    ASSERT_TRUE(engine.loaded());
    ASSERT_EQ(engine.call<decltype(&DbiInitFn)>("DbiInitFn")(300, nullptr), DBIERR_NONE);

    // WHEN an alias names a server book
    const DBIResult added = engine.call<decltype(&DbiAddAlias)>("DbiAddAlias")(
        nullptr, "CLUB", "POSTGRES", "CONNECT:dbname=club", 0);

    // THEN the engine answers that the driver's library is missing, and names it
    EXPECT_EQ(added, DBIERR_LIBRARYMISSING);
    DBIErrInfo info{};
    ASSERT_EQ(engine.call<decltype(&DbiGetErrorInfo)>("DbiGetErrorInfo")(1, &info), DBIERR_NONE);
    EXPECT_EQ(info.iError, DBIERR_LIBRARYMISSING);
    std::string contexts;
    for (const auto& context : info.szContext) {
        contexts += std::string(context) + "|";
    }
    EXPECT_NE(contexts.find("Driver library: " + (fs::canonical(directory) / kModule).string()),
              std::string::npos)
        << contexts;
    EXPECT_NE(contexts.find(GetParam().reason), std::string::npos) << contexts;
    char text[DBIMAXMSGLEN + 1] = {};
    engine.call<decltype(&DbiGetErrorString)>("DbiGetErrorString")(added, text);
    EXPECT_STREQ(text, "Engine library not found");

    // AND a book of table files still opens
    ASSERT_EQ(engine.call<decltype(&DbiAddAlias)>("DbiAddAlias")(
                  nullptr, "FILES", "PARADOX", ("PATH:" + env.workDir()).c_str(), 0),
              DBIERR_NONE);
    hDBIDb database = nullptr;
    EXPECT_EQ(
        engine.call<decltype(&DbiOpenDatabase)>("DbiOpenDatabase")(
            "FILES", nullptr, dbiREADWRITE, dbiOPENSHARED, nullptr, 0, nullptr, nullptr, &database),
        DBIERR_NONE);
    engine.call<decltype(&DbiCloseDatabase)>("DbiCloseDatabase")(&database);
}

void writeFile(const fs::path& file, const std::string& bytes) {
    std::ofstream(file, std::ios::binary) << bytes;
}

INSTANTIATE_TEST_SUITE_P(
    Modules, DriverModule,
    ::testing::Values(ModuleCase{"Missing", [](const fs::path&) {}, "not there"},
                      ModuleCase{"WritableByOthers",
                                 [](const fs::path& directory) {
                                     fs::copy_file(fs::path(testsupport::buildDir()) / kModule,
                                                   directory / kModule);
                                     ::chmod((directory / kModule).c_str(), 0664);
                                 },
                                 "writable by others"},
                      ModuleCase{"NotALibrary",
                                 [](const fs::path& directory) {
                                     writeFile(directory / kModule, "not a library");
                                     ::chmod((directory / kModule).c_str(), 0644);
                                 },
                                 ""},
                      ModuleCase{"ALibraryThatIsNoDriver",
                                 [](const fs::path& directory) {
                                     // The engine itself: a library, but without the driver's
                                     // entry.
                                     fs::copy_file(fs::path(testsupport::buildDir()) /
                                                       "libquillengine.so",
                                                   directory / kModule);
                                 },
                                 "not a driver module"}),
    [](const ::testing::TestParamInfo<ModuleCase>& item) { return std::string(item.param.name); });

} // namespace
