/*
 * Opens a score book through the engine's C interface and reads and writes its tables row by row.
 * A Book turns its command-line argument into an alias, adding a temporary one for a directory or
 * a connection string, and holds the open database handle. A BookCursor opens one table on that
 * handle and checks its columns against a model table. It keeps the record buffers that next,
 * cells, put and insert work on. A Transaction begins and ends on the same handle, and every
 * engine result goes through check with a message naming the book and usually the table.
 */
#include "tools/book.h"

#include "tools/conninfo.h"
#include "tools/errors.h"
#include "tools/fieldtext.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace booktool {
namespace {

// Compares byte by byte without regard to case, after checking that the lengths are equal, so a
// field the engine reports as "NAME" matches the model's "name".
bool sameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::toupper(static_cast<unsigned char>(x)) ==
                      std::toupper(static_cast<unsigned char>(y));
           });
}

// Opens the database shared, read-only or read-write as asked, leaving the password and optional
// parameters empty.
DBIResult openDatabase(const std::string& alias, bool readOnly, hDBIDb* db) {
    return DbiOpenDatabase(alias.c_str(), nullptr, readOnly ? dbiREADONLY : dbiREADWRITE,
                           dbiOPENSHARED, nullptr, 0, nullptr, nullptr, db);
}

} // namespace

bool isDirectory(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool isFile(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// realpath allocates its result with malloc, so the result is released with free; when the path
// cannot be resolved (it does not exist, say), it comes back unchanged.
std::string absolutePath(const std::string& path) {
    const std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr),
                                                               &std::free);
    return resolved ? std::string(resolved.get()) : path;
}

EngineSession::EngineSession() {
    check(DbiInit(nullptr), "Cannot start the database engine");
}

EngineSession::~EngineSession() {
    DbiExit();
}

Book::Book(const std::string& argument, const char* temporaryAlias, bool readOnly)
    : name_(argument) {
    std::string alias = argument;
    // Registers the temporary alias and makes it the one opened below; if it cannot be added, the
    // error reports that the book cannot be opened.
    const auto addTemporary = [&](const char* driver, const std::string& params) {
        check(DbiAddAlias(nullptr, temporaryAlias, driver, params.c_str(), 0),
              "Cannot open the book " + argument);
        alias = temporaryAlias;
    };
    const auto useDirectory = [&](const std::string& dir) {
        if (!isDirectory(dir)) {
            badUsage("no such directory: " + dir);
        }
        addTemporary("PARADOX", "PATH:" + absolutePath(dir));
    };
    if (argument.empty()) {
        badUsage("a book argument is empty");
    }
    // The connection string is checked before the engine sees it, e.g. "postgres:service=club"
    // gives the conninfo "service=club".
    if (argument.starts_with(kServerPrefix)) {
        const std::string conninfo = argument.substr(kServerPrefix.size());
        if (const std::string problem = connectionStringProblem(conninfo); !problem.empty()) {
            badUsage(argument + ": " + problem);
        }
        addTemporary("POSTGRES", "CONNECT:" + conninfo);
    } else if (argument.find('/') != std::string::npos || argument == "." || argument == "..") {
        useDirectory(argument);
    } else {
        // A bare name is tried as an alias first and taken as a directory only when the engine
        // knows no such alias, so an alias hides a directory of the same name.
        const DBIResult rc = openDatabase(alias, readOnly, &db_);
        if (rc == DBIERR_UNKNOWNDB) {
            if (!isDirectory(argument)) {
                badUsage(argument + " is neither an alias nor a directory");
            }
            useDirectory(argument);
        } else {
            check(rc, "Cannot open the book " + argument);
        }
    }
    // Only the alias branch has opened db_ by now; the two temporary-alias branches still need it
    // opened here.
    if (db_ == nullptr) {
        check(openDatabase(alias, readOnly, &db_), "Cannot open the book " + argument);
    }
    // The buffer holds DBIMAXPATHLEN characters and a terminator; when the engine reports an error
    // or an empty directory, directory_ stays empty.
    char dir[DBIMAXPATHLEN + 1] = {};
    if (DbiGetDirectory(db_, 0, dir) == DBIERR_NONE && dir[0] != '\0') {
        directory_ = absolutePath(dir);
    }
}

Book::~Book() {
    if (db_ != nullptr) {
        DbiCloseDatabase(&db_);
    }
}

// The table is tested by opening it: only DBIERR_NOSUCHTABLE counts as absent, any other failure
// throws, and a cursor that opened is closed again at once.
bool Book::hasTable(const BookTable& table) {
    hDBICur cursor = nullptr;
    const std::string name(table.name);
    const DBIResult rc =
        DbiOpenTable(db_, name.c_str(), nullptr, dbiREADONLY, dbiOPENSHARED, &cursor);
    if (rc == DBIERR_NOSUCHTABLE) {
        return false;
    }
    check(rc, name_ + ": cannot open " + name);
    DbiCloseCursor(&cursor);
    return true;
}

