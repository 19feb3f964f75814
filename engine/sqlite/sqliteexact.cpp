/*
 * Gives SQLite connections decimal arithmetic on scaled 64-bit integers, a value with `scale`
 * decimals being held as value·10^scale. quillpar_exact turns a stored integer, double or text
 * into that integer; add, sub and mul combine two and raise an SQL error on overflow instead of
 * wrapping; div and real turn them back into the double nearest the exact quotient through
 * nearestQuotient. A NULL argument makes any of them answer NULL, and text that is no number is
 * kept in the ExactState given at registration.
 */
#include "engine/sqlite/sqliteexact.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace engine {
namespace {

// Index s holds 10^s; 10^18 is the largest power of ten an int64 holds.
constexpr int64_t kPowersOfTen[kMaxExactScale + 1] = {1,
                                                      10,
                                                      100,
                                                      1000,
                                                      10000,
                                                      100000,
                                                      1000000,
                                                      10000000,
                                                      100000000,
                                                      1000000000,
                                                      10000000000,
                                                      100000000000,
                                                      1000000000000,
                                                      10000000000000,
                                                      100000000000000,
                                                      1000000000000000,
                                                      10000000000000000,
                                                      100000000000000000,
                                                      1000000000000000000};

// Every integer of smaller magnitude is exactly a double.
constexpr int64_t kExactDoubleLimit = int64_t{1} << 53;

// The user data is the ExactState passed to registerExactFunctions, so it must outlive the
// connection's calls.
ExactState& stateOf(sqlite3_context* context) {
    return *static_cast<ExactState*>(sqlite3_user_data(context));
}

bool anyNull(int argc, sqlite3_value** argv) {
    for (int i = 0; i < argc; ++i) {
        if (sqlite3_value_type(argv[i]) == SQLITE_NULL) {
            return true;
        }
    }
    return false;
}

void overflow(sqlite3_context* context) {
    sqlite3_result_error(context, "exact numeric result out of range", -1);
}

// Exact decimal text rounded to `scale` decimals as a scaled integer; nullopt when the text is
// no number or the result does not fit.
std::optional<int64_t> scaledFromText(const std::string& text, int scale) {
    // Dropping the point from the rounded text leaves the scaled digits: for a rounded 12.35 at
    // scale 2, 1235.
    const std::optional<std::string> rounded = roundDecimalText(text, scale);
    if (!rounded) {
        return std::nullopt;
    }
    std::string digits;
    for (const char c : *rounded) {
        if (c != '.') {
            digits += c;
        }
    }
    // strtoll sets errno only on a range error, so it is cleared first; ERANGE means the scaled
    // value exceeds int64.
    errno = 0;
    char* end = nullptr;
    const long long value = std::strtoll(digits.c_str(), &end, 10);
    if (errno != 0 || *end != '\0') {
        return std::nullopt;
    }
    return int64_t{value};
}

// A stored double as the decimal with `scale` decimals it stands for: the double nearest that
// decimal, as a table file stores a DECIMAL value. A double with more decimals is rounded the way
// a record reads it.
std::optional<int64_t> scaledFromDouble(double value, int scale) {
    if (!std::isfinite(value)) {
        return std::nullopt;
    }
    // The nearest integer is kept only if dividing it back gives this very double: 0.1 at scale 1
    // gives 1, and 1/10 is 0.1 again; 0.125 at scale 2 gives 12, 0.12 differs, so the text path
    // rounds instead.
    const double scaled = value * static_cast<double>(kPowersOfTen[scale]);
    if (std::fabs(scaled) < static_cast<double>(kExactDoubleLimit)) {
        const auto candidate = static_cast<int64_t>(std::nearbyint(scaled));
        if (nearestQuotient(candidate, kPowersOfTen[scale]) == value) {
            return candidate;
        }
    }
    char buffer[400];
    // Six decimals past the scale let the text rounding see the digits beyond it; snprintf cuts an
    // over-long text to the buffer.
    std::snprintf(buffer, sizeof buffer, "%.*f", scale + 6, value);
    return scaledFromText(buffer, scale);
}

// The scale given as the second argument; nullopt, with the function's result set, when an
// argument is NULL (the result is NULL) or the scale is out of range.
std::optional<int> scaleArgument(sqlite3_context* context, int argc, sqlite3_value** argv) {
    if (anyNull(argc, argv)) {
        sqlite3_result_null(context);
        return std::nullopt;
    }
    // The scale indexes kPowersOfTen, so anything outside 0..kMaxExactScale is reported as an
    // overflow error.
    const int scale = sqlite3_value_int(argv[1]);
    if (scale < 0 || scale > kMaxExactScale) {
        overflow(context);
        return std::nullopt;
    }
    return scale;
}

void exactFunction(sqlite3_context* context, int argc, sqlite3_value** argv) {
    const std::optional<int> given = scaleArgument(context, argc, argv);
    if (!given) {
        return;
    }
    const int scale = *given;
    std::optional<int64_t> result;
    switch (sqlite3_value_type(argv[0])) {
    case SQLITE_INTEGER: {
        int64_t scaled = 0;
        // 5 at scale 2 gives 500; a product beyond int64 leaves result empty and ends in the
        // overflow error.
        if (!__builtin_mul_overflow(sqlite3_value_int64(argv[0]), kPowersOfTen[scale], &scaled)) {
            result = scaled;
        }
        break;
    }
    case SQLITE_FLOAT:
        result = scaledFromDouble(sqlite3_value_double(argv[0]), scale);
        break;
    default: {
        // Text, and any blob, goes through decimal text; text that is no number is kept in
        // badValue before the error so the caller can name it.
        const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
        const std::string value(text == nullptr ? "" : text,
                                static_cast<std::size_t>(sqlite3_value_bytes(argv[0])));
        result = scaledFromText(value, scale);
        if (!result) {
            stateOf(context).badValue = value;
            sqlite3_result_error(context, "stored value is not a number", -1);
            return;
        }
        break;
    }
    }
    if (!result) {
        overflow(context);
        return;
    }
    sqlite3_result_int64(context, *result);
}

// Op reports overflow by returning true, as the __builtin_*_overflow helpers do; both arguments
// are read as int64 whatever SQLite type they hold.
template <bool (*Op)(int64_t, int64_t, int64_t*)>
void integerFunction(sqlite3_context* context, int argc, sqlite3_value** argv) {
    if (anyNull(argc, argv)) {
        sqlite3_result_null(context);
        return;
    }
    int64_t result = 0;
    if (Op(sqlite3_value_int64(argv[0]), sqlite3_value_int64(argv[1]), &result)) {
        overflow(context);
        return;
    }
    sqlite3_result_int64(context, result);
}

bool add(int64_t a, int64_t b, int64_t* out) {
    return __builtin_add_overflow(a, b, out);
}
bool subtract(int64_t a, int64_t b, int64_t* out) {
    return __builtin_sub_overflow(a, b, out);
}
bool multiply(int64_t a, int64_t b, int64_t* out) {
    return __builtin_mul_overflow(a, b, out);
}

void divideFunction(sqlite3_context* context, int argc, sqlite3_value** argv) {
    // A zero divisor answers NULL rather than an error; otherwise the quotient is the double
    // nearest its exact value, e.g. 1235 by 100 gives the double nearest 12.35.
    if (anyNull(argc, argv) || sqlite3_value_int64(argv[1]) == 0) {
        sqlite3_result_null(context); // as SQLite answers a division by zero
        return;
    }
    sqlite3_result_double(
        context, nearestQuotient(sqlite3_value_int64(argv[0]), sqlite3_value_int64(argv[1])));
}

void realFunction(sqlite3_context* context, int argc, sqlite3_value** argv) {
    // Undoes the scaling: quillpar_real(1235, 2) gives the double nearest 12.35; scaleArgument has
    // already set the result when it answers nullopt.
    if (const std::optional<int> scale = scaleArgument(context, argc, argv)) {
        sqlite3_result_double(context,
                              nearestQuotient(sqlite3_value_int64(argv[0]), kPowersOfTen[*scale]));
    }
}

__extension__ using Wide = unsigned __int128;

int leadingZeros(uint64_t value) {
    return __builtin_clzll(value);
}

} // namespace

