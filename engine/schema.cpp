/*
 * Turns CREATE TABLE text into a TableDefinition, declared column types into ColumnType values,
 * and a table's fields into a fixed record buffer that it moves values into and out of.
 * CreateParser pulls tokens from Tokenizer one at a time and checks names, the primary key and
 * each column type against parseColumnType. RecordLayout::build gives every field an offset and a
 * one-byte blank mark after all the values, and every other RecordLayout method depends on that
 * layout. readValue and fieldValue convert between a table's stored values and those bytes, and
 * getField and putField copy them to and from callers.
 */
#include "engine/schema.h"

#include "engine/errors.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace engine {
namespace {

constexpr int kMaxChars = 8000; // a VARCHAR's longest size: its buffer (4n + 1) stays in 32 KB

bool isIdentStart(char c) {
    return std::isalpha(static_cast<unsigned char>(c)) != 0 || c == '_';
}
// Unlike isIdentStart, this also accepts digits and '$'. The tokenizer, name checks and
// firstKeyword all use it to decide where a name ends.
bool isIdentPart(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_' || c == '$';
}

} // namespace

// Drops every whitespace character rather than collapsing it, so "double precision" becomes
// "DOUBLEPRECISION" and "varchar ( 10 )" becomes "VARCHAR(10)". This is why parseColumnType looks
// for DOUBLEPRECISION.
std::string normalizedType(std::string_view text) {
    std::string result;
    for (char c : text) {
        if (std::isspace(static_cast<unsigned char>(c)) == 0) {
            result += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        }
    }
    return result;
}

