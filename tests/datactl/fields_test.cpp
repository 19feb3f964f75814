// Field objects on open views of a real score book: the text each kind shows and takes, what it
// refuses and with which message, how values are stored (decimals rounded to the column, texts
// cut to it), the required check at post, and the wording of engine errors.
#include "datactl/engineerror.h"
#include "store/dbi.h"
#include "store/schema.h"
#include "tests/datactl/recorder.h"
#include "tests/datactl/world.h"
#include "ui/views.h"

#include <QDate>

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <stdexcept>

using namespace datactl;
using namespace datactltest;
using ui::CourseViews;
using ui::MainViews;

namespace {

// Wraps the int as an explicit 32-bit integer so the FieldValue carries the integer kind that the
// INTEGER columns and the score field expect.
FieldValue i32(int v) {
    return FieldValue(std::int32_t{v});
}

// Dot settings: '.' for decimals, '/' between date parts, and a short date with a two-digit year.
// The fixture round therefore shows as 3/15/97.
const FormatSettings kDot =
    FormatSettings::forPattern(QLatin1Char('.'), QLatin1Char('/'), QStringLiteral("m/d/yy"));
// Comma settings: ',' for decimals, '.' between date parts, and a four-digit year with zero-padded
// day and month.
const FormatSettings kComma =
    FormatSettings::forPattern(QLatin1Char(','), QLatin1Char('.'), QStringLiteral("dd.mm.yyyy"));

// The message of what `op` raised; empty when it raised nothing.
template <class E = Exception> QString raised(const std::function<void()>& op) {
    // Only E is caught; any other exception escapes and fails the test. Callers can therefore tell
    // a refusal of the wrong kind from no refusal at all.
    try {
        op();
    } catch (const E& e) {
        return e.message();
    }
    return QString();
}

// Settings are applied to every table before Open, which is the order the fixture and Stored both
// keep.
void useSettings(MainViews& views, const FormatSettings& fs) {
    // Covers all three tables, so course, golfer and round fields all parse and show text the same
    // way.
    for (TTable* t : {&views.Table1, &views.Table2, &views.Table3}) {
        t->SetSettings(fs);
    }
}

// One golfer with the 1997 round on the one course.
class Fields : public ::testing::Test {
protected:
    // The course row gets id 10, the name Links, the rating Bcd{723000} (which the rating tests
    // show as 72.3) and slope 113. The round belongs to golfer 1 on 1997-03-15 at course 10 with
    // score 85, so a second round on that golfer and date is a duplicate key.
    Fields() {
        world.golfers({1});
        world.insert("COURSE", {{i32(10), FieldValue(QStringLiteral("Links")),
                                 FieldValue(Bcd{723000}), i32(113)}});
        world.insert("RESULTS", {{i32(1), ymd(1997, 3, 15), i32(10), i32(85)}});
    }
    // Each test must call this before touching a field. Views opened with kComma parse and show
    // rating and dates the comma way.
    void open(const FormatSettings& fs = kDot) {
        useSettings(views, fs);
        views.Open();
    }
    TField& course(const char* name) { return views.Table1.FieldByName(QString::fromLatin1(name)); }
    // What a second, fresh set of views reads from the tables.
    struct Stored {
        // Opens an independent set of views after a post. Checks made here go through the stored
        // row, not the buffer that was just edited.
        explicit Stored(const FormatSettings& fs = kDot) {
            useSettings(views, fs);
            views.Open();
        }
        TField& field(TTable& table, const char* name) {
            return table.FieldByName(QString::fromLatin1(name));
        }
        MainViews views;
    };