double nearestQuotient(int64_t n, int64_t d) {
    if (n > -kExactDoubleLimit && n < kExactDoubleLimit && d > -kExactDoubleLimit &&
        d < kExactDoubleLimit) {
        // Both are doubles exactly, and an IEEE division rounds its exact quotient once.
        return static_cast<double>(n) / static_cast<double>(d);
    }
    const bool negative = (n < 0) != (d < 0);
    const uint64_t a = n < 0 ? 0 - static_cast<uint64_t>(n) : static_cast<uint64_t>(n);
    const uint64_t b = d < 0 ? 0 - static_cast<uint64_t>(d) : static_cast<uint64_t>(d);
    if (a == 0) {
        return 0.0;
    }
    // Both normalised to [2^63, 2^64): the quotient of a·2^64 by b then has 64 or 65 bits. One
    // more bit below them is set when the division leaves a remainder, so that the conversion
    // to double (round to nearest, ties to even) rounds the exact quotient once.
    const int shiftA = leadingZeros(a);
    const int shiftB = leadingZeros(b);
    // Worked example: n = 2^60, d = 3 give shiftA 3 and shiftB 62, so numerator 2^127 and divisor
    // 3·2^62; the quotient 2^65/3 truncates with a remainder, gets the sticky bit, and ldexp by
    // 62−3−65 = −6 brings it back to about 2^60/3.
    const Wide numerator = static_cast<Wide>(a << shiftA) << 64;
    const uint64_t divisor = b << shiftB;
    Wide quotient = numerator / divisor;
    const bool inexact = numerator % divisor != 0;
    quotient = (quotient << 1) | (inexact ? 1U : 0U);
    // The shifts made the quotient a/b·2^(shiftA−shiftB+65), which ldexp undoes by a power of two
    // without a second rounding.
    const double magnitude = std::ldexp(static_cast<double>(quotient), shiftB - shiftA - 65);
    return negative ? -magnitude : magnitude;
}

void registerExactFunctions(sqlite3* db, ExactState& state) {
    // DETERMINISTIC lets SQLite treat equal arguments as giving equal results; INNOCUOUS lets the
    // functions run in views and triggers when the schema is not trusted.
    constexpr int kFlags = SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS;
    struct Function {
        const char* name;
        void (*call)(sqlite3_context*, int, sqlite3_value**);
    };
    const Function functions[] = {{"quillpar_exact", exactFunction},
                                  {"quillpar_add", integerFunction<add>},
                                  {"quillpar_sub", integerFunction<subtract>},
                                  {"quillpar_mul", integerFunction<multiply>},
                                  {"quillpar_div", divideFunction},
                                  {"quillpar_real", realFunction}};
    for (const Function& function : functions) {
        sqlite3_create_function_v2(db, function.name, 2, kFlags, &state, function.call, nullptr,
                                   nullptr, nullptr);
    }
}

} // namespace engine
