/*
 * Tests table creation by SQL statement on both drivers, and on files only how a table file is
 * opened and left alone. The checks cover the fields, types, sizes and primary keys the cursor
 * reports for the schema's tables, how other SQL types and key orders map, the exact refusal text
 * for each unsupported or malformed statement, and how an open sees a file as it is now, even
 * after plain SQLite changed it. CreateTable runs once per driver; CreateTableFile is the
 * unparameterized EngineTest, for cases that need table files. Schema creation, opening, records
 * and error contexts come from the shared engine fixture.
 */
#include "tests/engine/enginefixture.h"

#include <sqlite3.h>

#include <dirent.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace enginetest {
namespace {

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Sorted entry names without . and .. and without SQLite's -wal and -shm side files, which come
// and go with the journal, so that comparisons see only table files.
std::vector<std::string> filesIn(const std::string& dir) {
    std::vector<std::string> names;
    DIR* d = opendir(dir.c_str());
    while (const dirent* entry = readdir(d)) {
        const std::string name = entry->d_name;
        const bool sqliteSideFile = name.ends_with("-wal") || name.ends_with("-shm");
        if (name != "." && name != ".." && !sqliteSideFile) {
            names.push_back(name);
        }
    }
    closedir(d);
    std::sort(names.begin(), names.end());
    return names;
}

// The cases of storage run on both drivers; those of table files on files only.
class CreateTable : public OnBothDrivers<> {};
INSTANTIATE_TEST_SUITE_P(Drivers, CreateTable, kBothDrivers, driverName);
using CreateTableFile = EngineTest;

TEST_P(CreateTable, TheThreeTablesGetTheirFilesFieldsAndKeys) {
    createSchema();
    // Only the file driver makes one file per table in the working directory.
    if (driver() == Driver::Files) {
        EXPECT_EQ(filesIn(env_.workDir()),
                  (std::vector<std::string>{"COURSE.DB", "GOLFER.DB", "RESULTS.DB"}));
    }

    struct Expected {
        const char* name;
        uint16_t type;
        int16_t units1;
        int16_t units2;
        uint16_t length;
    };
    // The name column has 128 units and takes 4*128+1 = 513 bytes, four bytes per unit plus a
    // terminating NUL.
    const Expected course[] = {{"id", fldINT32, 0, 0, 4},
                               {"name", fldZSTRING, 128, 0, 4 * 128 + 1},
                               {"rating", fldBCD, 4, 1, sizeof(DBIBcd)},
                               {"slope", fldINT32, 0, 0, 4}};
    const Expected results[] = {{"golfer", fldINT32, 0, 0, 4},
                                {"resultdate", fldDATE, 0, 0, 4},
                                {"course", fldINT32, 0, 0, 4},
                                {"score", fldINT32, 0, 0, 4},
                                {"slopescore", fldBCD, 4, 1, sizeof(DBIBcd)}};
    struct Table {
        const char* name;
        const Expected* fields;
        std::size_t count;
    };
    // COURSE is opened with the .DB extension and RESULTS without, so both spellings of a table
    // name must resolve.
    for (const Table& table : {Table{"COURSE.DB", course, 4}, Table{"RESULTS", results, 5}}) {
        hDBICur cursor = open(table.name);
        CURProps props{};
        ASSERT_EQ(DbiGetCursorProps(cursor, &props), DBIERR_NONE);
        ASSERT_EQ(props.iFields, table.count);
        EXPECT_EQ(props.iIndexes, 1);
        // The primary index, the only one, is the cursor's current index from the start.
        EXPECT_EQ(props.iCurIndex, 1);
        EXPECT_EQ(props.bQuery, 0);
        std::vector<FLDDesc> descs(props.iFields);
        ASSERT_EQ(DbiGetFieldDescs(cursor, descs.data()), DBIERR_NONE);
        for (std::size_t i = 0; i < table.count; ++i) {
            const Expected& want = table.fields[i];
            EXPECT_STREQ(descs[i].szName, want.name);
            EXPECT_EQ(descs[i].iFldNum, i + 1);
            EXPECT_EQ(descs[i].iFldType, want.type) << want.name;
            EXPECT_EQ(descs[i].iUnits1, want.units1) << want.name;
            EXPECT_EQ(descs[i].iUnits2, want.units2) << want.name;
            EXPECT_EQ(descs[i].iLen, want.length) << want.name;
            EXPECT_EQ(descs[i].bRequired, 0) << want.name;
            // Each field's value and its null flag lie inside the record buffer.
            EXPECT_LE(descs[i].iOffset + descs[i].iLen, props.iRecBufSize);
            EXPECT_LT(descs[i].iNullOffs, props.iRecBufSize);
        }
        EXPECT_EQ(DbiCloseCursor(&cursor), DBIERR_NONE);
    }

    // The RESULTS key is golfer then resultdate, fields 1 and 2, and it is primary and unique.
    hDBICur cursor = open("RESULTS.DB");
    IDXDesc index{};
    ASSERT_EQ(DbiGetIndexDescs(cursor, &index), DBIERR_NONE);
    EXPECT_STREQ(index.szName, "PRIMARY");
    EXPECT_EQ(index.bPrimary, 1);
    EXPECT_EQ(index.bUnique, 1);
    ASSERT_EQ(index.iFldsInKey, 2);
    EXPECT_EQ(index.aiKeyFld[0], 1);
    EXPECT_EQ(index.aiKeyFld[1], 2);
    EXPECT_EQ(DbiCloseCursor(&cursor), DBIERR_NONE);
}

// smallint maps to INT32 like int, and double precision and Double map to FLOAT like float;
// numeric(10) keeps 10 units and 0 for the second. The key follows the PRIMARY KEY clause, b then
// a (fields 2 then 1), not the column order, and the table made as Mixed opens as mixed.
TEST_P(CreateTable, OtherTypesAndNotNullAreKept) {
    ASSERT_EQ(DbiQExecDirect(db_, qrylangSQL,
                             "create table Mixed(\n a smallint not null, b int, c char(3),"
                             " d numeric(10), e float, f double precision, g Double,"
                             " primary key(b, a));",
                             nullptr),
              DBIERR_NONE);
    hDBICur cursor = open("mixed");
    std::vector<FLDDesc> descs(7);
    ASSERT_EQ(DbiGetFieldDescs(cursor, descs.data()), DBIERR_NONE);
    const uint16_t types[] = {fldINT32, fldINT32, fldZSTRING, fldBCD, fldFLOAT, fldFLOAT, fldFLOAT};
    for (std::size_t i = 0; i < 7; ++i) {
        EXPECT_EQ(descs[i].iFldType, types[i]) << i;
    }
    EXPECT_EQ(descs[3].iUnits1, 10);
    EXPECT_EQ(descs[3].iUnits2, 0);
    IDXDesc index{};
    ASSERT_EQ(DbiGetIndexDescs(cursor, &index), DBIERR_NONE);
    ASSERT_EQ(index.iFldsInKey, 2);
    EXPECT_EQ(index.aiKeyFld[0], 2);
    EXPECT_EQ(index.aiKeyFld[1], 1);
    EXPECT_EQ(DbiCloseCursor(&cursor), DBIERR_NONE);
}

// Creating a table that exists is refused under any case or definition, the error names its file,
// and the file stays byte for byte.
TEST_F(CreateTableFile, AnExistingTableIsLeftByteForByte) {
    createSchema();
    hDBICur cursor = open("GOLFER");
    Record record(cursor);
    record.setInt(1, 7).setText(2, "Seven");
    ASSERT_EQ(DbiInsertRecord(cursor, dbiNOLOCK, record.data()), DBIERR_NONE);
    EXPECT_EQ(DbiCloseCursor(&cursor), DBIERR_NONE);
    const std::string file = env_.workDir() + "/GOLFER.DB";
    const std::string before = readFile(file);
    const auto filesBefore = filesIn(env_.workDir());

    // The schema's own GOLFER definition, the name in lower case, and other columns.
    for (const char* statement :
         {kGolfer, "CREATE TABLE golfer ( x INTEGER )", "CREATE TABLE GOLFER ( x DATE )"}) {
        EXPECT_EQ(DbiQExecDirect(db_, qrylangSQL, statement, nullptr), DBIERR_TABLEEXISTS);
        EXPECT_NE(errorContexts().find("GOLFER.DB"), std::string::npos);
    }
    EXPECT_EQ(readFile(file), before);
    // The file list taken before must match too, so no temporary file was left.
    EXPECT_EQ(filesIn(env_.workDir()), filesBefore); // no temporary file left behind
}

TEST_P(CreateTable, UnsupportedOrMalformedStatementsAreRefusedWithAText) {
    createSchema();
    struct Case {
        const char* statement;
        DBIResult expected;
    };
    // The whole text each refusal reports.
    auto expectedText = [](DBIResult code) {
        switch (code) {
        case DBIERR_QRYSYNTAX:
            return "Invalid SQL statement";
        case DBIERR_QRYUNSUPPORTED:
            return "SQL statement not supported";
        case DBIERR_QRYBADFIELD:
            return "Unknown field or table in query";
        case DBIERR_QRYBADTYPE:
            return "Field type not supported";
        default:
            return "";
        }
    };
    // A second statement is refused even after a valid first one; a slash or an sqlite_ prefix in
    // a table name is a syntax error; DECIMAL(40,2) and DECIMAL(2,4) are refused as bad types.
    const Case cases[] = {
        {"", DBIERR_QRYSYNTAX},
        {" \t\n", DBIERR_QRYSYNTAX},
        {"garbage here", DBIERR_QRYSYNTAX},
        {"SELECT FROM WHERE", DBIERR_QRYSYNTAX},
        {"CREATE TABLE T ( a INTEGER", DBIERR_QRYSYNTAX},
        {"CREATE TABLE T ( )", DBIERR_QRYSYNTAX},
        {"CREATE TABLE T ( a INTEGER, a DATE )", DBIERR_QRYSYNTAX},
        {"CREATE TABLE T ( a INTEGER ) trailing", DBIERR_QRYSYNTAX},
        {"CREATE TABLE T ( a INTEGER ); DROP TABLE GOLFER", DBIERR_QRYSYNTAX},
        {"CREATE TABLE T/x ( a INTEGER )", DBIERR_QRYSYNTAX},
        {"CREATE TABLE sqlite_x ( a INTEGER )", DBIERR_QRYSYNTAX},
        {"CREATE TABLE T ( a BLOB )", DBIERR_QRYBADTYPE},
        {"CREATE TABLE T ( a VARCHAR )", DBIERR_QRYBADTYPE},
        {"CREATE TABLE T ( a DECIMAL(40,2) )", DBIERR_QRYBADTYPE},
        {"CREATE TABLE T ( a DECIMAL(2,4) )", DBIERR_QRYBADTYPE},
        {"CREATE TABLE T ( a INTEGER, PRIMARY KEY (b) )", DBIERR_QRYBADFIELD},
        {"CREATE INDEX i ON GOLFER (name)", DBIERR_QRYUNSUPPORTED},
        {"DROP TABLE GOLFER", DBIERR_QRYUNSUPPORTED},
        {"INSERT INTO GOLFER VALUES (1, 'x')", DBIERR_QRYUNSUPPORTED},
        {"UPDATE GOLFER SET name = 'x'", DBIERR_QRYUNSUPPORTED},
        {"PRAGMA journal_mode", DBIERR_QRYUNSUPPORTED},
        {"ATTACH 'x.db' AS x", DBIERR_QRYUNSUPPORTED},
        {"SELECT 1; DROP TABLE GOLFER", DBIERR_QRYUNSUPPORTED},
        {"SELECT 1; SELECT 2", DBIERR_QRYUNSUPPORTED},
        {"SELECT * FROM NOSUCH", DBIERR_QRYBADFIELD},
        {"SELECT nosuch FROM GOLFER", DBIERR_QRYBADFIELD},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DbiQExecDirect(db_, qrylangSQL, c.statement, nullptr), c.expected)
            << c.statement << ": " << errorContexts();
        DBIErrInfo info{};
        // Reads the error of the call just made; its szErrCode holds the whole text compared.
        ASSERT_EQ(DbiGetErrorInfo(1, &info), DBIERR_NONE);
        EXPECT_STREQ(info.szErrCode, expectedText(c.expected)) << c.statement;
    }
    // The SQLite function that loads an extension is refused, and no file other than the three
    // tables appears.
    if (driver() == Driver::Files) {
        // SQLite's own way out to the file system is refused.
        EXPECT_EQ(DbiQExecDirect(db_, qrylangSQL, "SELECT load_extension('x')", nullptr),
                  DBIERR_QRYUNSUPPORTED);
        EXPECT_EQ(filesIn(env_.workDir()),
                  (std::vector<std::string>{"COURSE.DB", "GOLFER.DB", "RESULTS.DB"}));
    }
    EXPECT_EQ(DbiQExecDirect(db_, qrylangSQL, nullptr, nullptr), DBIERR_INVALIDPARAM);
    // Only SQL is accepted as a query language.
    EXPECT_EQ(DbiQExecDirect(db_, qrylangQBE, "SELECT 1", nullptr), DBIERR_NOTSUPPORTED);
}

