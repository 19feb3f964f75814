// The three tables of a score book as the book tool moves them: their columns, keys and CSV
// files. The columns are those of the program's table definitions (store/schema.h); a book whose
// tables differ from them is refused rather than half copied.
#pragma once

#include "store/dbi.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace booktool {

enum class ColumnKind { Integer, Text, Decimal, Date };

struct Column {
    std::string_view name;
    ColumnKind kind;
    int size = 0;  // Text: characters
    int scale = 0; // Decimal: decimals
};

struct BookTable {
    std::string_view name;  // as the engine names it
    std::string_view file;  // the CSV file
    std::string_view noun;  // in summaries: "12 golfers"
    const char* definition; // the CREATE TABLE that makes it
    std::vector<Column> columns;
    std::vector<std::size_t> key; // the primary key's columns, in key order
};

// GOLFER, COURSE and RESULTS, in the order the program creates them.
const std::array<BookTable, 3>& bookTables();

// The engine's field kind for a column.
uint16_t fieldType(ColumnKind kind);

// "3 golfers, 2 courses and 10 rounds" for rows counted per table of bookTables().
std::string rowCounts(const std::array<uint64_t, 3>& rows);

} // namespace booktool
