// Rounded MulDiv and the working-directory call.
#include "platform/coreservices.h"
#include "tests/support/tempenv.h"

#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <filesystem>
#include <string>

namespace {

struct MulDivCase {
    int number, numerator, denominator, expected;
};

TEST(MulDiv, RoundsHalvesAwayFromZeroAndReportsWhatCannotBeComputed) {
    const MulDivCase cases[] = {
        {10, 3, 4, 8},                        // 7.5 -> 8
        {-10, 3, 4, -8},                      // -7.5 -> -8
        {10, -3, 4, -8},                      // sign from the numerator
        {10, 3, -4, -8},                      // sign from the denominator
        {-10, -3, -4, -8},                    // all negative
        {7, 1, 3, 2},                         // 2.33 -> 2
        {8, 1, 3, 3},                         // 2.67 -> 3
        {640, 120, 96, 800},                  // exact scaling, design resolution to screen
        {INT_MAX, INT_MAX, INT_MAX, INT_MAX}, // the product needs 64 bits
        {INT_MAX, 2, 1, -1},                  // does not fit in an int
        {5, 5, 0, -1},                        // no denominator
    };
    for (const MulDivCase& c : cases) {
        EXPECT_EQ(platform::MulDiv(c.number, c.numerator, c.denominator), c.expected)
            << c.number << " * " << c.numerator << " / " << c.denominator;
    }
}

TEST(WorkingDirectory, CopiesOnlyWhenTheWholePathFits) {
    testsupport::TempEnv env;
    platform::SystemCoreServices services;
    const std::string dir = std::filesystem::current_path().string();
    const auto length = static_cast<std::uint32_t>(dir.size());

    std::array<char, 4096> buffer{};
    EXPECT_EQ(services.GetCurrentDirectoryA(length + 1, buffer.data()), length);
    EXPECT_EQ(std::string(buffer.data()), dir);

    // One character short of the zero: the size needed comes back and the buffer is untouched.
    std::array<char, 4096> small{};
    small.fill('#');
    EXPECT_EQ(services.GetCurrentDirectoryA(length, small.data()), length + 1);
    EXPECT_EQ(small[0], '#');
}

TEST(WorkingDirectory, RemovedDirectoryIsReportedAsUnreadable) {
    testsupport::TempEnv env;
    const std::string gone = env.makeDir("gone");
    testsupport::TempEnv::chdir(gone);
    std::filesystem::remove(gone);
    platform::SystemCoreServices services;

    std::array<char, 256> buffer{};
    EXPECT_EQ(services.GetCurrentDirectoryA(255, buffer.data()), 0u);
}

} // namespace