// An open that finds no file names the full path it looked for; a file that is not a table leaves
// the cursor null.
TEST_F(CreateTableFile, OpeningAMissingOrForeignFileFails) {
    createSchema();
    hDBICur cursor = nullptr;
    EXPECT_EQ(DbiOpenTable(db_, "NOSUCH.DB", nullptr, dbiREADWRITE, dbiOPENSHARED, &cursor),
              DBIERR_NOSUCHTABLE);
    EXPECT_NE(errorContexts().find(env_.workDir() + "/NOSUCH.DB"), std::string::npos);

    std::ofstream(env_.workDir() + "/JUNK.DB") << "this is not a table\n";
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open((env_.workDir() + "/PLAIN.DB").c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "CREATE TABLE PLAIN (a INTEGER)", nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(other);
    // JUNK is given without its extension and still resolves to JUNK.DB; a text file and a valid
    // SQLite file without the engine's application id are both refused as corrupt.
    for (const char* name : {"JUNK", "PLAIN.DB"}) {
        EXPECT_EQ(DbiOpenTable(db_, name, nullptr, dbiREADWRITE, dbiOPENSHARED, &cursor),
                  DBIERR_CORRUPT)
            << name;
        EXPECT_EQ(cursor, nullptr);
    }
    EXPECT_EQ(DbiOpenTable(db_, "GOLFER", "NOSUCHINDEX", dbiREADWRITE, dbiOPENSHARED, &cursor),
              DBIERR_NOSUCHINDEX);
}

TEST_F(CreateTableFile, ATableOpenedAgainHasItsFileAsItIsNow) {
    createSchema();
    const std::string file = env_.workDir() + "/GOLFER.DB";
    // Changes the table file with plain SQLite, as another program would.
    auto other = [&file](const char* sql) {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK)
            << sqlite3_errmsg(db);
        sqlite3_close(db);
    };
    // Returns only the result of the open and closes any cursor it got at once.
    auto openBy = [this](const char* index) {
        hDBICur cursor = nullptr;
        const DBIResult result =
            DbiOpenTable(db_, "GOLFER", index, dbiREADWRITE, dbiOPENSHARED, &cursor);
        if (cursor != nullptr) {
            DbiCloseCursor(&cursor);
        }
        return result;
    };
    // Nothing is kept from one open to the next: an index added or dropped by another program is
    // seen at the next open.
    ASSERT_EQ(openBy(nullptr), DBIERR_NONE);

    // Another program adds an index, then drops it, between two opens.
    other("CREATE INDEX byname ON GOLFER (name)");
    EXPECT_EQ(openBy("byname"), DBIERR_NONE);
    other("DROP INDEX byname");
    EXPECT_EQ(openBy("byname"), DBIERR_NOSUCHINDEX);

    // The file is made again with other fields.
    ASSERT_TRUE(std::filesystem::remove(file));
    // The file is made again with the application id and one column, so the next open reports a
    // single field.
    other("PRAGMA application_id = 1364214098; " // "QPAR"
          "CREATE TABLE GOLFER (id INTEGER NOT NULL, PRIMARY KEY (id))");
    hDBICur cursor = nullptr;
    ASSERT_EQ(DbiOpenTable(db_, "GOLFER", nullptr, dbiREADWRITE, dbiOPENSHARED, &cursor),
              DBIERR_NONE);
    CURProps props{};
    EXPECT_EQ(DbiGetCursorProps(cursor, &props), DBIERR_NONE);
    EXPECT_EQ(props.iFields, 1);
    DbiCloseCursor(&cursor);
    std::filesystem::remove(file);
    // The same file name without the application id is refused as corrupt.
    other("CREATE TABLE GOLFER (a INTEGER)");
    EXPECT_EQ(openBy(nullptr), DBIERR_CORRUPT);
}

} // namespace
} // namespace enginetest