    // Declared first, so it is destroyed last, after the views and the log that depend on its
    // tables.
    World world;
    Log log; // outlives the views whose links write to it
    // Declared last, so the views close before the log and the world go away.
    MainViews views;
};

// A refused text leaves the value at the stored 85. " 84" and "+84" are taken, but a trailing
// space is not. "$54" is read as hexadecimal: 5*16+4 = 84. "0xFFFFFFFF" is the all-ones 32-bit
// pattern and reads as -1. 2147483648 is one past the int32 maximum and is refused.
TEST_F(Fields, ScoreTextIsParsedOrRefusedKeepingTheValue) {
    struct Case {
        const char* text;
        const char* error; // empty: accepted
        // -2147483647 - 1 spells the int32 minimum, because the literal 2147483648 does not fit an
        // int. nullopt means the empty text must leave the field null.
        std::optional<int> value;
    } const cases[] = {
        {"12a", "'12a' is not a valid integer value for field 'score'", 85},
        {" 84", "", 84},
        {"84 ", "'84 ' is not a valid integer value for field 'score'", 85},
        {"+84", "", 84},
        {"2147483648", "'2147483648' is not a valid integer value for field 'score'", 85},
        {"-2147483648", "", -2147483647 - 1},
        {"$54", "", 84},
        {"0xFFFFFFFF", "", -1},
        {"-", "'-' is not a valid integer value for field 'score'", 85},
        {"", "", std::nullopt},
    };
    open();
    TIntegerField& score = *views.Table3score;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Every case starts from the stored 85, because the edit is cancelled at the end of each
        // pass.
        views.Table3.Edit();
        EXPECT_EQ(raised([&] { score.SetText(QString::fromLatin1(c.text)); }),
                  QString::fromLatin1(c.error));
        // A refusal raises but never drops the table out of edit.
        EXPECT_EQ(views.Table3.State(), TDataSetState::dsEdit);
        if (c.value) {
            EXPECT_EQ(score.AsInteger(), *c.value);
        } else {
            EXPECT_TRUE(score.IsNull());
            EXPECT_EQ(score.Text(), QString());
        }
        views.Table3.Cancel();
    }
}

// The bounds live on the field, not the column. Text, integer and float setters all report the
// same message, with the refused value in front.
TEST_F(Fields, IntegerRangeComesFromMinAndMaxValue) {
    open();
    TIntegerField& score = *views.Table3score;
    score.SetMinValue(50);
    score.SetMaxValue(200);
    views.Table3.Edit();
    const QString message =
        QStringLiteral("%1 is not a valid value for field 'score'. The allowed range is 50 to 200");
    EXPECT_EQ(raised([&] { score.SetText(QStringLiteral("250")); }), message.arg(250));
    EXPECT_EQ(raised([&] { score.SetAsInteger(49); }), message.arg(49));
    // 200.4 passes and reads back as 200. The decimal field behaves differently: there, 80.04 is
    // refused against a maximum of 80.
    EXPECT_EQ(raised([&] { score.SetAsFloat(200.4); }), QString());
    EXPECT_EQ(score.AsInteger(), 200);
    // 1e10 is beyond int32, but it is still reported as a range error, with the value written out
    // in full digits rather than in exponent form.
    EXPECT_EQ(raised([&] { score.SetAsFloat(1e10); }), message.arg(QStringLiteral("10000000000")));
}

TEST_F(Fields, RequiredFieldsAreCheckedAtPostInFieldOrder) {
    // The link writes "L focus <field>" to the log, which is how the test sees which field the
    // failed post hands to the editor.
    RecordingLink link("L", 1, log);
    link.SetDataSource(&views.DataSource3);
    open();
    views.Table3.Append();
    // Cleared after Append, so only entries from the post are searched.
    log.clear();
    // The new round is blank, and resultdate is the first field named. The post raises, the link
    // is asked to focus that field, and the record stays in insert.
    EXPECT_EQ(raised([&] { views.Table3.Post(); }),
              QStringLiteral("Field 'resultdate' must have a value"));
    EXPECT_NE(std::find(log.begin(), log.end(), "L focus resultdate"), log.end());
    EXPECT_EQ(views.Table3.State(), TDataSetState::dsInsert);

    // April 1 differs from the stored March 15, so the later post does not collide with the
    // existing round.
    views.Table3resultdate->SetText(QStringLiteral("4/1/1997"));
    log.clear();
    EXPECT_EQ(raised([&] { views.Table3.Post(); }),
              QStringLiteral("Field 'score' must have a value"));
    EXPECT_NE(std::find(log.begin(), log.end(), "L focus score"), log.end());
    views.Table3score->SetText(QStringLiteral("88"));
    views.Table3.Post();
    EXPECT_EQ(world.countRows("RESULTS"), 2);

    // Clearing the score of a stored round empties it, and the post names it.
    views.Table3.First();
    // A stored row in edit gets the same required check as a new one. Setting the empty text makes
    // the score null, and the post then names it.
    views.Table3.Edit();
    views.Table3score->SetText(QString());
    EXPECT_TRUE(views.Table3score->IsNull());
    EXPECT_EQ(raised([&] { views.Table3.Post(); }),
              QStringLiteral("Field 'score' must have a value"));
    EXPECT_EQ(views.Table3.State(), TDataSetState::dsEdit);
}

