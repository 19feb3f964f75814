/*
 * Tests of SQL queries run through DbiQExecDirect. It checks result field types, blank values,
 * read-only and forward-only answers, decimal arithmetic with a single rounding, tables whose
 * decimals are stored with numeric affinity, table files replaced under the same name, and query
 * cursors closed with their database. QueryBook fills a small book of two courses and four rounds.
 * Queries and ExactDifferentials run their cases on both drivers. isNearestDouble decides with
 * integers alone whether an answer is the correctly rounded double. The literal cases and the
 * exhaustive ratings table both rely on it.
 */
#include "tests/engine/enginefixture.h"

#include <sqlite3.h>

#include <sys/stat.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iomanip>

namespace enginetest {
namespace {

class QueryBook : public EngineTest {
protected:
    // Course 2 has no rating, so its round's differential is blank. Course 3 has no row, so the
    // join drops that round.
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

    // On failure it reports the error contexts and returns a null cursor, which the callers' later
    // checks catch.
    hDBICur query(const std::string& text) {
        hDBICur cursor = nullptr;
        EXPECT_EQ(DbiQExecDirect(db_, qrylangSQL, text.c_str(), &cursor), DBIERR_NONE)
            << text << ": " << errorContexts();
        return cursor;
    }
};

// The cases of storage run on both drivers.
class Queries : public OnBothDrivers<QueryBook> {};
INSTANTIATE_TEST_SUITE_P(Drivers, Queries, kBothDrivers, driverName);

TEST_P(Queries, TheDifferentialJoinDropsRoundsWithoutCourseAndReadsNullAsBlank) {
    // Golfer 12 has three rounds, and the one on course 3 finds no course. In descending date
    // order, 3 May (course 2, no rating) comes before 1 May.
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
    // A column with a division comes out as float, while a plain date column keeps fldDATE.
    EXPECT_EQ(descs[0].iFldType, fldFLOAT);
    EXPECT_EQ(descs[1].iFldType, fldDATE);

    Record row(cursor);
    ASSERT_EQ(DbiGetNextRecord(cursor, dbiNOLOCK, row.data()), DBIERR_NONE);
    // A blank value reads as nullopt, not as zero.
    EXPECT_EQ(row.getFloat(1), std::nullopt); // the course without a rating
    EXPECT_EQ(row.getInt(2), dayOf(2024, 5, 3));
    ASSERT_EQ(DbiGetNextRecord(cursor, dbiNOLOCK, row.data()), DBIERR_NONE);
    ASSERT_TRUE(row.getFloat(1).has_value());
    // (85 − 72.3) × 113 / 130 = 12.7 × 113 / 130 = 1435.1 / 130 ≈ 11.0392.
    EXPECT_NEAR(*row.getFloat(1), (85 - 72.3) * 113 / 130, 1e-9);
    EXPECT_EQ(row.getInt(2), dayOf(2024, 5, 1));
    EXPECT_EQ(DbiGetNextRecord(cursor, dbiNOLOCK, row.data()), DBIERR_EOF);
    // A read at the end stays at EOF, and the record carries EOF with its text.
    EXPECT_EQ(DbiGetNextRecord(cursor, dbiNOLOCK, row.data()), DBIERR_EOF);
    DBIErrInfo info{};
    ASSERT_EQ(DbiGetErrorInfo(1, &info), DBIERR_NONE);
    EXPECT_EQ(info.iError, DBIERR_EOF);
    EXPECT_STREQ(info.szErrCode, "At end of table");

    // Read-only and forward-only.
    EXPECT_EQ(DbiGetPriorRecord(cursor, dbiNOLOCK, row.data()), DBIERR_NOTSUPPORTED);
    EXPECT_EQ(DbiSetToEnd(cursor), DBIERR_NOTSUPPORTED);
    EXPECT_EQ(DbiInsertRecord(cursor, dbiNOLOCK, row.data()), DBIERR_READONLY);
    EXPECT_EQ(DbiModifyRecord(cursor, row.data(), 1), DBIERR_READONLY);
    EXPECT_EQ(DbiDeleteRecord(cursor, nullptr), DBIERR_READONLY);
    EXPECT_EQ(DbiCloseCursor(&cursor), DBIERR_NONE);
}

TEST_P(Queries, DeclaredColumnsKeepTheirTypesAndEmptyAnswersEndAtOnce) {
    // Golfer 13 has one round, on course 1. Bare columns keep their declared types (decimal 4,1
    // and string), while the expression becomes a float.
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
    // 70 − 72.3 = −2.3.
    EXPECT_NEAR(*row.getFloat(3), 70 - 72.3, 1e-9);
    EXPECT_EQ(DbiCloseCursor(&cursor), DBIERR_NONE);

    cursor = query("SELECT SCORE FROM RESULTS WHERE GOLFER = 99");
    // No golfer 99: the very first read ends.
    EXPECT_EQ(DbiGetNextRecord(cursor, dbiNOLOCK, row.data()), DBIERR_EOF);
    EXPECT_EQ(DbiCloseCursor(&cursor), DBIERR_NONE);
}

// The two formulas of the live handicap over whole and fractional ratings, against values worked
// out by hand: a whole rating must not turn the division into an integer one.
struct Differential {
    int32_t score;
    // Course 5's rating is written below as "68", with no decimal point.
    int32_t course; // 1: 72.3 / slope 130; 4: 70.0 / slope 121; 5: 68.0 / slope 113
    // Score minus rating.
    double plain;
    // The plain value times 113 divided by the slope.
    double adjusted;
};
// The order matches ORDER BY RESULTDATE DESC, since entry i is played on 30 − i June. For example,
// 84 − 70.0 = 14.
constexpr Differential kDifferentials[] = {
    {84, 4, 14.0, 13.074380165289256}, // 14 * 113 / 121 = 1582 / 121
    {85, 1, 12.7, 11.039230769230769}, // 12.7 * 113 / 130 = 1435.1 / 130
    {75, 5, 7.0, 7.0},                 // 7 * 113 / 113
};

// Column 0 of every row of a query, as a float (-1000 for a blank).
std::vector<double> firstColumn(hDBICur cursor) {
    std::vector<double> values;
    Record row(cursor);
    // Any code other than NONE ends the loop, so a failed read also ends the list.
    while (DbiGetNextRecord(cursor, dbiNOLOCK, row.data()) == DBIERR_NONE) {
        // A blank becomes −1000, a value no differential here takes.
        values.push_back(row.getFloat(1).value_or(-1000));
    }
    return values;
}

void expectDifferentials(hDBIDb db, int32_t golfer) {
    // Both forms of each query: plain first, then slope-adjusted.
    for (const bool adjusted : {false, true}) {
        const std::string text =
            std::string(adjusted ? "SELECT (SCORE-COURSE.RATING)*113/COURSE.SLOPE, RESULTDATE "
                                 : "SELECT (SCORE-COURSE.RATING), RESULTDATE ") +
            "FROM RESULTS, COURSE WHERE COURSE.ID = RESULTS.COURSE AND GOLFER = " +
            std::to_string(golfer) + " ORDER BY RESULTDATE DESC";
        hDBICur cursor = nullptr;
        ASSERT_EQ(DbiQExecDirect(db, qrylangSQL, text.c_str(), &cursor), DBIERR_NONE)
            << errorContexts();
        const std::vector<double> values = firstColumn(cursor);
        EXPECT_EQ(DbiCloseCursor(&cursor), DBIERR_NONE);
        // Exactly three rows are expected, so the golfer must have only the kDifferentials rounds
        // on known courses.
        ASSERT_EQ(values.size(), std::size(kDifferentials)) << text;
        for (std::size_t i = 0; i < values.size(); ++i) {
            const Differential& want = kDifferentials[i];
            EXPECT_NEAR(values[i], adjusted ? want.adjusted : want.plain, 1e-9)
                << text << " / score " << want.score << " on course " << want.course;
        }
    }
}

TEST_P(Queries, DifferentialsOnWholeAndFractionalRatingsAreRealArithmetic) {
    hDBICur course = open("COURSE");
    // Whole ratings, "70.0" and "68": the case where integer division could appear.
    insertCourse(course, 4, "Park", "70.0", 121);
    insertCourse(course, 5, "Moor", "68", 113);
    EXPECT_EQ(DbiCloseCursor(&course), DBIERR_NONE);
    hDBICur results = open("RESULTS");
    for (std::size_t i = 0; i < std::size(kDifferentials); ++i) {
        // Day 30 − i puts entry 0 last in date order, first in the descending answer.
        insertRound(results, 20, dayOf(2024, 6, 30 - static_cast<int>(i)), kDifferentials[i].course,
                    kDifferentials[i].score);
    }
    EXPECT_EQ(DbiCloseCursor(&results), DBIERR_NONE);

    expectDifferentials(db_, 20);

    // The field layer still sees the rating as a decimal of one place, whole or not.
    hDBICur cursor = query("SELECT RATING FROM COURSE WHERE ID = 4");
    FLDDesc desc{};
    ASSERT_EQ(DbiGetFieldDescs(cursor, &desc), DBIERR_NONE);
    EXPECT_EQ(desc.iFldType, fldBCD);
    EXPECT_EQ(desc.iUnits1, 4);
    EXPECT_EQ(desc.iUnits2, 1);
    Record row(cursor);
    ASSERT_EQ(DbiGetNextRecord(cursor, dbiNOLOCK, row.data()), DBIERR_NONE);
    EXPECT_EQ(bcdText(*row.getDecimal(1)), "70.0");
    EXPECT_EQ(DbiCloseCursor(&cursor), DBIERR_NONE);
}

// A table file as the build before real decimal storage wrote it: "DECIMAL(4,1)" with SQLite's
// numeric affinity, so that 70.0 sits in the file as the integer 70.
void writeEarlierCourseFile(const std::string& file) {
    sqlite3* db = nullptr;
    // The ratings go in as text. Through DECIMAL's numeric affinity, 72.3 is stored as a real
    // while 70.0 and 68.0 are stored as integers, as the check "real,integer,integer" confirms.
    // The index byname lets the test check that conversion keeps it.
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    const char* sql =
        "PRAGMA application_id = 1364214098; PRAGMA journal_mode = WAL; " // "QPAR"
        "CREATE TABLE \"COURSE\" (\"id\" INTEGER NOT NULL, \"name\" VARCHAR(128), "
        "\"rating\" DECIMAL(4,1), \"slope\" INTEGER, PRIMARY KEY (\"id\")); "
        "CREATE INDEX \"byname\" ON \"COURSE\" (\"name\"); "
        "INSERT INTO COURSE (id, name, rating, slope) VALUES "
        "(1, 'Links', '72.3', 130), (4, 'Park', '70.0', 121), (5, 'Moor', '68.0', 113);";
    EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close(db);
}

// One value of a bare SQLite query on `file`.
std::string bareQuery(const std::string& file, const char* sql) {
    sqlite3* db = nullptr;
    // Opening read-only keeps the check itself from changing the file. Values are joined with
    // commas, NULL reads as "", and "(error)" means the statement would not prepare.
    sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* stmt = nullptr;
    std::string value = "(error)";
    if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) == SQLITE_OK) {
        value.clear();
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
            value += (value.empty() ? "" : ",") + std::string(text == nullptr ? "" : text);
        }
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return value;
}

