// Local SQL over the attached table files. Before a SELECT is prepared, each arithmetic
// expression of its select list over INTEGER and DECIMAL columns and numeric literals is
// rewritten onto the exact functions of engine/sqlite/sqliteexact.h:
//
//   (SCORE-COURSE.RATING)*113/COURSE.SLOPE
//   → quillpar_div(quillpar_mul(quillpar_sub(quillpar_mul(quillpar_exact(SCORE, 0), 10),
//         quillpar_exact(COURSE.RATING, 1)), 113), quillpar_mul(quillpar_exact(COURSE.SLOPE, 0),
//         10)) AS "(SCORE-COURSE.RATING)*113/COURSE.SLOPE"
//
// Each exact sub-expression is an integer scaled by a power of ten that the rewrite knows; a
// division of decimals is one correctly rounded division, and a decimal result is read as the
// double nearest it. A division of two integers stays SQL's integer division. Where the rewrite
// cannot type every operand (a function call, a CASE, a text or floating-point column), the
// expression is left to SQLite as written.
#include "engine/sqlite/sqlitequery.h"

#include "engine/sqltokens.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <initializer_list>
#include <optional>

namespace engine {
namespace {

// Statements that are well formed but that the engine does not run are refused before they get
// here (engine/database.cpp); the authorizer is the net below that.
constexpr std::array kDeniedFunctions = {"load_extension", "fts3_tokenizer", "readfile",
                                         "writefile", "edit"};

// Lets a query read tables and call plain functions, and nothing else; `denied` (a bool) is set
// when it refuses something.
int queryAuthorizer(void* denied, int action, const char*, const char* arg2, const char*,
                    const char*) {
    bool allowed = false;
    switch (action) {
    case SQLITE_SELECT:
    case SQLITE_READ:
    case SQLITE_RECURSIVE:
        allowed = true;
        break;
    case SQLITE_FUNCTION:
        allowed = true;
        for (const char* name : kDeniedFunctions) {
            allowed = allowed && !(arg2 != nullptr && sameName(arg2, name));
        }
        break;
    default:
        break;
    }
    if (!allowed) {
        *static_cast<bool*>(denied) = true;
        return SQLITE_DENY;
    }
    return SQLITE_OK;
}

// The authorizer off for the engine's own statements on the connection.
class AuthorizerOff {
public:
    AuthorizerOff(sqlite3* db, bool& denied) : db_(db), denied_(denied) {
        sqlite3_set_authorizer(db_, nullptr, nullptr);
    }
    ~AuthorizerOff() { sqlite3_set_authorizer(db_, queryAuthorizer, &denied_); }
    AuthorizerOff(const AuthorizerOff&) = delete;
    AuthorizerOff& operator=(const AuthorizerOff&) = delete;

private:
    sqlite3* db_;
    bool& denied_;
};

// Runs one of the engine's own statements with texts bound to its parameters in order; answers
// SQLite's code of the step (SQLITE_DONE when it ran), or of the prepare when that failed.
int runWithTexts(sqlite3* db, const char* sql, std::initializer_list<const std::string*> texts) {
    sqlite3_stmt* raw = nullptr;
    const int rc = sqlite3_prepare_v2(db, sql, -1, &raw, nullptr);
    Statement stmt(raw);
    if (rc != SQLITE_OK) {
        return rc;
    }
    int param = 0;
    for (const std::string* text : texts) {
        sqlite3_bind_text(raw, ++param, text->c_str(), -1, SQLITE_TRANSIENT);
    }
    return sqlite3_step(raw);
}

// 10^exponent as SQL text, for exponent >= 0. (Built in place: GCC 12 at -O3 reads a false
// overlap into "1" + std::string(...).)
std::string powerOfTen(int exponent) {
    std::string digits(static_cast<std::size_t>(exponent) + 1, '0');
    digits.front() = '1';
    return digits;
}

// --- the rewrite of a select list --------------------------------------------------------------

struct Source {
    std::string name;
    std::string alias;
    const std::vector<Field>* fields = nullptr;
};

// An expression as the rewrite emits it: exact (an integer scaled by 10^scale; `integer` when
// SQL types it INTEGER) or a double.
struct Node {
    bool exact = true;
    bool integer = false;
    int scale = 0;
    std::string sql;
};

class ExpressionRewrite {
public:
    ExpressionRewrite(const std::string& text, const std::vector<SqlToken>& tokens,
                      const std::vector<Source>& sources)
        : text_(text), tokens_(tokens), sources_(sources) {}

