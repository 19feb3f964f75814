// CSV as RFC 4180 has it: fields separated by commas, records ended by CRLF, a field quoted when
// it holds a comma, a quote or a line break, a quote within doubled. A field with no value is
// left empty; an empty text is written quoted ("") so that it reads back as text, not as no value.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace booktool {

struct CsvCell {
    std::string_view text;
    bool blank = false; // no value (an empty field)
};

// Appends one record, with its CRLF.
void appendCsvRecord(std::string& out, const std::vector<CsvCell>& cells);

struct CsvField {
    std::string text;
    bool quoted = false;
    bool blank() const { return text.empty() && !quoted; }
};

// Reads records from a whole file's text. Lines may end in CRLF or LF; a byte-order mark at the
// start is skipped, and empty lines are passed over.
class CsvReader {
public:
    explicit CsvReader(std::string_view data);

    enum class Result { Record, End, Error };
    // The next record into `fields`. On Error, error() says what is wrong, and the reader goes on
    // at the next line (or at the end, for a quote that is never closed).
    Result next(std::vector<CsvField>& fields);
    // The line (from 1) where the record just read, or the error, began.
    std::size_t line() const { return recordLine_; }
    const std::string& error() const { return error_; }
    // Bytes read so far.
    std::size_t offset() const { return pos_; }

private:
    void skipLine();

    std::string_view data_;
    std::size_t pos_ = 0;
    std::size_t line_ = 1;
    std::size_t recordLine_ = 0;
    std::string error_;
};

} // namespace booktool