using EarlierFiles = EngineTest;

TEST_F(EarlierFiles, AnEarlierBuildsDecimalsAreConvertedToRealsOnOpen) {
    // GOLFER and RESULTS are made through the engine. COURSE is written by SQLite directly, in the
    // affinity form.
    for (const char* statement : {kGolfer, kResults}) {
        ASSERT_EQ(DbiQExecDirect(db_, qrylangSQL, statement, nullptr), DBIERR_NONE);
    }
    const std::string file = env_.workDir() + "/COURSE.DB";
    writeEarlierCourseFile(file);
    ASSERT_EQ(bareQuery(file, "SELECT typeof(rating) FROM COURSE ORDER BY id"),
              "real,integer,integer");
    hDBICur results = open("RESULTS");
    for (std::size_t i = 0; i < std::size(kDifferentials); ++i) {
        insertRound(results, 20, dayOf(2024, 6, 30 - static_cast<int>(i)), kDifferentials[i].course,
                    kDifferentials[i].score);
    }
    EXPECT_EQ(DbiCloseCursor(&results), DBIERR_NONE);

    // A query computes with the exact decimals whatever their storage, and leaves the file as
    // it is.
    expectDifferentials(db_, 20);
    EXPECT_EQ(bareQuery(file, "SELECT typeof(rating) FROM COURSE ORDER BY id"),
              "real,integer,integer");

    // Opening the table converts it, rows, rowids and index kept.
    hDBICur opened = open("COURSE");
    EXPECT_EQ(DbiCloseCursor(&opened), DBIERR_NONE);
    EXPECT_EQ(bareQuery(file, "SELECT typeof(rating) FROM COURSE ORDER BY id"), "real,real,real");
    EXPECT_EQ(bareQuery(file, "SELECT id || ':' || name || ':' || rating FROM COURSE ORDER BY id"),
              "1:Links:72.3,4:Park:70.0,5:Moor:68.0");
    EXPECT_EQ(bareQuery(file, "SELECT name FROM sqlite_schema WHERE type = 'index'"), "byname");
    // The column declaration gains REAL ahead of DECIMAL(4,1), which gives the column real
    // affinity. The other columns are left as they were.
    EXPECT_EQ(bareQuery(file, "SELECT sql FROM sqlite_schema WHERE type = 'table'"),
              "CREATE TABLE \"COURSE\" (\"id\" INTEGER NOT NULL, \"name\" VARCHAR(128), "
              "\"rating\" REAL DECIMAL(4,1), \"slope\" INTEGER, PRIMARY KEY (\"id\"))");
    EXPECT_EQ(bareQuery(file, "PRAGMA integrity_check"), "ok");
    expectDifferentials(db_, 20);

    // A table cursor reads the converted decimals with their scale.
    hDBICur course = open("COURSE");
    Record row(course);
    ASSERT_EQ(DbiSetToBegin(course), DBIERR_NONE);
    std::vector<std::string> ratings;
    while (DbiGetNextRecord(course, dbiNOLOCK, row.data()) == DBIERR_NONE) {
        // Field 3 is the rating. The converted 70 and 68 read back with one decimal place.
        ratings.push_back(bcdText(*row.getDecimal(3)));
    }
    EXPECT_EQ(ratings, (std::vector<std::string>{"72.3", "70.0", "68.0"}));
    EXPECT_EQ(DbiCloseCursor(&course), DBIERR_NONE);
}

