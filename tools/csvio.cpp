// quillpar-book export BOOK DIR and import BOOK DIR [--dry-run]
#include "tools/book.h"
#include "tools/commands.h"
#include "tools/errors.h"
#include "tools/fieldtext.h"

#include <QSaveFile>
#include <QString>

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <unordered_map>

namespace booktool {
namespace {

// Header cells straight from the column names, none of them blank.
std::vector<CsvCell> headerCells(const BookTable& table) {
    std::vector<CsvCell> cells;
    for (const Column& column : table.columns) {
        cells.push_back({column.name, false});
    }
    return cells;
}

// A plain join of the column names, used only in messages.
std::string headerText(const BookTable& table) {
    std::string text;
    for (const Column& column : table.columns) {
        if (!text.empty()) {
            text += ',';
        }
        text += column.name;
    }
    return text;
}

// Header names match in any case, so "Name" matches a column called name.
bool sameWord(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// A value as it goes into a record.
struct ParsedValue {
    // Blank until parseRow fills it; `number` serves both Integer and Date columns.
    bool blank = true;
    int32_t number = 0; // whole numbers and day numbers
    DBIBcd decimal{};
    std::string text;
};

// Shows at most 40 characters and turns control bytes into '?', so a message stays on one line; a
// 50-character text ends in ...".
std::string quoted(std::string_view text) {
    std::string shown = "\"";
    for (const char c : text.substr(0, 40)) {
        shown += static_cast<unsigned char>(c) < 0x20 ? '?' : c;
    }
    return shown + (text.size() > 40 ? "...\"" : "\"");
}

// Reads the fields of one CSV record into `values`; empty when they are good, else why not.
std::string parseRow(const BookTable& table, const std::vector<CsvField>& fields,
                     std::vector<ParsedValue>& values) {
    // A wrong field count is answered before any field is looked at.
    if (fields.size() != table.columns.size()) {
        return std::to_string(fields.size()) + " fields where " + headerText(table) + " are " +
               std::to_string(table.columns.size());
    }
    values.resize(fields.size());
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const Column& column = table.columns[i];
        const std::string name(column.name);
        // A column is a key when its index appears in table.key.
        const bool key = std::find(table.key.begin(), table.key.end(), i) != table.key.end();
        const std::string& text = fields[i].text;
        ParsedValue& value = values[i];
        // An unquoted empty field is blank for every kind; a quoted "" is blank only for a column
        // that is not text, where it is read as empty text.
        value.blank = fields[i].blank() || (column.kind != ColumnKind::Text && text.empty());
        if (value.blank) {
            // A key column may never be left without a value.
            if (key) {
                return "missing key: " + name + " is empty";
            }
            continue;
        }
        switch (column.kind) {
        case ColumnKind::Integer: {
            const ParsedInteger parsed = parseInteger(text);
            if (parsed.problem == TextProblem::Malformed) {
                return (key ? "non-numeric key: " : "") + name + " " + quoted(text) +
                       " is not a whole number";
            }
            if (parsed.problem != TextProblem::None) {
                return name + " " + quoted(text) + " is out of range";
            }
            value.number = parsed.value;
            break;
        }
        case ColumnKind::Date: {
            const ParsedDate parsed = parseDate(text);
            if (parsed.problem == TextProblem::NoSuchDate) {
                return name + " " + text + " is a date that does not exist";
            }
            if (parsed.problem != TextProblem::None) {
                return name + " " + quoted(text) + " is not a date in the form YYYY-MM-DD";
            }
            value.number = parsed.day;
            break;
        }
        case ColumnKind::Decimal: {
            // The column's size and scale bound the value; with size 5 and scale 1 the message
            // allows at most 4 digits before the point.
            const ParsedDecimal parsed = parseDecimal(text, column.size, column.scale);
            if (parsed.problem == TextProblem::TooManyDecimals) {
                return name + " " + quoted(text) + " has more than " +
                       std::to_string(column.scale) +
                       (column.scale == 1 ? " decimal" : " decimals");
            }
            if (parsed.problem == TextProblem::OutOfRange) {
                return name + " " + quoted(text) + " is too large (at most " +
                       std::to_string(column.size - column.scale) + " digits before the point)";
            }
            if (parsed.problem != TextProblem::None) {
                return name + " " + quoted(text) + " is not a number with a point for decimals";
            }
            value.decimal = parsed.value;
            break;
        }
        case ColumnKind::Text:
            // UTF-8 is checked first, since the length below counts characters and not bytes.
            if (!validUtf8(text)) {
                return name + " is not UTF-8 text";
            }
            if (text.find('\0') != std::string::npos) {
                return name + " holds a NUL character";
            }
            if (utf8Length(text) > static_cast<std::size_t>(column.size)) {
                return name + " is longer than " + std::to_string(column.size) + " characters";
            }
            value.text = text;
            break;
        }
    }
    return {};
}

// A key packed into one number (a key has at most two columns, each 32 bits).
uint64_t packedKey(const std::vector<int32_t>& key) {
    uint64_t packed = 0;
    for (const int32_t value : key) {
        // Each value is cast to uint32_t first, so a negative value does not spread its sign bits
        // over the column packed before it; {3, 7} packs to 3<<32 | 7.
        packed = (packed << 32U) | static_cast<uint32_t>(value);
    }
    return packed;
}

// The keys a table of the book holds, to check an import's rows against: read in one pass when
// the table is not much larger than the file (a pass costs about what a lookup per line would),
// else looked up one at a time.
class BookKeys {
public:
    // With no cursor (no such table) or no rows, there is nothing to clash with, and has()
    // searches the empty `read_`. A file of 100 lines reads a table of up to 800 rows whole; at
    // 801 rows each key is looked up instead.
    BookKeys(BookCursor* cursor, uint64_t fileLines) : cursor_(cursor) {
        const uint64_t bookRows = cursor_ != nullptr ? cursor_->count() : 0;
        if (bookRows == 0) {
            cursor_ = nullptr;
        } else if (bookRows <= 8 * fileLines) {
            std::vector<int32_t> key;
            cursor_->toBegin();
            while (cursor_->next()) {
                cursor_->key(key);
                read_.push_back(packedKey(key));
            }
            std::sort(read_.begin(), read_.end());
            // A null cursor afterwards marks that has() searches `read_`.
            cursor_ = nullptr;
        }
    }
    bool has(const std::vector<int32_t>& key) {
        // Searches the sorted `read_` by the same packing used to fill it.
        return cursor_ != nullptr ? cursor_->hasKey(key)
                                  : std::binary_search(read_.begin(), read_.end(), packedKey(key));
    }

private:
    BookCursor* cursor_;
    std::vector<uint64_t> read_;
};

// Uses the fields' own text, so the message shows the key as it was written in the file.
std::string keyText(const BookTable& table, const std::vector<CsvField>& fields) {
    std::string text;
    for (const std::size_t column : table.key) {
        text += (text.empty() ? "" : ", ") + std::string(table.columns[column].name) + " " +
                fields[column].text;
    }
    return text;
}

// Starts from a cleared record, and puts only the values that are not blank.
void putRow(BookCursor& cursor, const BookTable& table, const std::vector<ParsedValue>& values) {
    cursor.clear();
    for (std::size_t i = 0; i < values.size(); ++i) {
        const ParsedValue& value = values[i];
        if (value.blank) {
            continue;
        }
        switch (table.columns[i].kind) {
        case ColumnKind::Integer:
        case ColumnKind::Date:
            // Integer and Date columns both pass the address of `number`.
            cursor.put(i, &value.number);
            break;
        case ColumnKind::Decimal:
            cursor.put(i, &value.decimal);
            break;
        case ColumnKind::Text:
            cursor.put(i, value.text.c_str());
            break;
        }
    }
}

// Binary mode keeps the CR bytes for CsvReader, which handles CRLF itself; a read error is caught
// by bad() after the copy.
std::string readWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw BookError(kExitFailed, "cannot read " + path + ": " + std::strerror(errno));
    }
    std::ostringstream content;
    content << in.rdbuf();
    if (in.bad()) {
        throw BookError(kExitFailed, "cannot read " + path);
    }
    return std::move(content).str();
}

