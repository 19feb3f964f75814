#include "tools/conninfo.h"

#include <cctype>

namespace booktool {
namespace {

// The one message for every password refusal, whether it is found in URI user info, a URI query
// parameter or a keyword pair.
constexpr const char* kPasswordRefused =
    "a password does not go into a connection string: put it into PostgreSQL's password file "
    "(~/.pgpass, or the file PGPASSFILE names)";

// The cast to unsigned char keeps bytes above 0x7F from reaching isspace as negative values, which
// the C library does not accept.
bool isSpace(char c) {
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

// Lowers both sides byte by byte, so "PassWord" matches "password"; different sizes fail at once.
bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

// A URI: postgresql://[user[:password]@][host][:port][/dbname][?param=value&...]
std::string uriProblem(std::string_view uri) {
    // Only called for texts starting with a scheme, so "://" is always found, and +3 steps past
    // it.
    const std::size_t scheme = uri.find("://");
    std::string_view rest = uri.substr(scheme + 3);
    const std::size_t query = rest.find('?');
    const std::string_view authority = rest.substr(0, rest.find_first_of("/?"));
    // The last '@' ends the user info, so a colon before it means user:password, while a colon
    // after it (host:port) is not looked at.
    const std::size_t at = authority.rfind('@');
    if (at != std::string_view::npos &&
        authority.substr(0, at).find(':') != std::string_view::npos) {
        return kPasswordRefused;
    }
    if (query != std::string_view::npos) {
        std::string_view params = rest.substr(query + 1);
        while (!params.empty()) {
            const std::size_t amp = params.find('&');
            const std::string_view param = params.substr(0, amp);
            if (equalsIgnoringCase(param.substr(0, param.find('=')), "password")) {
                return kPasswordRefused;
            }
            // The last parameter has no '&' after it; the empty view ends the loop.
            params = amp == std::string_view::npos ? std::string_view{} : params.substr(amp + 1);
        }
    }
    return {};
}

} // namespace

std::string connectionStringProblem(std::string_view conninfo) {
    if (conninfo.starts_with("postgresql://") || conninfo.starts_with("postgres://")) {
        return uriProblem(conninfo);
    }
    // keyword = value pairs, separated by blanks; a value may be quoted with single quotes, and a
    // backslash takes the next character as it is.
    std::size_t i = 0;
    // Moves the shared index `i` past blanks; every step below goes through it.
    const auto skipSpace = [&] {
        while (i < conninfo.size() && isSpace(conninfo[i])) {
            ++i;
        }
    };
    skipSpace();
    // An empty or all-blank text has no pairs at all.
    if (i == conninfo.size()) {
        return "the connection string is empty";
    }
    while (i < conninfo.size()) {
        const std::size_t start = i;
        while (i < conninfo.size() && conninfo[i] != '=' && !isSpace(conninfo[i])) {
            ++i;
        }
        const std::string_view keyword = conninfo.substr(start, i - start);
        skipSpace();
        // For "host club" the keyword is "host", but after the blank comes 'c' and not '=', so the
        // text is refused, showing up to 20 characters from the keyword's start.
        if (keyword.empty() || i == conninfo.size() || conninfo[i] != '=') {
            return "not a connection string of keyword=value pairs (at \"" +
                   std::string(conninfo.substr(start, 20)) + "\")";
        }
        ++i;
        skipSpace();
        if (i < conninfo.size() && conninfo[i] == '\'') {
            ++i;
            while (i < conninfo.size() && conninfo[i] != '\'') {
                // A backslash jumps two bytes, so in 'a\'b' the escaped quote does not close the
                // value.
                i += conninfo[i] == '\\' ? 2U : 1U;
            }
            // A trailing backslash can take `i` one past the end, which >= catches as well as a
            // missing quote.
            if (i >= conninfo.size()) {
                return "a quoted value of the connection string is never closed";
            }
            ++i;
        } else {
            while (i < conninfo.size() && !isSpace(conninfo[i])) {
                i += conninfo[i] == '\\' ? 2U : 1U;
            }
        }
        // The keyword is judged only after its value is read, so a password pair whose quote is
        // never closed is reported as the unclosed quote.
        if (equalsIgnoringCase(keyword, "password")) {
            return kPasswordRefused;
        }
        skipSpace();
    }
    return {};
}

} // namespace booktool