TEST_F(EarlierFiles, AWriteProtectedEarlierFileIsReadAsBefore) {
    const std::string file = env_.workDir() + "/COURSE.DB";
    writeEarlierCourseFile(file);
    const std::string schema = bareQuery(file, "SELECT sql FROM sqlite_schema");
    // With the file read-only, the engine cannot convert it, so the open must read the integer
    // form as it stands.
    ASSERT_EQ(::chmod(file.c_str(), 0444), 0);

    hDBICur course = nullptr;
    ASSERT_EQ(DbiOpenTable(db_, "COURSE", nullptr, dbiREADONLY, dbiOPENSHARED, &course),
              DBIERR_NONE)
        << errorContexts();
    Record row(course);
    ASSERT_EQ(DbiSetToBegin(course), DBIERR_NONE);
    ASSERT_EQ(DbiGetNextRecord(course, dbiNOLOCK, row.data()), DBIERR_NONE);
    // The second row is course 4, stored as the integer 70, and it still reads as "70.0".
    ASSERT_EQ(DbiGetNextRecord(course, dbiNOLOCK, row.data()), DBIERR_NONE);
    EXPECT_EQ(bcdText(*row.getDecimal(3)), "70.0");
    EXPECT_EQ(DbiCloseCursor(&course), DBIERR_NONE);
    // An unchanged schema shows the open left the file unconverted.
    EXPECT_EQ(bareQuery(file, "SELECT sql FROM sqlite_schema"), schema);
}