// A blank key field of a table's primary index is named before the engine sees the record: a
// golfer without an id, and a round when there is no golfer to own it. The key fields take their
// place in the field order of the required check.
TEST(KeyFields, BlankKeyFieldIsNamedAtPostBeforeTheEngine) {
    // Here no golfer exists, so nothing can supply a round's golfer, and the key field itself is
    // named.
    World world; // no golfer, no round
    Log log;
    MainViews views;
    RecordingLink golfers("G", 1, log);
    golfers.SetDataSource(&views.DataSource2);
    RecordingLink rounds("R", 1, log);
    rounds.SetDataSource(&views.DataSource3);
    useSettings(views, kDot);
    views.Open();
    auto focused = [&log](const char* entry) {
        return std::find(log.begin(), log.end(), entry) != log.end();
    };

    // The golfer has a name but no id, so the post names the key field id and neither table gains
    // a row.
    views.Table2.Append();
    views.Table2.FieldByName(QStringLiteral("name")).SetText(QStringLiteral("Ann Lee"));
    log.clear();
    EXPECT_EQ(raised([&] { views.Table2.Post(); }), QStringLiteral("Field 'id' must have a value"));
    EXPECT_TRUE(focused("G focus id"));
    EXPECT_EQ(views.Table2.State(), TDataSetState::dsInsert);
    views.Table2.Cancel();

    // With the round still blank, golfer is named ahead of resultdate and score. This shows the
    // key field comes first in the check order.
    views.Table3.Append();
    log.clear();
    EXPECT_EQ(raised([&] { views.Table3.Post(); }),
              QStringLiteral("Field 'golfer' must have a value"));
    views.Table3resultdate->SetText(QStringLiteral("4/1/1997"));
    views.Table3score->SetText(QStringLiteral("88"));
    // Filling the other required fields does not help; the missing owner is still refused.
    EXPECT_EQ(raised([&] { views.Table3.Post(); }),
              QStringLiteral("Field 'golfer' must have a value"));
    EXPECT_TRUE(focused("R focus golfer"));
    EXPECT_EQ(views.Table3.State(), TDataSetState::dsInsert);

    EXPECT_EQ(world.countRows("GOLFER"), 0);
    EXPECT_EQ(world.countRows("RESULTS"), 0);
}

TEST_F(Fields, RatingFollowsTheLocaleDecimalSeparator) {
    {
        open(kDot);
        TField& rating = course("rating");
        EXPECT_FALSE(rating.IsValidChar(QLatin1Char(',')));
        views.Table1.Edit();
        EXPECT_EQ(raised([&] { rating.SetText(QStringLiteral("72,3")); }),
                  QStringLiteral("'72,3' is not a valid floating point value for field 'rating'"));
        EXPECT_EQ(rating.DisplayText(), QStringLiteral("72.3"));
        views.Table1.Cancel();
    }
    // Settings are changed only while the table is closed. Reopening makes the rating read and
    // show with ','.
    views.Table1.Close();
    views.Table1.SetSettings(kComma);
    views.Table1.Open();
    // The field is fetched again after the reopen, not reused from the earlier block.
    TField& rating = course("rating");
    EXPECT_EQ(rating.DisplayText(), QStringLiteral("72,3"));
    EXPECT_TRUE(rating.IsValidChar(QLatin1Char(',')));
    EXPECT_FALSE(rating.IsValidChar(QLatin1Char('.')));
    views.Table1.Edit();
    rating.SetText(QStringLiteral("71,9"));
    views.Table1.Post();
    // Stored opens with dot settings. AsFloat gives 71.9 whichever separator was used to type it.
    Stored stored;
    EXPECT_DOUBLE_EQ(stored.field(stored.views.Table1, "rating").AsFloat(), 71.9);
}