namespace {

// Reads "NAME(a,b)" into its name and up to two numbers; false when malformed.
bool splitType(const std::string& text, std::string& name, std::vector<int>& args) {
    // name gets everything before the first '(', or the whole text when there is none, in which
    // case args stays empty.
    const auto open = text.find('(');
    name = text.substr(0, open);
    if (open == std::string::npos) {
        return true;
    }
    // text is not empty here because '(' was found in it. Trailing text such as "A(1)B" fails this
    // test.
    if (text.back() != ')') {
        return false;
    }
    // Takes what lies between the first '(' and the final ')'. For "DECIMAL(10,2)" that is "10,2",
    // which yields args {10, 2}.
    std::string inner = text.substr(open + 1, text.size() - open - 2);
    std::size_t pos = 0;
    // An empty inner text still enters once and is refused as an empty part, so "NAME()" fails. So
    // do "(1,)" and "(,1)".
    while (pos <= inner.size()) {
        const auto comma = inner.find(',', pos);
        const std::string part =
            inner.substr(pos, comma == std::string::npos ? comma : comma - pos);
        // Each number has at most five digits, so std::stoi never goes past 99999 and cannot
        // overflow. A stray ')' or space inside the parentheses fails the digit test.
        if (part.empty() || part.size() > 5 || !std::all_of(part.begin(), part.end(), [](char c) {
                return std::isdigit(static_cast<unsigned char>(c)) != 0;
            })) {
            return false;
        }
        args.push_back(std::stoi(part));
        if (comma == std::string::npos) {
            break;
        }
        pos = comma + 1;
    }
    // Three or more numbers make the type malformed even though each one parsed.
    return args.size() <= 2;
}

// The byte size of a field's value in the record buffer. Both fldINT32 and fldDATE (a day number)
// fall to the four-byte default.
uint16_t valueLength(const ColumnType& type) {
    switch (type.fldType) {
    case fldZSTRING:
        // Room for units1 characters of up to four bytes each plus a terminating zero. For
        // VARCHAR(10) that is 41 bytes, and for kMaxChars it is 32001.
        return static_cast<uint16_t>(4 * type.units1 + 1);
    case fldFLOAT:
        return sizeof(double);
    case fldBCD:
        return sizeof(DBIBcd);
    default:
        return sizeof(int32_t);
    }
}

unsigned char* bytes(void* record) {
    return static_cast<unsigned char*>(record);
}
const unsigned char* bytes(const void* record) {
    return static_cast<const unsigned char*>(record);
}

// Every value that does not fit its column ends here, reported as DBIERR_INVALIDPARAM naming the
// field.
[[noreturn]] void badValue(const Field& field, const char* why) {
    throw EngineError(DBIERR_INVALIDPARAM, {"Field: " + field.name, why});
}

// The blank mark of a field in a record buffer.
constexpr unsigned char kHasValue = 0;
// isBlank treats kUnreadable as blank too. kUnreadable marks a stored value that could not be
// converted to the field's type, and getField refuses to return such a field.
constexpr unsigned char kBlank = 1;
constexpr unsigned char kUnreadable = 2;

// A stored value as decimal text rounded to `scale` decimals, or nullopt when it is no number.
std::optional<std::string> decimalText(const ValueView& stored, int scale) {
    // A whole number is already exact, so it is returned at any scale without adding decimals.
    if (const auto* number = std::get_if<int64_t>(&stored)) {
        return std::to_string(*number);
    }
    if (const auto* real = std::get_if<double>(&stored)) {
        // The usual case: the double nearest to a decimal of few digits. Then that decimal, n
        // units of 10^-scale, is the answer: the double lies closer to it than an eighth of a
        // unit, so the printed and rounded text below would give it too.
        static constexpr int kDirectScale = 15;
        // Keeps units and n exactly representable and far inside int64_t, so the cast and the
        // negation below are exact.
        static constexpr double kDirectLimit = 0x1p50;
        if (scale >= 0 && scale <= kDirectScale && std::isfinite(*real)) {
            double power = 1;
            for (int i = 0; i < scale; ++i) {
                power *= 10;
            }
            const double units = std::nearbyint(*real * power);
            // Takes the fast path only when the rounded units divided back give the very same
            // double. For 1.25 at scale 2, units is 125 and 125/100 == 1.25, so the result is
            // "1.25".
            if (std::fabs(units) < kDirectLimit && units / power == *real) {
                const auto n = static_cast<int64_t>(units);
                std::string digits = std::to_string(n < 0 ? -n : n);
                const auto decimals = static_cast<std::size_t>(scale);
                // Pads with zeros so that a digit stays before the point. For -0.05 at scale 2, n
                // is -5, digits "5" becomes "005", then "0.05", then "-0.05".
                if (digits.size() <= decimals) {
                    digits.insert(0, decimals + 1 - digits.size(), '0');
                }
                if (decimals > 0) {
                    digits.insert(digits.size() - decimals, 1, '.');
                }
                return n < 0 ? "-" + digits : digits;
            }
        }
        // The largest finite double prints 309 integer digits, so with at most 40 decimals, a sign
        // and a point the text fits in 400 bytes. Six extra decimals go to roundDecimalText so
        // that it does the final rounding.
        char buffer[400];
        std::snprintf(buffer, sizeof buffer, "%.*f", std::min(scale + 6, 40), *real);
        return roundDecimalText(buffer, scale);
    }
    if (const auto* text = std::get_if<std::string_view>(&stored)) {
        return roundDecimalText(*text, scale);
    }
    return std::nullopt;
}

// A stored value as a whole number, or nullopt when it is none.
std::optional<int64_t> wholeNumber(const ValueView& stored) {
    if (const auto* number = std::get_if<int64_t>(&stored)) {
        return *number;
    }
    if (const auto* real = std::get_if<double>(&stored)) {
        // Only integral doubles below 9.2e18 in size, which is under 2^63, are cast, so the
        // conversion to int64_t is defined.
        if (std::trunc(*real) == *real && std::fabs(*real) < 9.2e18) {
            return static_cast<int64_t>(*real);
        }
        return std::nullopt;
    }
    if (const auto* text = std::get_if<std::string_view>(&stored)) {
        // Text of a whole number (as a storage without types may hold it).
        std::optional<std::string> exact = roundDecimalText(*text, 0);
        // The text must agree with its rounding to 0 decimals when both are rendered at 20
        // decimals, so "12.000" is accepted and "12.5" is refused.
        if (!exact || roundDecimalText(*text, 20) != roundDecimalText(*exact, 20)) {
            return std::nullopt;
        }
        errno = 0;
        char* end = nullptr;
        // strtoll sets errno on overflow, which refuses text that is whole but beyond the range of
        // long long.
        const long long value = std::strtoll(exact->c_str(), &end, 10);
        if (errno != 0 || *end != '\0') {
            return std::nullopt;
        }
        return int64_t{value};
    }
    return std::nullopt;
}

// --- CREATE TABLE --------------------------------------------------------------------------

struct Token {
    // An End token, the default, has empty text and is what next() returns once the input is used
    // up.
    enum Kind { Word, Quoted, Number, Punct, End } kind = End;
    std::string text;
};

class Tokenizer {
public:
    explicit Tokenizer(std::string_view text) : text_(text) {}