void Book::createTable(const BookTable& table) {
    check(DbiQExecDirect(db_, qrylangSQL, table.definition, nullptr),
          name_ + ": cannot create " + std::string(table.name));
}

BookCursor::BookCursor(Book& book, const BookTable& table, bool readOnly)
    : table_(table), bookName_(book.name()) {
    const std::string name(table.name);
    check(DbiOpenTable(book.handle(), name.c_str(), nullptr, readOnly ? dbiREADONLY : dbiREADWRITE,
                       dbiOPENSHARED, &cursor_),
          book.name() + ": cannot open " + name);
    CURProps props{};
    check(DbiGetCursorProps(cursor_, &props), what("cannot read"));
    std::vector<FLDDesc> descs(props.iFields);
    check(DbiGetFieldDescs(cursor_, descs.data()), what("cannot read"));
    // With equal counts, finding every model column by name with its engine type is enough to
    // accept the table, in any column order; fields_ then holds the engine's descriptions in the
    // model's order.
    bool matches = descs.size() == table.columns.size();
    for (const Column& column : table.columns) {
        const auto found = std::find_if(descs.begin(), descs.end(), [&](const FLDDesc& desc) {
            return sameName(desc.szName, column.name);
        });
        if (found == descs.end() || found->iFldType != fieldType(column.kind)) {
            matches = false;
            break;
        }
        fields_.push_back(*found);
    }
    // The refusal lists the expected column names, e.g. "id, name" for GOLFER.
    if (!matches) {
        std::string expected;
        for (const Column& column : table.columns) {
            expected += (expected.empty() ? "" : ", ") + std::string(column.name);
        }
        throw BookError(kExitFailed, book.name() + ": the table " + name +
                                         " is not a score book's (its columns should be " +
                                         expected + ")");
    }
    // Both buffers take the engine's record size: record_ holds the row read or written, and
    // keyRecord_ builds search keys without disturbing it.
    record_.resize(props.iRecBufSize);
    keyRecord_.resize(props.iRecBufSize);
    // scratch_ starts at the widest field plus a terminator, and at least a BCD plus 8 bytes, so
    // copyFrom rarely has to grow it.
    std::size_t longest = sizeof(DBIBcd) + sizeof(int64_t);
    for (const FLDDesc& desc : fields_) {
        longest = std::max<std::size_t>(longest, desc.iLen + 1U);
    }
    scratch_.resize(longest);
}

BookCursor::~BookCursor() {
    if (cursor_ != nullptr) {
        DbiCloseCursor(&cursor_);
    }
}

std::string BookCursor::what(const char* doing) const {
    return bookName_ + ": " + doing + " " + std::string(table_.name);
}

uint32_t BookCursor::count() {
    uint32_t rows = 0;
    check(DbiGetRecordCount(cursor_, &rows), what("cannot count the rows of"));
    return rows;
}

void BookCursor::toBegin() {
    check(DbiSetToBegin(cursor_), what("cannot read"));
}

bool BookCursor::next() {
    // Reads into record_ without a lock; the end of the table returns false, and any other error
    // throws.
    const DBIResult rc = DbiGetNextRecord(cursor_, dbiNOLOCK, record_.data());
    if (rc == DBIERR_EOF) {
        return false;
    }
    check(rc, what("cannot read"));
    return true;
}

void BookCursor::cells(std::vector<std::string>& texts, std::vector<CsvCell>& cells) const {
    // The record is decoded from the field descriptions, as the interface allows.
    texts.resize(fields_.size());
    cells.resize(fields_.size());
    for (std::size_t i = 0; i < fields_.size(); ++i) {
        const FLDDesc& desc = fields_[i];
        const unsigned char* value = record_.data() + desc.iOffset;
        std::string& text = texts[i];
        // The field's null byte in the record marks it blank, and a blank cell keeps an empty
        // text.
        cells[i].blank = record_[desc.iNullOffs] != 0;
        text.clear();
        if (!cells[i].blank) {
            switch (desc.iFldType) {
            case fldINT32: {
                int32_t number = 0;
                // The value is copied out with memcpy because a field at an arbitrary record
                // offset need not be aligned for int32_t.
                std::memcpy(&number, value, sizeof number);
                text = std::to_string(number);
                break;
            }
            case fldDATE: {
                int32_t day = 0;
                std::memcpy(&day, value, sizeof day);
                text = formatDate(day);
                break;
            }
            case fldBCD: {
                DBIBcd bcd{};
                std::memcpy(&bcd, value, sizeof bcd);
                // The scale comes from the model column, not from the field description, e.g. 1
                // for a course's rating.
                text = formatDecimal(bcd, table_.columns[i].scale);
                break;
            }
            default:
                // Text stops at the first zero byte or at the field's length, whichever comes
                // first, so a full field with no terminator is still read within bounds.
                text.assign(reinterpret_cast<const char*>(value),
                            strnlen(reinterpret_cast<const char*>(value), desc.iLen));
                break;
            }
        }
        // Set only once text is complete; the next call rewrites texts, so cells must not be kept
        // from one row to the next.
        cells[i].text = text;
    }
}

