// Running quillpar-book as a child process, and books for it made and read in temporary
// directories: made through the engine, read straight from the table files.
#pragma once

#include "tests/support/tempenv.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tooltest {

struct ToolRun {
    int status = -1; // the exit status, or -1 when a signal ended the tool
    std::string out;
    std::string err;
};

// Runs the built quillpar-book with `args` in the test's environment (its XDG directories).
ToolRun runBookTool(const std::vector<std::string>& args);
// The checksum a copy's summary line ends with, or empty when it has none.
std::string checksumOf(const ToolRun& run);

using Text = std::optional<std::string>; // nullopt: no value

struct Golfer {
    int32_t id;
    Text name;
};
struct Course {
    int32_t id;
    Text name;
    Text rating; // "72.5"
    int32_t slope;
};
struct Round {
    int32_t golfer;
    std::string date; // "2024-02-29"
    int32_t course;
    int32_t score;
};
struct BookRows {
    std::vector<Golfer> golfers;
    std::vector<Course> courses;
    std::vector<Round> rounds;
};

// Values a copy or an export must carry as they are: text with commas, quotes, line breaks and
// accents, an empty name beside a missing one, a missing rating, a leap day.
BookRows trickyRows();

// Makes the three tables in `dir` through the engine and writes `rows` into them.
void makeBook(const std::string& dir, const BookRows& rows);
// The same on a PostgreSQL server: the tables go where the connection string puts them.
void makeServerBook(const std::string& conninfo, const BookRows& rows);

// Every row of table `table` ("GOLFER") in `dir`, read straight from its file, in key order, each
// as its values joined by '|' (NULL for no value). Empty when the file is missing.
std::vector<std::string> storedRows(const std::string& dir, const char* table);

// The rows of all three tables, to compare two books or a book before and after.
std::vector<std::string> storedBook(const std::string& dir);

std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& content);

class BookToolTest : public ::testing::Test {
protected:
    testsupport::TempEnv env_;
};

} // namespace tooltest