    // Reads one token after skipping whitespace, and throws DBIERR_QRYSYNTAX for any character
    // that starts no token.
    Token next() {
        while (pos_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[pos_])) != 0) {
            ++pos_;
        }
        if (pos_ >= text_.size()) {
            return {};
        }
        const char c = text_[pos_];
        const std::size_t start = pos_;
        if (isIdentStart(c)) {
            while (pos_ < text_.size() && isIdentPart(text_[pos_])) {
                ++pos_;
            }
            return {Token::Word, std::string(text_.substr(start, pos_ - start))};
        }
        // Numbers are unsigned digit runs only, so "10.5" reads as 10 and then fails on '.'.
        if (std::isdigit(static_cast<unsigned char>(c)) != 0) {
            while (pos_ < text_.size() && std::isdigit(static_cast<unsigned char>(text_[pos_]))) {
                ++pos_;
            }
            return {Token::Number, std::string(text_.substr(start, pos_ - start))};
        }
        // A quoted name is taken verbatim up to the next double quote, with no escapes. Its
        // content is still checked as a name by CreateParser::name.
        if (c == '"') {
            const auto close = text_.find('"', pos_ + 1);
            if (close == std::string_view::npos) {
                syntax("unterminated quoted name");
            }
            pos_ = close + 1;
            return {Token::Quoted, std::string(text_.substr(start + 1, close - start - 1))};
        }
        if (c == '(' || c == ')' || c == ',' || c == ';') {
            ++pos_;
            return {Token::Punct, std::string(1, c)};
        }
        syntax("unexpected character '" + std::string(1, c) + "'");
    }

    [[noreturn]] static void syntax(const std::string& why) {
        throw EngineError(DBIERR_QRYSYNTAX, {why});
    }

private:
    std::string_view text_;
    std::size_t pos_ = 0;
};

class CreateParser {
public:
    // Reads the first token at once, so current_ always holds the token not yet consumed.
    explicit CreateParser(std::string_view text) : tokens_(text) { advance(); }

    // Accepts CREATE TABLE name ( element, ... ) with an optional ';' and nothing after it. It
    // moves definition_ out, so each parser serves one parse.
    TableDefinition parse() {
        expectWord("CREATE");
        expectWord("TABLE");
        definition_.name = name("table name");
        // SQLite keeps names that begin with "sqlite_" for itself.
        if (upper(definition_.name).rfind("SQLITE_", 0) == 0) {
            Tokenizer::syntax("table names beginning with sqlite_ are reserved: " +
                              definition_.name);
        }
        expectPunct("(");
        do {
            element();
        } while (acceptPunct(","));
        expectPunct(")");
        acceptPunct(";");
        if (current_.kind != Token::End) {
            Tokenizer::syntax("unexpected text after the statement: " + current_.text);
        }
        // A statement holding only a PRIMARY KEY clause has no columns, but it already failed in
        // columnIndex.
        if (definition_.columns.empty()) {
            Tokenizer::syntax("a table needs at least one column");
        }
        return std::move(definition_);
    }

private:
    void advance() { current_ = tokens_.next(); }

    bool isWord(const char* word) const {
        return current_.kind == Token::Word && sameName(current_.text, word);
    }
    bool acceptWord(const char* word) {
        if (!isWord(word)) {
            return false;
        }
        advance();
        return true;
    }
    void expectWord(const char* word) {
        if (!acceptWord(word)) {
            Tokenizer::syntax(std::string("expected ") + word + found());
        }
    }
    bool acceptPunct(const char* punct) {
        if (current_.kind != Token::Punct || current_.text != punct) {
            return false;
        }
        advance();
        return true;
    }
    void expectPunct(const char* punct) {
        if (!acceptPunct(punct)) {
            Tokenizer::syntax(std::string("expected '") + punct + "'" + found());
        }
    }
    std::string found() const {
        return current_.kind == Token::End ? " at the end" : " before '" + current_.text + "'";
    }