    // The expression over tokens [begin, end) rewritten, or nullopt when it is not one to
    // rewrite. `operated` tells whether it has an operator at all.
    std::optional<Node> parse(std::size_t begin, std::size_t end, bool& operated) {
        pos_ = begin;
        end_ = end;
        operated_ = false;
        std::optional<Node> node = sum();
        operated = operated_;
        if (!node || pos_ != end_) {
            return std::nullopt;
        }
        return node;
    }

    static std::string asResult(const Node& node) {
        if (!node.exact || node.scale == 0) {
            return node.sql;
        }
        return "quillpar_real(" + node.sql + ", " + std::to_string(node.scale) + ")";
    }

private:
    const SqlToken* peek() const { return pos_ < end_ ? &tokens_[pos_] : nullptr; }
    bool acceptOperator(std::string_view op) {
        if (const SqlToken* token = peek(); token != nullptr && isOperator(*token, op)) {
            ++pos_;
            return true;
        }
        return false;
    }

    static std::string real(const Node& node) {
        if (!node.exact) {
            return node.sql;
        }
        return "quillpar_real(" + node.sql + ", " + std::to_string(node.scale) + ")";
    }
    static std::string rescaled(const Node& node, int scale) {
        if (scale == node.scale) {
            return node.sql;
        }
        return "quillpar_mul(" + node.sql + ", " + powerOfTen(scale - node.scale) + ")";
    }

    static std::optional<Node> combine(const Node& a, char op, const Node& b) {
        if (!a.exact || !b.exact) {
            // Appended piece by piece: GCC 12 at -O3 reads a false overlap into "(" + ...
            std::string sql(1, '(');
            sql.append(real(a)).append(1, ' ').append(1, op).append(1, ' ');
            sql.append(real(b)).append(1, ')');
            return Node{false, false, 0, std::move(sql)};
        }
        switch (op) {
        case '+':
        case '-': {
            const int scale = std::max(a.scale, b.scale);
            return Node{true, a.integer && b.integer, scale,
                        std::string(op == '+' ? "quillpar_add(" : "quillpar_sub(") +
                            rescaled(a, scale) + ", " + rescaled(b, scale) + ")"};
        }
        case '*': {
            const int scale = a.scale + b.scale;
            if (scale > kMaxExactScale) {
                return std::nullopt;
            }
            return Node{true, a.integer && b.integer, scale,
                        "quillpar_mul(" + a.sql + ", " + b.sql + ")"};
        }
        default:
            if (a.integer && b.integer) {
                return Node{true, true, 0, "(" + a.sql + " / " + b.sql + ")"};
            }
            if (a.scale + b.scale > kMaxExactScale) {
                return std::nullopt;
            }
            // (A / 10^sa) / (B / 10^sb) = (A · 10^sb) / (B · 10^sa), divided once.
            return Node{false, false, 0,
                        "quillpar_div(" + rescaled(a, a.scale + b.scale) + ", " +
                            rescaled(Node{true, false, b.scale, b.sql}, a.scale + b.scale) + ")"};
        }
    }

    std::optional<Node> sum() {
        std::optional<Node> left = product();
        while (left) {
            char op = 0;
            if (acceptOperator("+")) {
                op = '+';
            } else if (acceptOperator("-")) {
                op = '-';
            } else {
                break;
            }
            operated_ = true;
            std::optional<Node> right = product();
            if (!right) {
                return std::nullopt;
            }
            left = combine(*left, op, *right);
        }
        return left;
    }

