#include "engine/errors.h"

#include <algorithm>
#include <cstring>

namespace engine {
namespace {

struct CodeText {
    DBIResult code;
    const char* text;
};

// Every result code the engine answers, with its text. Texts carry no final full stop.
constexpr CodeText kErrorTexts[] = {
    {DBIERR_NONE, "No error"},
    {DBIERR_NOTINITIALIZED, "Engine not initialized"},
    {DBIERR_LIBRARYMISSING, "Engine library not found"},
    {DBIERR_ENTRYMISSING, "Engine entry point not found"},
    {DBIERR_VERSIONMISMATCH, "Engine interface version not supported"},
    {DBIERR_CONFIGIO, "Cannot read or write the alias configuration"},
    {DBIERR_OUTOFMEMORY, "Out of memory"},
    {DBIERR_INTERNAL, "Internal engine error"},
    {DBIERR_BOF, "At beginning of table"},
    {DBIERR_EOF, "At end of table"},
    {DBIERR_RECDELETED, "Record has been deleted by another user"},
    {DBIERR_RECNOTFOUND, "Record or key not found"},
    {DBIERR_NOCURRREC, "No current record"},
    {DBIERR_NOMOREENTRIES, "No more error entries"},
    {DBIERR_KEYVIOL, "Key violation"},
    {DBIERR_REQUIRED, "Field value required"},
    {DBIERR_INVALIDHNDL, "Invalid handle"},
    {DBIERR_INVALIDPARAM, "Invalid parameter"},
    {DBIERR_NOSUCHTABLE, "Table does not exist"},
    {DBIERR_TABLEEXISTS, "Table already exists"},
    {DBIERR_NOSUCHINDEX, "Index does not exist"},
    {DBIERR_INVALIDPATH, "Invalid path"},
    {DBIERR_NAMEEXISTS, "Alias name already exists"},
    {DBIERR_READONLY, "Table is read only"},
    {DBIERR_NOTSUPPORTED, "Operation not supported on this cursor"},
    {DBIERR_UNKNOWNDB, "Unknown database"},
    {DBIERR_ACTIVETRAN, "A transaction is already active on this database"},
    {DBIERR_NOACTIVETRAN, "No such transaction is active on this database"},
    {DBIERR_LOCKED, "Record locked by another user"},
    {DBIERR_BUSY, "Table is busy in another process"},
    {DBIERR_RECCHANGED, "Record has been changed by another user"},
    {DBIERR_FILEOPEN, "Cannot open file"},
    {DBIERR_FILEIO, "File read or write error"},
    {DBIERR_CORRUPT, "Not a valid table file"},
    {DBIERR_BADVALUE, "Stored value does not match the field type"},
    {DBIERR_SERVERLOST, "Connection to the server lost"},
    {DBIERR_QRYSYNTAX, "Invalid SQL statement"},
    {DBIERR_QRYUNSUPPORTED, "SQL statement not supported"},
    {DBIERR_QRYBADFIELD, "Unknown field or table in query"},
    {DBIERR_QRYBADTYPE, "Field type not supported"},
};

// Length of the longest prefix of `text` of at most `limit` bytes that ends on a whole UTF-8
// sequence.
std::size_t cleanCut(std::string_view text, std::size_t limit) {
    if (text.size() <= limit) {
        return text.size();
    }
    std::size_t cut = limit;
    // Step back over continuation bytes to the start of the sequence that does not fit.
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0U) == 0x80U) {
        --cut;
    }
    return cut;
}

// Failures of the configuration, of a table file or of the alias directory, as opposed to
// those of one record or one query.
bool namesAFile(DBIResult code) {
    switch (DBIERR_CATEGORY(code)) {
    case DBIERR_CATEGORY(DBIERR_CONFIGIO):
    case DBIERR_CATEGORY(DBIERR_NOSUCHTABLE):
    case DBIERR_CATEGORY(DBIERR_FILEOPEN):
        return true;
    default:
        return code == DBIERR_BUSY;
    }
}

// The table a failure happened in, from its "Table: NAME.DB" context; empty when none says.
std::string tableOf(const std::vector<std::string>& contexts) {
    static constexpr std::string_view kTable = "Table: ";
    for (const std::string& context : contexts) {
        if (context.rfind(kTable, 0) == 0) {
            return context.substr(kTable.size());
        }
    }
    return {};
}

std::string keyViolationText(const std::vector<std::string>& contexts) {
    const std::string table = tableOf(contexts);
    std::string text = "A record with this key already exists";
    if (!table.empty()) {
        text += " in " + table;
    }
    return text;
}

} // namespace

std::string_view errorText(DBIResult code) {
    const auto* found = std::find_if(std::begin(kErrorTexts), std::end(kErrorTexts),
                                     [code](const CodeText& entry) { return entry.code == code; });
    return found == std::end(kErrorTexts) ? std::string_view{} : std::string_view{found->text};
}

void copyMessage(std::string_view text, char* dest) {
    const std::size_t length = cleanCut(text, DBIMAXMSGLEN);
    if (length > 0) {
        std::memcpy(dest, text.data(), length);
    }
    dest[length] = '\0';
}

void ErrorRecord::clear() {
    if (code == DBIERR_NONE) {
        return;
    }
    code = DBIERR_NONE;
    for (std::string& context : contexts) {
        context.clear();
    }
    stack.clear();
}

void ErrorRecord::set(const EngineError& error) {
    clear();
    code = error.code();
    std::size_t slot = 0;
    for (const std::string& context : error.contexts()) {
        if (slot < contexts.size() && !context.empty()) {
            contexts[slot++] = context;
        }
    }
    // The stack is what the data-access layer composes its message from: the code's text, then,
    // for a failure of a file or of the configuration, where it happened (table, file, alias), so
    // that the user learns which file is bad. A record's own failure keeps its message short; a
    // key violation says which table already holds the key. The storage library's own message
    // is never shown: it speaks of its own statements and constraints, not of the user's tables
    // and records. Its result code stays in the entries' native code.
    stack.push_back({code, error.native(), std::string(errorText(code))});
    if (namesAFile(code)) {
        for (const std::string& context : error.contexts()) {
            if (!context.empty()) {
                stack.push_back({code, error.native(), context});
            }
        }
    }
    if (code == DBIERR_KEYVIOL) {
        stack.push_back({code, error.native(), keyViolationText(error.contexts())});
    }
}

void ErrorRecord::fill(DBIErrInfo& info) const {
    info.iError = code;
    copyMessage(code == DBIERR_NONE ? std::string_view{} : errorText(code), info.szErrCode);
    for (std::size_t i = 0; i < contexts.size(); ++i) {
        copyMessage(contexts[i], info.szContext[i]);
    }
}

} // namespace engine
