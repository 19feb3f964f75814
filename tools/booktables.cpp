/*
 * Describes the three score-book tables once, in a function-local static built on the first call,
 * and derives engine field types and row-count summaries from that description. Each table pairs
 * its engine name, CSV file and summary noun with its CREATE TABLE text from store/schema.h, its
 * columns and the positions of its key columns.
 */
#include "tools/booktables.h"

#include "store/schema.h"

namespace booktool {

// RESULTS is keyed by columns 0 and 1, golfer and resultdate; the other two tables by column 0,
// id.
const std::array<BookTable, 3>& bookTables() {
    static const std::array<BookTable, 3> tables = {
        BookTable{"GOLFER",
                  "golfers.csv",
                  "golfers",
                  store::kCreateGolfer,
                  {{"id", ColumnKind::Integer}, {"name", ColumnKind::Text, 128}},
                  {0}},
        BookTable{"COURSE",
                  "courses.csv",
                  "courses",
                  store::kCreateCourse,
                  {{"id", ColumnKind::Integer},
                   {"name", ColumnKind::Text, 128},
                   {"rating", ColumnKind::Decimal, 4, 1},
                   {"slope", ColumnKind::Integer}},
                  {0}},
        BookTable{"RESULTS",
                  "rounds.csv",
                  "rounds",
                  store::kCreateResults,
                  {{"golfer", ColumnKind::Integer},
                   {"resultdate", ColumnKind::Date},
                   {"course", ColumnKind::Integer},
                   {"score", ColumnKind::Integer},
                   {"slopescore", ColumnKind::Decimal, 4, 1}},
                  {0, 1}},
    };
    return tables;
}

uint16_t fieldType(ColumnKind kind) {
    switch (kind) {
    case ColumnKind::Integer:
        return fldINT32;
    case ColumnKind::Text:
        return fldZSTRING;
    case ColumnKind::Decimal:
        return fldBCD;
    // Date falls through to the return after the switch, which also catches any value outside the
    // enumeration.
    case ColumnKind::Date:
        break;
    }
    return fldDATE;
}

std::string rowCounts(const std::array<uint64_t, 3>& rows) {
    const auto& tables = bookTables();
    std::string text;
    for (std::size_t i = 0; i < tables.size(); ++i) {
        // The separator depends on position: none first, " and " before the last, ", " otherwise,
        // e.g. {3, 2, 10} gives "3 golfers, 2 courses and 10 rounds".
        text += (i == 0                   ? ""
                 : i + 1 == tables.size() ? " and "
                                          : ", ") +
                std::to_string(rows[i]) + " " + std::string(tables[i].noun);
    }
    return text;
}

} // namespace booktool