    std::optional<Node> product() {
        std::optional<Node> left = unary();
        while (left) {
            char op = 0;
            if (acceptOperator("*")) {
                op = '*';
            } else if (acceptOperator("/")) {
                op = '/';
            } else {
                break;
            }
            operated_ = true;
            std::optional<Node> right = unary();
            if (!right) {
                return std::nullopt;
            }
            left = combine(*left, op, *right);
        }
        return left;
    }

    std::optional<Node> unary() {
        if (acceptOperator("+")) {
            return unary();
        }
        if (acceptOperator("-")) {
            std::optional<Node> operand = unary();
            if (!operand) {
                return std::nullopt;
            }
            if (!operand->exact) {
                return Node{false, false, 0, "(-" + operand->sql + ")"};
            }
            return Node{true, operand->integer, operand->scale,
                        "quillpar_sub(0, " + operand->sql + ")"};
        }
        return primary();
    }

    std::optional<Node> primary() {
        const SqlToken* token = peek();
        if (token == nullptr) {
            return std::nullopt;
        }
        if (isOperator(*token, "(")) {
            ++pos_;
            std::optional<Node> inner = sum();
            if (!inner || !acceptOperator(")")) {
                return std::nullopt;
            }
            return inner;
        }
        if (token->kind == SqlToken::Number) {
            ++pos_;
            return literal(token->text);
        }
        if (token->kind != SqlToken::Word && token->kind != SqlToken::QuotedName) {
            return std::nullopt;
        }
        const std::size_t first = pos_++;
        std::string qualifier;
        std::string column = token->text;
        if (const SqlToken* dot = peek(); dot != nullptr && isOperator(*dot, ".")) {
            ++pos_;
            const SqlToken* name = peek();
            if (name == nullptr ||
                (name->kind != SqlToken::Word && name->kind != SqlToken::QuotedName)) {
                return std::nullopt;
            }
            ++pos_;
            qualifier = column;
            column = name->text;
        }
        if (const SqlToken* next = peek(); next != nullptr && isOperator(*next, "(")) {
            return std::nullopt; // a function call
        }
        const Field* field = resolve(qualifier, column);
        if (field == nullptr) {
            return std::nullopt;
        }
        const std::string ref =
            text_.substr(tokens_[first].begin, tokens_[pos_ - 1].end - tokens_[first].begin);
        if (field->type.fldType == fldINT32) {
            return Node{true, true, 0, "quillpar_exact(" + ref + ", 0)"};
        }
        if (field->type.fldType == fldBCD && field->type.units2 <= kMaxExactScale) {
            return Node{true, false, field->type.units2,
                        "quillpar_exact(" + ref + ", " + std::to_string(field->type.units2) + ")"};
        }
        return std::nullopt;
    }

    static std::optional<Node> literal(const std::string& text) {
        std::string digits;
        int scale = 0;
        bool point = false;
        for (const char c : text) {
            if (c == '.') {
                if (point) {
                    return std::nullopt;
                }
                point = true;
            } else if (c >= '0' && c <= '9') {
                digits += c;
                scale += point ? 1 : 0;
            } else {
                return std::nullopt; // an exponent or a hexadecimal literal: not exact
            }
        }
        const std::size_t first = digits.find_first_not_of('0');
        digits = first == std::string::npos ? "0" : digits.substr(first);
        if (digits.size() > 18 || scale > kMaxExactScale) {
            return std::nullopt;
        }
        return Node{true, !point, scale, digits};
    }

    const Field* resolve(const std::string& qualifier, const std::string& column) const {
        const Field* found = nullptr;
        for (const Source& source : sources_) {
            if (!qualifier.empty() &&
                !sameName(qualifier, source.alias.empty() ? source.name : source.alias)) {
                continue;
            }
            for (const Field& field : *source.fields) {
                if (sameName(field.name, column)) {
                    if (found != nullptr) {
                        return nullptr; // ambiguous: SQLite reports it
                    }
                    found = &field;
                }
            }
        }
        return found;
    }

