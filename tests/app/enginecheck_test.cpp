// The engine check: which text the "BDE Error" box gets, and that the result always comes back
// whole. The engine is scripted so that every combination of error record can be produced.
#include "app/enginecheck.h"
#include "platform/recordingservices.h"
#include "tests/app/fakeengine.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace {

using apptest::ScriptedEngine;

struct CheckCase {
    const char* name;
    int result;
    // The error record the engine holds: its code, text and the four contexts.
    DBIResult recordCode;
    std::string recordText;
    std::array<std::string, 4> contexts;
    DBIResult errorInfoResult; // what DbiGetErrorInfo itself answers
    bool expectBox;
    std::string expectedText;
};

const std::string k127(127, 'x');

void PrintTo(const CheckCase& c, std::ostream* out) {
    *out << c.name;
}

class EngineCheck : public ::testing::TestWithParam<CheckCase> {};

TEST_P(EngineCheck, ShowsTheComposedTextAndReturnsTheResultWhole) {
    const CheckCase& c = GetParam();
    ScriptedEngine engine;
    engine.errorInfo.iError = c.recordCode;
    engine.setErrorText(engine.errorInfo.szErrCode, c.recordText);
    for (std::size_t i = 0; i < 4; ++i) {
        engine.setErrorText(engine.errorInfo.szContext[i], c.contexts[i]);
    }
    engine.errorInfoResult = c.errorInfoResult;
    engine.errorStrings[DBIERR_FILEOPEN] = "Cannot open the file";
    platform::RecordingServices services;

    EXPECT_EQ(app::Check(c.result, engine, services), c.result);

    if (!c.expectBox) {
        EXPECT_TRUE(services.messageBoxes().empty());
        return;
    }
    ASSERT_EQ(services.messageBoxes().size(), 1u);
    const auto& box = services.messageBoxes().front();
    EXPECT_EQ(box.text, c.expectedText);
    EXPECT_LE(box.text.size(), app::kEngineMessageCapacity);
    EXPECT_EQ(box.caption, "BDE Error");
    EXPECT_EQ(box.style, 0x30u);
    EXPECT_FALSE(box.hadOwner);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EngineCheck,
    ::testing::Values(
        CheckCase{"ZeroShowsNothing", 0, DBIERR_FILEOPEN, "stale", {}, 0, false, ""},
        // Only the low 16 bits count: 0x10000 is a success that comes back as it was.
        CheckCase{"HighBitsOnlyShowNothing", 0x10000, 0, "", {}, 0, false, ""},
        CheckCase{"MatchingCodeNoContexts",
                  DBIERR_FILEOPEN,
                  DBIERR_FILEOPEN,
                  "Cannot open GOLFER.DB",
                  {},
                  0,
                  true,
                  "  ERROR Cannot open GOLFER.DB"},
        CheckCase{"ContextsTwoAndThreeOnly",
                  DBIERR_FILEOPEN,
                  DBIERR_FILEOPEN,
                  "Cannot open",
                  {"", "File: GOLFER.DB", "Alias: QUILLPAR", ""},
                  0,
                  true,
                  "  ERROR Cannot open\r\n    File: GOLFER.DB\r\n    Alias: QUILLPAR"},
        CheckCase{"OtherCodeUsesTheTextForTheResult",
                  DBIERR_FILEOPEN,
                  DBIERR_KEYVIOL,
                  "Key violation",
                  {"ctx", "", "", ""},
                  0,
                  true,
                  "  ERROR Cannot open the file"},
        CheckCase{"FailedErrorInfoCountsAsOtherCode",
                  DBIERR_FILEOPEN,
                  DBIERR_FILEOPEN,
                  "record text",
                  {"ctx", "", "", ""},
                  DBIERR_INVALIDPARAM,
                  true,
                  "  ERROR Cannot open the file"},
        // The high bits are ignored for the test and for the text, and come back whole.
        CheckCase{"HighBitsKeptInTheResult",
                  0x7F0000 | DBIERR_FILEOPEN,
                  DBIERR_FILEOPEN,
                  "Text",
                  {},
                  0,
                  true,
                  "  ERROR Text"},
        // 127-character text and four 127-character contexts would need 667 characters: the
        // fourth context line does not fit and is left out whole.
        CheckCase{"LongestMessageCutAtTheLastWholeLine",
                  DBIERR_FILEOPEN,
                  DBIERR_FILEOPEN,
                  k127,
                  {k127, k127, k127, k127},
                  0,
                  true,
                  "  ERROR " + k127 + "\r\n    " + k127 + "\r\n    " + k127 + "\r\n    " + k127}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

// An engine that fills every text field to the last byte, leaving no terminating zero, must not
// make the check read past the fields.
TEST(EngineCheckRecord, UnterminatedFieldsAreReadNoFurtherThanTheirSize) {
    ScriptedEngine engine;
    engine.errorInfo.iError = DBIERR_FILEOPEN;
    std::memset(engine.errorInfo.szErrCode, 'e', sizeof engine.errorInfo.szErrCode);
    for (auto& context : engine.errorInfo.szContext) {
        std::memset(context, 'c', sizeof context);
    }
    platform::RecordingServices services;

    app::Check(DBIERR_FILEOPEN, engine, services);

    ASSERT_EQ(services.messageBoxes().size(), 1u);
    const std::string& text = services.messageBoxes().front().text;
    EXPECT_LE(text.size(), app::kEngineMessageCapacity);
    EXPECT_EQ(text.substr(0, 8 + 128), "  ERROR " + std::string(128, 'e'));
}

} // namespace