    // Accepts a word or a quoted name. Quoting lets a keyword such as PRIMARY serve as a column
    // name, because element only treats an unquoted word as the clause.
    std::string name(const char* what) {
        if (current_.kind != Token::Word && current_.kind != Token::Quoted) {
            Tokenizer::syntax(std::string("expected a ") + what + found());
        }
        std::string result = current_.text;
        // A Word token always passes the character tests, so these tests matter for quoted names
        // (an empty "" or one with spaces fails) and for names longer than DBIMAXNAMELEN.
        if (result.empty() || result.size() > DBIMAXNAMELEN ||
            !std::all_of(result.begin(), result.end(), isIdentPart) || !isIdentStart(result[0])) {
            Tokenizer::syntax(std::string("invalid ") + what + " '" + result + "'");
        }
        advance();
        return result;
    }

    void element() {
        // A table-level key names columns through columnIndex, so it must follow the columns it
        // names. An unknown or later column throws DBIERR_QRYBADFIELD.
        if (isWord("PRIMARY")) {
            advance();
            expectWord("KEY");
            expectPunct("(");
            std::vector<std::size_t> key;
            do {
                const std::string column = name("key column");
                key.push_back(columnIndex(column));
            } while (acceptPunct(","));
            expectPunct(")");
            setPrimaryKey(std::move(key));
            return;
        }
        TableDefinition::Column column;
        column.name = name("column name");
        // Names are compared ignoring case, so "Id" and "ID" clash.
        for (const auto& existing : definition_.columns) {
            if (sameName(existing.name, column.name)) {
                Tokenizer::syntax("duplicate column '" + column.name + "'");
            }
        }
        // These are the names SQLite gives a table's implicit row id.
        if (sameName(column.name, "rowid") || sameName(column.name, "oid") ||
            sameName(column.name, "_rowid_")) {
            Tokenizer::syntax("reserved column name '" + column.name + "'");
        }
        // declared holds the canonical text built by type(), such as "DECIMAL(10,2)", not the text
        // as written.
        column.declared = type();
        std::optional<ColumnType> parsed = parseColumnType(column.declared);
        if (!parsed) {
            throw EngineError(DBIERR_QRYBADTYPE,
                              {"Field: " + column.name, "Type: " + column.declared});
        }
        column.type = *parsed;
        bool key = false;
        // NOT NULL and PRIMARY KEY may come in any order and may repeat. Any other word ends the
        // column, and parse then fails on it with "expected ')'".
        while (true) {
            if (acceptWord("NOT")) {
                expectWord("NULL");
                column.notNull = true;
            } else if (acceptWord("PRIMARY")) {
                expectWord("KEY");
                key = true;
            } else {
                break;
            }
        }
        definition_.columns.push_back(std::move(column));
        // The column is already appended, so its index is size() - 1.
        if (key) {
            setPrimaryKey({definition_.columns.size() - 1});
        }
    }

    // Rebuilds the type as uppercase words and a comma-separated number list with no spaces,
    // joining DOUBLE PRECISION into one type.
    std::string type() {
        if (current_.kind != Token::Word) {
            Tokenizer::syntax("expected a column type" + found());
        }
        std::string text = upper(current_.text);
        advance();
        if (text == "DOUBLE" && acceptWord("PRECISION")) {
            text += " PRECISION";
        }
        if (acceptPunct("(")) {
            text += '(';
            do {
                if (current_.kind != Token::Number) {
                    Tokenizer::syntax("expected a number in the type" + found());
                }
                // A comma goes before every number except the first, which directly follows '('.
                if (text.back() != '(') {
                    text += ',';
                }
                text += current_.text;
                advance();
            } while (acceptPunct(","));
            expectPunct(")");
            text += ')';
        }
        return text;
    }

    std::size_t columnIndex(const std::string& column) const {
        for (std::size_t i = 0; i < definition_.columns.size(); ++i) {
            if (sameName(definition_.columns[i].name, column)) {
                return i;
            }
        }
        throw EngineError(DBIERR_QRYBADFIELD, {"Field: " + column, "key column is not declared"});
    }

    // A column-level and a table-level key count alike, so a second key of either kind is refused.
    void setPrimaryKey(std::vector<std::size_t> key) {
        if (!definition_.primaryKey.empty()) {
            Tokenizer::syntax("more than one primary key");
        }
        if (key.size() > DBIMAXFLDSINKEY) {
            Tokenizer::syntax("too many key columns");
        }
        // Each column is searched for among the ones before it. For the key (0, 2, 0), the third
        // entry finds column 0 at the start and fails.
        for (std::size_t i = 0; i < key.size(); ++i) {
            if (std::find(key.begin(), key.begin() + static_cast<std::ptrdiff_t>(i), key[i]) !=
                key.begin() + static_cast<std::ptrdiff_t>(i)) {
                Tokenizer::syntax("key column named twice");
            }
        }
        definition_.primaryKey = std::move(key);
    }

