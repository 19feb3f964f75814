// The three table definitions, run verbatim by the first start in this order.
#pragma once

#include <array>

namespace store {

inline constexpr const char* kCreateGolfer =
    "CREATE TABLE GOLFER ( \tid INTEGER, \tname VARCHAR(128), \tPRIMARY KEY (id) ) ";
inline constexpr const char* kCreateCourse =
    "CREATE TABLE COURSE ( \tid INTEGER, \tname VARCHAR(128), \trating DECIMAL(4,1), \tslope "
    "INTEGER, \tPRIMARY KEY (id) ) ";
inline constexpr const char* kCreateResults =
    "CREATE TABLE RESULTS ( \tgolfer INTEGER, \tresultdate DATE, \tcourse INTEGER, \tscore "
    "INTEGER, \tslopescore DECIMAL(4,1), \tPRIMARY KEY (golfer, resultdate) ) ";

inline constexpr std::array<const char*, 3> kTableDefinitions = {kCreateGolfer, kCreateCourse,
                                                                 kCreateResults};

// The table each definition makes, in the same order.
inline constexpr std::array<const char*, 3> kTableNames = {"GOLFER.DB", "COURSE.DB", "RESULTS.DB"};

// The alias every view and the start-up use.
inline constexpr const char* kAliasName = "QUILLPAR";

} // namespace store