    const std::string& text_;
    const std::vector<SqlToken>& tokens_;
    const std::vector<Source>& sources_;
    std::size_t pos_ = 0;
    std::size_t end_ = 0;
    bool operated_ = false;
};

bool isClauseWord(const SqlToken& token) {
    for (const char* word :
         {"WHERE", "GROUP", "HAVING", "ORDER", "LIMIT", "WINDOW", "UNION", "EXCEPT", "INTERSECT"}) {
        if (isWord(token, word)) {
            return true;
        }
    }
    return isOperator(token, ";");
}

bool isJoinWord(const SqlToken& token) {
    for (const char* word : {"JOIN", "INNER", "LEFT", "RIGHT", "FULL", "CROSS", "NATURAL", "OUTER",
                             "ON", "USING", "INDEXED", "NOT"}) {
        if (isWord(token, word)) {
            return true;
        }
    }
    return false;
}

// --- whole numbers as parameters ----------------------------------------------------------------

bool isComparison(const SqlToken& token) {
    for (const char* op : {"=", "==", "<>", "!=", "<", "<=", ">", ">="}) {
        if (isOperator(token, op)) {
            return true;
        }
    }
    return false;
}

// A query's text with each whole number that is compared after the statement's own FROM
// ("GOLFER = 17", "SCORE > -3") written as a parameter, and the numbers in parameter order. A
// literal and a bound number compare alike in SQLite (neither has an affinity), and the select
// list, whose text names the answer's columns, is left as written. A text with a parameter of
// its own, or a character that starts no token, is left as it is.
struct ParameterizedText {
    std::string text;
    std::vector<int64_t> values;
};

ParameterizedText parameterized(const std::string& text) {
    const std::vector<SqlToken> tokens = sqlTokens(text);
    ParameterizedText result;
    if (std::any_of(tokens.begin(), tokens.end(),
                    [](const SqlToken& token) { return token.kind == SqlToken::Other; })) {
        result.text = text;
        return result;
    }
    std::size_t from = tokens.size();
    int depth = 0;
    for (std::size_t i = 0; i < tokens.size() && from == tokens.size(); ++i) {
        if (isOperator(tokens[i], "(")) {
            ++depth;
        } else if (isOperator(tokens[i], ")")) {
            --depth;
        } else if (depth == 0 && isWord(tokens[i], "FROM")) {
            from = i;
        }
    }
    std::size_t copied = 0;
    for (std::size_t i = from + 1; i < tokens.size(); ++i) {
        const SqlToken& number = tokens[i];
        if (number.kind != SqlToken::Number) {
            continue;
        }
        std::size_t first = i;
        bool negative = false;
        if (isOperator(tokens[i - 1], "-") && i >= 2 && isComparison(tokens[i - 2])) {
            first = i - 1;
            negative = true;
        } else if (!isComparison(tokens[i - 1])) {
            continue;
        }
        int64_t value = 0;
        const char* end = number.text.data() + number.text.size();
        const auto [stop, error] = std::from_chars(number.text.data(), end, value);
        if (error != std::errc() || stop != end) {
            continue; // a decimal, an exponent, hexadecimal, or too large for a whole number
        }
        result.values.push_back(negative ? -value : value);
        result.text.append(text, copied, tokens[first].begin - copied);
        result.text += "?" + std::to_string(result.values.size());
        copied = number.end;
    }
    result.text.append(text, copied, std::string::npos);
    return result;
}

// --- the rows of a query -----------------------------------------------------------------------

} // namespace

// A prepared statement, kept for the next query of its form while no rows hold it.
struct HeldQuery {
    Statement stmt;
    std::vector<std::string> schemas; // the attached tables it reads
    bool inUse = false;
    std::uint64_t lastUse = 0;
};

namespace {

class SqliteRows : public QueryRows {
public:
    SqliteRows(std::shared_ptr<HeldQuery> held, ExactState& exact,
               std::vector<std::string> contexts)
        : held_(std::move(held)), stmt_(held_->stmt.get()), exact_(exact),
          contexts_(std::move(contexts)) {
        held_->inUse = true;
    }
    ~SqliteRows() override {
        sqlite3_reset(stmt_);
        held_->inUse = false;
    }
    SqliteRows(const SqliteRows&) = delete;
    SqliteRows& operator=(const SqliteRows&) = delete;

