/*
 * Turns the engine's SQL into text the server accepts and runs it as one read-only statement,
 * whose rows the engine reads through PgRows. runPgQuery refuses text with more than one
 * statement, writing words inside a transaction, and calls to listed functions that change the
 * session or reach outside it. pgQueryText then rewrites the text: namedText replaces table names
 * written as files and names the select list's unnamed items, and DivisionRewrite, run only when a
 * "/" is present, turns each division into a function call. Whole numbers after a comparison
 * become numbered parameters. Each pass gathers Splices against one text's token positions and
 * applies them together.
 */
#include "engine/postgres/pgquery.h"

#include "engine/schema.h"
#include "engine/sqltokens.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cstdlib>

namespace engine {
namespace {

// Type oids of the server's built-in types.
constexpr Oid kBool = 16;
constexpr Oid kInt8 = 20;
constexpr Oid kInt2 = 21;
constexpr Oid kInt4 = 23;
constexpr Oid kFloat4 = 700;
constexpr Oid kFloat8 = 701;
constexpr Oid kBpchar = 1042;
constexpr Oid kVarchar = 1043;
constexpr Oid kDate = 1082;
constexpr Oid kNumeric = 1700;

// The longest name the server gives a column.
constexpr std::size_t kLongestName = 63;

// Replaces text[begin, end) with text; begin equal to end inserts. Positions are offsets in the
// text the tokens came from, so every splice of one pass refers to the same unchanged string.
struct Splice {
    std::size_t begin;
    std::size_t end;
    std::string text;
};

// Takes the splices by value so it can sort them, then copies the pieces between them in order:
// "a/b" with the splice {1, 2, ","} gives "a,b".
std::string applySplices(const std::string& text, std::vector<Splice> splices) {
    std::sort(splices.begin(), splices.end(),
              [](const Splice& a, const Splice& b) { return a.begin < b.begin; });
    std::string out;
    std::size_t copied = 0;
    for (const Splice& splice : splices) {
        out += text.substr(copied, splice.begin - copied) + splice.text;
        copied = splice.end;
    }
    return out + text.substr(copied);
}

// Table names written as files, and names for the unnamed expressions of the select list.
std::string namedText(const std::string& text) {
    const std::vector<SqlToken> tokens = sqlTokens(text);
    std::vector<Splice> splices;
    for (const SqlToken& token : tokens) {
        // A quoted name longer than a ".DB" suffix in any letter case loses that suffix, is
        // lower-cased and passed through pgQuote.
        if (token.kind == SqlToken::QuotedName && token.text.size() > 3 &&
            sameName(token.text.substr(token.text.size() - 3), ".DB")) {
            std::string table = token.text.substr(0, token.text.size() - 3);
            std::transform(table.begin(), table.end(), table.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
            splices.push_back({token.begin, token.end, pgQuote(table)});
        }
    }
    // Only a statement that starts with SELECT has its list named; any other gets the table-name
    // splices alone.
    if (tokens.empty() || !isWord(tokens[0], "SELECT")) {
        return applySplices(text, splices);
    }
    // The items of the top level's select list, up to FROM.
    std::size_t itemBegin = 1;
    // DISTINCT or ALL right after SELECT is not part of the first item.
    if (itemBegin < tokens.size() &&
        (isWord(tokens[itemBegin], "DISTINCT") || isWord(tokens[itemBegin], "ALL"))) {
        ++itemBegin;
    }
    int depth = 0;
    // Runs one past the last token, so a list with no FROM still closes its last item.
    for (std::size_t i = itemBegin; i <= tokens.size(); ++i) {
        const bool atEnd = i == tokens.size();
        if (!atEnd && isOperator(tokens[i], "(")) {
            ++depth;
        } else if (!atEnd && isOperator(tokens[i], ")")) {
            --depth;
        }
        // Only a comma, FROM or semicolon outside parentheses ends an item; inside a call, commas
        // belong to the arguments.
        if (!atEnd && (depth != 0 || !(isOperator(tokens[i], ",") || isWord(tokens[i], "FROM") ||
                                       isOperator(tokens[i], ";")))) {
            continue;
        }
        const std::size_t end = i;
        const std::size_t count = end - itemBegin;
        // An item of at most one token, or of three tokens joined by a dot such as t.c, counts as
        // named.
        bool named = count <= 1 || (count == 3 && isOperator(tokens[itemBegin + 1], "."));
        if (count >= 2) {
            const SqlToken& last = tokens[end - 1];
            const SqlToken& before = tokens[end - 2];
            const bool lastIsName =
                last.kind == SqlToken::Word || last.kind == SqlToken::QuotedName;
            // A longer item is named when it ends in a name preceded by AS, ")" or another name,
            // or when it ends in "*". In "SELECT a + 1, count(*) FROM t" neither item is: "a + 1"
            // ends in a number and "count(*)" ends in ")".
            named = named ||
                    (lastIsName &&
                     (isWord(before, "AS") || isOperator(before, ")") ||
                      before.kind == SqlToken::Word || before.kind == SqlToken::QuotedName)) ||
                    isOperator(last, "*");
        }
        if (!named) {
            const std::size_t from = tokens[itemBegin].begin;
            const std::size_t to = tokens[end - 1].end;
            const std::string name(
                cutUtf8(text.substr(from, to - from), kLongestName, kLongestName));
            // The alias goes right after the item's last token, so "a + 1" becomes "a + 1 AS "
            // followed by pgQuote("a + 1").
            splices.push_back({to, to, " AS " + pgQuote(name)});
        }
        // FROM, a semicolon or the end stops the scan; select lists after FROM or inside
        // parentheses are left alone.
        if (atEnd || !isOperator(tokens[i], ",")) {
            break;
        }
        itemBegin = i + 1;
    }
    return applySplices(text, splices);
}

// A piece of a statement at one level of parentheses: what stood before it in the text (blanks,
// comments) and its own text.
struct Unit {
    std::string gap;
    std::string text;
    bool operand = false;
};

// Rewrites each "a / b" as a call taking dividend and divisor, level by level of parentheses,
// keeping blanks and comments in place. text_ is a reference, so the string passed in must outlive
// run().
class DivisionRewrite {
public:
    explicit DivisionRewrite(const std::string& text) : text_(text), tokens_(sqlTokens(text)) {}

    std::string run() {
        std::size_t pos = 0;
        // At depth 0 a ")" does not end the level; it becomes an ordinary unit. Whatever follows
        // the last token is appended from lastEnd_.
        std::string out = level(pos, 0);
        return out + text_.substr(lastEnd_);
    }

private:
    std::string gapBefore(std::size_t token) {
        const std::size_t begin = tokens_[token].begin;
        // Tokens pass through here once each and in order, so lastEnd_ only moves forward and no
        // text between tokens is lost.
        std::string gap = text_.substr(lastEnd_, begin - lastEnd_);
        lastEnd_ = tokens_[token].end;
        return gap;
    }
    std::string source(std::size_t token) const {
        return text_.substr(tokens_[token].begin, tokens_[token].end - tokens_[token].begin);
    }

    // The units from token `pos` to the closing parenthesis of this level (or the end), with the
    // divisions among them rewritten; `pos` ends on that parenthesis.
    std::string level(std::size_t& pos, int depth) {
        std::vector<Unit> units;
        while (pos < tokens_.size()) {
            const SqlToken& token = tokens_[pos];
            // Only an inner level stops at ")"; the caller takes that parenthesis as part of the
            // group's text.
            if (isOperator(token, ")") && depth > 0) {
                break;
            }
            Unit unit;
            unit.gap = gapBefore(pos);
            unit.text = source(pos);
            ++pos;
            // A parenthesized group becomes one operand that includes both parentheses, its inner
            // divisions already rewritten; when the closing parenthesis is missing the group
            // simply runs to the end.
            if (isOperator(token, "(")) {
                unit.text += level(pos, depth + 1);
                if (pos < tokens_.size()) {
                    unit.text += gapBefore(pos) + source(pos);
                    ++pos;
                }
                unit.operand = true;
                // A function's name and its arguments are one operand.
                if (!units.empty() && units.back().operand && isCallable(units.back())) {
                    units.back().text += unit.text;
                    continue;
                }
            } else if (token.kind == SqlToken::Operator || token.kind == SqlToken::Other ||
                       isKeyword(token)) {
                unit.operand = false;
            } else {
                unit.operand = true;
            }
            // "a.b", "x::type": one operand with what stands before it.
            if (unit.operand && units.size() >= 2 && !units.back().operand &&
                (units.back().text == "." || units.back().text == "::") &&
                units[units.size() - 2].operand) {
                Unit joiner = std::move(units.back());
                units.pop_back();
                units.back().text += joiner.gap + joiner.text + unit.gap + unit.text;
                continue;
            }
            // Two ":" tokens with no gap between them are read as "::", and the rule above then
            // joins the next operand to it as a cast.
            if (!unit.operand && unit.text == ":" && !units.empty() && units.back().text == ":" &&
                unit.gap.empty()) {
                units.back().text = "::";
                continue;
            }
            units.push_back(std::move(unit));
        }
        return fold(units);
    }

    static bool isKeyword(const SqlToken& token) {
        static constexpr std::array kKeywords = {
            "SELECT", "FROM",  "WHERE",  "AND",   "OR",      "NOT",       "ON",      "IN",
            "EXISTS", "BY",    "AS",     "CASE",  "WHEN",    "THEN",      "ELSE",    "END",
            "HAVING", "JOIN",  "IS",     "LIKE",  "BETWEEN", "DISTINCT",  "ALL",     "ANY",
            "SOME",   "UNION", "EXCEPT", "GROUP", "ORDER",   "INTERSECT", "LIMIT",   "OFFSET",
            "ASC",    "DESC",  "USING",  "LEFT",  "RIGHT",   "INNER",     "OUTER",   "CROSS",
            "FULL",   "WITH",  "NULLS",  "NULL",  "ESCAPE",  "ILIKE",     "SIMILAR", "VALUES"};
        return token.kind == SqlToken::Word &&
               std::any_of(kKeywords.begin(), kKeywords.end(),
                           [&](const char* word) { return isWord(token, word); });
    }

    static bool isCallable(const Unit& unit) {
        return !unit.text.empty() &&
               (std::isalpha(static_cast<unsigned char>(unit.text.back())) != 0 ||
                unit.text.back() == '_' || unit.text.back() == '"');
    }

    static std::string fold(std::vector<Unit>& units) {
        std::vector<Unit> out;
        for (std::size_t i = 0; i < units.size(); ++i) {
            Unit& unit = units[i];
            // A "/" at the start, after an operator, or as the last unit is kept as it stands.
            if (unit.operand || unit.text != "/" || out.empty() || !out.back().operand ||
                i + 1 >= units.size()) {
                out.push_back(std::move(unit));
                continue;
            }
            // The dividend: the products and quotients before, SQL's order being left to right.
            std::vector<Unit> left = {std::move(out.back())};
            out.pop_back();
            // "a * b / c" divides a * b, since SQL evaluates the product first; "a + b / c"
            // divides only b, because + stops the walk back.
            while (out.size() >= 2 && !out.back().operand &&
                   (out.back().text == "*" || out.back().text == "%") &&
                   out[out.size() - 2].operand) {
                left.insert(left.begin(), std::move(out.back()));
                out.pop_back();
                left.insert(left.begin(), std::move(out.back()));
                out.pop_back();
            }
            // The divisor: the next operand, with its sign.
            std::string divisor;
            std::size_t next = i + 1;
            // The divisor takes only the next operand and its leading signs: "a / -b" gives the
            // pair (a, -b), and "a / b * c" gives the call followed by "* c".
            while (next < units.size() && !units[next].operand &&
                   (units[next].text == "-" || units[next].text == "+")) {
                divisor += units[next].gap + units[next].text;
                ++next;
            }
            // With no operand after the signs, the dividend pieces and the "/" are put back
            // unchanged.
            if (next >= units.size() || !units[next].operand) {
                for (Unit& piece : left) {
                    out.push_back(std::move(piece));
                }
                out.push_back(std::move(unit));
                continue;
            }
            divisor += units[next].gap + units[next].text;
            std::string dividend;
            for (std::size_t k = 0; k < left.size(); ++k) {
                dividend += (k == 0 ? "" : left[k].gap) + left[k].text;
            }
            Unit folded;
            // The dividend's leading gap moves to the call, so the call stands where the dividend
            // did.
            folded.gap = left.front().gap;
            folded.text = "pg_temp.quillpar_div(" + dividend + ", " + divisor + ")";
            folded.operand = true;
            out.push_back(std::move(folded));
            // Skips the divisor units just used; in "a / b / c" the next "/" then finds the call
            // as its dividend, giving a nested call.
            i = next;
        }
        std::string text;
        for (const Unit& unit : out) {
            text += unit.gap + unit.text;
        }
        return text;
    }

    const std::string& text_;
    std::vector<SqlToken> tokens_;
    std::size_t lastEnd_ = 0;
};

// Reads a result held whole: row_ starts at -1, before the first row, step moves it on, read fills
// a record from the current row, and rewind goes back to before the first row.
class PgRows : public QueryRows {
public:
    explicit PgRows(PgResult result) : result_(std::move(result)) {}

    std::vector<Field> columns(bool) const override {
        std::vector<Field> fields;
        for (int i = 0; i < result_.columns(); ++i) {
            Field field;
            const char* name = PQfname(result_.get(), i);
            field.name =
                std::string(cutUtf8(name == nullptr ? "" : name, DBIMAXNAMELEN, DBIMAXNAMELEN));
            const int modifier = PQfmod(result_.get(), i);
            // A column of a table keeps its declared type; an expression's number is a
            // floating-point number, as the file driver types it.
            const bool tableColumn = PQftable(result_.get(), i) != InvalidOid;
            // Each server type maps to a declared engine type that is parsed afterwards; an empty
            // declaration makes the column a floating-point number.
            switch (PQftype(result_.get(), i)) {
            case kInt2:
            case kInt4:
                // Only a table's integer column is declared INTEGER; an integer the query computes
                // stays undeclared and reads as floating-point.
                if (tableColumn) {
                    field.declared = "INTEGER";
                }
                break;
            case kDate:
                field.declared = "DATE";
                break;
            case kNumeric:
                // The modifier packs precision and scale, plus 4: numeric(10,2) arrives as (10 <<
                // 16 | 2) + 4 = 655366 and gives DECIMAL(10,2). A modifier below 4, as for numeric
                // with no precision, leaves the column floating-point.
                if (modifier >= 4) {
                    const int packed = modifier - 4;
                    field.declared = "DECIMAL(" + std::to_string((packed >> 16) & 0xFFFF) + "," +
                                     std::to_string(packed & 0xFFFF) + ")";
                }
                break;
            // 8-byte integers and both floating types read as floating-point numbers.
            case kInt8:
            case kFloat4:
            case kFloat8:
                break;
            case kVarchar:
            case kBpchar:
                // A string column's modifier is its length plus 4, so varchar(30) has 34; with no
                // length it gets 255.
                field.declared =
                    modifier > 4 ? "VARCHAR(" + std::to_string(modifier - 4) + ")" : "VARCHAR(255)";
                break;
            // Booleans and any type not listed read as text of up to 255.
            case kBool:
            default:
                field.declared = "VARCHAR(255)";
                break;
            }
            const std::optional<ColumnType> type =
                field.declared.empty() ? std::nullopt : parseColumnType(field.declared);
            // A declaration that parseColumnType rejects is cleared and the column falls back to
            // floating-point.
            field.type = type.value_or(ColumnType{fldFLOAT, 0, 0});
            if (!type) {
                field.declared.clear();
            }
            fields.push_back(std::move(field));
        }
        return fields;
    }

    bool step() override {
        // Stays on rows() once past the end, so later steps keep returning false; an empty result
        // returns false on the first step.
        if (row_ + 1 >= result_.rows()) {
            row_ = result_.rows();
            return false;
        }
        ++row_;
        return true;
    }

    void read(const RecordLayout& layout, void* record) const override {
        // Record fields are matched to result columns by position.
        for (std::size_t i = 0; i < layout.fields().size(); ++i) {
            const int column = static_cast<int>(i);
            if (result_.isNull(row_, column)) {
                layout.readValue(ValueView{}, i, record);
                continue;
            }
            // Numbers parsed here (the server's text ends in a NUL), the rest as its text.
            const std::string_view text = result_.text(row_, column);
            ValueView value = text;
            const uint16_t type = layout.fields()[i].type.fldType;
            int64_t whole = 0;
            // A float field takes the parsed number only when strtod read the whole text;
            // otherwise the text itself is passed on.
            if (type == fldFLOAT) {
                char* end = nullptr;
                const double number = std::strtod(text.data(), &end);
                if (end == text.data() + text.size() && !text.empty()) {
                    value = number;
                }
            } else if (type == fldINT32 &&
                       std::from_chars(text.data(), text.data() + text.size(), whole).ptr ==
                           text.data() + text.size()) {
                value = whole;
            }
            layout.readValue(value, i, record);
        }
    }

    void rewind() override { row_ = -1; }

private:
    PgResult result_;
    int row_ = -1;
};

} // namespace

std::string pgQueryText(const std::string& text) {
    const std::string named = namedText(text);
    // Tokenized again, since the splices of namedText moved every position.
    const std::vector<SqlToken> tokens = sqlTokens(named);
    if (std::none_of(tokens.begin(), tokens.end(),
                     [](const SqlToken& token) { return isOperator(token, "/"); })) {
        return named;
    }
    return DivisionRewrite(named).run();
}

std::unique_ptr<QueryRows> runPgQuery(PgConnection& connection, const std::string& text,
                                      const std::vector<std::string>& contexts) {
    const std::vector<SqlToken> tokens = sqlTokens(text);
    const auto end = std::find_if(tokens.begin(), tokens.end(),
                                  [](const SqlToken& token) { return isOperator(token, ";"); });
    // Only semicolons may follow the first one: "SELECT 1;;" passes, "SELECT 1; SELECT 2" is
    // refused.
    if (end != tokens.end() && std::any_of(end + 1, tokens.end(), [](const SqlToken& token) {
            return !isOperator(token, ";");
        })) {
        throw EngineError(DBIERR_QRYUNSUPPORTED, {"Only one statement may be run at a time"});
    }
    // Within the database's transaction a query cannot run read-only: one that would write is
    // refused for what it is.
    if (connection.inTransaction() &&
        std::any_of(tokens.begin(), tokens.end(), [](const SqlToken& token) {
            return isWord(token, "INSERT") || isWord(token, "UPDATE") || isWord(token, "DELETE") ||
                   isWord(token, "MERGE") || isWord(token, "TRUNCATE");
        })) {
        throw EngineError(DBIERR_QRYUNSUPPORTED, {"Only reading statements are run"});
    }
    // A read-only transaction still lets a statement change the session (its settings, its
    // advisory locks, which are the record locks) or wait, read files or reach other servers:
    // such calls are refused.
    static constexpr std::array kDeniedPrefixes = {
        "set_config", "pg_advisory", "pg_try_advisory", "pg_sleep",  "pg_terminate",
        "pg_cancel",  "pg_reload",   "pg_read",         "pg_ls_",    "pg_stat_file",
        "pg_notify",  "lo_",         "dblink",          "pg_logdir", "pg_rotate"};
    // A word or quoted name right before "(" counts as a call; its lower-cased name is matched by
    // prefix, so pg_advisory_lock and pg_read_file are both refused, and in a schema-qualified
    // call the part after the dot is checked.
    for (std::size_t i = 0; i + 1 < tokens.size(); ++i) {
        if ((tokens[i].kind != SqlToken::Word && tokens[i].kind != SqlToken::QuotedName) ||
            !isOperator(tokens[i + 1], "(")) {
            continue;
        }
        std::string name = tokens[i].text;
        std::transform(name.begin(), name.end(), name.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        for (const char* denied : kDeniedPrefixes) {
            if (name.rfind(denied, 0) == 0) {
                throw EngineError(DBIERR_QRYUNSUPPORTED, {"Function not allowed: " + name});
            }
        }
    }
    // A whole number compared with something is a parameter, so that the same query for another
    // golfer runs the statement prepared for the first.
    const std::string sql = pgQueryText(text);
    std::vector<Splice> splices;
    std::vector<PgParam> params;
    const std::vector<SqlToken> rewritten = sqlTokens(sql);
    // Starts at 1, since a number needs a comparison before it. Only plain runs of at most 18
    // digits, which fit a 64-bit integer, become parameters: "x = 12" becomes "x = $1" with "12"
    // as the first parameter, while "x = 1.5" and "x = -3" stay literal.
    for (std::size_t i = 1; i < rewritten.size(); ++i) {
        const SqlToken& token = rewritten[i];
        const SqlToken& before = rewritten[i - 1];
        const bool compared = before.kind == SqlToken::Operator &&
                              (before.text == "=" || before.text == "<" || before.text == ">" ||
                               before.text == "<=" || before.text == ">=" || before.text == "<>" ||
                               before.text == "!=");
        if (compared && token.kind == SqlToken::Number && token.text.size() <= 18 &&
            std::all_of(token.text.begin(), token.text.end(),
                        [](char c) { return c >= '0' && c <= '9'; })) {
            params.emplace_back(token.text);
            splices.push_back({token.begin, token.end, "$" + std::to_string(params.size())});
        }
    }
    // Positions come from the rewritten text, so the splices apply to sql; parameters go in order,
    // $1 first.
    return std::make_unique<PgRows>(
        connection.runReadOnly(applySplices(sql, splices), params, contexts));
}

} // namespace engine