// Ties round to the even digit: 72.25 gives 72.2 and 72.35 gives 72.4, by text and by float alike.
// 68.05 becomes 68.0 and shows as 68. Trailing zeros are dropped, so 70.0 shows as 70. Spaces
// around the text and an exponent are accepted: 7.225E1 is 72.25, which gives 72.2.
TEST_F(Fields, RatingIsStoredRoundedToItsOneDecimal) {
    struct Case {
        const char* how;
        std::function<void(TField&)> set;
        const char* shown;
        double value;
    } const cases[] = {
        {"text 72.25", [](TField& f) { f.SetText(QStringLiteral("72.25")); }, "72.2", 72.2},
        {"text 72.35", [](TField& f) { f.SetText(QStringLiteral("72.35")); }, "72.4", 72.4},
        {"text 72.26", [](TField& f) { f.SetText(QStringLiteral("72.26")); }, "72.3", 72.3},
        {"text 70.0", [](TField& f) { f.SetText(QStringLiteral("70.0")); }, "70", 70},
        {"text 7.225E1", [](TField& f) { f.SetText(QStringLiteral(" 7.225E1 ")); }, "72.2", 72.2},
        {"float 72.35", [](TField& f) { f.SetAsFloat(72.35); }, "72.4", 72.4},
        {"float 72.25", [](TField& f) { f.SetAsFloat(72.25); }, "72.2", 72.2},
        {"string 68.05", [](TField& f) { f.SetAsString(QStringLiteral("68.05")); }, "68", 68},
        {"integer 113", [](TField& f) { f.SetAsInteger(113); }, "113", 113},
    };
    open();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        // Every case edits and posts the same course row. The next case then overwrites it, so
        // each check sees only its own value.
        views.Table1.Edit();
        c.set(course("rating"));
        EXPECT_EQ(course("rating").DisplayText(), QString::fromLatin1(c.shown));
        views.Table1.Post();
        Stored stored;
        TField& back = stored.field(stored.views.Table1, "rating");
        EXPECT_EQ(back.DisplayText(), QString::fromLatin1(c.shown));
        // For the rating, the edit text and the display text agree, unlike the date field.
        EXPECT_EQ(back.Text(), QString::fromLatin1(c.shown));
        EXPECT_DOUBLE_EQ(back.AsFloat(), c.value);
    }
}

// The range is checked on the value as entered. 80.04 is refused even though it would round to
// 80.0, which lies inside 60 to 80.
TEST_F(Fields, DecimalRangeIsCheckedBeforeRounding) {
    open();
    auto& rating = dynamic_cast<TBCDField&>(course("rating"));
    rating.SetMinValue(60);
    rating.SetMaxValue(80);
    views.Table1.Edit();
    EXPECT_EQ(raised([&] { rating.SetText(QStringLiteral("80.04")); }),
              QStringLiteral("80.04 is not a valid value for field 'rating'. The allowed range is "
                             "60 to 80"));
    EXPECT_EQ(raised([&] { rating.SetAsFloat(59.5); }),
              QStringLiteral("59.5 is not a valid value for field 'rating'. The allowed range is "
                             "60 to 80"));
    rating.SetText(QStringLiteral("80"));
    EXPECT_EQ(rating.DisplayText(), QStringLiteral("80"));
}