    std::vector<Field> columns(bool firstRowRead) const override {
        sqlite3_stmt* raw = stmt_;
        std::vector<Field> fields;
        const int columns = sqlite3_column_count(raw);
        for (int i = 0; i < columns; ++i) {
            Field field;
            const char* name = sqlite3_column_name(raw, i);
            field.name =
                std::string(cutUtf8(name == nullptr ? "" : name, DBIMAXNAMELEN, DBIMAXNAMELEN));
            const char* declared = sqlite3_column_decltype(raw, i);
            std::optional<ColumnType> type =
                declared == nullptr ? std::nullopt : parseColumnType(declared);
            if (type) {
                field.declared = declared;
                field.type = *type;
            } else if (firstRowRead && sqlite3_column_type(raw, i) == SQLITE_TEXT) {
                field.type = ColumnType{fldZSTRING, 255, 0};
            } else {
                field.type = ColumnType{fldFLOAT, 0, 0};
            }
            fields.push_back(std::move(field));
        }
        return fields;
    }

    bool step() override {
        exact_.badValue.reset();
        const int rc = sqlite3_step(stmt_);
        if (rc == SQLITE_ROW) {
            return true;
        }
        if (rc == SQLITE_DONE) {
            return false;
        }
        if (exact_.badValue) {
            std::vector<std::string> lines = contexts_;
            lines.insert(lines.begin(), "Value: " + *exact_.badValue);
            sqlite3_reset(stmt_);
            throw EngineError(DBIERR_BADVALUE, lines);
        }
        throw sqliteError(sqlite3_db_handle(stmt_), rc, contexts_);
    }

    void read(const RecordLayout& layout, void* record) const override {
        for (std::size_t i = 0; i < layout.fields().size(); ++i) {
            layout.readValue(columnView(stmt_, static_cast<int>(i)), i, record);
        }
    }

