/*
 * Fills a test's score book and moves the results view onto a round. Each fill method turns its
 * rows into field values in column order and hands them to datactltest::insertRows under the
 * table's name. ymd gives the day numbers that those rows and selectRound compare.
 */
#include "tests/handicap/book.h"

#include "tests/datactl/world.h"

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

// Integer columns are given 32-bit values.
FieldValue i32(int v) {
    return FieldValue(std::int32_t{v});
}

} // namespace

// Counts days from 1 January of year 1 as day 1: ymd(1, 1, 1) is 1 and ymd(1970, 1, 1) is 719163.
Date ymd(int year, int month, int day) {
    return Date{static_cast<std::int32_t>(QDate(year, month, day).toJulianDay() -
                                          QDate(1, 1, 1).toJulianDay() + 1)};
}

Book::Book(Storage storage) : world_(storage) {}

void Book::courses(const std::vector<CourseRow>& rows) {
    std::vector<std::vector<FieldValue>> values;
    for (const CourseRow& c : rows) {
        // An empty rating or slope becomes a null FieldValue.
        values.push_back({i32(c.id), FieldValue(QStringLiteral("Course %1").arg(c.id)),
                          c.ratingTenths
                              ? FieldValue(datactl::Bcd{std::int64_t{*c.ratingTenths} * 1000})
                              : FieldValue(),
                          c.slope ? i32(*c.slope) : FieldValue()});
    }
    datactltest::insertRows("COURSE", values);
}

void Book::golfers(const std::vector<int>& ids) {
    std::vector<std::vector<FieldValue>> values;
    for (int id : ids) {
        values.push_back({i32(id), FieldValue(QStringLiteral("Golfer %1").arg(id))});
    }
    datactltest::insertRows("GOLFER", values);
}

void Book::rounds(const std::vector<RoundRow>& rows) {
    std::vector<std::vector<FieldValue>> values;
    for (const RoundRow& r : rows) {
        values.push_back({i32(r.golfer), FieldValue(r.date), i32(r.course), i32(r.score)});
    }
    datactltest::insertRows("RESULTS", values);
}

void Window::selectRound(Date date) {
    // Leaves Table3 on the first row with that resultdate; with none, it ends at Eof and throws.
    for (views.Table3.First(); !views.Table3.Eof(); views.Table3.Next()) {
        if (views.Table3resultdate->AsDate() == date) {
            return;
        }
    }
    throw std::runtime_error("no round on that date");
}

} // namespace handicaptest
