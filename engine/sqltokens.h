// The tokens of an SQL statement's text, with their places in it: what the engine reads of a
// query before a storage runs it (the tables it names, the expressions of its select list).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

struct SqlToken {
    enum Kind { Word, QuotedName, String, Number, Operator, Other } kind = Other;
    std::string text;      // a word or name as written (a quoted name without its quotes)
    std::size_t begin = 0; // byte offsets into the statement
    std::size_t end = 0;
};

// Splits `text` into tokens, passing over blanks and comments. A character that starts no token
// is one Other token; an unterminated string or quoted name runs to the end of the text.
std::vector<SqlToken> sqlTokens(std::string_view text);

// Whether the token is the word `word` (ASCII letters in any case).
bool isWord(const SqlToken& token, std::string_view word);
// Whether the token is the operator or punctuation `op`.
bool isOperator(const SqlToken& token, std::string_view op);

} // namespace engine