    Tokenizer tokens_;
    Token current_;
    TableDefinition definition_;
};

} // namespace

// Compares characters one by one through toupper, so equal names need equal lengths.
bool sameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::toupper(static_cast<unsigned char>(x)) ==
                      std::toupper(static_cast<unsigned char>(y));
           });
}

std::string upper(std::string_view text) {
    std::string result(text);
    for (char& c : result) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return result;
}

// Maps a declared type to a field type and its units. For example, "numeric(10, 2)" normalizes to
// "NUMERIC(10,2)" and gives fldBCD with units1 10 and units2 2.
std::optional<ColumnType> parseColumnType(std::string_view declared) {
    std::string name;
    std::vector<int> args;
    if (!splitType(normalizedType(declared), name, args)) {
        return std::nullopt;
    }
    // These three names give the same 32-bit field, and a width such as INT(11) is refused.
    if (name == "INTEGER" || name == "INT" || name == "SMALLINT") {
        return args.empty() ? std::optional(ColumnType{fldINT32, 0, 0}) : std::nullopt;
    }
    if (name == "DATE") {
        return args.empty() ? std::optional(ColumnType{fldDATE, 0, 0}) : std::nullopt;
    }
    if (name == "FLOAT" || name == "DOUBLE" || name == "DOUBLEPRECISION") {
        return args.empty() ? std::optional(ColumnType{fldFLOAT, 0, 0}) : std::nullopt;
    }
    // units1 holds the declared character count, which valueLength turns into bytes.
    if (name == "VARCHAR" || name == "CHAR") {
        if (args.size() != 1 || args[0] < 1 || args[0] > kMaxChars) {
            return std::nullopt;
        }
        return ColumnType{fldZSTRING, static_cast<int16_t>(args[0]), 0};
    }
    // A storage may declare its decimal columns with a word of its own in front.
    if (name.rfind(kDecimalStoragePrefix, 0) == 0 &&
        (name.substr(kDecimalStoragePrefix.size()) == "DECIMAL" ||
         name.substr(kDecimalStoragePrefix.size()) == "NUMERIC")) {
        // After the prefix is removed, the type is read as a plain DECIMAL or NUMERIC below.
        name.erase(0, kDecimalStoragePrefix.size());
    }
    // A precision is required. The scale defaults to 0, and splitType already kept both numbers
    // non-negative.
    if (name == "DECIMAL" || name == "NUMERIC") {
        if (args.empty()) {
            return std::nullopt;
        }
        const int precision = args[0];
        const int scale = args.size() > 1 ? args[1] : 0;
        if (precision < 1 || precision > 32 || scale > precision) {
            return std::nullopt;
        }
        return ColumnType{fldBCD, static_cast<int16_t>(precision), static_cast<int16_t>(scale)};
    }
    return std::nullopt;
}

// Lays out the values in order, with doubles on 8-byte and all others on 4-byte boundaries, then
// one blank mark byte per field, then pads the size to 8. For INT32, FLOAT and VARCHAR(3): 0, 8
// and 16 (13 bytes), marks at 29 to 31, size 32.
bool RecordLayout::build(std::vector<Field> fields) {
    std::size_t offset = 0;
    for (Field& field : fields) {
        field.length = valueLength(field.type);
        const std::size_t align = field.type.fldType == fldFLOAT ? 8 : 4;
        offset = (offset + align - 1) / align * align;
        field.offset = static_cast<uint16_t>(offset);
        offset += field.length;
        // Leaves room for one mark per field and up to 7 bytes of padding, so every later offset
        // and size_ fits uint16_t. On failure fields_ and size_ are left as they were.
        if (offset > std::numeric_limits<uint16_t>::max() - fields.size() - 8) {
            return false;
        }
    }
    for (Field& field : fields) {
        field.nullOffset = static_cast<uint16_t>(offset++);
    }
    size_ = static_cast<uint16_t>((offset + 7) / 8 * 8);
    fields_ = std::move(fields);
    return true;
}