// The display uses the two-digit year of m/d/yy, but the edit text spells out 1997. Typing over
// the edit text therefore keeps the century.
TEST_F(Fields, DateEditTextKeepsTheYearThatTheDisplayShortens) {
    open();
    TDateField& date = *views.Table3resultdate;
    EXPECT_EQ(date.DisplayText(), QStringLiteral("3/15/97"));
    EXPECT_EQ(date.Text(), QStringLiteral("3/15/1997"));

    // The editor's text with the day changed keeps 1997.
    views.Table3.Edit();
    date.SetText(QStringLiteral("3/16/1997"));
    views.Table3.Post();
    {
        Stored stored;
        EXPECT_EQ(stored.views.Table3resultdate->AsDate(), ymd(1997, 3, 16));
        EXPECT_EQ(stored.views.Table3resultdate->DisplayText(), QStringLiteral("3/16/97"));
    }

    // A bad date is refused with the text alone and changes nothing.
    views.Table3.Edit();
    // 1997 is not a leap year. The conversion error quotes only the text, without the field name,
    // and leaves the stored 3/16 and the edit state untouched.
    EXPECT_EQ(raised<EConvertError>([&] { date.SetText(QStringLiteral("2/29/1997")); }),
              QStringLiteral("'2/29/1997' is not a valid date"));
    EXPECT_EQ(date.AsDate(), ymd(1997, 3, 16));
    EXPECT_EQ(views.Table3.State(), TDataSetState::dsEdit);

    // A typed two-digit year falls in the current century.
    const int year = QDate::currentDate().year();
    // A typed 97 takes the current century. The expected year is the current year minus its last
    // two digits, plus 97.
    date.SetText(QStringLiteral("3/17/97"));
    views.Table3.Post();
    Stored stored;
    EXPECT_EQ(stored.views.Table3resultdate->AsDate(), ymd(year - year % 100 + 97, 3, 17));
}

TEST(FieldChars, EachKindFiltersTypedCharacters) {
    // Character filtering depends only on the table's settings, so no open is needed.
    TTable table; // never opened: the fields need only its settings
    table.SetSettings(kComma);
    const TField* const fields[] = {
        &table.AddField<TIntegerField>(QStringLiteral("i")),
        &table.AddField<TBCDField>(QStringLiteral("b")),
        &table.AddField<TFloatField>(QStringLiteral("f")),
        &table.AddField<TDateField>(QStringLiteral("d")),
        &table.AddField<TStringField>(QStringLiteral("s")),
    };
    const QString probe = QStringLiteral("+-09,.eE a/");
    // Under comma settings: the integer takes signs and digits. The decimal also takes ','. The
    // float also takes ',', 'e' and 'E'. Date and string take every probe character, including
    // '.', which the decimal and float refuse.
    const char* const accepted[] = {"+-09", "+-09,", "+-09,eE", "+-09,.eE a/", "+-09,.eE a/"};
    for (std::size_t k = 0; k < std::size(fields); ++k) {
        QString got;
        // Accepted characters are collected in probe order, so the result compares directly with
        // the expected strings.
        for (const QChar c : probe) {
            if (fields[k]->IsValidChar(c)) {
                got += c;
            }
        }
        EXPECT_EQ(got, QString::fromLatin1(accepted[k])) << fields[k]->FieldName().toStdString();
    }
}

// Size and maximum text length both follow the 128-wide column. A 134-character text is cut to its
// first 128 characters, and the tail is lost before the post.
TEST_F(Fields, GolferNameIsCutToTheColumnSize) {
    open();
    TField& name = views.Table2.FieldByName(QStringLiteral("name"));
    EXPECT_EQ(name.Size(), 128);
    EXPECT_EQ(name.MaxTextLength(), 128);
    views.Table2.Edit();
    name.SetText(QString(130, QLatin1Char('x')) + QStringLiteral("tail"));
    EXPECT_EQ(name.AsString(), QString(128, QLatin1Char('x')));
    views.Table2.Post();
    Stored stored;
    EXPECT_EQ(stored.field(stored.views.Table2, "name").AsString(), QString(128, QLatin1Char('x')));

    // The empty text is stored as a text, not as an empty value.
    views.Table2.Edit();
    // Unlike the integer score, an empty text leaves the string field non-null.
    name.SetText(QString());
    EXPECT_FALSE(name.IsNull());
    EXPECT_EQ(name.AsString(), QString());
}