// Whether `x` is the double nearest to num / den (den > 0), decided with integers alone: no
// neighbour of x lies closer to the fraction.
bool isNearestDouble(double x, int64_t num, int64_t den) {
    // The products of a 53-bit mantissa, den and a shift can exceed 64 bits, so they are computed
    // in 128 bits.
    __extension__ using Wide = __int128;
    if (num == 0) {
        // Only an exact zero matches; −0.0 also compares equal to 0.
        return x == 0;
    }
    struct Dyadic {
        int64_t mantissa;
        int exponent;
    };
    // frexp gives a fraction in [0.5, 1) and an exponent. Scaling by 2^53 makes the mantissa an
    // integer. For example, 9.8 = 0.6125 × 2^4 gives exponent 4 − 53 = −49.
    auto split = [](double d) {
        int exponent = 0;
        const double fraction = std::frexp(d, &exponent);
        return Dyadic{static_cast<int64_t>(std::ldexp(fraction, 53)), exponent - 53};
    };
    // x and its two neighbours, below and above.
    const Dyadic candidates[] = {split(x), split(std::nextafter(x, -1e300)),
                                 split(std::nextafter(x, 1e300))};
    int lowest = candidates[0].exponent;
    for (const Dyadic& c : candidates) {
        lowest = std::min(lowest, c.exponent);
    }
    if (lowest > 0 || lowest < -70) {
        return false; // outside what this check handles; the differentials are far inside
    }
    // |mantissa · 2^exponent − num / den| · den · 2^−lowest, exactly.
    auto distance = [&](const Dyadic& c) {
        const Wide scaled =
            static_cast<Wide>(c.mantissa) * den * (static_cast<Wide>(1) << (c.exponent - lowest));
        const Wide target = static_cast<Wide>(num) * (static_cast<Wide>(1) << -lowest);
        return scaled > target ? scaled - target : target - scaled;
    };
    // The comparison is strict: a tie with a neighbour means x is not the nearest.
    return distance(candidates[0]) < distance(candidates[1]) &&
           distance(candidates[0]) < distance(candidates[2]);
}