// Field numbers in the description count from 1, and the name is cut to DBIMAXNAMELEN characters.
FLDDesc RecordLayout::describe(std::size_t index) const {
    const Field& field = fields_[index];
    FLDDesc desc{};
    desc.iFldNum = static_cast<uint16_t>(index + 1);
    copyMessage(std::string_view(field.name).substr(0, DBIMAXNAMELEN), desc.szName);
    desc.iFldType = field.type.fldType;
    desc.iSubType = fldstNONE;
    desc.iUnits1 = field.type.units1;
    desc.iUnits2 = field.type.units2;
    desc.iOffset = field.offset;
    desc.iLen = field.length;
    desc.iNullOffs = field.nullOffset;
    desc.bRequired = field.required ? 1 : 0;
    return desc;
}

// Zeroes every value and marks each field blank, which is the state fieldValue reads as empty.
void RecordLayout::clear(void* record) const {
    std::memset(record, 0, size_);
    for (const Field& field : fields_) {
        bytes(record)[field.nullOffset] = kBlank;
    }
}

bool RecordLayout::isBlank(const void* record, std::size_t index) const {
    return bytes(record)[fields_[index].nullOffset] != kHasValue;
}

bool RecordLayout::isUnreadable(const void* record, std::size_t index) const {
    return bytes(record)[fields_[index].nullOffset] == kUnreadable;
}

// Two fields that are both blank or both unreadable count as equal whatever their bytes hold.
// Strings are compared only up to their terminator.
bool RecordLayout::differs(const void* a, const void* b, std::size_t index) const {
    const Field& field = fields_[index];
    if (bytes(a)[field.nullOffset] != bytes(b)[field.nullOffset]) {
        return true;
    }
    if (bytes(a)[field.nullOffset] != kHasValue) {
        return false;
    }
    if (field.type.fldType == fldZSTRING) {
        const auto* x = reinterpret_cast<const char*>(bytes(a) + field.offset);
        const auto* y = reinterpret_cast<const char*>(bytes(b) + field.offset);
        return strncmp(x, y, field.length) != 0;
    }
    return std::memcmp(bytes(a) + field.offset, bytes(b) + field.offset, field.length) != 0;
}