// A table with one column of every kind, for round trips through the engine.
const char* const kCreateKinds = "CREATE TABLE KINDS ( \tid INTEGER, \ti INTEGER, \ts VARCHAR(20), "
                                 "\td DECIMAL(8,2), \tf FLOAT, \tdt DATE, \tPRIMARY KEY (id) ) ";

// Each value goes out as text and back in: set, read Text, clear, set that text, post. It is then
// read by a fresh table. ids run from 1 to 24 across both settings, so no case overwrites another.
TEST(FieldRoundTrip, EditTextOfEveryKindReadsBackAfterPostAndReopen) {
    World world({kCreateKinds});
    struct Case {
        const char* column;
        FieldValue value;
    } const cases[] = {
        {"i", i32(-2147483647 - 1)},
        {"i", i32(72)},
        {"s", FieldValue(QStringLiteral("Ölberg 7"))},
        {"d", FieldValue(Bcd{-12345600})},
        {"d", FieldValue(Bcd{700})},
        {"f", FieldValue(0.1 + 0.2)},
        {"f", FieldValue(1.5e20)},
        {"f", FieldValue(-1e-7)},
        {"f", FieldValue(123456789012345678.0)},
        {"dt", FieldValue(ymd(2000, 2, 29))},
        {"dt", FieldValue(ymd(1, 1, 1))},
        {"dt", FieldValue(ymd(1997, 3, 15))},
    };
    // Shared by both settings loops, so the second pass keeps counting from 13.
    int id = 0;
    for (const FormatSettings& fs : {kDot, kComma}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.column) + " under " + fs.shortDateFormat.toStdString());
            const QString column = QString::fromLatin1(c.column);
            QString text;
            {
                // The block ends the writing table's life before a separate table reads the row
                // back.
                TTable t;
                t.SetSettings(fs);
                t.SetDatabaseName(QStringLiteral("QUILLPAR"));
                t.SetTableName(QStringLiteral("KINDS.DB"));
                t.Open();
                t.Append();
                t.FieldByName(QStringLiteral("id")).SetAsInteger(++id);
                TField& f = t.FieldByName(column);
                f.SetValue(c.value);
                text = f.Text();
                f.Clear();
                f.SetText(text);
                t.Post();
            }
            TTable t;
            t.SetSettings(fs);
            t.SetDatabaseName(QStringLiteral("QUILLPAR"));
            t.SetTableName(QStringLiteral("KINDS.DB"));
            t.Open();
            // The row just appended carries the highest id so far; the id check below confirms
            // Last reached it.
            t.Last();
            EXPECT_EQ(t.FieldByName(QStringLiteral("id")).AsInteger(), id);
            // Only the text is compared. A value such as 0.1 + 0.2, which has no exact binary
            // form, must give back the same text after the trip.
            EXPECT_EQ(t.FieldByName(column).Text(), text);
        }
    }
}