// One CSV file of an import: its text, and what the check found in it.
struct ImportFile {
    std::string path;
    std::string data;
    // Counts only the lines that passed the check, and it is these counts that are reported.
    uint64_t rows = 0;
};

} // namespace

void exportBook(const std::string& bookName, const std::string& dir, Progress& progress,
                std::FILE* out) {
    const auto& tables = bookTables();
    EngineSession engine;
    Book book(bookName, "QUILLPARBOOK", true);
    // Makes a missing directory, one level only; failing to make it is a usage error.
    if (!isDirectory(dir) && ::mkdir(dir.c_str(), 0777) != 0) {
        badUsage("cannot make the directory " + dir + ": " + std::strerror(errno));
    }
    std::array<bool, 3> present{};
    for (std::size_t i = 0; i < tables.size(); ++i) {
        present[i] = book.hasTable(tables[i]);
    }
    // At least one table is needed; a missing table still gets a file holding only its header.
    if (std::none_of(present.begin(), present.end(), [](bool p) { return p; })) {
        throw BookError(kExitFailed, book.name() + " holds none of the tables of a score book");
    }
    // Every file is written whole beside its place, and they take their places together at the
    // end: a failed export leaves the files that were there.
    std::vector<std::unique_ptr<QSaveFile>> files;
    std::array<uint64_t, 3> rows{};
    uint64_t total = 0;
    std::vector<std::unique_ptr<BookCursor>> cursors;
    // A missing table gets a null cursor, and `total` sums only the tables present.
    for (std::size_t i = 0; i < tables.size(); ++i) {
        cursors.push_back(present[i] ? std::make_unique<BookCursor>(book, tables[i], true)
                                     : nullptr);
        total += present[i] ? cursors.back()->count() : 0;
    }
    uint64_t done = 0;
    std::vector<std::string> texts;
    std::vector<CsvCell> cells;
    for (std::size_t i = 0; i < tables.size(); ++i) {
        const std::string path = dir + "/" + std::string(tables[i].file);
        // QSaveFile writes beside the target path, and only commit() puts the file in its place.
        auto file = std::make_unique<QSaveFile>(QString::fromStdString(path));
        if (!file->open(QIODevice::WriteOnly)) {
            throw BookError(kExitFailed,
                            "cannot write " + path + ": " + file->errorString().toStdString());
        }
        std::string chunk;
        appendCsvRecord(chunk, headerCells(tables[i]));
        const auto flush = [&] {
            if (file->write(chunk.data(), static_cast<qint64>(chunk.size())) !=
                static_cast<qint64>(chunk.size())) {
                throw BookError(kExitFailed,
                                "cannot write " + path + ": " + file->errorString().toStdString());
            }
            chunk.clear();
        };
        if (cursors[i]) {
            const std::string label = "exporting " + std::string(tables[i].noun);
            cursors[i]->toBegin();
            while (cursors[i]->next()) {
                cursors[i]->cells(texts, cells);
                appendCsvRecord(chunk, cells);
                ++rows[i];
                // Writes out after 1 MiB has built up, so memory use stays bounded however large
                // the table is.
                if (chunk.size() > (1U << 20U)) {
                    flush();
                }
                progress.update(label, ++done, total);
            }
        }
        // Writes what is left, which is only the header for a missing or empty table.
        flush();
        files.push_back(std::move(file));
    }
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (!files[i]->commit()) {
            throw BookError(kExitFailed, "cannot write " + files[i]->fileName().toStdString() +
                                             ": " + files[i]->errorString().toStdString());
        }
    }
    progress.finish();
    std::fprintf(out, "Exported %s from %s to %s\n", rowCounts(rows).c_str(), book.name().c_str(),
                 dir.c_str());
}

