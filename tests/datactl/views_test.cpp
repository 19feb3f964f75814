// Opening views: field binding, index choice, made fields, the query over the join; and the
// engine's texts and decimals as the framework turns them into its own.
#include "datactl/engineerror.h"
#include "datactl/enginerecord.h"
#include "store/dbi.h"
#include "store/schema.h"
#include "tests/datactl/world.h"
#include "ui/views.h"

#include <gtest/gtest.h>

using namespace datactl;
using namespace datactltest;
using ui::CourseViews;
using ui::MainViews;

namespace {

// Builds the FieldValue from a std::int32_t rather than a plain int, so it holds the 32-bit
// integer kind that the integer columns compare equal to.
FieldValue i32(int v) {
    return FieldValue(std::int32_t{v});
}

// Returns the message of an EDatabaseError thrown by Open, or an empty string when Open succeeds.
// Exceptions of any other type pass through to the test.
QString openError(TDataSet& ds) {
    try {
        ds.Open();
    } catch (const EDatabaseError& e) {
        return e.message();
    }
    return QString();
}

// The cases of storage run on both drivers.
class OpenViews : public ::testing::TestWithParam<Storage> {};
// Each suite runs once per storage in kBothStorages, named by storageName, and GetParam() hands
// that storage to World.
INSTANTIATE_TEST_SUITE_P(Drivers, OpenViews, kBothStorages, storageName);
class Query : public ::testing::TestWithParam<Storage> {};
INSTANTIATE_TEST_SUITE_P(Drivers, Query, kBothStorages, storageName);
class EngineRecord : public ::testing::TestWithParam<Storage> {};
INSTANTIATE_TEST_SUITE_P(Drivers, EngineRecord, kBothStorages, storageName);

TEST_P(OpenViews, MadeFieldsFollowTheColumns) {
    World world(GetParam());
    // Bcd counts units of 10^-4, so Bcd{723000} reads back below as 72.3.
    world.insert("COURSE", {{i32(10), FieldValue(QStringLiteral("Links")), FieldValue(Bcd{723000}),
                             i32(113)}});
    MainViews views;
    views.Open();
    const auto& f = views.Table1.Fields();
    ASSERT_EQ(f.size(), 4U);
    EXPECT_EQ(f[1]->DataType(), TFieldType::ftString);
    // Size of a string field is its width, 128 here.
    EXPECT_EQ(f[1]->Size(), 128);
    EXPECT_EQ(f[1]->AsString(), QStringLiteral("Links"));
    // DECIMAL(4,1) comes as a decimal field of one decimal: the engine reports it as BCD.
    EXPECT_EQ(f[2]->DataType(), TFieldType::ftBCD);
    EXPECT_NE(dynamic_cast<const TBCDField*>(f[2].get()), nullptr);
    // For a BCD field, Size is the number of decimals: the one of DECIMAL(4,1).
    EXPECT_EQ(f[2]->Size(), 1);
    EXPECT_DOUBLE_EQ(f[2]->AsFloat(), 72.3);
    EXPECT_EQ(f[3]->AsInteger(), 113);
    // FieldNo is 1-based, so the fourth column, at index 3, has FieldNo 4.
    EXPECT_EQ(f[3]->FieldNo(), 4);
    views.Table1.Close();
    EXPECT_EQ(views.Table1.FieldCount(), 0); // made fields go with the cursor
}

TEST_P(OpenViews, ResultsWithoutAGolferLeadingIndexCannotOpen) {
    // The primary key leads with resultdate, so RESULTS has no index that begins with golfer.
    // Table1 and Table2 open first, so only Table3's own open can fail.
    World world(
        {store::kCreateGolfer, store::kCreateCourse,
         "CREATE TABLE RESULTS ( \tgolfer INTEGER, \tresultdate DATE, \tcourse INTEGER, "
         "\tscore INTEGER, \tslopescore DECIMAL(4,1), \tPRIMARY KEY (resultdate, golfer) ) "},
        GetParam());
    MainViews views;
    views.Table1.Open();
    views.Table2.Open();
    EXPECT_EQ(openError(views.Table3),
              QStringLiteral("Table 'RESULTS.DB' has no index for fields 'golfer'"));
    EXPECT_FALSE(views.Table3.Active());
}

TEST_P(OpenViews, PersistentFieldsMustMatchTheirColumns) {
    World world(GetParam());
    struct Case {
        const char* fieldName;
        bool date;
        const char* message;
    };
    // An empty message means the open must succeed, which the check on Active below reads from the
    // first character.
    const Case cases[] = {
        {"nosuch", false, "Field 'nosuch' not found"},
        {"score", true, "Field 'score' is not of the expected type"},
        {"resultdate", false, "Field 'resultdate' is not of the expected type"},
        {"SCORE", false, ""}, // names match ignoring case
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fieldName);
        TTable table;
        table.SetDatabaseName(QStringLiteral("QUILLPAR"));
        table.SetTableName(QStringLiteral("RESULTS.DB"));
        if (c.date) {
            table.AddField<TDateField>(QString::fromLatin1(c.fieldName));
        } else {
            table.AddField<TIntegerField>(QString::fromLatin1(c.fieldName));
        }
        EXPECT_EQ(openError(table), QString::fromLatin1(c.message));
        EXPECT_EQ(table.Active(), c.message[0] == '\0');
        // The single persistent field stays whether the open failed or succeeded; no made fields
        // are added beside it.
        EXPECT_EQ(table.FieldCount(), 1);
    }
}