// Puts one COURSE row whose rating has a fifth decimal straight through the engine: more than
// the fixed-point form holds.
void insertOverflowedCourse() {
    // Every engine call except the closing ones is checked. Any result other than DBIERR_NONE
    // throws with the numeric code.
    auto check = [](DBIResult r) {
        if (r != DBIERR_NONE) {
            throw std::runtime_error("engine call failed: " + std::to_string(r));
        }
    };
    check(DbiInit(nullptr));
    hDBIDb db = nullptr;
    // Opens the database by its alias, read-write and shared, with the engine initialised just
    // before.
    check(DbiOpenDatabase(store::kAliasName, nullptr, dbiREADWRITE, dbiOPENSHARED, nullptr, 0,
                          nullptr, nullptr, &db));
    hDBICur cur = nullptr;
    check(DbiOpenTable(db, "COURSE", nullptr, dbiREADWRITE, dbiOPENSHARED, &cur));
    CURProps props{};
    check(DbiGetCursorProps(cur, &props));
    // The record buffer is sized from the cursor's properties and then initialised by the engine,
    // so unset columns such as slope keep the engine's initial content.
    QByteArray raw(props.iRecBufSize, '\0');
    check(DbiInitRecord(cur, raw.data()));
    const std::int32_t id = 10;
    // Field numbers start at 1 and follow the column order id, name, rating.
    check(DbiPutField(cur, 1, raw.data(), &id));
    check(DbiPutField(cur, 2, raw.data(), "Links"));
    // Five decimals matches the DECIMAL(10,5) column that this test creates in place of the usual
    // rating column.
    DBIBcd rating = bcdToEngine(Bcd{723000}, 5);
    rating.iFraction[15] = static_cast<std::uint8_t>(rating.iFraction[15] | 0x01); // 72.30001
    check(DbiPutField(cur, 3, raw.data(), &rating));
    check(DbiInsertRecord(cur, dbiNOLOCK, raw.constData()));
    // Closing calls are not checked. Cursor, database and engine are released in the reverse order
    // of opening.
    DbiCloseCursor(&cur);
    DbiCloseDatabase(&db);
    DbiExit();
}

// Only the COURSE layout is replaced; golfer and results tables use the shared definitions.
TEST(DecimalOverflow, ShowsOverflowRefusesReadsAndSurvivesAnEditOfTheRow) {
    World world({store::kCreateGolfer,
                 "CREATE TABLE COURSE ( \tid INTEGER, \tname VARCHAR(128), \trating DECIMAL(10,5), "
                 "\tslope INTEGER, \tPRIMARY KEY (id) ) ",
                 store::kCreateResults});
    insertOverflowedCourse();
    CourseViews views;
    views.Table1.SetSettings(kDot);
    views.Open();
    TField& rating = views.Table1.FieldByName(QStringLiteral("rating"));
    // A value too fine for the field shows as a marker instead of raising. Reading it as float,
    // string or integer raises the same out-of-range message.
    EXPECT_EQ(rating.DisplayText(), QStringLiteral("(Overflow)"));
    const QString outOfRange = QStringLiteral("Value of field 'rating' is out of range");
    EXPECT_EQ(raised([&] { (void)rating.AsFloat(); }), outOfRange);
    EXPECT_EQ(raised([&] { (void)rating.AsString(); }), outOfRange);
    EXPECT_EQ(raised([&] { (void)rating.AsInteger(); }), outOfRange);

    // Posting another column of the row leaves the stored decimal as it was.
    views.Table1.Edit();
    views.Table1.FieldByName(QStringLiteral("name")).SetText(QStringLiteral("Dunes"));
    views.Table1.Post();
    CourseViews again;
    again.Open();
    EXPECT_EQ(again.Table1.FieldByName(QStringLiteral("name")).AsString(), QStringLiteral("Dunes"));
    EXPECT_EQ(again.Table1.FieldByName(QStringLiteral("rating")).DisplayText(),
              QStringLiteral("(Overflow)"));
}

