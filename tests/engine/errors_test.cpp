#include "tests/engine/enginefixture.h"

#include <cstring>

namespace enginetest {
namespace {

TEST(EngineErrors, EveryCodeHasAShortTextAndUnknownCodesNone) {
    struct Case {
        DBIResult code;
        const char* text;
    };
    const Case cases[] = {{DBIERR_KEYVIOL, "Key violation"},
                          {DBIERR_LOCKED, "Record locked by another user"},
                          {DBIERR_UNKNOWNDB, "Unknown database"},
                          {DBIERR_EOF, "At end of table"}};
    char text[DBIMAXMSGLEN + 1];
    for (const Case& c : cases) {
        EXPECT_EQ(DbiGetErrorString(c.code, text), DBIERR_NONE);
        EXPECT_STREQ(text, c.text);
    }
    for (DBIResult code = 0x2101; code <= 0x2E04; ++code) {
        if (DbiGetErrorString(code, text) == DBIERR_NONE) {
            EXPECT_GT(std::strlen(text), 0U) << code;
            EXPECT_NE(text[std::strlen(text) - 1], '.') << code;
        }
    }
    std::memset(text, 'x', sizeof text);
    EXPECT_NE(DbiGetErrorString(0x2999, text), DBIERR_NONE);
    EXPECT_STREQ(text, "");
}

TEST(EngineErrors, CallsBeforeStartAndWrongVersionAreRefused) {
    hDBIDb db = nullptr;
    EXPECT_EQ(DbiOpenDatabase("QUILLPAR", nullptr, dbiREADWRITE, dbiOPENSHARED, nullptr, 0, nullptr,
                              nullptr, &db),
              DBIERR_NOTINITIALIZED);
    DBIErrInfo info{};
    EXPECT_EQ(DbiGetErrorInfo(1, &info), DBIERR_NONE);
    EXPECT_EQ(info.iError, DBIERR_NOTINITIALIZED);
    EXPECT_EQ(DbiExit(), DBIERR_NOTINITIALIZED);
    EXPECT_EQ(DbiInitFn(299, nullptr), DBIERR_VERSIONMISMATCH);
    EXPECT_EQ(DbiOpenDatabase("QUILLPAR", nullptr, dbiREADWRITE, dbiOPENSHARED, nullptr, 0, nullptr,
                              nullptr, &db),
              DBIERR_NOTINITIALIZED);
}

TEST(EngineErrors, StartsAreCountedAndTheLastExitClosesHandles) {
    testsupport::TempEnv env;
    ASSERT_EQ(DbiInitFn(DBIINTFVER, nullptr), DBIERR_NONE);
    ASSERT_EQ(DbiInitFn(DBIINTFVER, nullptr), DBIERR_NONE);
    ASSERT_EQ(DbiAddAlias(nullptr, "Q", "PARADOX", ("PATH:" + env.workDir()).c_str(), 0),
              DBIERR_NONE);
    hDBIDb db = nullptr;
    ASSERT_EQ(DbiOpenDatabase("Q", nullptr, dbiREADWRITE, dbiOPENSHARED, nullptr, 0, nullptr,
                              nullptr, &db),
              DBIERR_NONE);
    EXPECT_EQ(DbiExit(), DBIERR_NONE);
    EXPECT_EQ(DbiQExecDirect(db, qrylangSQL, "CREATE TABLE T ( a INTEGER )", nullptr), DBIERR_NONE);
    EXPECT_EQ(DbiExit(), DBIERR_NONE);
    EXPECT_EQ(DbiCloseDatabase(&db), DBIERR_NOTINITIALIZED);
    ASSERT_EQ(DbiInitFn(DBIINTFVER, nullptr), DBIERR_NONE);
    EXPECT_EQ(DbiCloseDatabase(&db), DBIERR_INVALIDHNDL); // closed by the last exit
    EXPECT_EQ(DbiExit(), DBIERR_NONE);
}

TEST(EngineErrors, UnknownAliasAnswers10014WithTheAliasInAContextAndAStack) {
    testsupport::TempEnv env;
    ASSERT_EQ(DbiInitFn(DBIINTFVER, nullptr), DBIERR_NONE);
    hDBIDb db = nullptr;
    EXPECT_EQ(DbiOpenDatabase("NOSUCH", nullptr, dbiREADWRITE, dbiOPENSHARED, nullptr, 0, nullptr,
                              nullptr, &db),
              10014);
    EXPECT_EQ(db, nullptr);
    DBIErrInfo info{};
    ASSERT_EQ(DbiGetErrorInfo(1, &info), DBIERR_NONE);
    EXPECT_EQ(info.iError, DBIERR_UNKNOWNDB);
    EXPECT_STREQ(info.szErrCode, "Unknown database");
    EXPECT_STREQ(info.szContext[0], "Alias: NOSUCH");
    EXPECT_STREQ(info.szContext[3], "");

    DBIResult code = 0;
    int32_t native = -1;
    char text[DBIMAXMSGLEN + 1];
    EXPECT_EQ(DbiGetErrorEntry(1, &code, &native, text), DBIERR_NONE);
    EXPECT_EQ(code, DBIERR_UNKNOWNDB);
    EXPECT_EQ(native, 0);
    EXPECT_STREQ(text, "Unknown database");
    EXPECT_EQ(DbiGetErrorEntry(2, &code, &native, text), DBIERR_NONE);
    EXPECT_STREQ(text, "Alias: NOSUCH"); // where, for the data-access layer's message
    EXPECT_EQ(DbiGetErrorEntry(3, &code, &native, text), DBIERR_NOMOREENTRIES);

    // Reading the error again leaves it; the next engine call clears it.
    ASSERT_EQ(DbiGetErrorInfo(1, &info), DBIERR_NONE);
    EXPECT_EQ(info.iError, DBIERR_UNKNOWNDB);
    char unused[DBIMAXMSGLEN + 1];
    EXPECT_EQ(DbiGetErrorString(DBIERR_EOF, unused), DBIERR_NONE);
    ASSERT_EQ(DbiAddAlias(nullptr, "OTHER", "PARADOX", ("PATH:" + env.workDir()).c_str(), 0),
              DBIERR_NONE);
    ASSERT_EQ(DbiGetErrorInfo(1, &info), DBIERR_NONE);
    EXPECT_EQ(info.iError, DBIERR_NONE);
    EXPECT_STREQ(info.szContext[0], "");
    EXPECT_EQ(DbiGetErrorEntry(1, &code, &native, text), DBIERR_NOMOREENTRIES);
    EXPECT_EQ(DbiExit(), DBIERR_NONE);
}

TEST(EngineErrors, LongContextsAreCutOnACharacterBoundary) {
    testsupport::TempEnv env;
    ASSERT_EQ(DbiInitFn(DBIINTFVER, nullptr), DBIERR_NONE);
    std::string name = "a";
    for (int i = 0; i < 60; ++i) {
        name += "\xE2\x82\xAC"; // the euro sign, three bytes
    }
    hDBIDb db = nullptr;
    EXPECT_EQ(DbiOpenDatabase(name.c_str(), nullptr, dbiREADWRITE, dbiOPENSHARED, nullptr, 0,
                              nullptr, nullptr, &db),
              DBIERR_UNKNOWNDB);
    DBIErrInfo info{};
    ASSERT_EQ(DbiGetErrorInfo(1, &info), DBIERR_NONE);
    // "Alias: a" is 8 bytes; 39 euro signs fit in 127 bytes, the 40th does not.
    EXPECT_EQ(std::strlen(info.szContext[0]), 8U + 39 * 3);
    EXPECT_EQ(DbiExit(), DBIERR_NONE);
}

TEST(EngineErrors, BadHandlesAndMissingPointersNeverCrash) {
    testsupport::TempEnv env;
    ASSERT_EQ(DbiInitFn(DBIINTFVER, nullptr), DBIERR_NONE);
    int bogus = 0;
    auto* badCursor = reinterpret_cast<hDBICur>(&bogus);
    auto* badDb = reinterpret_cast<hDBIDb>(&bogus);
    unsigned char buffer[64] = {};
    CURProps props{};
    hDBICur cursor = nullptr;
    EXPECT_EQ(DbiGetCursorProps(badCursor, &props), DBIERR_INVALIDHNDL);
    EXPECT_EQ(DbiGetNextRecord(nullptr, dbiNOLOCK, buffer), DBIERR_INVALIDHNDL);
    EXPECT_EQ(DbiGetNextRecord(badCursor, dbiNOLOCK, buffer), DBIERR_INVALIDHNDL);
    EXPECT_EQ(DbiOpenTable(badDb, "GOLFER", nullptr, dbiREADWRITE, dbiOPENSHARED, &cursor),
              DBIERR_INVALIDHNDL);
    EXPECT_EQ(DbiQExecDirect(badDb, qrylangSQL, "SELECT 1", &cursor), DBIERR_INVALIDHNDL);
    EXPECT_EQ(DbiCloseCursor(nullptr), DBIERR_INVALIDPARAM);
    EXPECT_EQ(DbiCloseDatabase(nullptr), DBIERR_INVALIDPARAM);
    EXPECT_EQ(DbiOpenDatabase(nullptr, nullptr, dbiREADWRITE, dbiOPENSHARED, nullptr, 0, nullptr,
                              nullptr, nullptr),
              DBIERR_INVALIDPARAM);
    EXPECT_EQ(DbiAddAlias(nullptr, nullptr, nullptr, nullptr, 1), DBIERR_INVALIDPARAM);
    EXPECT_EQ(DbiGetErrorInfo(1, nullptr), DBIERR_INVALIDPARAM);
    EXPECT_EQ(DbiExit(), DBIERR_NONE);
}

} // namespace
} // namespace enginetest
