#include "tests/engine/enginefixture.h"

#include <cmath>

namespace enginetest {
namespace {

class Queries : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        createSchema();
        hDBICur course = open("COURSE");
        insertCourse(course, 1, "Links", "72.3", 130);
        insertCourse(course, 2, "Heath", std::nullopt, 113); // no rating
        EXPECT_EQ(DbiCloseCursor(&course), DBIERR_NONE);
        hDBICur results = open("RESULTS");
        insertRound(results, 12, dayOf(2024, 5, 1), 1, 85);
        insertRound(results, 12, dayOf(2024, 5, 2), 3, 90); // course 3 does not exist
        insertRound(results, 12, dayOf(2024, 5, 3), 2, 95);
        insertRound(results, 13, dayOf(2024, 5, 4), 1, 70);
        EXPECT_EQ(DbiCloseCursor(&results), DBIERR_NONE);
    }

    hDBICur query(const std::string& text) {
        hDBICur cursor = nullptr;
        EXPECT_EQ(DbiQExecDirect(db_, qrylangSQL, text.c_str(), &cursor), DBIERR_NONE)
            << text << ": " << errorContexts();
        return cursor;
    }
};

TEST_F(Queries, TheDifferentialJoinDropsRoundsWithoutCourseAndReadsNullAsBlank) {
    hDBICur cursor = query("SELECT (SCORE-COURSE.RATING)*113/COURSE.SLOPE, RESULTDATE FROM "
                           "RESULTS, COURSE WHERE COURSE.ID = RESULTS.COURSE AND GOLFER = 12 "
                           "ORDER BY RESULTDATE DESC");
    ASSERT_NE(cursor, nullptr);
    CURProps props{};
    ASSERT_EQ(DbiGetCursorProps(cursor, &props), DBIERR_NONE);
    EXPECT_EQ(props.bQuery, 1);
    EXPECT_EQ(props.bReadOnly, 1);
    ASSERT_EQ(props.iFields, 2);
    FLDDesc descs[2] = {};
    ASSERT_EQ(DbiGetFieldDescs(cursor, descs), DBIERR_NONE);
    EXPECT_EQ(descs[0].iFldType, fldFLOAT);
    EXPECT_EQ(descs[1].iFldType, fldDATE);

    Record row(cursor);
    ASSERT_EQ(DbiGetNextRecord(cursor, dbiNOLOCK, row.data()), DBIERR_NONE);
    EXPECT_EQ(row.getFloat(1), std::nullopt); // the course without a rating
    EXPECT_EQ(row.getInt(2), dayOf(2024, 5, 3));
    ASSERT_EQ(DbiGetNextRecord(cursor, dbiNOLOCK, row.data()), DBIERR_NONE);
    ASSERT_TRUE(row.getFloat(1).has_value());
    EXPECT_NEAR(*row.getFloat(1), (85 - 72.3) * 113 / 130, 1e-9);
    EXPECT_EQ(row.getInt(2), dayOf(2024, 5, 1));
    EXPECT_EQ(DbiGetNextRecord(cursor, dbiNOLOCK, row.data()), DBIERR_EOF);
    EXPECT_EQ(DbiGetNextRecord(cursor, dbiNOLOCK, row.data()), DBIERR_EOF);

    // Read-only and forward-only.
    EXPECT_EQ(DbiGetPriorRecord(cursor, dbiNOLOCK, row.data()), DBIERR_NOTSUPPORTED);
    EXPECT_EQ(DbiSetToEnd(cursor), DBIERR_NOTSUPPORTED);
    EXPECT_EQ(DbiInsertRecord(cursor, dbiNOLOCK, row.data()), DBIERR_READONLY);
    EXPECT_EQ(DbiModifyRecord(cursor, row.data(), 1), DBIERR_READONLY);
    EXPECT_EQ(DbiDeleteRecord(cursor, nullptr), DBIERR_READONLY);
    EXPECT_EQ(DbiCloseCursor(&cursor), DBIERR_NONE);
}

TEST_F(Queries, DeclaredColumnsKeepTheirTypesAndEmptyAnswersEndAtOnce) {
    hDBICur cursor = query("select c.rating, c.name, r.score - c.rating from course c, results r "
                           "where c.id = r.course and r.golfer = 13");
    FLDDesc descs[3] = {};
    ASSERT_EQ(DbiGetFieldDescs(cursor, descs), DBIERR_NONE);
    EXPECT_EQ(descs[0].iFldType, fldBCD);
    EXPECT_EQ(descs[0].iUnits1, 4);
    EXPECT_EQ(descs[0].iUnits2, 1);
    EXPECT_EQ(descs[1].iFldType, fldZSTRING);
    EXPECT_EQ(descs[2].iFldType, fldFLOAT);
    Record row(cursor);
    ASSERT_EQ(DbiGetNextRecord(cursor, dbiNOLOCK, row.data()), DBIERR_NONE);
    EXPECT_EQ(bcdText(*row.getDecimal(1)), "72.3");
    EXPECT_EQ(row.getText(2), "Links");
    EXPECT_NEAR(*row.getFloat(3), 70 - 72.3, 1e-9);
    EXPECT_EQ(DbiCloseCursor(&cursor), DBIERR_NONE);

    cursor = query("SELECT SCORE FROM RESULTS WHERE GOLFER = 99");
    EXPECT_EQ(DbiGetNextRecord(cursor, dbiNOLOCK, row.data()), DBIERR_EOF);
    EXPECT_EQ(DbiCloseCursor(&cursor), DBIERR_NONE);
}

TEST_F(Queries, ATableMadeLaterAndRowsWrittenLaterAreSeen) {
    hDBICur cursor = query("SELECT count(*) FROM RESULTS");
    EXPECT_EQ(DbiCloseCursor(&cursor), DBIERR_NONE);
    ASSERT_EQ(DbiQExecDirect(db_, qrylangSQL, "CREATE TABLE EXTRA ( a INTEGER )", nullptr),
              DBIERR_NONE);
    hDBICur extra = open("EXTRA");
    Record record(extra);
    record.setInt(1, 5);
    ASSERT_EQ(DbiInsertRecord(extra, dbiNOLOCK, record.data()), DBIERR_NONE);
    cursor = query("SELECT a * 2 FROM EXTRA");
    Record row(cursor);
    ASSERT_EQ(DbiGetNextRecord(cursor, dbiNOLOCK, row.data()), DBIERR_NONE);
    EXPECT_EQ(row.getFloat(1), 10.0);
    EXPECT_EQ(DbiCloseCursor(&cursor), DBIERR_NONE);
    EXPECT_EQ(DbiCloseCursor(&extra), DBIERR_NONE);
}

TEST_F(Queries, ClosingTheDatabaseClosesItsQueryCursors) {
    hDBICur cursor = query("SELECT * FROM RESULTS");
    ASSERT_EQ(DbiCloseDatabase(&db_), DBIERR_NONE);
    EXPECT_EQ(DbiGetNextRecord(cursor, dbiNOLOCK, nullptr), DBIERR_INVALIDHNDL);
}

} // namespace
} // namespace enginetest
