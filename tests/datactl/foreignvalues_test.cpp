// Values that another program wrote into the tables and that this program cannot read (a score
// 'abc', a rating 'high', a slope 'steep'): each shows as the engine's conversion error instead of
// 0 or blank, and editing another field of the record posts that field alone, leaving the
// unreadable value in the file. A value another program changes while the record is edited is
// not overwritten by the copy read before: the post fails and names the conflict.
#include "datactl/exceptions.h"
#include "tests/datactl/world.h"
#include "ui/views.h"

#include <QCoreApplication>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>

namespace {

using namespace datactl;
using namespace datactltest;

// Runs `sql` on a table file with SQLite itself, as another program would; answers the first
// column of every row, typed ("text:abc", "integer:80"), joined by ",".
std::string bare(const std::string& file, const std::string& sql) {
    sqlite3* db = nullptr;
    std::string out;
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
        sqlite3_busy_timeout(db, 5000);
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK) {
            while (sqlite3_step(stmt) == SQLITE_ROW) {
                const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
                static const char* const kTypes[] = {"", "integer", "real", "text", "blob", "null"};
                out += std::string(out.empty() ? "" : ",") + kTypes[sqlite3_column_type(stmt, 0)] +
                       ":" + (text ? text : "");
            }
        } else {
            out = std::string("error: ") + sqlite3_errmsg(db);
        }
        sqlite3_finalize(stmt);
    }
    sqlite3_close(db);
    return out;
}

// One row in every table; `foreign` then writes a value this program cannot read.
struct Book {
    Book() {
        world.insert("COURSE", {{1, QStringLiteral("Links"), Bcd{702000}, 113}});
        world.golfers({1});
        world.insert("RESULTS", {{1, ymd(2024, 5, 1), 1, 80, FieldValue{}}});
    }
    std::string file(const char* table) const { return world.workDir() + "/" + table + ".DB"; }
    World world;
};

TEST(ForeignValues, AnUnreadableValueShowsTheEngineErrorAndSurvivesAnEditOfAnotherField) {
    int argc = 0;
    QCoreApplication app(argc, nullptr);
    struct Case {
        const char* table;
        const char* column;
        const char* foreign; // the value another program writes, as SQL
        const char* edited;  // the field the user changes
        FieldValue value;    // to this
        const char* message; // what the unreadable field shows; null for a readable one
    } const cases[] = {
        // Readable, as 70.3, but not to be rounded in the file by an edit of the name.
        {"COURSE", "rating", "70.25", "name", QStringLiteral("Heath"), nullptr},
        {"RESULTS", "score", "'abc'", "course", 2,
         "(Stored value does not match the field type. Field: score)"},
        {"RESULTS", "score", "72.5", "course", 2,
         "(Stored value does not match the field type. Field: score)"},
        // A whole number, but one past what the field holds.
        {"RESULTS", "score", "2147483648", "course", 2,
         "(Stored value does not match the field type. Field: score)"},
        {"COURSE", "rating", "'high'", "name", QStringLiteral("Heath"),
         "(Stored value does not match the field type. Field: rating)"},
        {"COURSE", "slope", "'steep'", "name", QStringLiteral("Heath"),
         "(Stored value does not match the field type. Field: slope)"},
        {"RESULTS", "resultdate", "'May 1st'", "score", 81,
         "(Stored value does not match the field type. Field: resultdate)"},
        // Dates that the calendar does not have, beside leap days that it has.
        {"RESULTS", "resultdate", "'2023-02-29'", "score", 81,
         "(Stored value does not match the field type. Field: resultdate)"},
        {"RESULTS", "resultdate", "'1900-02-29'", "score", 81,
         "(Stored value does not match the field type. Field: resultdate)"},
        {"RESULTS", "resultdate", "'2023-04-31'", "score", 81,
         "(Stored value does not match the field type. Field: resultdate)"},
        {"RESULTS", "resultdate", "'2000-02-29'", "score", 81, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.table) + "." + c.column + " = " + c.foreign);
        Book book;
        const std::string file = book.file(c.table);
        const std::string read = std::string("SELECT ") + c.column + " FROM " + c.table;
        ASSERT_EQ(
            bare(file, std::string("UPDATE ") + c.table + " SET " + c.column + " = " + c.foreign),
            "");
        const std::string stored = bare(file, read);

        ui::MainViews views;
        views.Open();
        TTable& table = std::string(c.table) == "COURSE" ? views.Table1 : views.Table3;
        ASSERT_FALSE(table.IsEmpty());
        TField& unreadable = table.FieldByName(QString::fromLatin1(c.column));
        if (c.message != nullptr) {
            EXPECT_EQ(unreadable.DisplayText().toStdString(), c.message);
            EXPECT_EQ(unreadable.Text().toStdString(), c.message);
            try {
                (void)unreadable.AsString();
                ADD_FAILURE() << "the unreadable value was read";
            } catch (const EDBEngineError& error) {
                EXPECT_EQ("(" + error.message().toStdString() + ")", c.message);
            }
        }

        table.Edit();
        table.FieldByName(QString::fromLatin1(c.edited)).SetValue(c.value);
        table.Post();
        EXPECT_EQ(bare(file, read), stored) << "the stored value was overwritten";
        EXPECT_NE(bare(file, std::string("SELECT ") + c.edited + " FROM " + c.table),
                  bare(book.file(c.table), "SELECT NULL"))
            << "the edited field was not written";
    }
}

TEST(ForeignValues, AValueChangedByAnotherProgramDuringAnEditIsNotOverwritten) {
    int argc = 0;
    QCoreApplication app(argc, nullptr);
    Book book;
    const std::string file = book.file("COURSE");
    ui::MainViews views;
    views.Open();
    views.Table1.Edit();
    views.Table1.FieldByName(QStringLiteral("name")).SetAsString(QStringLiteral("Heath"));
    // Another program, which knows nothing of this program's record locks, changes the slope.
    ASSERT_EQ(bare(file, "UPDATE COURSE SET slope = 120"), "");
    try {
        views.Table1.Post();
        ADD_FAILURE() << "the post overwrote another program's change";
    } catch (const EDBEngineError& error) {
        EXPECT_EQ(error.message().toStdString(), "Record has been changed by another user");
    }
    EXPECT_EQ(bare(file, "SELECT slope FROM COURSE"), "integer:120");
    EXPECT_EQ(bare(file, "SELECT name FROM COURSE"), "text:Links");
}

TEST(ForeignValues, AnEditPostsOnlyTheFieldsItChanged) {
    int argc = 0;
    QCoreApplication app(argc, nullptr);
    Book book;
    const std::string file = book.file("RESULTS");
    ui::MainViews views;
    views.Open();
    views.Table3.Edit();
    views.Table3score->SetAsInteger(82);
    // A column without a field object in the view, changed meanwhile by another program.
    ASSERT_EQ(bare(file, "UPDATE RESULTS SET slopescore = 9.5"), "");
    // Its change is not the user's: the post fails rather than put the old value back.
    EXPECT_THROW(views.Table3.Post(), EDBEngineError);
    EXPECT_EQ(bare(file, "SELECT slopescore FROM RESULTS"), "real:9.5");
    views.Table3.Cancel();
    views.Table3.Edit();
    views.Table3score->SetAsInteger(82);
    views.Table3.Post();
    EXPECT_EQ(bare(file, "SELECT score || '/' || slopescore FROM RESULTS"), "text:82/9.5");
}

} // namespace
