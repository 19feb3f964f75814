// Exact arithmetic for the query connection: DECIMAL and INTEGER values as scaled integers, and
// one correctly rounded division at the end. SQLite computes with doubles (80 - 70.2 gives
// 9.799999999999997); these functions, and the rewrite of a select list onto them
// (engine/sqlite/sqlitequery.cpp), make sums, differences and products exact and give a
// quotient as the double nearest its exact value.
#pragma once

#include "engine/sqlite/sqlite.h"

#include <cstdint>
#include <optional>
#include <string>

namespace engine {

// What the functions leave behind when a value is no number (text in a number column).
struct ExactState {
    std::optional<std::string> badValue;
};

// Registers on `db`, with `state` receiving the value that stopped a statement:
//   quillpar_exact(v, s)  v (integer, real or decimal text) as an integer scaled by 10^s;
//   quillpar_add(a, b), quillpar_sub(a, b), quillpar_mul(a, b)  on scaled integers, exact
//                         (an overflow stops the statement);
//   quillpar_div(n, d)    the double nearest n / d (NULL when d is 0);
//   quillpar_real(n, s)   the double nearest n / 10^s.
// A NULL argument gives NULL.
void registerExactFunctions(sqlite3* db, ExactState& state);

// The double nearest to n / d (d not 0), rounded once.
double nearestQuotient(int64_t n, int64_t d);

// The largest scale the functions take (10^18 fits 64 bits).
inline constexpr int kMaxExactScale = 18;

} // namespace engine
