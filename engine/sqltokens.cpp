/*
 * Splits SQL text into tokens in one left-to-right pass, where each token keeps its kind, its text
 * and the byte offsets it covers. Blanks and comments produce no token. isWord and isOperator then
 * test a token's kind together with its text, so a quoted name or a string never passes for a
 * keyword.
 */
#include "engine/sqltokens.h"

#include "engine/schema.h"

#include <cctype>

namespace engine {
namespace {

// Bytes of 0x80 and above count as letters, so a UTF-8 name stays one Word.
bool isNameStart(char c) {
    return std::isalpha(static_cast<unsigned char>(c)) != 0 || c == '_' ||
           static_cast<unsigned char>(c) >= 0x80;
}
bool isNamePart(char c) {
    // '$' may continue a name but cannot start one.
    return isNameStart(c) || std::isdigit(static_cast<unsigned char>(c)) != 0 || c == '$';
}
bool isDigit(char c) {
    return std::isdigit(static_cast<unsigned char>(c)) != 0;
}

} // namespace

std::vector<SqlToken> sqlTokens(std::string_view text) {
    std::vector<SqlToken> tokens;
    std::size_t pos = 0;
    const std::size_t size = text.size();
    while (pos < size) {
        const char c = text[pos];
        if (std::isspace(static_cast<unsigned char>(c)) != 0) {
            ++pos;
            continue;
        }
        if (text.substr(pos, 2) == "--") {
            const auto end = text.find('\n', pos);
            // A line comment with no newline after it runs to the end of the text.
            pos = end == std::string_view::npos ? size : end + 1;
            continue;
        }
        if (text.substr(pos, 2) == "/*") {
            const auto end = text.find("*/", pos + 2);
            pos = end == std::string_view::npos ? size : end + 2;
            continue;
        }
        SqlToken token;
        token.begin = pos;
        if (isNameStart(c)) {
            while (pos < size && isNamePart(text[pos])) {
                ++pos;
            }
            token.kind = SqlToken::Word;
            token.text = text.substr(token.begin, pos - token.begin);
        } else if (c == '"' || c == '`' || c == '[' || c == '\'') {
            // '[' closes with ']'. Brackets have no doubling, so "[a]]b]" ends at the first ']'.
            const char close = c == '[' ? ']' : c;
            ++pos;
            std::string value;
            while (pos < size) {
                if (text[pos] == close) {
                    if (close != ']' && pos + 1 < size && text[pos + 1] == close) {
                        // For example, 'it''s' yields the text it's, while end still counts all
                        // the quotes.
                        value += close; // a doubled quote stands for itself
                        pos += 2;
                        continue;
                    }
                    ++pos;
                    break;
                }
                value += text[pos++];
            }
            // Double quotes, backticks and brackets all give QuotedName; only a single quote gives
            // String.
            token.kind = c == '\'' ? SqlToken::String : SqlToken::QuotedName;
            token.text = std::move(value);
        } else if (isDigit(c) || (c == '.' && pos + 1 < size && isDigit(text[pos + 1]))) {
            // Dots are taken repeatedly, so "1.2.3" is one token.
            while (pos < size && (isDigit(text[pos]) || text[pos] == '.')) {
                ++pos;
            }
            if (pos < size && (text[pos] == 'e' || text[pos] == 'E')) {
                std::size_t after = pos + 1;
                if (after < size && (text[after] == '+' || text[after] == '-')) {
                    ++after;
                }
                // The exponent is taken only when a digit follows the optional sign. In "1e+" the
                // 'e' is still taken by the loop below, and '+' becomes its own token.
                if (after < size && isDigit(text[after])) {
                    pos = after;
                    while (pos < size && isDigit(text[pos])) {
                        ++pos;
                    }
                }
            }
            // Hexadecimal literals and names glued to a number stay one token.
            while (pos < size && isNamePart(text[pos])) {
                ++pos;
            }
            token.kind = SqlToken::Number;
            token.text = text.substr(token.begin, pos - token.begin);
        } else {
            static constexpr std::string_view kTwoCharacterOperators[] = {
                "||", "<=", ">=", "<>", "!=", "==", "<<", ">>", "->"};
            // A two-character operator wins over its first character, so "<=" is one token of
            // length 2.
            std::size_t length = 1;
            for (std::string_view op : kTwoCharacterOperators) {
                if (text.substr(pos, 2) == op) {
                    length = 2;
                }
            }
            pos += length;
            // The kind depends on the first character only. Each two-character operator starts
            // with one of these characters, and something like '@' becomes an Other of length 1.
            token.kind = std::string_view("+-*/%(),.;=<>|&~!").find(c) != std::string_view::npos
                             ? SqlToken::Operator
                             : SqlToken::Other;
            token.text = text.substr(token.begin, length);
        }
        token.end = pos;
        tokens.push_back(std::move(token));
    }
    return tokens;
}

bool isWord(const SqlToken& token, std::string_view word) {
    // A quoted name never matches, even when its text is the word.
    return token.kind == SqlToken::Word && sameName(token.text, word);
}

bool isOperator(const SqlToken& token, std::string_view op) {
    return token.kind == SqlToken::Operator && token.text == op;
}

} // namespace engine