// A round appended in the golfer's view gets the golfer from the master; slopescore, which the
// view has no field for, is stored empty.
TEST_P(OpenViews, AppendedRoundHasItsGolferAndAnEmptySlopeScore) {
    World world(GetParam());
    world.golfers({1, 2});
    {
        MainViews views;
        views.Open();
        // Moving the master to golfer 2 is what lets Append on Table3 take golfer 2 from the
        // master link.
        views.Table2.Next(); // golfer 2
        views.Table3.Append();
        EXPECT_EQ(views.Table3golfer->AsInteger(), 2);
        views.Table3resultdate->SetAsDate(ymd(2001, 5, 6));
        views.Table3score->SetAsInteger(85);
        views.Table3.Post();
    }
    TTable all;
    all.SetDatabaseName(QStringLiteral("QUILLPAR"));
    all.SetTableName(QStringLiteral("RESULTS.DB"));
    all.Open();
    ASSERT_EQ(world.countRows("RESULTS"), 1);
    EXPECT_EQ(all.FieldByName(QStringLiteral("golfer")).AsInteger(), 2);
    EXPECT_EQ(all.FieldByName(QStringLiteral("resultdate")).AsDate(), ymd(2001, 5, 6));
    EXPECT_EQ(all.FieldByName(QStringLiteral("score")).AsInteger(), 85);
    EXPECT_TRUE(all.FieldByName(QStringLiteral("course")).IsNull());
    EXPECT_TRUE(all.FieldByName(QStringLiteral("slopescore")).IsNull());
}

TEST_P(OpenViews, EditKeepsColumnsWithoutFieldObjects) {
    World world(GetParam());
    world.golfers({1});
    // slopescore is Bcd{123000}, which is 12.3. The view has no field for that column, and the
    // edit must post it back unchanged.
    world.insert("RESULTS", {{i32(1), ymd(2001, 5, 6), i32(10), i32(85), FieldValue(Bcd{123000})}});
    {
        MainViews views;
        views.Open();
        views.Table3.Edit();
        views.Table3score->SetAsInteger(84);
        views.Table3.Post();
    }
    TTable all;
    all.SetDatabaseName(QStringLiteral("QUILLPAR"));
    all.SetTableName(QStringLiteral("RESULTS.DB"));
    all.Open();
    EXPECT_EQ(all.FieldByName(QStringLiteral("score")).AsInteger(), 84);
    EXPECT_DOUBLE_EQ(all.FieldByName(QStringLiteral("slopescore")).AsFloat(), 12.3);
    EXPECT_EQ(all.FieldByName(QStringLiteral("resultdate")).AsDate(), ymd(2001, 5, 6));
}