    void rewind() override { sqlite3_reset(stmt_); }

private:
    std::shared_ptr<HeldQuery> held_;
    sqlite3_stmt* stmt_;
    ExactState& exact_;
    std::vector<std::string> contexts_;
};

// The engine's code for a statement that SQLite would not prepare.
DBIResult refusalCode(sqlite3* db, int rc, const std::string& text, bool denied,
                      const std::vector<QueryTable>& tables) {
    if (denied || (rc & 0xFF) == SQLITE_AUTH) {
        return DBIERR_QRYUNSUPPORTED;
    }
    const int offset = sqlite3_error_offset(db);
    if (offset < 0) {
        // No place in the text: an unknown table (a name after FROM, JOIN or a comma that is no
        // table of the directory), or else a statement that stops short.
        const std::vector<SqlToken> tokens = sqlTokens(text);
        for (std::size_t i = 1; i < tokens.size(); ++i) {
            const SqlToken& before = tokens[i - 1];
            const SqlToken& name = tokens[i];
            const bool tablePlace =
                isWord(before, "FROM") || isWord(before, "JOIN") || isOperator(before, ",");
            const bool isName =
                name.kind == SqlToken::QuotedName ||
                (name.kind == SqlToken::Word &&
                 sqlite3_keyword_check(name.text.c_str(), static_cast<int>(name.text.size())) == 0);
            if (tablePlace && isName &&
                std::none_of(tables.begin(), tables.end(),
                             [&](const QueryTable& t) { return sameName(t.name, name.text); })) {
                return DBIERR_QRYBADFIELD;
            }
        }
        return DBIERR_QRYSYNTAX;
    }
    // A name that is no keyword where the statement went wrong is an unknown or ambiguous column;
    // one followed by "(" an unknown function.
    for (const SqlToken& token : sqlTokens(text)) {
        if (token.begin != static_cast<std::size_t>(offset)) {
            continue;
        }
        const bool name =
            token.kind == SqlToken::QuotedName ||
            (token.kind == SqlToken::Word &&
             sqlite3_keyword_check(token.text.c_str(), static_cast<int>(token.text.size())) == 0);
        const std::size_t after = text.find_first_not_of(" \t\r\n", token.end);
        const bool call = after != std::string::npos && text[after] == '(';
        return name && !call ? DBIERR_QRYBADFIELD : DBIERR_QRYSYNTAX;
    }
    return DBIERR_QRYSYNTAX;
}

} // namespace

SqliteQueryConnection::SqliteQueryConnection(const std::vector<std::string>& contexts)
    : db_(openConnection(":memory:", SQLITE_OPEN_READWRITE, contexts)) {
    registerExactFunctions(db_.get(), exact_);
    sqlite3_set_authorizer(db_.get(), queryAuthorizer, &denied_);
}

void SqliteQueryConnection::attach(const QueryTable& table) {
    FileId id;
    if (struct stat info{}; ::stat(table.file.c_str(), &info) == 0) {
        id = FileId{info.st_dev, info.st_ino};
    }
    sqlite3* db = db_.get();
    const auto known = attached_.find(table.name);
    if (known != attached_.end()) {
        if (known->second == id || id == FileId{}) {
            return;
        }
        // Another file under the table's name: what was read of the old one goes with it. (A
        // detach that fails, while rows of the old file are still being read, leaves it attached
        // until the next query.)
        AuthorizerOff off(db, denied_);
        if (runWithTexts(db, "DETACH DATABASE ?1", {&table.name}) != SQLITE_DONE) {
            return;
        }
        forget(table.name);
        attached_.erase(known);
    }
    AuthorizerOff off(db, denied_);
    const int rc = runWithTexts(db, "ATTACH DATABASE ?1 AS ?2", {&table.file, &table.name});
    if (rc != SQLITE_DONE) {
        throw sqliteError(db, rc, {"Table: " + table.name + ".DB", "File: " + table.file});
    }
    attached_[table.name] = id;
}

void SqliteQueryConnection::forget(const std::string& schema) {
    const std::string prefix = upper(schema) + ".";
    std::erase_if(fields_, [&](const auto& entry) { return entry.first.starts_with(prefix); });
    std::erase_if(held_, [&](const auto& entry) {
        const std::vector<std::string>& schemas = entry.second->schemas;
        return std::find(schemas.begin(), schemas.end(), schema) != schemas.end();
    });
}

const std::vector<Field>* SqliteQueryConnection::fieldsOf(const std::string& schema,
                                                          const std::string& table) {
    const std::string key = upper(schema) + "." + upper(table);
    if (const auto found = fields_.find(key); found != fields_.end()) {
        return found->second.empty() ? nullptr : &found->second;
    }
    sqlite3* db = db_.get();
    AuthorizerOff off(db, denied_);
    sqlite3_stmt* raw = nullptr;
    std::vector<Field> fields;
    if (sqlite3_prepare_v2(db, "SELECT name, type FROM pragma_table_info(?1, ?2)", -1, &raw,
                           nullptr) == SQLITE_OK) {
        Statement stmt(raw);
        sqlite3_bind_text(raw, 1, table.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(raw, 2, schema.c_str(), -1, SQLITE_TRANSIENT);
        while (sqlite3_step(raw) == SQLITE_ROW) {
            Field field;
            const auto* name = reinterpret_cast<const char*>(sqlite3_column_text(raw, 0));
            const auto* type = reinterpret_cast<const char*>(sqlite3_column_text(raw, 1));
            field.name = name == nullptr ? "" : name;
            field.declared = type == nullptr ? "" : type;
            field.type = parseColumnType(field.declared).value_or(ColumnType{});
            fields.push_back(std::move(field));
        }
    }
    const std::vector<Field>& kept = fields_[key] = std::move(fields);
    return kept.empty() ? nullptr : &kept;
}

std::string SqliteQueryConnection::exactText(const std::string& text,
                                             const std::vector<QueryTable>& tables) {
    const std::vector<SqlToken> tokens = sqlTokens(text);
    if (tokens.empty() || !isWord(tokens[0], "SELECT")) {
        return text;
    }
    // The select list's items and the FROM clause, at the statement's own level.
    std::size_t listBegin = 1;
    if (listBegin < tokens.size() &&
        (isWord(tokens[listBegin], "DISTINCT") || isWord(tokens[listBegin], "ALL"))) {
        ++listBegin;
    }
    std::vector<std::pair<std::size_t, std::size_t>> items;
    std::size_t itemBegin = listBegin;
    std::size_t from = tokens.size();
    std::size_t fromEnd = tokens.size();
    int depth = 0;
    for (std::size_t i = listBegin; i < tokens.size(); ++i) {
        const SqlToken& token = tokens[i];
        if (isOperator(token, "(")) {
            ++depth;
        } else if (isOperator(token, ")")) {
            --depth;
        }
        if (depth != 0) {
            continue;
        }
        if (isWord(token, "UNION") || isWord(token, "EXCEPT") || isWord(token, "INTERSECT")) {
            return text; // a compound select: its columns are typed by more than one list
        }
        if (from == tokens.size()) {
            if (isOperator(token, ",") || isWord(token, "FROM") || isClauseWord(token)) {
                items.emplace_back(itemBegin, i);
                itemBegin = i + 1;
            }
            if (isWord(token, "FROM")) {
                from = i;
            } else if (isClauseWord(token)) {
                from = fromEnd = i;
            }
        } else if (fromEnd == tokens.size() && isClauseWord(token)) {
            fromEnd = i;
        }
    }
    if (from == tokens.size()) {
        items.emplace_back(itemBegin, tokens.size());
    }

    std::vector<Source> sources;
    for (std::size_t i = from + 1; i < fromEnd;) {
        const SqlToken& token = tokens[i];
        if (token.kind != SqlToken::Word && token.kind != SqlToken::QuotedName) {
            return text; // a sub-query or a table function
        }
        Source source;
        source.name = token.text;
        ++i;
        if (i + 1 < fromEnd && isOperator(tokens[i], ".")) {
            return text; // a table named with its schema
        }
        if (i < fromEnd && isWord(tokens[i], "AS")) {
            ++i;
        }
        if (i < fromEnd && (tokens[i].kind == SqlToken::QuotedName ||
                            (tokens[i].kind == SqlToken::Word && !isJoinWord(tokens[i])))) {
            source.alias = tokens[i].text;
            ++i;
        }
        const auto table = std::find_if(tables.begin(), tables.end(), [&](const QueryTable& t) {
            return sameName(t.name, source.name);
        });
        if (table == tables.end()) {
            return text;
        }
        source.fields = fieldsOf(table->name, source.name);
        if (source.fields == nullptr) {
            return text;
        }
        sources.push_back(std::move(source));
        // Past the join's condition to the next table.
        int level = 0;
        while (i < fromEnd) {
            if (isOperator(tokens[i], "(")) {
                ++level;
            } else if (isOperator(tokens[i], ")")) {
                --level;
            } else if (level == 0 && (isOperator(tokens[i], ",") || isWord(tokens[i], "JOIN"))) {
                ++i;
                break;
            }
            ++i;
        }
    }

    std::string rewritten;
    std::size_t copied = 0;
    ExpressionRewrite rewrite(text, tokens, sources);
    for (const auto& [begin, end] : items) {
        // An item ends in an optional alias: "expression [AS] name".
        std::size_t expressionEnd = end;
        bool aliased = false;
        if (end - begin >= 2 && (tokens[end - 1].kind == SqlToken::QuotedName ||
                                 tokens[end - 1].kind == SqlToken::Word)) {
            const SqlToken& before = tokens[end - 2];
            if (isWord(before, "AS")) {
                expressionEnd = end - 2;
                aliased = true;
            } else if (before.kind == SqlToken::Operator && isOperator(before, ")")) {
                expressionEnd = end - 1;
                aliased = true;
            }
        }
        if (expressionEnd <= begin) {
            continue;
        }
        bool operated = false;
        std::optional<Node> node = rewrite.parse(begin, expressionEnd, operated);
        if (!node || !operated) {
            continue;
        }
        const std::size_t start = tokens[begin].begin;
        const std::size_t stop = tokens[expressionEnd - 1].end;
        rewritten += text.substr(copied, start - copied);
        rewritten += ExpressionRewrite::asResult(*node);
        if (!aliased) {
            rewritten += " AS " + quoteIdentifier(text.substr(start, stop - start));
        }
        copied = stop;
    }
    return copied == 0 ? text : rewritten + text.substr(copied);
}

std::unique_ptr<QueryRows>
SqliteQueryConnection::prepare(const std::string& text, const std::vector<QueryTable>& tables,
                               const std::vector<std::string>& contexts) {
    for (const QueryTable& table : tables) {
        attach(table);
    }
    ParameterizedText form = parameterized(text);
    auto bound = [&form](const std::shared_ptr<HeldQuery>& held) {
        for (std::size_t i = 0; i < form.values.size(); ++i) {
            sqlite3_bind_int64(held->stmt.get(), static_cast<int>(i) + 1, form.values[i]);
        }
        return held;
    };
    const auto found = held_.find(form.text);
    if (found != held_.end() && !found->second->inUse) {
        found->second->lastUse = ++uses_;
        return std::make_unique<SqliteRows>(bound(found->second), exact_, contexts);
    }

    const std::string sql = exactText(form.text, tables);
    sqlite3* db = db_.get();
    const char* tail = nullptr;
    sqlite3_stmt* raw = nullptr;
    denied_ = false;
    const int rc = sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &raw, &tail);
    Statement stmt(raw);
    if (rc != SQLITE_OK) {
        if ((rc & 0xFF) != SQLITE_ERROR && (rc & 0xFF) != SQLITE_AUTH) {
            throw sqliteError(db, rc, contexts);
        }
        throw EngineError(refusalCode(db, rc, sql, denied_, tables), contexts,
                          sqlite3_extended_errcode(db), sqlite3_errmsg(db));
    }
    if (!stmt) {
        throw EngineError(DBIERR_QRYSYNTAX, {"Empty statement"});
    }
    if (tail != nullptr && *tail != '\0') {
        sqlite3_stmt* second = nullptr;
        const int secondRc = sqlite3_prepare_v2(db, tail, -1, &second, nullptr);
        Statement secondStmt(second);
        if (secondRc != SQLITE_OK || second != nullptr) {
            throw EngineError(DBIERR_QRYUNSUPPORTED, {"Only one statement may be run at a time"});
        }
    }
    if (sqlite3_stmt_readonly(stmt.get()) == 0) {
        throw EngineError(DBIERR_QRYUNSUPPORTED, {"Only reading statements are run"});
    }

    auto held = std::make_shared<HeldQuery>();
    held->stmt = std::move(stmt);
    for (const QueryTable& table : tables) {
        held->schemas.push_back(table.name);
    }
    held->lastUse = ++uses_;
    if (found == held_.end()) {
        // Kept for the next query of this form (one still held by open rows is not replaced).
        if (held_.size() >= kHeldQueries) {
            held_.erase(
                std::min_element(held_.begin(), held_.end(), [](const auto& a, const auto& b) {
                    return a.second->lastUse < b.second->lastUse;
                }));
        }
        held_.emplace(std::move(form.text), held);
    }
    return std::make_unique<SqliteRows>(bound(held), exact_, contexts);
}

} // namespace engine