// Fields are added before Open and must agree with their column. The refusal for NAME speaks of
// type, not of a missing column. A TBCDField of size 1 binds to the rating column; with its
// default size it does not.
TEST(FieldBinding, PersistentFieldsMustMatchKindAndSize) {
    World world;
    struct Case {
        const char* what;
        std::function<void(TTable&)> add;
        const char* error; // empty: opens
    } const cases[] = {
        {"string of the column size",
         [](TTable& t) { t.AddField<TStringField>(QStringLiteral("name")).SetSize(128); }, ""},
        {"string of the default size",
         [](TTable& t) { t.AddField<TStringField>(QStringLiteral("NAME")); },
         "Field 'NAME' is not of the expected type"},
        {"decimal of one decimal",
         [](TTable& t) { t.AddField<TBCDField>(QStringLiteral("rating")).SetSize(1); }, ""},
        {"decimal of four decimals",
         [](TTable& t) { t.AddField<TBCDField>(QStringLiteral("rating")); },
         "Field 'rating' is not of the expected type"},
        {"float on a decimal column",
         [](TTable& t) { t.AddField<TFloatField>(QStringLiteral("rating")); },
         "Field 'rating' is not of the expected type"},
        {"string on an integer column",
         [](TTable& t) { t.AddField<TStringField>(QStringLiteral("slope")).SetSize(128); },
         "Field 'slope' is not of the expected type"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TTable t;
        t.SetDatabaseName(QStringLiteral("QUILLPAR"));
        t.SetTableName(QStringLiteral("COURSE.DB"));
        c.add(t);
        EXPECT_EQ(raised([&] { t.Open(); }), QString::fromLatin1(c.error));
        // An empty expected message means the open succeeded, so Active must be true exactly then.
        EXPECT_EQ(t.Active(), *c.error == '\0');
    }
}

TEST(EngineMessage, IsComposedFromTheCodeTextAndTheDistinctStackTexts) {
    // All entries carry the key-violation code, whatever the case's own code is; only their texts
    // vary.
    auto entries = [](std::initializer_list<const char*> texts) {
        std::vector<TDBError> list;
        for (const char* t : texts) {
            list.push_back(TDBError{DBIERR_KEYVIOL, 0, QString::fromUtf8(t)});
        }
        return list;
    };
    struct Case {
        DBIResult code;
        const char* codeText;
        std::vector<TDBError> stack;
        const char* message;
    } const cases[] = {
        {DBIERR_KEYVIOL, "Key violation.", entries({"Key violation."}), "Key violation"},
        {DBIERR_KEYVIOL, "Key violation",
         entries({"Key violation", "Unique constraint failed.", "Unique constraint failed"}),
         "Key violation. Unique constraint failed"},
        {DBIERR_KEYVIOL, "Key violation", entries({"A", "", "B"}), "Key violation. A. B"},
        {DBIERR_KEYVIOL, "Key\tviolation\r\n", entries({"Key\nviolation", "A", "B", "A"}),
         "Key violation. A. B. A"},
        {0x2601, "", {}, "BDE error $2601"},
        {0x1, " \n", entries({"Engine gone."}), "BDE error $0001. Engine gone"},
        {0xABCD, "", {}, "BDE error $abcd"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(composeEngineMessage(c.code, QString::fromUtf8(c.codeText), c.stack),
                  QString::fromLatin1(c.message))
            << c.message;
    }
}

// The round repeats golfer 1 on 3/15/1997, which already exists, so the post must fail with a key
// violation.
TEST_F(Fields, DuplicateRoundFailsWithTheEngineTextAndStaysInInsert) {
    open();
    views.Table3.Append();
    views.Table3resultdate->SetText(QStringLiteral("3/15/1997"));
    views.Table3score->SetText(QStringLiteral("90"));
    try {
        views.Table3.Post();
        // Reached only if Post did not throw.
        FAIL() << "the duplicate round was posted";
    } catch (const EDBEngineError& e) {
        EXPECT_EQ(e.errorCode(), DBIERR_KEYVIOL);
        // The engine error carries its code and stack. The message is built from them without a
        // final period.
        EXPECT_EQ(
            e.message(),
            QStringLiteral("Key violation. A record with this key already exists in RESULTS.DB"));
        EXPECT_FALSE(e.message().endsWith(QLatin1Char('.')));
        EXPECT_FALSE(e.errors().empty());
    }
    // The failed post leaves the record in insert, and the table still holds only the fixture
    // round.
    EXPECT_EQ(views.Table3.State(), TDataSetState::dsInsert);
    EXPECT_EQ(world.countRows("RESULTS"), 1);
}

} // namespace
