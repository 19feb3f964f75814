// The program's modules: found where the install puts them or beside the program, opened only
// when safe, and a module that cannot be had is a message naming the file, never a crash.
#include "platform/printermodule.h"
#include "platform/programmodule.h"
#include "platform/services.h"
#include "tests/support/tempenv.h"

#include <gtest/gtest.h>

#include <QApplication>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>

namespace {

namespace fs = std::filesystem;

const fs::path kBuiltPrinter = fs::path(testsupport::buildDir()) / platform::kPrinterModule;

// The message of what `load` throws; empty when it throws nothing.
std::string failureOf(const std::function<void()>& load) {
    try {
        load();
    } catch (const std::runtime_error& error) {
        return error.what();
    }
    return {};
}

struct RefusedCase {
    const char* name;
    std::function<void(const fs::path& file)> place; // puts (or leaves out) the module
    const char* entry;
    const char* why;
};

class RefusedModule : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedModule, IsAMessageNamingTheFileAndWhy) {
    const testsupport::TempEnv env;
    const fs::path program = env.makeDir("bin");
    const fs::path file = program / platform::kPrinterModule;
    GetParam().place(file);

    const std::string message = failureOf([&] {
        platform::ProgramModuleEntryFor(program.string(), platform::kPrinterModule,
                                        GetParam().entry);
    });

    EXPECT_EQ(message.rfind("A part of Quillpar cannot be loaded: " + file.string() + " (", 0), 0u)
        << message;
    EXPECT_NE(message.find(GetParam().why), std::string::npos) << message;
}

INSTANTIATE_TEST_SUITE_P(
    Modules, RefusedModule,
    ::testing::Values(RefusedCase{"Missing", [](const fs::path&) {}, platform::kPrinterModuleEntry,
                                  "the file is not there"},
                      RefusedCase{"WritableByOthers",
                                  [](const fs::path& file) {
                                      fs::copy_file(kBuiltPrinter, file);
                                      ::chmod(file.c_str(), 0666);
                                  },
                                  platform::kPrinterModuleEntry, "writable by others"},
                      RefusedCase{"NotALibrary",
                                  [](const fs::path& file) {
                                      std::ofstream(file) << "not a library";
                                      ::chmod(file.c_str(), 0644);
                                  },
                                  platform::kPrinterModuleEntry, ""},
                      RefusedCase{"WithoutTheEntry",
                                  [](const fs::path& file) { fs::copy_file(kBuiltPrinter, file); },
                                  "NoSuchEntry", "it has no NoSuchEntry"}),
    [](const ::testing::TestParamInfo<RefusedCase>& item) { return std::string(item.param.name); });

TEST(ProgramModule, TheInstalledPlaceComesBeforeTheOneBesideTheProgram) {
    const testsupport::TempEnv env;
    const fs::path prefix = fs::path(env.root()) / "prefix";
    fs::create_directories(prefix / "bin");
    fs::create_directories(prefix / "lib" / "quillpar");
    // Only the installed place holds a module (a broken one), so the error names it.
    std::ofstream(prefix / "lib" / "quillpar" / platform::kPrinterModule) << "broken";

    const std::string message = failureOf([&] {
        platform::ProgramModuleEntryFor((prefix / "bin").string(), platform::kPrinterModule,
                                        platform::kPrinterModuleEntry);
    });

    EXPECT_NE(
        message.find((prefix / "bin" / ".." / "lib" / "quillpar").lexically_normal().string() +
                     "/" + platform::kPrinterModule),
        std::string::npos)
        << message;
}

TEST(ProgramModule, ThePrinterModuleMakesQtsPrinter) {
    int argc = 1;
    char name[] = "platform_tests";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);

    const auto make =
        reinterpret_cast<platform::MakePrinterFunction>(platform::ProgramModuleEntryFor(
            testsupport::buildDir(), platform::kPrinterModule, platform::kPrinterModuleEntry));
    std::unique_ptr<platform::Printer> printer;
    make(printer);

    ASSERT_NE(printer, nullptr);
    EXPECT_FALSE(printer->Printing());
    printer->SetTitle(QStringLiteral("Quillpar"));
    EXPECT_EQ(printer->Title(), "Quillpar");
}

// The program's services beside a program without the module (this test's own directory): the
// printer is a message, each time it is asked for.
TEST(ProgramModule, APrinterWithoutItsModuleIsAMessageEachTime) {
    platform::DesktopServices services;
    for (int attempt = 0; attempt < 2; ++attempt) {
        EXPECT_NE(failureOf([&] { services.printer(); }).find(platform::kPrinterModule),
                  std::string::npos);
    }
}

} // namespace