TEST_P(Query, ReadsTheJoinForwardByPosition) {
    World world(GetParam());
    world.golfers({1, 2});
    world.insert("COURSE",
                 {{i32(10), FieldValue(QStringLiteral("A")), FieldValue(Bcd{700000}), i32(120)},
                  {i32(11), FieldValue(QStringLiteral("B")), FieldValue(Bcd{720000}), i32(130)}});
    // Only golfer 1's rounds pass the WHERE. The 03-08 round gives 80 - 72.0 = 8.0 and the 03-01
    // round gives 90 - 70.0 = 20.0, and the descending date order yields {8.0, 20.0}.
    world.insert("RESULTS", {{i32(1), ymd(1997, 3, 1), i32(10), i32(90)},
                             {i32(1), ymd(1997, 3, 8), i32(11), i32(80)},
                             {i32(2), ymd(1997, 3, 8), i32(11), i32(99)}});
    MainViews views;
    views.Query1.SetSQL(QStringLiteral(
        "SELECT RESULTS.SCORE - COURSE.RATING FROM RESULTS, COURSE WHERE RESULTS.GOLFER = 1 AND "
        "COURSE.ID = RESULTS.COURSE ORDER BY RESULTS.RESULTDATE DESC"));
    views.Query1.Open();
    std::vector<double> differentials;
    while (!views.Query1.Eof()) {
        differentials.push_back(views.Query1.Field(0)->AsFloat());
        views.Query1.Next();
    }
    EXPECT_EQ(differentials, (std::vector<double>{8.0, 20.0}));
    EXPECT_FALSE(views.Query1.CanModify());
    views.Query1.First(); // runs the statement again
    EXPECT_DOUBLE_EQ(views.Query1.Field(0)->AsFloat(), 8.0);
    views.Query1.Close();

    views.Query1.SetSQL(QStringLiteral("SELECT nosuch FROM RESULTS"));
    try {
        views.Query1.Open();
        FAIL() << "a bad column was accepted";
    } catch (const EDBEngineError& e) {
        // The high byte of the error code is its category, so a column the query does not know is
        // reported in the query category.
        EXPECT_EQ(e.errorCode() >> 8, ERRCAT_QUERY);
    }
}

TEST(EngineText, IsCleanedBeforeItIsShown) {
    // Trailing whitespace and one trailing dot are dropped, and each run of whitespace becomes one
    // space. Leading runs are kept as a single space ("  lead" becomes " lead"), and text that is
    // all whitespace becomes empty.
    const std::pair<const char*, const char*> cases[] = {
        {"Key violation.", "Key violation"},
        {"Key  violation.\t\n ", "Key violation"},
        {"Two dots..", "Two dots."},
        {"  lead", " lead"},
        {"   ", ""},
        {"", ""},
    };
    for (const auto& [raw, clean] : cases) {
        EXPECT_EQ(cleanEngineText(raw), QString::fromLatin1(clean)) << raw;
    }
}

TEST(EngineDecimal, ConvertsBetweenPackedAndFixedPoint) {
    // Stored with one decimal, rounded half to even.
    const std::pair<std::int64_t, std::int64_t> stored[] = {
        {722500, 722000}, {723500, 724000}, {722600, 723000}, {-722500, -722000}, {0, 0}};
    for (const auto& [in, out] : stored) {
        const FieldValue back = bcdFromEngine(bcdToEngine(Bcd{in}, 1));
        EXPECT_EQ(back, FieldValue(Bcd{out})) << in;
    }
    // Four decimals survive; a fifth that is not zero does not fit.
    EXPECT_EQ(bcdFromEngine(bcdToEngine(Bcd{12345}, 4)), FieldValue(Bcd{12345}));
    // With five decimals, the fifth digit of 1.2340 is zero, so the value still fits in Bcd's
    // four.
    EXPECT_EQ(bcdFromEngine(bcdToEngine(Bcd{12340}, 5)), FieldValue(Bcd{12340}));
    // More decimals than four add zeros; every digit of the widest values stays.
    const std::pair<std::int64_t, int> exact[] = {{std::numeric_limits<std::int64_t>::min() + 1, 4},
                                                  {std::numeric_limits<std::int64_t>::max(), 4},
                                                  {-123456789, 12},
                                                  {1, 31}};
    // Each value, including the largest magnitudes int64 can hold, must come back exactly whatever
    // number of decimals the engine form carries.
    for (const auto& [units, decimals] : exact) {
        EXPECT_EQ(bcdFromEngine(bcdToEngine(Bcd{units}, decimals)), FieldValue(Bcd{units}))
            << units << " with " << decimals;
    }
    // A digit that is not zero beyond the fourth decimal is reported as BcdOverflow, not rounded.
    DBIBcd five = bcdToEngine(Bcd{0}, 5);
    five.iFraction[15] = 0x01; // 0.00001
    EXPECT_EQ(bcdFromEngine(five), FieldValue(BcdOverflow{}));
    // A fraction filled in every digit is wider than Bcd can hold, so reading it gives
    // BcdOverflow.
    DBIBcd huge = bcdToEngine(Bcd{0}, 0);
    for (auto& b : huge.iFraction) {
        b = 0x99;
    }
    EXPECT_EQ(bcdFromEngine(huge), FieldValue(BcdOverflow{}));
}

