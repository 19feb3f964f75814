// A score book opened through the engine's C interface, whatever its driver: the book a command
// line names (an alias, a directory of table files, or a server's connection string), cursors on
// its three tables, and its transaction.
#pragma once

#include "store/dbi.h"
#include "tools/booktables.h"
#include "tools/csv.h"

#include <cstdint>
#include <string>
#include <vector>

namespace booktool {

bool isDirectory(const std::string& path);
bool isFile(const std::string& path);
// The path with every link resolved, or as given when it cannot be resolved.
std::string absolutePath(const std::string& path);

// The engine for the length of a run.
class EngineSession {
public:
    EngineSession();
    ~EngineSession();
    EngineSession(const EngineSession&) = delete;
    EngineSession& operator=(const EngineSession&) = delete;
};

// The prefix that marks a book argument as a PostgreSQL connection string.
inline constexpr std::string_view kServerPrefix = "postgres:";

class Book {
public:
    // Opens the book `argument` names: "postgres:" and a connection string, a directory (a name
    // with a '/', or one that is no alias), or an alias. A directory or a connection string gets
    // an alias named `temporaryAlias` for this run only. Throws BookError(kExitBadUsage) for an
    // argument that names no book, EngineFailure when the engine cannot open it.
    Book(const std::string& argument, const char* temporaryAlias, bool readOnly);
    ~Book();
    Book(const Book&) = delete;
    Book& operator=(const Book&) = delete;

    hDBIDb handle() const { return db_; }
    // The book as the command line gave it, for messages.
    const std::string& name() const { return name_; }
    // The directory of a book of table files (for telling two books apart); empty when the
    // engine cannot say.
    const std::string& directory() const { return directory_; }

    bool hasTable(const BookTable& table);
    void createTable(const BookTable& table);

private:
    std::string name_;
    std::string directory_;
    hDBIDb db_ = nullptr;
};

// A cursor on one of a book's tables in key order, with its record buffer. The columns are found
// by name; a table whose columns are not those of `table` is refused (BookError).
class BookCursor {
public:
    BookCursor(Book& book, const BookTable& table, bool readOnly);
    ~BookCursor();
    BookCursor(const BookCursor&) = delete;
    BookCursor& operator=(const BookCursor&) = delete;

    const BookTable& table() const { return table_; }
    uint32_t count();
    void toBegin();
    // The next record, in key order; false after the last.
    bool next();
    // The current record's columns as texts (fieldtext.h): `cells` views into `texts`.
    void cells(std::vector<std::string>& texts, std::vector<CsvCell>& cells) const;

    // Writing: a record is built from blanks, then inserted.
    void clear();
    void putBlank(std::size_t column);
    // The value, in the engine's form for the column's type (int32_t, DBIBcd, a zero-terminated
    // text, or a day number).
    void put(std::size_t column, const void* value);
    // Copies every column of `from`'s current record into this one's record.
    void copyFrom(const BookCursor& from);
    void insert();
    // Deletes every record.
    uint64_t removeAll();
    // Whether a record has these key values (int32_t each, day numbers for dates).
    bool hasKey(const std::vector<int32_t>& key);
    // The current record's key values (whole numbers and day numbers).
    void key(std::vector<int32_t>& values) const;

private:
    std::string what(const char* doing) const;

    const BookTable& table_;
    std::string bookName_;
    hDBICur cursor_ = nullptr;
    std::vector<unsigned char> record_;
    std::vector<unsigned char> keyRecord_;
    std::vector<FLDDesc> fields_; // of the model's columns, in the model's order
    std::vector<unsigned char> scratch_;
};

// The transaction of a book: aborted unless committed.
class Transaction {
public:
    explicit Transaction(Book& book);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    void commit();

private:
    Book& book_;
    hDBIXact xact_ = nullptr;
};

} // namespace booktool
