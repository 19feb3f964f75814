// The progress line: nothing for a run under a second, then one line rewritten in place.
#include "tools/progress.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace booktool {
namespace {

TEST(Progress, ShowsOnlyOnceARunTookASecondAndEndsItsLine) {
    std::FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    auto now = std::chrono::steady_clock::time_point{};
    {
        Progress progress(out, [&] { return now; });
        now += std::chrono::milliseconds(900);
        for (uint64_t i = 1; i <= 1000; ++i) {
            progress.update("copying rounds", i, 3000);
        }
        EXPECT_EQ(std::ftell(out), 0L) << "drawn before a second had passed";
        now += std::chrono::milliseconds(200);
        for (uint64_t i = 1001; i <= 3000; ++i) {
            progress.update(i <= 2000 ? "copying rounds" : "checking", i, 3000);
        }
    }
    std::rewind(out);
    std::string text(4096, '\0');
    text.resize(std::fread(text.data(), 1, text.size(), out));
    std::fclose(out);
    // One draw (the clock stands still, so no second one within the tenth of a second) and the
    // last unit's draw is refused for the same reason; then the line is ended.
    EXPECT_EQ(text.find('\r'), 0U) << text;
    EXPECT_NE(text.find("copying rounds: "), std::string::npos) << text;
    EXPECT_EQ(text.back(), '\n') << text;
}

} // namespace
} // namespace booktool