// A record is read from its buffer where the field descriptions place each value; the values
// are the ones the engine's own field read gives, blanks, full-length texts and every kind.
TEST_P(EngineRecord, ReadInPlaceAgreesWithTheEngine) {
    World world(GetParam());
    ASSERT_EQ(DbiInit(nullptr), DBIERR_NONE);
    hDBIDb db = nullptr;
    ASSERT_EQ(DbiOpenDatabase(store::kAliasName, nullptr, dbiREADWRITE, dbiOPENSHARED, nullptr, 0,
                              nullptr, nullptr, &db),
              DBIERR_NONE);
    const QString longest = QString(127, QChar(u'a')) + QChar(u'\u00e9'); // cut inside the é
    const struct {
        const char* table;
        std::vector<FieldValue> values; // empty: every column blank
    } cases[] = {
        {"COURSE", {}},
        {"COURSE",
         {i32(7), FieldValue(QStringLiteral("Links \u00e9")), FieldValue(Bcd{-723000}), i32(155)}},
        {"COURSE", {i32(8), FieldValue(longest), FieldValue(), i32(113)}},
        {"RESULTS", {}},
        {"RESULTS",
         {i32(3), FieldValue(ymd(2024, 2, 29)), i32(7), i32(88), FieldValue(Bcd{125000})}},
    };
    for (const auto& c : cases) {
        hDBICur cur = nullptr;
        ASSERT_EQ(DbiOpenTable(db, c.table, nullptr, dbiREADONLY, dbiOPENSHARED, &cur),
                  DBIERR_NONE);
        // The buffer is sized from the cursor's record size, and DbiInitRecord blanks it, so
        // columns that a case leaves unwritten read as empty.
        const CursorLayout layout = describeCursor(cur);
        QByteArray raw(layout.props.iRecBufSize, '\0');
        ASSERT_EQ(DbiInitRecord(cur, raw.data()), DBIERR_NONE);
        // Values are written by position: values[i] goes to the column at index i, and a case with
        // no values writes none.
        for (std::size_t i = 0; i < c.values.size(); ++i) {
            writeColumn(cur, layout.columns.at(i), raw, c.values[i]);
        }
        for (const EngineColumn& column : layout.columns) {
            EXPECT_TRUE(column.readsInPlace) << c.table << " " << column.fieldNo;
            EngineColumn throughEngine = column;
            throughEngine.readsInPlace = false;
            // Each column is read twice, once from its place in the buffer and once through the
            // engine's field read, and the two values must be equal.
            const FieldValue inPlace = readColumn(cur, column, raw);
            EXPECT_EQ(inPlace, readColumn(cur, throughEngine, raw))
                << c.table << " " << column.fieldNo;
            // FieldNo is 1-based, so it gives the index into values. A column past the given
            // values, or one given an empty FieldValue, must read as empty.
            const std::size_t i = column.fieldNo - 1U;
            EXPECT_EQ(isEmpty(inPlace), i >= c.values.size() || isEmpty(c.values[i]))
                << c.table << " " << column.fieldNo;
        }
        // The cursor is closed for each case. The database close and DbiExit after the loop pair
        // with the open and DbiInit made before it.
        DbiCloseCursor(&cur);
    }
    DbiCloseDatabase(&db);
    DbiExit();
}

} // namespace