void importBook(const std::string& bookName, const std::string& dir, bool dryRun,
                Progress& progress, std::FILE* out, std::FILE* err) {
    const auto& tables = bookTables();
    // Checked before any file is read or the book is opened.
    if (!isDirectory(dir)) {
        badUsage("no such directory: " + dir);
    }
    std::array<std::optional<ImportFile>, 3> files;
    for (std::size_t i = 0; i < tables.size(); ++i) {
        const std::string path = dir + "/" + std::string(tables[i].file);
        if (isFile(path)) {
            // Each file is read whole into memory; a missing file is simply not imported.
            files[i] = ImportFile{path, readWholeFile(path), 0};
        }
    }
    if (std::none_of(files.begin(), files.end(), [](const auto& f) { return f.has_value(); })) {
        throw BookError(kExitFailed, dir + " holds none of golfers.csv, courses.csv, rounds.csv");
    }

    EngineSession engine;
    // `dryRun` goes to the book and to each cursor in the same place where copyBook passes true
    // for its source and false for its target.
    Book book(bookName, "QUILLPARBOOK", dryRun);
    std::array<bool, 3> present{};
    std::vector<std::unique_ptr<BookCursor>> cursors(tables.size());
    for (std::size_t i = 0; i < tables.size(); ++i) {
        present[i] = book.hasTable(tables[i]);
        if (present[i]) {
            cursors[i] = std::make_unique<BookCursor>(book, tables[i], dryRun);
        }
    }

    // Every line is checked before anything is written.
    uint64_t badLines = 0;
    // Ends the progress line before printing, so a bad line is never mixed into it.
    const auto bad = [&](const ImportFile& file, std::size_t line, const std::string& reason) {
        progress.finish();
        std::fprintf(err, "%s:%zu: %s\n", file.path.c_str(), line, reason.c_str());
        ++badLines;
    };
    std::vector<CsvField> fields;
    std::vector<ParsedValue> values;
    std::vector<int32_t> key;
    for (std::size_t i = 0; i < tables.size(); ++i) {
        if (!files[i]) {
            continue;
        }
        ImportFile& file = *files[i];
        const BookTable& table = tables[i];
        // The file's LF count stands in for its number of records when BookKeys chooses between
        // reading all keys and looking each one up.
        BookKeys bookKeys(cursors[i].get(), static_cast<uint64_t>(std::count(
                                                file.data.begin(), file.data.end(), '\n')));
        // Maps each packed key to the first line of this file that held it.
        std::unordered_map<uint64_t, std::size_t> firstLine;
        const std::string label = "checking " + std::string(table.file);
        CsvReader reader(file.data);
        const CsvReader::Result header = reader.next(fields);
        const bool headerGood =
            header == CsvReader::Result::Record && fields.size() == table.columns.size() &&
            std::equal(fields.begin(), fields.end(), table.columns.begin(),
                       [](const CsvField& f, const Column& c) { return sameWord(f.text, c.name); });
        // A bad header skips the rest of this file, but the other files are still checked.
        if (!headerGood) {
            bad(file, reader.line(),
                "the first line must be the header " + headerText(table) +
                    "; the file's lines are not read without it");
            continue;
        }
        for (;;) {
            const CsvReader::Result result = reader.next(fields);
            if (result == CsvReader::Result::End) {
                break;
            }
            // Progress here is measured in bytes read, not in rows.
            progress.update(label, reader.offset(), file.data.size());
            if (result == CsvReader::Result::Error) {
                bad(file, reader.line(), reader.error());
                continue;
            }
            if (const std::string problem = parseRow(table, fields, values); !problem.empty()) {
                bad(file, reader.line(), problem);
                continue;
            }
            key.clear();
            for (const std::size_t column : table.key) {
                // Keys are taken from `number`, so key columns are whole numbers or dates.
                key.push_back(values[column].number);
            }
            const auto [seen, first] = firstLine.try_emplace(packedKey(key), reader.line());
            if (!first) {
                bad(file, reader.line(),
                    "duplicate key " + keyText(table, fields) + ": line " +
                        std::to_string(seen->second) + " has it already");
                continue;
            }
            // Checked against the book only after the key is known to be new within the file.
            if (bookKeys.has(key)) {
                bad(file, reader.line(),
                    "duplicate key " + keyText(table, fields) + ": the book has it already");
                continue;
            }
            ++file.rows;
        }
    }
    std::array<uint64_t, 3> rows{};
    for (std::size_t i = 0; i < tables.size(); ++i) {
        rows[i] = files[i] ? files[i]->rows : 0;
    }
    progress.finish();
    // Any bad line at all stops the import before the book is touched.
    if (badLines > 0) {
        throw BookError(kExitFailed, std::to_string(badLines) +
                                         (badLines == 1 ? " bad line" : " bad lines") +
                                         "; nothing was written to " + book.name());
    }
    // A dry run ends after the check, reporting what it would add.
    if (dryRun) {
        std::fprintf(out, "Would add %s to %s (a dry run: nothing was written)\n",
                     rowCounts(rows).c_str(), book.name().c_str());
        return;
    }

    // Tables are made only for the files given, and before the transaction starts.
    for (std::size_t i = 0; i < tables.size(); ++i) {
        if (files[i] && !present[i]) {
            book.createTable(tables[i]);
            cursors[i] = std::make_unique<BookCursor>(book, tables[i], false);
        }
    }
    Transaction transaction(book);
    const uint64_t total = rows[0] + rows[1] + rows[2];
    uint64_t done = 0;
    for (std::size_t i = 0; i < tables.size(); ++i) {
        if (!files[i]) {
            continue;
        }
        const std::string label = "importing " + std::string(tables[i].noun);
        CsvReader reader(files[i]->data);
        // The check found no bad line, so every record parses again to the same values, and the
        // loop ends only at End.
        reader.next(fields); // the header
        while (reader.next(fields) == CsvReader::Result::Record) {
            parseRow(tables[i], fields, values);
            putRow(*cursors[i], tables[i], values);
            try {
                cursors[i]->insert();
            } catch (const EngineFailure& failure) {
                throw BookError(kExitFailed, files[i]->path + ":" + std::to_string(reader.line()) +
                                                 ": " + failure.what() +
                                                 "; nothing was written to " + book.name());
            }
            progress.update(label, ++done, total);
        }
    }
    // A failure in the commit itself is reported as possibly partial.
    try {
        transaction.commit();
    } catch (const EngineFailure& failure) {
        throw BookError(kExitFailed, std::string(failure.what()) +
                                         "; a table whose commit came before the failure may "
                                         "hold its rows");
    }
    progress.finish();
    std::fprintf(out, "Imported %s into %s\n", rowCounts(rows).c_str(), book.name().c_str());
}

} // namespace booktool
