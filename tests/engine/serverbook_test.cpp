// A book on a PostgreSQL server through its alias: the alias keeps no password, a server that
// cannot be reached is named in the engine's error, the moves cost the round trips of keyset
// pages, and a role that may only read opens the tables read-only.
#include "tests/engine/enginefixture.h"

#include <fstream>
#include <iterator>
#include <string_view>

#include <unistd.h>

namespace enginetest {
namespace {

std::string aliasFileText(const testsupport::TempEnv& env) {
    std::ifstream in(env.configHome() + "/quillpar-engine/aliases.conf");
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class ServerBook : public EngineTest {
protected:
    Driver driver() const override { return Driver::Server; }

    // The book as the role that may only read (SELECT on every table of the schema), through an
    // alias of its own; null when it cannot be opened.
    hDBIDb openAsReader() {
        schema_->grantReader();
        const std::string params = "CONNECT:" + schema_->readerConninfo();
        EXPECT_EQ(DbiAddAlias(nullptr, "READER", "POSTGRES", params.c_str(), 0), DBIERR_NONE);
        hDBIDb reader = nullptr;
        EXPECT_EQ(DbiOpenDatabase("READER", nullptr, dbiREADWRITE, dbiOPENSHARED, nullptr, 0,
                                  nullptr, nullptr, &reader),
                  DBIERR_NONE)
            << errorContexts();
        return reader;
    }
};

TEST_F(ServerBook, AnAliasRefusesAPasswordAndKeepsItsConnectionString) {
    for (const char* params : {"CONNECT:host=/tmp dbname=club password=secret",
                               "CONNECT:postgresql://club:secret@localhost/club"}) {
        EXPECT_EQ(DbiAddAlias(nullptr, "CLUB", "POSTGRES", params, 1), DBIERR_INVALIDPARAM)
            << params;
        EXPECT_NE(errorContexts().find("password"), std::string::npos) << errorContexts();
    }
    EXPECT_EQ(DbiAddAlias(nullptr, "CLUB", "POSTGRES", "PATH:/tmp", 1), DBIERR_INVALIDPARAM);
    EXPECT_EQ(DbiAddAlias(nullptr, "CLUB", "POSTGRES", "CONNECT:host='unclosed", 1),
              DBIERR_INVALIDPARAM);
    EXPECT_EQ(aliasFileText(env_).find("secret"), std::string::npos);
    EXPECT_EQ(aliasFileText(env_).find("CLUB"), std::string::npos);

    // The alias written is read back by another start of the engine.
    ASSERT_EQ(DbiAddAlias(nullptr, "CLUB", "POSTGRES", "CONNECT:service=club", 1), DBIERR_NONE);
    EXPECT_NE(aliasFileText(env_).find("CLUB\tPOSTGRES\tCONNECT:service=club"), std::string::npos)
        << aliasFileText(env_);
}

TEST_F(ServerBook, AServerThatCannotBeReachedIsNamedAndNotWaitedForLong) {
    const std::string nowhere = env_.makeDir("nosocket");
    const std::string params = "CONNECT:host=" + nowhere + " dbname=clubbook user=secretary";
    ASSERT_EQ(DbiAddAlias(nullptr, "CLUB", "POSTGRES", params.c_str(), 1), DBIERR_NONE);
    hDBIDb club = nullptr;
    EXPECT_EQ(DbiOpenDatabase("CLUB", nullptr, dbiREADWRITE, dbiOPENSHARED, nullptr, 0, nullptr,
                              nullptr, &club),
              DBIERR_INVALIDPATH);
    EXPECT_EQ(club, nullptr);
    const std::string contexts = errorContexts();
    EXPECT_NE(contexts.find("Alias: CLUB"), std::string::npos) << contexts;
    EXPECT_NE(contexts.find("Server: " + nowhere), std::string::npos) << contexts;
    EXPECT_NE(contexts.find("database clubbook"), std::string::npos) << contexts;
    EXPECT_NE(contexts.find("cannot be reached"), std::string::npos) << contexts;
}

TEST_F(ServerBook, ALostConnectionIsReportedAndTheNextCallConnectsAgain) {
    createSchema();
    const std::string name = "lost_" + std::to_string(::getpid());
    const std::string params = "CONNECT:" + schema_->conninfo() + " application_name=" + name;
    ASSERT_EQ(DbiAddAlias(nullptr, "LOST", "POSTGRES", params.c_str(), 0), DBIERR_NONE);
    hDBIDb lost = nullptr;
    ASSERT_EQ(DbiOpenDatabase("LOST", nullptr, dbiREADWRITE, dbiOPENSHARED, nullptr, 0, nullptr,
                              nullptr, &lost),
              DBIERR_NONE);
    hDBICur golfers = nullptr;
    ASSERT_EQ(DbiOpenTable(lost, "GOLFER", nullptr, dbiREADWRITE, dbiOPENSHARED, &golfers),
              DBIERR_NONE);
    Record record(golfers);
    record.setInt(1, 1).setText(2, "Ann");
    ASSERT_EQ(DbiInsertRecord(golfers, dbiNOLOCK, record.data()), DBIERR_NONE);

    // The server ends the session, as a restart does: the next post is reported not saved, with
    // the server named, and the one after that connects again and goes through.
    schema_->execute("SELECT pg_terminate_backend(pid, 10000) FROM pg_stat_activity WHERE "
                     "application_name = '" +
                     name + "'");
    record.setInt(1, 2).setText(2, "Bo");
    EXPECT_EQ(DbiInsertRecord(golfers, dbiNOLOCK, record.data()), DBIERR_SERVERLOST);
    EXPECT_NE(errorContexts().find("Server: "), std::string::npos) << errorContexts();
    char text[DBIMAXMSGLEN + 1] = {};
    EXPECT_EQ(DbiGetErrorString(DBIERR_SERVERLOST, text), DBIERR_NONE);
    EXPECT_STREQ(text, "Connection to the server lost");
    EXPECT_EQ(DbiInsertRecord(golfers, dbiNOLOCK, record.data()), DBIERR_NONE) << errorContexts();
    uint32_t count = 0;
    ASSERT_EQ(DbiGetRecordCount(golfers, &count), DBIERR_NONE);
    EXPECT_EQ(count, 2U);
    EXPECT_EQ(DbiCloseCursor(&golfers), DBIERR_NONE);
    EXPECT_EQ(DbiCloseDatabase(&lost), DBIERR_NONE);
}

TEST_F(ServerBook, AQueryMayNotChangeTheSessionOrWait) {
    createSchema();
    for (const char* text :
         {"SELECT set_config('search_path', 'public', false)", "SELECT pg_advisory_lock(1)",
          "SELECT PG_SLEEP(10)", "SELECT id FROM golfer WHERE pg_try_advisory_lock(id)",
          "SELECT lo_import('/etc/passwd')"}) {
        hDBICur cursor = nullptr;
        EXPECT_EQ(DbiQExecDirect(db_, qrylangSQL, text, &cursor), DBIERR_QRYUNSUPPORTED) << text;
        EXPECT_EQ(cursor, nullptr);
    }
    // The session is as it was: its tables are still found.
    hDBICur golfers = open("GOLFER");
    EXPECT_NE(golfers, nullptr);
    EXPECT_EQ(DbiCloseCursor(&golfers), DBIERR_NONE);
}

TEST_F(ServerBook, ATransactionShowsItsWritesOnlyOnCommitAndOutlivesAKeyViolation) {
    createSchema();
    hDBICur golfers = open("GOLFER");
    const auto insert = [&](int32_t id, const char* name) {
        Record record(golfers);
        record.setInt(1, id).setText(2, name);
        return DbiInsertRecord(golfers, dbiNOLOCK, record.data());
    };
    ASSERT_EQ(insert(1, "Ann"), DBIERR_NONE);
    // Another user of the book: a database handle of its own, with its own connection.
    hDBIDb other = nullptr;
    ASSERT_EQ(DbiOpenDatabase("QUILLPAR", nullptr, dbiREADONLY, dbiOPENSHARED, nullptr, 0, nullptr,
                              nullptr, &other),
              DBIERR_NONE);
    const auto count = [](hDBIDb db) {
        hDBICur cursor = nullptr;
        EXPECT_EQ(DbiOpenTable(db, "GOLFER", nullptr, dbiREADONLY, dbiOPENSHARED, &cursor),
                  DBIERR_NONE);
        uint32_t rows = 0;
        EXPECT_EQ(DbiGetRecordCount(cursor, &rows), DBIERR_NONE);
        EXPECT_EQ(DbiCloseCursor(&cursor), DBIERR_NONE);
        return rows;
    };

    hDBIXact xact = nullptr;
    ASSERT_EQ(DbiBeginTran(db_, xilREADCOMMITTED, &xact), DBIERR_NONE);
    EXPECT_EQ(insert(2, "Bo"), DBIERR_NONE);
    EXPECT_EQ(insert(1, "Again"), DBIERR_KEYVIOL);
    EXPECT_EQ(insert(3, "Cy"), DBIERR_NONE) << errorContexts();
    EXPECT_EQ(count(db_), 3U);
    EXPECT_EQ(count(other), 1U);
    ASSERT_EQ(DbiEndTran(db_, xact, xendCOMMIT), DBIERR_NONE);
    EXPECT_EQ(count(other), 3U);

    // Rolled back: gone for everyone, also from the rows this cursor read meanwhile.
    ASSERT_EQ(DbiBeginTran(db_, xilREADCOMMITTED, &xact), DBIERR_NONE);
    EXPECT_EQ(insert(4, "Di"), DBIERR_NONE);
    Record row(golfers);
    ASSERT_EQ(DbiSetToBegin(golfers), DBIERR_NONE);
    int seen = 0;
    while (DbiGetNextRecord(golfers, dbiNOLOCK, row.data()) == DBIERR_NONE) {
        ++seen;
    }
    EXPECT_EQ(seen, 4);
    ASSERT_EQ(DbiEndTran(db_, xact, xendABORT), DBIERR_NONE);
    ASSERT_EQ(DbiSetToBegin(golfers), DBIERR_NONE);
    seen = 0;
    while (DbiGetNextRecord(golfers, dbiNOLOCK, row.data()) == DBIERR_NONE) {
        ++seen;
    }
    EXPECT_EQ(seen, 3);
    EXPECT_EQ(count(other), 3U);
    EXPECT_EQ(DbiCloseCursor(&golfers), DBIERR_NONE);
    EXPECT_EQ(DbiCloseDatabase(&other), DBIERR_NONE);
}

TEST_F(ServerBook, HasNoDirectory) {
    char directory[DBIMAXPATHLEN + 1] = {};
    EXPECT_EQ(DbiGetDirectory(db_, 0, directory), DBIERR_NOTSUPPORTED);
    EXPECT_STREQ(directory, "");
}

TEST_F(ServerBook, TheTableDefinitionsMakeTheServersTypes) {
    createSchema();
    schema_->execute("INSERT INTO course VALUES (1, 'Links', 72.3, 130)");
    hDBICur course = open("COURSE.DB");
    ASSERT_NE(course, nullptr);
    FLDDesc fields[4] = {};
    ASSERT_EQ(DbiGetFieldDescs(course, fields), DBIERR_NONE);
    EXPECT_EQ(fields[2].iFldType, fldBCD);
    EXPECT_EQ(fields[2].iUnits1, 4);
    EXPECT_EQ(fields[2].iUnits2, 1);
    Record record(course);
    ASSERT_EQ(DbiGetNextRecord(course, dbiNOLOCK, record.data()), DBIERR_NONE);
    EXPECT_EQ(bcdText(*record.getDecimal(3)), "72.3");
    EXPECT_EQ(DbiQExecDirect(db_, qrylangSQL, kCourse, nullptr), DBIERR_TABLEEXISTS);
    EXPECT_EQ(DbiCloseCursor(&course), DBIERR_NONE);

    // A query names the tables as the engine does, also as their files.
    for (const char* text : {"SELECT RATING FROM COURSE", "SELECT c.rating FROM \"COURSE.DB\" c",
                             "SELECT \"course.db\".rating FROM \"course.db\""}) {
        hDBICur query = nullptr;
        ASSERT_EQ(DbiQExecDirect(db_, qrylangSQL, text, &query), DBIERR_NONE)
            << text << ": " << errorContexts();
        Record row(query);
        ASSERT_EQ(DbiGetNextRecord(query, dbiNOLOCK, row.data()), DBIERR_NONE) << text;
        EXPECT_EQ(bcdText(*row.getDecimal(1)), "72.3") << text;
        EXPECT_EQ(DbiCloseCursor(&query), DBIERR_NONE);
    }
}

// A table's fields ("name type units") and indexes ("name: key fields") as a cursor reports them.
std::string described(hDBICur cursor) {
    CURProps props{};
    EXPECT_EQ(DbiGetCursorProps(cursor, &props), DBIERR_NONE);
    std::vector<FLDDesc> fields(props.iFields);
    std::vector<IDXDesc> indexes(props.iIndexes);
    EXPECT_EQ(DbiGetFieldDescs(cursor, fields.data()), DBIERR_NONE);
    EXPECT_EQ(DbiGetIndexDescs(cursor, indexes.data()), DBIERR_NONE);
    std::string text;
    for (const FLDDesc& field : fields) {
        text += std::string(field.szName) + " " + std::to_string(field.iFldType) + " " +
                std::to_string(field.iUnits1) + ", ";
    }
    for (const IDXDesc& index : indexes) {
        text += std::string("| ") + index.szName + ":";
        for (uint16_t i = 0; i < index.iFldsInKey; ++i) {
            text += " " + std::to_string(index.aiKeyFld[i]);
        }
    }
    return text;
}

TEST_F(ServerBook, EveryOpenSeesTheTableAsTheServerHasItNow) {
    createSchema();
    schema_->execute("INSERT INTO golfer VALUES (1, 'Ann')");
    const std::string integer = " " + std::to_string(fldINT32) + " 0, ";
    const auto text = [](int units) {
        return " " + std::to_string(fldZSTRING) + " " + std::to_string(units) + ", ";
    };
    // Each change is made by another connection between two opens of this one.
    const struct {
        const char* change;
        std::string shown;
    } steps[] = {
        {"SELECT 1", "id" + integer + "name" + text(128) + "| PRIMARY: 1"},
        {"ALTER TABLE golfer ADD COLUMN club varchar(12)",
         "id" + integer + "name" + text(128) + "club" + text(12) + "| PRIMARY: 1"},
        {"ALTER TABLE golfer ALTER COLUMN club TYPE varchar(30)",
         "id" + integer + "name" + text(128) + "club" + text(30) + "| PRIMARY: 1"},
        {"ALTER TABLE golfer RENAME COLUMN club TO home",
         "id" + integer + "name" + text(128) + "home" + text(30) + "| PRIMARY: 1"},
        {"CREATE INDEX by_home ON golfer (home, name)",
         "id" + integer + "name" + text(128) + "home" + text(30) + "| PRIMARY: 1| by_home: 3 2"},
        {"ALTER INDEX by_home RENAME TO homes",
         "id" + integer + "name" + text(128) + "home" + text(30) + "| PRIMARY: 1| homes: 3 2"},
        {"ALTER TABLE golfer DROP COLUMN name",
         "id" + integer + "home" + text(30) + "| PRIMARY: 1"},
        {"DROP TABLE golfer; CREATE TABLE golfer (code varchar(8) NOT NULL, id integer, "
         "PRIMARY KEY (code)); INSERT INTO golfer VALUES ('A1', 1)",
         "code" + text(8) + "id" + integer + "| PRIMARY: 1"},
    };
    for (const auto& step : steps) {
        schema_->execute(step.change);
        // The open answers from the definition read before; its first exchange with the server
        // finds a change and fails, as a table changed under an open cursor does.
        const bool changed = std::string_view(step.change) != "SELECT 1";
        hDBICur golfers = open("GOLFER");
        ASSERT_NE(golfers, nullptr) << step.change;
        Record stale(golfers);
        EXPECT_EQ(DbiGetNextRecord(golfers, dbiNOLOCK, stale.data()),
                  changed ? DBIERR_FILEIO : DBIERR_NONE)
            << step.change << ": " << errorContexts();
        EXPECT_EQ(DbiCloseCursor(&golfers), DBIERR_NONE);
        // The next open has the definition as the server has it, and reads with it.
        golfers = open("GOLFER");
        ASSERT_NE(golfers, nullptr) << step.change;
        EXPECT_EQ(described(golfers), step.shown) << step.change;
        Record row(golfers);
        ASSERT_EQ(DbiGetNextRecord(golfers, dbiNOLOCK, row.data()), DBIERR_NONE)
            << step.change << ": " << errorContexts();
        EXPECT_EQ(DbiCloseCursor(&golfers), DBIERR_NONE);
    }
    // Dropped: still opened from what was read, refused at its first read, unknown from then on.
    schema_->execute("DROP TABLE golfer");
    hDBICur gone = open("GOLFER");
    Record row(gone);
    EXPECT_EQ(DbiGetNextRecord(gone, dbiNOLOCK, row.data()), DBIERR_FILEIO);
    EXPECT_EQ(DbiCloseCursor(&gone), DBIERR_NONE);
    EXPECT_EQ(DbiOpenTable(db_, "GOLFER", nullptr, dbiREADWRITE, dbiOPENSHARED, &gone),
              DBIERR_NOSUCHTABLE);
}

TEST_F(ServerBook, ANameInTheCatalogIsNeverReadAsPartOfAStatement) {
    // An index name that would end a comment around it and go on as SQL: the rows are still
    // read as they are, all of them, in order.
    createSchema();
    schema_->execute("INSERT INTO golfer VALUES (1, 'Ann'), (2, 'Bo'), (3, 'Cy'); CREATE INDEX "
                     "\"*/ OFFSET 1 /*\" ON golfer (name)");
    for (int pass = 0; pass < 2; ++pass) { // as read with the definitions, then as kept
        hDBICur golfers = open("GOLFER");
        ASSERT_NE(golfers, nullptr);
        Record row(golfers);
        std::string names;
        while (DbiGetNextRecord(golfers, dbiNOLOCK, row.data()) == DBIERR_NONE) {
            names += row.getText(2).value_or("?") + " ";
        }
        EXPECT_EQ(names, "Ann Bo Cy ") << errorContexts();
        EXPECT_EQ(DbiCloseCursor(&golfers), DBIERR_NONE);
    }
}

TEST_F(ServerBook, ATableNamedInAnyLetterCaseIsCheckedByWhatItsNameFindsNow) {
    // The table's name is not the one opened in lower case: found in any letter case, until a
    // table of the lower-case name comes first.
    schema_->execute("CREATE TABLE \"Golfer\" (id integer NOT NULL PRIMARY KEY, name "
                     "varchar(128)); INSERT INTO \"Golfer\" VALUES (1, 'Ann')");
    const auto firstName = [&](DBIResult expected) {
        hDBICur golfers = open("GOLFER");
        Record row(golfers);
        EXPECT_EQ(DbiGetNextRecord(golfers, dbiNOLOCK, row.data()), expected) << errorContexts();
        const std::string name = expected == DBIERR_NONE ? row.getText(2).value_or("?") : "";
        EXPECT_EQ(DbiCloseCursor(&golfers), DBIERR_NONE);
        return name;
    };
    EXPECT_EQ(firstName(DBIERR_NONE), "Ann"); // the definitions read
    EXPECT_EQ(firstName(DBIERR_NONE), "Ann"); // kept, and found fresh
    schema_->execute("CREATE TABLE golfer (id integer NOT NULL PRIMARY KEY, name varchar(128)); "
                     "INSERT INTO golfer VALUES (2, 'Bo')");
    firstName(DBIERR_FILEIO); // the name finds another table now
    EXPECT_EQ(firstName(DBIERR_NONE), "Bo");
}

TEST_F(ServerBook, EveryOpenSeesTheRightsTheRoleHasNow) {
    createSchema();
    schema_->execute("INSERT INTO golfer VALUES (1, 'Ann')");
    hDBIDb reader = openAsReader();
    ASSERT_NE(reader, nullptr);
    const struct {
        const char* change;
        bool readOnly;
    } steps[] = {
        {"SELECT 1", true},
        {"GRANT INSERT, UPDATE, DELETE ON golfer TO quillpar_reader", false},
        {"REVOKE DELETE ON golfer FROM quillpar_reader", true},
        {"GRANT DELETE ON golfer TO quillpar_reader", false},
    };
    for (const auto& step : steps) {
        schema_->execute(step.change);
        // A right lost shows at the first read after the open, one gained at the next open.
        hDBICur golfers = nullptr;
        ASSERT_EQ(DbiOpenTable(reader, "GOLFER", nullptr, dbiREADWRITE, dbiOPENSHARED, &golfers),
                  DBIERR_NONE)
            << step.change;
        Record first(golfers);
        ASSERT_EQ(DbiGetNextRecord(golfers, dbiNOLOCK, first.data()), DBIERR_NONE);
        EXPECT_EQ(DbiCloseCursor(&golfers), DBIERR_NONE);
        ASSERT_EQ(DbiOpenTable(reader, "GOLFER", nullptr, dbiREADWRITE, dbiOPENSHARED, &golfers),
                  DBIERR_NONE)
            << step.change;
        CURProps props{};
        ASSERT_EQ(DbiGetCursorProps(golfers, &props), DBIERR_NONE);
        EXPECT_EQ(props.bReadOnly, step.readOnly ? 1 : 0) << step.change;
        Record row(golfers);
        ASSERT_EQ(DbiGetNextRecord(golfers, dbiNOLOCK, row.data()), DBIERR_NONE);
        row.setText(2, "Bo");
        EXPECT_EQ(DbiModifyRecord(golfers, row.data(), 1),
                  step.readOnly ? DBIERR_READONLY : DBIERR_NONE)
            << step.change;
        EXPECT_EQ(DbiCloseCursor(&golfers), DBIERR_NONE);
    }
    EXPECT_EQ(DbiCloseDatabase(&reader), DBIERR_NONE);
}

// Another program changes a table between two opens of this one: the second open answers from
// the definition read at the first, and its first exchange with the server (a read, or a write)
// finds the change before its answer is used. Each case has a table of its own.
TEST_F(ServerBook, AChangeBetweenTwoOpensShowsAtTheSecondOpensFirstExchange) {
    enum class Action { Read, Insert };
    const struct {
        const char* change;
        Action action;
        DBIResult first;    // the first exchange's result
        bool readOnlyAfter; // the cursor's, once it has been
        const char* shown;  // the fields at the next open
    } cases[] = {
        // The same column names in a table made again: the old insert would go through.
        {"DROP TABLE t0; CREATE TABLE t0 (id integer NOT NULL PRIMARY KEY, name varchar(128), "
         "club varchar(12)); INSERT INTO t0 VALUES (1, 'Ann'); GRANT ALL ON t0 TO quillpar_reader",
         Action::Insert, DBIERR_FILEIO, false, "id name club"},
        {"ALTER TABLE t1 ALTER COLUMN name TYPE varchar(30)", Action::Read, DBIERR_FILEIO, false,
         "id name"},
        // A column the old insert does not name, which it would leave blank.
        {"ALTER TABLE t2 ADD COLUMN club varchar(12)", Action::Insert, DBIERR_FILEIO, false,
         "id name club"},
        {"REVOKE INSERT ON t3 FROM quillpar_reader", Action::Read, DBIERR_NONE, true, "id name"},
        {"REVOKE INSERT ON t4 FROM quillpar_reader", Action::Insert, DBIERR_READONLY, true,
         "id name"},
    };
    const int count = static_cast<int>(std::size(cases));
    for (int i = 0; i < count; ++i) {
        const std::string t = "t" + std::to_string(i);
        schema_->execute("CREATE TABLE " + t +
                         " (id integer NOT NULL PRIMARY KEY, name varchar(128)); INSERT INTO " + t +
                         " VALUES (1, 'Ann'); GRANT ALL ON " + t + " TO quillpar_reader");
    }
    hDBIDb reader = openAsReader();
    ASSERT_NE(reader, nullptr);
    const auto openAs = [](hDBIDb db, const std::string& table) {
        hDBICur cursor = nullptr;
        EXPECT_EQ(DbiOpenTable(db, table.c_str(), nullptr, dbiREADWRITE, dbiOPENSHARED, &cursor),
                  DBIERR_NONE)
            << table << ": " << errorContexts();
        return cursor;
    };
    const auto fieldNames = [](hDBICur cursor) {
        CURProps props{};
        EXPECT_EQ(DbiGetCursorProps(cursor, &props), DBIERR_NONE);
        std::vector<FLDDesc> fields(props.iFields);
        EXPECT_EQ(DbiGetFieldDescs(cursor, fields.data()), DBIERR_NONE);
        std::string names;
        for (const FLDDesc& field : fields) {
            names += (names.empty() ? "" : " ") + std::string(field.szName);
        }
        return names;
    };
    const auto readOnly = [](hDBICur cursor) {
        CURProps props{};
        EXPECT_EQ(DbiGetCursorProps(cursor, &props), DBIERR_NONE);
        return props.bReadOnly != 0;
    };
    // Every table opened and read once: its definition kept, and found fresh.
    for (int i = 0; i < count; ++i) {
        hDBICur cursor = openAs(reader, "T" + std::to_string(i));
        Record row(cursor);
        EXPECT_EQ(DbiGetNextRecord(cursor, dbiNOLOCK, row.data()), DBIERR_NONE);
        EXPECT_EQ(DbiCloseCursor(&cursor), DBIERR_NONE);
    }
    for (int i = 0; i < count; ++i) {
        const auto& c = cases[i];
        const std::string t = "T" + std::to_string(i);
        schema_->execute(c.change);
        hDBICur cursor = openAs(reader, t);
        ASSERT_NE(cursor, nullptr) << c.change;
        EXPECT_FALSE(readOnly(cursor)) << c.change << ": the rights read before";
        Record row(cursor);
        if (c.action == Action::Read) {
            EXPECT_EQ(DbiGetNextRecord(cursor, dbiNOLOCK, row.data()), c.first)
                << c.change << ": " << errorContexts();
        } else {
            row.setInt(1, 2).setText(2, "Bo");
            EXPECT_EQ(DbiInsertRecord(cursor, dbiNOLOCK, row.data()), c.first)
                << c.change << ": " << errorContexts();
        }
        EXPECT_EQ(readOnly(cursor), c.readOnlyAfter) << c.change;
        if (c.readOnlyAfter) {
            // Refused by the engine, as a read-only table's writes are (UPDATE is still granted).
            ASSERT_EQ(DbiSetToBegin(cursor), DBIERR_NONE);
            ASSERT_EQ(DbiGetNextRecord(cursor, dbiNOLOCK, row.data()), DBIERR_NONE);
            row.setText(2, "Cy");
            EXPECT_EQ(DbiModifyRecord(cursor, row.data(), 1), DBIERR_READONLY) << c.change;
        }
        EXPECT_EQ(DbiCloseCursor(&cursor), DBIERR_NONE);

        // Nothing written; the next open has the table as it is now.
        cursor = openAs(reader, t);
        ASSERT_NE(cursor, nullptr) << c.change;
        EXPECT_EQ(fieldNames(cursor), c.shown) << c.change;
        EXPECT_EQ(readOnly(cursor), c.readOnlyAfter) << c.change;
        uint32_t rows = 0;
        ASSERT_EQ(DbiGetRecordCount(cursor, &rows), DBIERR_NONE) << c.change;
        EXPECT_EQ(rows, 1U) << c.change;
        EXPECT_EQ(DbiCloseCursor(&cursor), DBIERR_NONE);
    }
    EXPECT_EQ(DbiCloseDatabase(&reader), DBIERR_NONE);
}

// The same when the second open's first read finds no rows (a golfer without rounds): the change
// and the rights are found all the same, and nothing of the empty answer is read as a row.
TEST_F(ServerBook, AFirstReadThatFindsNoRowsStillFindsAChangeOrALostRight) {
    const struct {
        const char* change;
        DBIResult first;
        bool readOnlyAfter;
    } cases[] = {
        {"SELECT 1", DBIERR_EOF, false},
        {"ALTER TABLE e1 ADD COLUMN club varchar(12)", DBIERR_FILEIO, false},
        {"ALTER TABLE e2 RENAME COLUMN name TO called", DBIERR_FILEIO, false},
        {"REVOKE DELETE ON e3 FROM quillpar_reader", DBIERR_EOF, true},
    };
    const int count = static_cast<int>(std::size(cases));
    for (int i = 0; i < count; ++i) {
        const std::string e = "e" + std::to_string(i);
        schema_->execute("CREATE TABLE " + e +
                         " (id integer NOT NULL PRIMARY KEY, name varchar(128)); INSERT INTO " + e +
                         " VALUES (1, 'Ann'); GRANT ALL ON " + e + " TO quillpar_reader");
    }
    hDBIDb reader = openAsReader();
    ASSERT_NE(reader, nullptr);
    // Opens table `i` and reads the rows of id 2, which it has none of.
    const auto readNone = [&](int i, DBIResult expected) {
        const std::string table = "E" + std::to_string(i);
        hDBICur cursor = nullptr;
        EXPECT_EQ(
            DbiOpenTable(reader, table.c_str(), nullptr, dbiREADWRITE, dbiOPENSHARED, &cursor),
            DBIERR_NONE)
            << errorContexts();
        if (cursor == nullptr) {
            return true;
        }
        Record key(cursor);
        key.setInt(1, 2);
        EXPECT_EQ(DbiSetRange(cursor, 1, key.data(), 1, 1, key.data(), 1), DBIERR_NONE);
        Record row(cursor);
        EXPECT_EQ(DbiGetNextRecord(cursor, dbiNOLOCK, row.data()), expected)
            << cases[i].change << ": " << errorContexts();
        CURProps props{};
        EXPECT_EQ(DbiGetCursorProps(cursor, &props), DBIERR_NONE);
        EXPECT_EQ(DbiCloseCursor(&cursor), DBIERR_NONE);
        return props.bReadOnly != 0;
    };
    for (int i = 0; i < count; ++i) {
        readNone(i, DBIERR_EOF); // the definitions kept, and found fresh
    }
    for (int i = 0; i < count; ++i) {
        schema_->execute(cases[i].change);
        EXPECT_EQ(readNone(i, cases[i].first), cases[i].readOnlyAfter) << cases[i].change;
        // The next open reads the table as it is now, and finds it as the first did.
        EXPECT_EQ(readNone(i, DBIERR_EOF), cases[i].readOnlyAfter) << cases[i].change;
    }
    EXPECT_EQ(DbiCloseDatabase(&reader), DBIERR_NONE);
}

// A book of a few thousand rounds, 60 a golfer, loaded on the server in one statement.
class RoundTrips : public ServerBook {
protected:
    void SetUp() override {
        ServerBook::SetUp();
        createSchema();
        schema_->execute("INSERT INTO course VALUES (1, 'Links', 72.3, 130); INSERT INTO results "
                         "SELECT g % 50, date '2000-01-01' + g, 1, 70 + g % 30 FROM "
                         "generate_series(1, 3000) AS g");
    }
};

TEST_F(RoundTrips, OpeningAGolfersRoundsWithTheFirstScreenTakesOneOnceTheDefinitionsAreKept) {
    // Opens RESULTS on a golfer's range and reads its first screen.
    const auto openScreen = [&](int32_t golfer) {
        hDBICur rounds = open("RESULTS");
        Record key(rounds);
        key.setInt(1, golfer);
        EXPECT_EQ(DbiSetRange(rounds, 1, key.data(), 1, 1, key.data(), 1), DBIERR_NONE);
        Record row(rounds);
        for (int i = 0; i < 25; ++i) {
            EXPECT_EQ(DbiGetNextRecord(rounds, dbiNOLOCK, row.data()), DBIERR_NONE) << i;
            EXPECT_EQ(row.getInt(1), golfer);
        }
        return rounds;
    };
    // The very first open reads the definitions first.
    uint64_t before = roundTrips();
    hDBICur first = openScreen(3);
    EXPECT_LE(roundTrips() - before, 2U);
    EXPECT_EQ(DbiCloseCursor(&first), DBIERR_NONE);

    before = roundTrips();
    hDBICur rounds = openScreen(7);
    EXPECT_EQ(roundTrips() - before, 1U);
    Record row(rounds);

    // Moves within the page cost none, also back and forth and past idle time.
    const uint64_t inPage = roundTrips();
    for (int i = 0; i < 10; ++i) {
        ASSERT_EQ(DbiGetPriorRecord(rounds, dbiNOLOCK, row.data()), DBIERR_NONE);
    }
    ASSERT_EQ(DbiIdle(), DBIERR_NONE);
    for (int i = 0; i < 5; ++i) {
        ASSERT_EQ(DbiGetNextRecord(rounds, dbiNOLOCK, row.data()), DBIERR_NONE);
    }
    unsigned char bookmark[DBIMAXBOOKMARKLEN] = {};
    ASSERT_EQ(DbiGetBookMark(rounds, bookmark), DBIERR_NONE);
    ASSERT_EQ(DbiSetToBegin(rounds), DBIERR_NONE);
    ASSERT_EQ(DbiSetToBookMark(rounds, bookmark), DBIERR_NONE);
    EXPECT_EQ(roundTrips() - inPage, 0U);

    // The golfer's 60 rounds end inside the first pages: the end is known without asking.
    int more = 0;
    while (DbiGetNextRecord(rounds, dbiNOLOCK, row.data()) == DBIERR_NONE) {
        ++more;
    }
    EXPECT_EQ(more, 60 - 20);
    EXPECT_EQ(DbiCloseCursor(&rounds), DBIERR_NONE);
}

TEST_F(RoundTrips, SeekingTheLastRoundTakesOneAndARunOfMovesFetchesGrowingPages) {
    hDBICur rounds = open("RESULTS");
    Record row(rounds);
    uint64_t before = roundTrips();
    ASSERT_EQ(DbiSetToEnd(rounds), DBIERR_NONE);
    ASSERT_EQ(DbiGetPriorRecord(rounds, dbiNOLOCK, row.data()), DBIERR_NONE);
    EXPECT_EQ(row.getInt(1), 49);
    EXPECT_LE(roundTrips() - before, 2U);

    before = roundTrips();
    int count = 1;
    while (DbiGetPriorRecord(rounds, dbiNOLOCK, row.data()) == DBIERR_NONE) {
        ++count;
    }
    EXPECT_EQ(count, 3000);
    // Pages of 64, 128, ... 1024 rows: a handful of round trips for the whole table.
    EXPECT_LE(roundTrips() - before, 6U);
    EXPECT_EQ(DbiCloseCursor(&rounds), DBIERR_NONE);
}

TEST_F(RoundTrips, APostTakesAtMostTwoAndTheDifferentialQueryOne) {
    hDBICur rounds = open("RESULTS");
    uint64_t before = roundTrips();
    insertRound(rounds, 7, dayOf(2030, 1, 1), 1, 88);
    EXPECT_LE(roundTrips() - before, 2U);
    Record row(rounds);
    ASSERT_EQ(DbiGetRecord(rounds, dbiNOLOCK, row.data()), DBIERR_NONE);
    EXPECT_EQ(row.getInt(4), 88);

    // An edit: the record read and locked, then the post, which lets go of the lock.
    ASSERT_EQ(DbiGetRecord(rounds, dbiWRITELOCK, row.data()), DBIERR_NONE);
    row.setInt(4, 87);
    before = roundTrips();
    ASSERT_EQ(DbiModifyRecord(rounds, row.data(), 1), DBIERR_NONE);
    EXPECT_LE(roundTrips() - before, 2U);
    ASSERT_EQ(DbiGetRecord(rounds, dbiNOLOCK, row.data()), DBIERR_NONE);
    EXPECT_EQ(row.getInt(4), 87);

    before = roundTrips();
    hDBICur differentials = nullptr;
    ASSERT_EQ(DbiQExecDirect(db_, qrylangSQL,
                             "SELECT (SCORE-COURSE.RATING)*113/COURSE.SLOPE, RESULTDATE FROM "
                             "RESULTS, COURSE WHERE COURSE.ID = RESULTS.COURSE AND GOLFER = 7 "
                             "ORDER BY RESULTDATE DESC",
                             &differentials),
              DBIERR_NONE)
        << errorContexts();
    Record differential(differentials);
    int count = 0;
    while (DbiGetNextRecord(differentials, dbiNOLOCK, differential.data()) == DBIERR_NONE) {
        ++count;
    }
    EXPECT_EQ(count, 61);
    EXPECT_EQ(roundTrips() - before, 1U);
    EXPECT_EQ(DbiCloseCursor(&differentials), DBIERR_NONE);
    EXPECT_EQ(DbiCloseCursor(&rounds), DBIERR_NONE);
}

TEST_F(ServerBook, ARoleThatMayOnlyReadOpensTheTablesReadOnly) {
    createSchema();
    hDBICur golfers = open("GOLFER");
    Record ann(golfers);
    ann.setInt(1, 1).setText(2, "Ann");
    ASSERT_EQ(DbiInsertRecord(golfers, dbiNOLOCK, ann.data()), DBIERR_NONE);
    EXPECT_EQ(DbiCloseCursor(&golfers), DBIERR_NONE);

    hDBIDb reader = openAsReader();
    ASSERT_NE(reader, nullptr);
    hDBICur read = nullptr;
    ASSERT_EQ(DbiOpenTable(reader, "GOLFER", nullptr, dbiREADWRITE, dbiOPENSHARED, &read),
              DBIERR_NONE);
    CURProps props{};
    ASSERT_EQ(DbiGetCursorProps(read, &props), DBIERR_NONE);
    EXPECT_EQ(props.bReadOnly, 1);
    Record row(read);
    ASSERT_EQ(DbiGetNextRecord(read, dbiNOLOCK, row.data()), DBIERR_NONE);
    EXPECT_EQ(row.getText(2), "Ann");
    // Refused at once, as a write-protected file's writes are, and nothing locked.
    EXPECT_EQ(DbiGetRecord(read, dbiWRITELOCK, row.data()), DBIERR_NONE);
    row.setText(2, "Bo");
    EXPECT_EQ(DbiModifyRecord(read, row.data(), 1), DBIERR_READONLY);
    EXPECT_EQ(DbiDeleteRecord(read, nullptr), DBIERR_READONLY);
    EXPECT_EQ(DbiInsertRecord(read, dbiNOLOCK, row.data()), DBIERR_READONLY);
    EXPECT_EQ(DbiQExecDirect(reader, qrylangSQL, kResults, nullptr), DBIERR_READONLY)
        << errorContexts();
    EXPECT_EQ(DbiCloseCursor(&read), DBIERR_NONE);
    EXPECT_EQ(DbiCloseDatabase(&reader), DBIERR_NONE);
}

} // namespace
} // namespace enginetest