TEST(NearestDouble, TheCheckOfTheExhaustiveTableTellsTheNearestFromItsNeighbours) {
    EXPECT_TRUE(isNearestDouble(9.8, 98, 10));
    // Computed in doubles, 80 − 70.2 lands one step away from the double nearest 9.8.
    EXPECT_FALSE(isNearestDouble(80 - 70.2, 98, 10)); // 9.799999999999997
    EXPECT_TRUE(isNearestDouble(-0.1, -1, 10));
    EXPECT_TRUE(isNearestDouble(0.0, 0, 10));
    EXPECT_FALSE(isNearestDouble(std::nextafter(1.0 / 3, 1.0), 1, 3));
}

// Every rating from 60.0 to 79.9 at slopes 55, 113, 121 and 155, every score from 60 to 130: each
// differential the query answers, plain and slope-adjusted, is the double nearest the exact
// fraction (score·10 − rating·10)·113 / (slope·10).
// Literals alone: decimal sums and products exact, one correctly rounded division (also of
// numerators beyond the 53 bits a double holds), and SQL's integer division of integers kept.
TEST_P(Queries, DecimalLiteralsAreExactAndAQuotientIsRoundedOnce) {
    // The expected fractions: −(1.10 × 3) = −33/10. Also 12345678901234567 × 15 / 70 gives a
    // numerator past 2^53. And 9007199254740993 is 2^53 + 1, which no double holds. Last, 7/2 of
    // two integers stays 3.
    struct Case {
        const char* select;
        int64_t num; // the exact answer num / den
        int64_t den;
    } const cases[] = {
        {"SELECT 80 - 70.2", 98, 10},
        {"SELECT 0.1 + 0.2", 3, 10},
        {"SELECT -(1.10 * 3)", -33, 10},
        {"SELECT 1 / 3.0", 1, 3},
        {"SELECT 12345678901234567 * 1.5 / 7", 185185183518518505, 70},
        {"SELECT (9007199254740993 - 0.0) / 3", 9007199254740993, 3},
        {"SELECT 7 / 2", 3, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.select);
        // query gives null on failure, and the ASSERT then ends the whole test.
        hDBICur cursor = query(c.select);
        ASSERT_NE(cursor, nullptr);
        Record row(cursor);
        ASSERT_EQ(DbiGetNextRecord(cursor, dbiNOLOCK, row.data()), DBIERR_NONE);
        const std::optional<double> got = row.getFloat(1);
        ASSERT_TRUE(got.has_value());
        // The 17 digits show the full double on failure.
        EXPECT_TRUE(isNearestDouble(*got, c.num, c.den)) << std::setprecision(17) << *got;
        EXPECT_EQ(DbiCloseCursor(&cursor), DBIERR_NONE);
    }
}

// The bare fixture, with no book: the test makes COURSE and RESULTS itself.
class ExactDifferentials : public OnBothDrivers<> {};
INSTANTIATE_TEST_SUITE_P(Drivers, ExactDifferentials, kBothDrivers, driverName);