void BookCursor::clear() {
    check(DbiInitRecord(cursor_, record_.data()), what("cannot write"));
}

void BookCursor::putBlank(std::size_t column) {
    check(DbiPutField(cursor_, fields_[column].iFldNum, record_.data(), nullptr),
          what("cannot write"));
}

void BookCursor::put(std::size_t column, const void* value) {
    check(DbiPutField(cursor_, fields_[column].iFldNum, record_.data(), value),
          what("cannot write"));
}

// Field i of from goes into column i here, so both cursors must be on tables with the same model.
void BookCursor::copyFrom(const BookCursor& from) {
    // Because the record starts cleared, a blank source field can simply be skipped.
    clear();
    for (std::size_t i = 0; i < fields_.size(); ++i) {
        const FLDDesc& source = from.fields_[i];
        if (from.record_[source.iNullOffs] != 0) {
            continue; // blank already
        }
        // Through an aligned buffer, a zero-terminated one for text.
        if (scratch_.size() < source.iLen + 1U) {
            scratch_.resize(source.iLen + 1U);
        }
        // The whole buffer is zeroed for each field, so text is terminated and no bytes of the
        // previous field are left behind.
        std::fill(scratch_.begin(), scratch_.end(), 0);
        std::memcpy(scratch_.data(), from.record_.data() + source.iOffset, source.iLen);
        put(i, scratch_.data());
    }
}

void BookCursor::insert() {
    check(DbiInsertRecord(cursor_, dbiNOLOCK, record_.data()), what("cannot write to"));
}

// Walks from the start, deleting and counting each record it reads; if a delete fails, the
// exception comes after the earlier rows are already deleted.
uint64_t BookCursor::removeAll() {
    uint64_t removed = 0;
    toBegin();
    while (next()) {
        check(DbiDeleteRecord(cursor_, nullptr), what("cannot delete from"));
        ++removed;
    }
    return removed;
}

// The key is built in keyRecord_, leaving the row in record_ alone; values fill the model's key
// columns in order (golfer then resultdate for RESULTS), and key.size() tells the engine how many
// key fields to match.
bool BookCursor::hasKey(const std::vector<int32_t>& key) {
    check(DbiInitRecord(cursor_, keyRecord_.data()), what("cannot read"));
    for (std::size_t i = 0; i < key.size(); ++i) {
        check(DbiPutField(cursor_, fields_[table_.key[i]].iFldNum, keyRecord_.data(), &key[i]),
              what("cannot read"));
    }
    const DBIResult rc =
        DbiSetToKey(cursor_, keySEARCHEQ, static_cast<uint16_t>(key.size()), keyRecord_.data());
    if (rc == DBIERR_RECNOTFOUND) {
        return false;
    }
    check(rc, what("cannot read"));
    return true;
}

// Each key column is read as 32 bits straight from the record, which covers both whole numbers and
// day numbers.
void BookCursor::key(std::vector<int32_t>& values) const {
    values.resize(table_.key.size());
    for (std::size_t i = 0; i < table_.key.size(); ++i) {
        const FLDDesc& desc = fields_[table_.key[i]];
        std::memcpy(&values[i], record_.data() + desc.iOffset, sizeof(int32_t));
    }
}

Transaction::Transaction(Book& book) : book_(book) {
    check(DbiBeginTran(book.handle(), xilREADCOMMITTED, &xact_),
          book.name() + ": cannot begin a transaction");
}

// A handle still held here means commit was never reached, so the work is aborted.
Transaction::~Transaction() {
    if (xact_ != nullptr) {
        DbiEndTran(book_.handle(), xact_, xendABORT);
    }
}

// xact_ is cleared before the transaction ends, so if the commit fails and throws, the destructor
// does not end the same transaction again.
void Transaction::commit() {
    hDBIXact xact = xact_;
    xact_ = nullptr;
    check(DbiEndTran(book_.handle(), xact, xendCOMMIT), book_.name() + ": cannot commit");
}

} // namespace booktool
