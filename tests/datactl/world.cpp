/*
 * Seeds and inspects the test databases that the views open. World registers the engine alias,
 * either on Paradox files in a work directory or on a fresh Postgres schema, and then runs the
 * table definitions. insertRows, the World helpers built on it, and countRows each open their own
 * Engine, which starts the engine and opens the alias database for that one step and closes both
 * when it goes out of scope, so nothing stays open between steps. create must run before any of
 * them, because the alias it adds is what Engine opens. ymd turns calendar dates into the day
 * numbers that Date holds.
 */
#include "tests/datactl/world.h"

#include "datactl/enginerecord.h"
#include "store/dbi.h"
#include "store/schema.h"

#include <QDate>
#include <QString>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string_view>
#include <utility>

namespace datactltest {
namespace {

// Any result other than DBIERR_NONE becomes an exception that carries the caller's label and the
// numeric code, so a failed seeding step ends the test instead of leaving a half-built table
// behind.
void check(DBIResult r, const char* what) {
    if (r != DBIERR_NONE) {
        throw std::runtime_error(std::string(what) + " failed with " + std::to_string(r));
    }
}

// The engine up and the database open for the length of one seeding step.
class Engine {
public:
    Engine() {
        check(DbiInit(nullptr), "DbiInit");
        check(DbiOpenDatabase(store::kAliasName, nullptr, dbiREADWRITE, dbiOPENSHARED, nullptr, 0,
                              nullptr, nullptr, &db),
              "DbiOpenDatabase");
    }
    ~Engine() {
        DbiCloseDatabase(&db);
        DbiExit();
    }
    // Copying is deleted so that each DbiCloseDatabase and DbiExit in the destructor runs once per
    // Engine.
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;
    hDBIDb db = nullptr;
};

} // namespace

// Day 1 is 1 January of year 1, since the Julian day of that date is subtracted and 1 added:
// ymd(1, 1, 1) gives 1 and ymd(1, 1, 2) gives 2.
Date ymd(int year, int month, int day) {
    return Date{static_cast<std::int32_t>(QDate(year, month, day).toJulianDay() -
                                          QDate(1, 1, 1).toJulianDay() + 1)};
}

std::string storageName(const ::testing::TestParamInfo<Storage>& info) {
    return info.param == Storage::Files ? "Files" : "Server";
}

// Only the exact lowercase value "server" selects Server; an unset variable or any other value
// gives Files.
Storage defaultStorage() {
    const char* asked = std::getenv("QUILLPAR_TEST_STORAGE");
    return asked != nullptr && std::string_view(asked) == "server" ? Storage::Server
                                                                   : Storage::Files;
}

World::World(std::vector<std::string> definitions, Storage storage) {
    if (storage == Storage::Server) {
        // schema_ keeps the Postgres schema alive for as long as the World, so the alias's
        // connection string stays valid.
        schema_ = std::make_unique<testsupport::PgSchema>();
        create("POSTGRES", "CONNECT:" + schema_->conninfo(), std::move(definitions));
    } else {
        create("PARADOX", "PATH:" + env_.workDir(), std::move(definitions));
    }
}

World::World(const char* driver, const std::string& params) {
    create(driver, params, {});
}

void World::create(const char* driver, const std::string& params,
                   std::vector<std::string> definitions) {
    // Name the build directory as the machine-wide library place: under the sanitizers dlopen
    // does not see the test's RUNPATH.
    if (const std::string dir = testsupport::buildDir(); !dir.empty()) {
        // The file goes under env_'s directory, so the engine's lookup of its libraries is changed
        // only for this test environment.
        const std::string confDir = env_.makeDir("xdg/quillpar-engine");
        std::ofstream(confDir + "/engine.conf") << "DLLPATH=" << dir << "\n";
    }
    // An empty list means the program's full set of table definitions; the driver-and-params
    // constructor always passes an empty list.
    if (definitions.empty()) {
        for (const char* d : store::kTableDefinitions) {
            definitions.emplace_back(d);
        }
    }
    check(DbiInit(nullptr), "DbiInit");
    // The alias is added in a short engine session of its own that ends before Engine opens the
    // database through that alias.
    check(DbiAddAlias(nullptr, store::kAliasName, driver, params.c_str(), 1), "DbiAddAlias");
    check(DbiExit(), "DbiExit");
    Engine engine;
    for (const std::string& d : definitions) {
        // A failing definition throws with its own SQL text as the label.
        check(DbiQExecDirect(engine.db, qrylangSQL, d.c_str(), nullptr), d.c_str());
    }
}

void insertRows(const char* table, const std::vector<std::vector<FieldValue>>& rows,
                bool oneCommit) {
    Engine engine;
    hDBIXact xact = nullptr;
    // With oneCommit every row is inserted inside one read-committed transaction that commits
    // after the cursor closes; without it each insert stands on its own.
    if (oneCommit) {
        check(DbiBeginTran(engine.db, xilREADCOMMITTED, &xact), "DbiBeginTran");
    }
    hDBICur cur = nullptr;
    check(DbiOpenTable(engine.db, table, nullptr, dbiREADWRITE, dbiOPENSHARED, &cur),
          "DbiOpenTable");
    const datactl::CursorLayout layout = datactl::describeCursor(cur);
    for (const auto& row : rows) {
        // Each row starts from a zeroed buffer that the engine initialises. The i-th value is
        // written to column i, so a row with fewer values than columns leaves the later columns as
        // DbiInitRecord set them.
        QByteArray raw(layout.props.iRecBufSize, '\0');
        check(DbiInitRecord(cur, raw.data()), "DbiInitRecord");
        for (std::size_t i = 0; i < row.size(); ++i) {
            datactl::writeColumn(cur, layout.columns.at(i), raw, row[i]);
        }
        check(DbiInsertRecord(cur, dbiNOLOCK, raw.constData()), "DbiInsertRecord");
    }
    DbiCloseCursor(&cur);
    if (oneCommit) {
        check(DbiEndTran(engine.db, xact, xendCOMMIT), "DbiEndTran");
    }
}

void World::insert(const char* table, std::initializer_list<std::vector<FieldValue>> rows) {
    insertRows(table, std::vector<std::vector<FieldValue>>(rows));
}

// Each id is inserted separately with the name "Golfer <id>"; for example, 7 becomes "Golfer 7".
void World::golfers(std::initializer_list<int> ids) {
    for (int id : ids) {
        insert("GOLFER",
               {{FieldValue(std::int32_t{id}), FieldValue(QStringLiteral("Golfer %1").arg(id))}});
    }
}

int World::countRows(const char* table) {
    Engine engine;
    hDBICur cur = nullptr;
    // The table is opened read-only because only its record count is read; the unsigned count is
    // cast to int.
    check(DbiOpenTable(engine.db, table, nullptr, dbiREADONLY, dbiOPENSHARED, &cur),
          "DbiOpenTable");
    std::uint32_t n = 0;
    check(DbiGetRecordCount(cur, &n), "DbiGetRecordCount");
    DbiCloseCursor(&cur);
    return static_cast<int>(n);
}

} // namespace datactltest