TEST_P(ExactDifferentials, EveryRatingScoreAndSlopeGivesTheNearestDoubleOfTheExactFraction) {
    hDBIDb db = db_;
    for (const char* statement : {kCourse, kResults}) {
        ASSERT_EQ(DbiQExecDirect(db, qrylangSQL, statement, nullptr), DBIERR_NONE);
    }
    // 4 slopes × 200 ratings (60.0 to 79.9) make 800 courses. Ids run 1 to 800, slope by slope.
    constexpr int kSlopes[] = {55, 113, 121, 155};
    struct Course {
        int id;
        int tenths;
        int slope;
    };
    std::vector<Course> courses;
    for (const int slope : kSlopes) {
        for (int tenths = 600; tenths <= 799; ++tenths) {
            courses.push_back({static_cast<int>(courses.size()) + 1, tenths, slope});
        }
    }
    // The rows go in with SQLite itself in one transaction each file, as the engine stores them:
    // a rating as the double nearest its decimal (strtod rounds correctly).
    auto fill = [](const std::string& file, const char* insert, auto&& bindRows) {
        sqlite3* raw = nullptr;
        ASSERT_EQ(sqlite3_open(file.c_str(), &raw), SQLITE_OK);
        sqlite3_exec(raw, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_stmt* stmt = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(raw, insert, -1, &stmt, nullptr), SQLITE_OK);
        bindRows(stmt);
        sqlite3_finalize(stmt);
        ASSERT_EQ(sqlite3_exec(raw, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(raw);
    };
    // Round n of a golfer is played on day n of 2024.
    auto isoDate = [](int day) {
        const std::chrono::year_month_day date{
            std::chrono::sys_days{std::chrono::year{2024} / 1 / 1} + std::chrono::days{day}};
        char text[16];
        std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(date.year()),
                      static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
        return std::string(text);
    };
    // Score s is played on day s, so the descending answer reads score 130 first.
    const int firstDay = 0;
    if (driver() == Driver::Server) {
        // The same rows, made by the server: a rating as its exact decimal.
        schema_->execute(
            "INSERT INTO course SELECT (s.i - 1) * 200 + t - 599, 'c', t / 10.0, s.slope FROM "
            "unnest(ARRAY[55, 113, 121, 155]) WITH ORDINALITY AS s(slope, i), "
            "generate_series(600, 799) AS t; INSERT INTO results SELECT c.id, date '2024-01-01' + "
            "score, c.id, score, NULL FROM course AS c, generate_series(60, 130) AS score");
    } else {
        fill(env_.workDir() + "/COURSE.DB", "INSERT INTO COURSE VALUES (?, 'c', ?, ?)",
             [&](sqlite3_stmt* stmt) {
                 for (const Course& c : courses) {
                     const std::string text =
                         std::to_string(c.tenths / 10) + "." + std::to_string(c.tenths % 10);
                     sqlite3_bind_int(stmt, 1, c.id);
                     sqlite3_bind_double(stmt, 2, std::strtod(text.c_str(), nullptr));
                     sqlite3_bind_int(stmt, 3, c.slope);
                     sqlite3_step(stmt);
                     sqlite3_reset(stmt);
                 }
             });
        fill(env_.workDir() + "/RESULTS.DB", "INSERT INTO RESULTS VALUES (?, ?, ?, ?, NULL)",
             [&](sqlite3_stmt* stmt) {
                 for (const Course& c : courses) {
                     for (int score = 60; score <= 130; ++score) {
                         // Golfer number equals course id, so each query selects exactly one
                         // course's 71 rounds.
                         sqlite3_bind_int(stmt, 1, c.id); // one golfer per course
                         const std::string date = isoDate(firstDay + score);
                         sqlite3_bind_text(stmt, 2, date.c_str(), -1, SQLITE_TRANSIENT);
                         sqlite3_bind_int(stmt, 3, c.id);
                         sqlite3_bind_int(stmt, 4, score);
                         sqlite3_step(stmt);
                         sqlite3_reset(stmt);
                     }
                 }
             });
    }

    long checked = 0;
    long mismatches = 0;
    for (const Course& c : courses) {
        for (const bool slopeAdjusted : {false, true}) {
            const std::string text =
                std::string(slopeAdjusted ? "SELECT (SCORE-COURSE.RATING)*113/COURSE.SLOPE, "
                                            "RESULTDATE "
                                          : "SELECT (SCORE-COURSE.RATING), RESULTDATE ") +
                "FROM RESULTS, COURSE WHERE COURSE.ID = RESULTS.COURSE AND GOLFER = " +
                std::to_string(c.id) + " ORDER BY RESULTDATE DESC";
            hDBICur cursor = nullptr;
            ASSERT_EQ(DbiQExecDirect(db, qrylangSQL, text.c_str(), &cursor), DBIERR_NONE)
                << errorContexts();
            Record row(cursor);
            int score = 130;
            while (DbiGetNextRecord(cursor, dbiNOLOCK, row.data()) == DBIERR_NONE) {
                // For score 85 and rating 72.3: 850 − 723 = 127. That gives 127/10 plain, or
                // 14351/1300 at slope 130.
                const int64_t tenths = score * 10 - c.tenths;
                const int64_t num = slopeAdjusted ? tenths * 113 : tenths;
                const int64_t den = slopeAdjusted ? c.slope * 10 : 10;
                // One division of two integers that doubles hold exactly rounds once.
                const double expected = static_cast<double>(num) / static_cast<double>(den);
                ASSERT_TRUE(isNearestDouble(expected, num, den)) << num << "/" << den;
                const std::optional<double> got = row.getFloat(1);
                ASSERT_TRUE(got.has_value());
                // Every mismatch is counted, but only the first five are reported.
                if (*got != expected) {
                    if (++mismatches <= 5) {
                        ADD_FAILURE()
                            << "score " << score << " rating " << c.tenths / 10.0 << " slope "
                            << c.slope << (slopeAdjusted ? " (slope)" : "") << ": got "
                            << std::setprecision(17) << *got << ", nearest " << expected;
                    }
                }
                ++checked;
                --score;
            }
            // After all 71 rows, the score has counted down past 60 to 59.
            EXPECT_EQ(score, 59);
            EXPECT_EQ(DbiCloseCursor(&cursor), DBIERR_NONE);
        }
    }
    // 2 forms × 800 courses × 71 scores.
    EXPECT_EQ(checked, 2L * 800 * 71);
    EXPECT_EQ(mismatches, 0);
}

TEST_P(Queries, ATableMadeLaterAndRowsWrittenLaterAreSeen) {
    // A first query runs before EXTRA exists. The later query must still see the new table and its
    // row.
    hDBICur cursor = query("SELECT count(*) FROM RESULTS");
    EXPECT_EQ(DbiCloseCursor(&cursor), DBIERR_NONE);
    ASSERT_EQ(DbiQExecDirect(db_, qrylangSQL, "CREATE TABLE EXTRA ( a INTEGER, PRIMARY KEY (a) )",
                             nullptr),
              DBIERR_NONE);
    hDBICur extra = open("EXTRA");
    Record record(extra);
    record.setInt(1, 5);
    ASSERT_EQ(DbiInsertRecord(extra, dbiNOLOCK, record.data()), DBIERR_NONE);
    cursor = query("SELECT a * 2 FROM EXTRA");
    Record row(cursor);
    ASSERT_EQ(DbiGetNextRecord(cursor, dbiNOLOCK, row.data()), DBIERR_NONE);
    // 5 × 2 read as a float gives 10.
    EXPECT_EQ(row.getFloat(1), 10.0);
    EXPECT_EQ(DbiCloseCursor(&cursor), DBIERR_NONE);
    EXPECT_EQ(DbiCloseCursor(&extra), DBIERR_NONE);
}

// Queries of one form asked for other numbers, one of them while another is still open: each
// answers its own rows, and a number in the select list stays part of the column's name.
TEST_P(Queries, QueriesOfOneFormAnswerTheirOwnNumbers) {
    const auto whole = [](hDBICur cursor) {
        std::vector<int> values;
        Record row(cursor);
        while (DbiGetNextRecord(cursor, dbiNOLOCK, row.data()) == DBIERR_NONE) {
            values.push_back(row.getInt(1).value_or(-1000));
        }
        return values;
    };
    const auto scores = [&](const std::string& text) {
        hDBICur cursor = query(text);
        std::vector<int> values = whole(cursor);
        EXPECT_EQ(DbiCloseCursor(&cursor), DBIERR_NONE);
        return values;
    };
    const std::string form = "SELECT SCORE FROM RESULTS WHERE GOLFER = ";
    const std::string order = " ORDER BY RESULTDATE";
    // The cursor for 12 stays open while the same form runs for 13. Its rows must still be golfer
    // 12's.
    hDBICur open12 = query(form + "12" + order);
    EXPECT_EQ(scores(form + "13" + order), std::vector<int>{70});
    EXPECT_EQ(whole(open12), (std::vector<int>{85, 90, 95}));
    EXPECT_EQ(DbiCloseCursor(&open12), DBIERR_NONE);
    EXPECT_EQ(scores(form + "99" + order), std::vector<int>{});
    EXPECT_EQ(scores(form + "13" + order), std::vector<int>{70});
    EXPECT_EQ(scores(form + "12" + order), (std::vector<int>{85, 90, 95}));
    // Negative numbers and a decimal bound on an integer column: 89.5 lets 90 and 95 through.
    EXPECT_EQ(scores("SELECT SCORE FROM RESULTS WHERE SCORE >= -1 AND GOLFER=13"),
              std::vector<int>{70});
    EXPECT_EQ(scores("SELECT SCORE FROM RESULTS WHERE SCORE >= -1 AND GOLFER=-13"),
              std::vector<int>{});
    EXPECT_EQ(scores("SELECT SCORE FROM RESULTS WHERE SCORE > 89.5 AND GOLFER = 12"),
              (std::vector<int>{90, 95}));
    EXPECT_EQ(scores("SELECT SCORE FROM RESULTS WHERE SCORE > 90 AND GOLFER = 12"),
              std::vector<int>{95});

    // The column is named by its expression text, so the number stays in the name.
    for (const char* number : {"12", "13"}) {
        hDBICur cursor = query("SELECT GOLFER = " + std::string(number) +
                               " FROM RESULTS WHERE "
                               "GOLFER = " +
                               number);
        FLDDesc desc{};
        ASSERT_EQ(DbiGetFieldDescs(cursor, &desc), DBIERR_NONE);
        EXPECT_EQ(std::string(desc.szName), "GOLFER = " + std::string(number));
        EXPECT_EQ(DbiCloseCursor(&cursor), DBIERR_NONE);
    }
}

// A table file taken away and made anew under the same name, with another column type: the next
// query reads the new file, and computes with the new type.
using TableFileQueries = QueryBook;
TEST_F(TableFileQueries, ATableFileMadeAnewIsReadAnew) {
    ASSERT_EQ(DbiQExecDirect(db_, qrylangSQL, "CREATE TABLE EXTRA ( a INTEGER )", nullptr),
              DBIERR_NONE);
    hDBICur extra = open("EXTRA");
    Record record(extra);
    record.setInt(1, 5);
    ASSERT_EQ(DbiInsertRecord(extra, dbiNOLOCK, record.data()), DBIERR_NONE);
    EXPECT_EQ(DbiCloseCursor(&extra), DBIERR_NONE);
    hDBICur cursor = query("SELECT a * 2 FROM EXTRA WHERE a > 0");
    EXPECT_EQ(firstColumn(cursor), std::vector<double>{10});
    EXPECT_EQ(DbiCloseCursor(&cursor), DBIERR_NONE);

    for (const char* suffix : {"", "-wal", "-shm"}) {
        // The file goes together with its WAL and shared-memory files, so the new CREATE makes a
        // fresh file.
        std::remove((env_.workDir() + "/EXTRA.DB" + suffix).c_str());
    }
    ASSERT_EQ(DbiQExecDirect(db_, qrylangSQL, "CREATE TABLE EXTRA ( a DECIMAL(4,1) )", nullptr),
              DBIERR_NONE);
    extra = open("EXTRA");
    Record decimal(extra);
    decimal.setDecimal(1, bcd("2.5"));
    ASSERT_EQ(DbiInsertRecord(extra, dbiNOLOCK, decimal.data()), DBIERR_NONE);
    EXPECT_EQ(DbiCloseCursor(&extra), DBIERR_NONE);
    cursor = query("SELECT a * 2 FROM EXTRA WHERE a > 0");
    // The new decimal column gives 2.5 × 2 = 5.
    EXPECT_EQ(firstColumn(cursor), std::vector<double>{5});
    EXPECT_EQ(DbiCloseCursor(&cursor), DBIERR_NONE);
}

TEST_P(Queries, ClosingTheDatabaseClosesItsQueryCursors) {
    hDBICur cursor = query("SELECT * FROM RESULTS");
    // Closing the database must invalidate the query cursor still open on it, even with a null
    // buffer.
    ASSERT_EQ(DbiCloseDatabase(&db_), DBIERR_NONE);
    EXPECT_EQ(DbiGetNextRecord(cursor, dbiNOLOCK, nullptr), DBIERR_INVALIDHNDL);
}

} // namespace
} // namespace enginetest