// Converts a stored value to the field's type and writes it with its mark. A value that cannot be
// converted leaves zero bytes marked kUnreadable instead of throwing, so the record can still be
// read.
void RecordLayout::readValue(const ValueView& stored, std::size_t index, void* record) const {
    const Field& field = fields_[index];
    unsigned char* value = bytes(record) + field.offset;
    // What a table holds nearly always: a whole number in an integer field, a number in a
    // floating-point field, a date's text in a date field. Each fills its bytes whole.
    switch (field.type.fldType) {
    // Fast paths for exact matches that fill all of the field's bytes: an in-range int64_t, a
    // double, or a valid ISO date's text. Everything else goes on to the general conversion below.
    case fldINT32:
        if (const auto* whole = std::get_if<int64_t>(&stored);
            whole != nullptr && *whole >= std::numeric_limits<int32_t>::min() &&
            *whole <= std::numeric_limits<int32_t>::max()) {
            const auto narrow = static_cast<int32_t>(*whole);
            std::memcpy(value, &narrow, sizeof narrow);
            bytes(record)[field.nullOffset] = kHasValue;
            return;
        }
        break;
    case fldFLOAT:
        if (const auto* real = std::get_if<double>(&stored)) {
            std::memcpy(value, real, sizeof *real);
            bytes(record)[field.nullOffset] = kHasValue;
            return;
        }
        break;
    case fldDATE:
        if (const auto* text = std::get_if<std::string_view>(&stored)) {
            if (const std::optional<int32_t> day = dayFromIsoDate(*text)) {
                std::memcpy(value, &*day, sizeof *day);
                bytes(record)[field.nullOffset] = kHasValue;
                return;
            }
        }
        break;
    default:
        break;
    }
    // Zeroing first gives every string its terminator and leaves unreadable or blank values as
    // zeros.
    std::memset(value, 0, field.length);
    unsigned char mark = kHasValue;
    if (std::holds_alternative<std::monostate>(stored)) {
        mark = kBlank;
    } else {
        switch (field.type.fldType) {
        // Accepts integral doubles and whole-number text through wholeNumber. For example, 3.0
        // gives 3, while "3.5" and 3000000000 are unreadable.
        case fldINT32: {
            const std::optional<int64_t> wide = wholeNumber(stored);
            if (!wide || *wide < std::numeric_limits<int32_t>::min() ||
                *wide > std::numeric_limits<int32_t>::max()) {
                mark = kUnreadable;
                break;
            }
            const auto narrow = static_cast<int32_t>(*wide);
            std::memcpy(value, &narrow, sizeof narrow);
            break;
        }
        case fldFLOAT: {
            double number = 0;
            if (const auto* whole = std::get_if<int64_t>(&stored)) {
                number = static_cast<double>(*whole);
            } else if (const auto* real = std::get_if<double>(&stored)) {
                number = *real;
            } else {
                const std::string text(std::get<std::string_view>(stored));
                char* end = nullptr;
                number = std::strtod(text.c_str(), &end);
                // The whole text must parse as a number and also be accepted by roundDecimalText,
                // and empty text is unreadable.
                if (text.empty() || *end != '\0' || !roundDecimalText(text, 0)) {
                    mark = kUnreadable;
                    break;
                }
            }
            std::memcpy(value, &number, sizeof number);
            break;
        }
        // The value is rendered at the column's scale. When it has more digits than the declared
        // precision, the maximum precision of 32 is used instead so that the value is not lost.
        case fldBCD: {
            std::optional<std::string> text = decimalText(stored, field.type.units2);
            std::optional<DBIBcd> bcd;
            if (text) {
                bcd = bcdFromText(*text, field.type.units1, field.type.units2);
                if (!bcd) { // more digits than declared: keep the value, widen the precision
                    bcd = bcdFromText(*text, 32, field.type.units2);
                }
            }
            if (!bcd) {
                mark = kUnreadable;
                break;
            }
            std::memcpy(value, &*bcd, sizeof *bcd);
            break;
        }
        // Only text can become a date. A number stored in a date field is unreadable.
        case fldDATE: {
            const auto* text = std::get_if<std::string_view>(&stored);
            std::optional<int32_t> day = text == nullptr ? std::nullopt : dayFromIsoDate(*text);
            if (!day) {
                mark = kUnreadable;
                break;
            }
            std::memcpy(value, &*day, sizeof *day);
            break;
        }
        // String fields take text as it is, and numbers are turned into text (0.1 prints as
        // "0.1"). The text is then cut to units1 characters and at most length - 1 bytes, which
        // keeps the terminator.
        default: {
            std::string number;
            std::string_view text;
            if (const auto* view = std::get_if<std::string_view>(&stored)) {
                text = *view;
            } else if (const auto* whole = std::get_if<int64_t>(&stored)) {
                number = std::to_string(*whole);
                text = number;
            } else {
                char buffer[32];
                std::snprintf(buffer, sizeof buffer, "%.15g", std::get<double>(stored));
                number = buffer;
                text = number;
            }
            const std::string_view cut =
                cutUtf8(text, static_cast<std::size_t>(field.type.units1), field.length - 1U);
            std::memcpy(value, cut.data(), cut.size());
            break;
        }
        }
    }
    bytes(record)[field.nullOffset] = mark;
}

// Returns the field as a stored value. Blank and unreadable fields both give an empty Value,
// because isBlank counts both.
Value RecordLayout::fieldValue(std::size_t index, const void* record) const {
    const Field& field = fields_[index];
    if (isBlank(record, index)) {
        return {};
    }
    const unsigned char* value = bytes(record) + field.offset;
    switch (field.type.fldType) {
    case fldINT32: {
        int32_t number = 0;
        std::memcpy(&number, value, sizeof number);
        // Widened to int64_t, the same alternative that readValue's fast path accepts.
        return int64_t{number};
    }
    case fldFLOAT: {
        double number = 0;
        std::memcpy(&number, value, sizeof number);
        return number;
    }
    case fldBCD: {
        DBIBcd bcd{};
        std::memcpy(&bcd, value, sizeof bcd);
        std::optional<Value> stored = storedDecimal(bcd, field.type.units1, field.type.units2);
        if (!stored) {
            badValue(field, "decimal value does not fit the column");
        }
        return std::move(*stored);
    }
    case fldDATE: {
        int32_t day = 0;
        std::memcpy(&day, value, sizeof day);
        // Day 0 is the zero a blank record holds, and it reads back as empty.
        if (day == 0) {
            return {};
        }
        std::optional<std::string> iso = isoDateFromDay(day);
        if (!iso) {
            badValue(field, "date out of range");
        }
        return *iso;
    }
    // strnlen stops at the field's length even without a terminator, and the text is cut again to
    // the column's limits.
    default: {
        const auto* text = reinterpret_cast<const char*>(value);
        const std::size_t size = strnlen(text, field.length);
        return std::string(cutUtf8(std::string_view(text, size),
                                   static_cast<std::size_t>(field.type.units1), field.length - 1U));
    }
    }
}

