#include "tests/handicap/book.h"

#include "datactl/enginerecord.h"
#include "store/dbi.h"
#include "store/schema.h"

#include <QDate>

#include <fstream>
#include <stdexcept>
#include <string>

namespace handicaptest {
namespace {

using datactl::FieldValue;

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
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;
    hDBIDb db = nullptr;
};

void insert(const char* table, const std::vector<std::vector<FieldValue>>& rows) {
    Engine engine;
    hDBICur cur = nullptr;
    check(DbiOpenTable(engine.db, table, nullptr, dbiREADWRITE, dbiOPENSHARED, &cur),
          "DbiOpenTable");
    const datactl::CursorLayout layout = datactl::describeCursor(cur);
    for (const auto& row : rows) {
        QByteArray raw(layout.props.iRecBufSize, '\0');
        check(DbiInitRecord(cur, raw.data()), "DbiInitRecord");
        for (std::size_t i = 0; i < row.size(); ++i) {
            datactl::writeColumn(cur, layout.columns.at(i), raw, row[i]);
        }
        check(DbiInsertRecord(cur, dbiNOLOCK, raw.constData()), "DbiInsertRecord");
    }
    DbiCloseCursor(&cur);
}

FieldValue i32(int v) {
    return FieldValue(std::int32_t{v});
}

} // namespace

Date ymd(int year, int month, int day) {
    return Date{static_cast<std::int32_t>(QDate(year, month, day).toJulianDay() -
                                          QDate(1, 1, 1).toJulianDay() + 1)};
}

Book::Book() {
    // Name the build directory as the machine-wide library place: under the sanitizers dlopen
    // does not see the test's RUNPATH.
    if (const std::string dir = testsupport::buildDir(); !dir.empty()) {
        const std::string confDir = env_.makeDir("xdg/quillpar-engine");
        std::ofstream(confDir + "/engine.conf") << "DLLPATH=" << dir << "\n";
    }
    check(DbiInit(nullptr), "DbiInit");
    const std::string params = "PATH:" + env_.workDir();
    check(DbiAddAlias(nullptr, store::kAliasName, "PARADOX", params.c_str(), 1), "DbiAddAlias");
    check(DbiExit(), "DbiExit");
    Engine engine;
    for (const char* definition : store::kTableDefinitions) {
        check(DbiQExecDirect(engine.db, qrylangSQL, definition, nullptr), definition);
    }
}

void Book::courses(const std::vector<CourseRow>& rows) {
    std::vector<std::vector<FieldValue>> values;
    for (const CourseRow& c : rows) {
        values.push_back({i32(c.id), FieldValue(QStringLiteral("Course %1").arg(c.id)),
                          c.ratingTenths
                              ? FieldValue(datactl::Bcd{std::int64_t{*c.ratingTenths} * 1000})
                              : FieldValue(),
                          c.slope ? i32(*c.slope) : FieldValue()});
    }
    insert("COURSE", values);
}

void Book::golfers(const std::vector<int>& ids) {
    std::vector<std::vector<FieldValue>> values;
    for (int id : ids) {
        values.push_back({i32(id), FieldValue(QStringLiteral("Golfer %1").arg(id))});
    }
    insert("GOLFER", values);
}

void Book::rounds(const std::vector<RoundRow>& rows) {
    std::vector<std::vector<FieldValue>> values;
    for (const RoundRow& r : rows) {
        values.push_back({i32(r.golfer), FieldValue(r.date), i32(r.course), i32(r.score)});
    }
    insert("RESULTS", values);
}

void Window::selectRound(Date date) {
    for (views.Table3.First(); !views.Table3.Eof(); views.Table3.Next()) {
        if (views.Table3resultdate->AsDate() == date) {
            return;
        }
    }
    throw std::runtime_error("no round on that date");
}

} // namespace handicaptest