// Copies the field into the caller's buffer in record format, and reports through blank whether it
// is empty. dest must hold the field's full length.
DBIResult RecordLayout::getField(std::size_t index, const void* record, void* dest,
                                 DBIBOOL* blank) const {
    const Field& field = fields_[index];
    const bool isNull = isBlank(record, index);
    // This is checked before anything is written, so an unreadable field sets neither blank nor
    // dest.
    if (isUnreadable(record, index)) {
        throw EngineError(DBIERR_BADVALUE, {"Field: " + field.name});
    }
    if (blank != nullptr) {
        *blank = isNull ? 1 : 0;
    }
    if (dest == nullptr) {
        return DBIERR_NONE;
    }
    // Strings are copied up to their terminator, at most length - 1 bytes, and closed with a zero.
    // A blank string gives "".
    if (field.type.fldType == fldZSTRING) {
        const auto* text = reinterpret_cast<const char*>(bytes(record) + field.offset);
        const std::size_t size = isNull ? 0 : strnlen(text, field.length - 1U);
        std::memcpy(dest, text, size);
        static_cast<char*>(dest)[size] = '\0';
    } else if (isNull) {
        // Other blank fields come back as zero bytes.
        std::memset(dest, 0, field.length);
    } else {
        std::memcpy(dest, bytes(record) + field.offset, field.length);
    }
    return DBIERR_NONE;
}

// Writes a value from the caller in record format and marks it present. A null src blanks the
// field.
DBIResult RecordLayout::putField(std::size_t index, void* record, const void* src) const {
    const Field& field = fields_[index];
    unsigned char* value = bytes(record) + field.offset;
    if (src == nullptr) {
        std::memset(value, 0, field.length);
        bytes(record)[field.nullOffset] = kBlank;
        return DBIERR_NONE;
    }
    switch (field.type.fldType) {
    // src is read as a C string and cut to the column's character and byte limits, with the rest
    // of the field zeroed.
    case fldZSTRING: {
        const auto* text = static_cast<const char*>(src);
        const std::string_view cut =
            cutUtf8(text, static_cast<std::size_t>(field.type.units1), field.length - 1U);
        std::memset(value, 0, field.length);
        std::memcpy(value, cut.data(), cut.size());
        break;
    }
    case fldBCD: {
        DBIBcd given{};
        std::memcpy(&given, src, sizeof given);
        // The decimal must fit the declared precision and scale, otherwise the call throws and
        // leaves the record unchanged.
        const std::optional<DBIBcd> stored =
            fitDecimal(given, field.type.units1, field.type.units2);
        if (!stored) {
            badValue(field, "decimal value does not fit the column");
        }
        std::memcpy(value, &*stored, sizeof *stored);
        break;
    }
    case fldDATE: {
        int32_t day = 0;
        std::memcpy(&day, src, sizeof day);
        // Day 0 means no date, the same as a null src.
        if (day == 0) {
            return putField(index, record, nullptr);
        }
        if (!isoDateFromDay(day)) {
            badValue(field, "date out of range");
        }
        std::memcpy(value, &day, sizeof day);
        break;
    }
    // INT32 and FLOAT values are copied byte for byte without checking.
    default:
        std::memcpy(value, src, field.length);
        break;
    }
    bytes(record)[field.nullOffset] = kHasValue;
    return DBIERR_NONE;
}

// Each call uses a fresh parser, so one parse never sees another's state.
TableDefinition parseCreateTable(std::string_view text) {
    return CreateParser(text).parse();
}

std::string firstKeyword(std::string_view text) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        if (std::isspace(static_cast<unsigned char>(text[pos])) != 0) {
            ++pos;
        } else if (text.substr(pos, 2) == "--") {
            const auto end = text.find('\n', pos);
            pos = end == std::string_view::npos ? text.size() : end + 1;
        } else if (text.substr(pos, 2) == "/*") {
            const auto end = text.find("*/", pos + 2);
            pos = end == std::string_view::npos ? text.size() : end + 2;
        } else {
            break;
        }
    }
    // The word is a run of identifier characters, so text starting with '(' or a quote gives an
    // empty result.
    std::size_t end = pos;
    while (end < text.size() && isIdentPart(text[end])) {
        ++end;
    }
    return upper(text.substr(pos, end - pos));
}

} // namespace engine
