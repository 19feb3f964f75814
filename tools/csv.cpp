/*
 * Writes CSV records and reads them back. appendCsvRecord appends one record to a growing string,
 * quoting a field when it must. CsvReader walks a view of the whole file with `pos_`, counting
 * lines in `line_` as it passes line breaks, including those inside quoted fields. Each call to
 * next() carries on where the last one stopped, and returns Record, End or Error. After an Error,
 * `pos_` stands at the next line, or at the end of the data, so the caller can keep reading.
 */
#include "tools/csv.h"

namespace booktool {

void appendCsvRecord(std::string& out, const std::vector<CsvCell>& cells) {
    for (std::size_t i = 0; i < cells.size(); ++i) {
        if (i > 0) {
            out += ',';
        }
        const CsvCell& cell = cells[i];
        // A blank cell writes nothing between its commas.
        if (cell.blank) {
            continue;
        }
        // Empty text falls through to quoting and is written as "", so it reads back as quoted,
        // not blank; a"b is written as "a""b".
        if (!cell.text.empty() && cell.text.find_first_of(",\"\r\n") == std::string_view::npos) {
            out += cell.text;
            continue;
        }
        out += '"';
        for (const char c : cell.text) {
            if (c == '"') {
                out += '"';
            }
            out += c;
        }
        out += '"';
    }
    out += "\r\n";
}

CsvReader::CsvReader(std::string_view data) : data_(data) {
    // Skips the UTF-8 byte-order mark, so it never becomes part of the first header name.
    if (data_.starts_with("\xEF\xBB\xBF")) {
        pos_ = 3;
    }
}

// Moves past the next LF and counts it; a last line without an LF is not counted.
void CsvReader::skipLine() {
    while (pos_ < data_.size() && data_[pos_] != '\n') {
        ++pos_;
    }
    if (pos_ < data_.size()) {
        ++pos_;
        ++line_;
    }
}

CsvReader::Result CsvReader::next(std::vector<CsvField>& fields) {
    // Empty lines are passed over.
    while (pos_ < data_.size() && (data_[pos_] == '\n' || data_.substr(pos_, 2) == "\r\n")) {
        pos_ += data_[pos_] == '\n' ? 1U : 2U;
        ++line_;
    }
    // Taken after the empty lines are passed over, so line() points at the record's first line.
    recordLine_ = line_;
    error_.clear();
    if (pos_ >= data_.size()) {
        return Result::End;
    }
    std::size_t count = 0;
    // Reuses the entries of `fields` so their strings keep their storage; `count` is how many are
    // in use, and every return trims `fields` to it.
    const auto newField = [&]() -> CsvField& {
        if (fields.size() <= count) {
            fields.emplace_back();
        }
        CsvField& field = fields[count++];
        field.text.clear();
        field.quoted = false;
        return field;
    };
    for (;;) {
        CsvField& field = newField();
        if (pos_ < data_.size() && data_[pos_] == '"') {
            field.quoted = true;
            ++pos_;
            for (;;) {
                // For "a""b" the first part is a, the doubled quote appends " and continues, and
                // the part b ends at the closing quote.
                const std::size_t quote = data_.find('"', pos_);
                if (quote == std::string_view::npos) {
                    // Count the lines the open field ran over, then give up on the rest.
                    for (; pos_ < data_.size(); ++pos_) {
                        // Counts the lines to the end and leaves `pos_` there, so the next call
                        // answers End.
                        line_ += data_[pos_] == '\n' ? 1U : 0U;
                    }
                    error_ = "a quoted field is never closed";
                    fields.resize(count);
                    return Result::Error;
                }
                const std::string_view part = data_.substr(pos_, quote - pos_);
                for (const char c : part) {
                    line_ += c == '\n' ? 1U : 0U;
                }
                field.text += part;
                pos_ = quote + 1;
                if (pos_ < data_.size() && data_[pos_] == '"') {
                    field.text += '"';
                    ++pos_;
                    continue;
                }
                break;
            }
        } else {
            // An unquoted field stops at a comma, a quote or a line break, or runs to the end of
            // the data.
            const std::size_t end = data_.find_first_of(",\"\r\n", pos_);
            const std::size_t stop = end == std::string_view::npos ? data_.size() : end;
            field.text.assign(data_.substr(pos_, stop - pos_));
            pos_ = stop;
            if (pos_ < data_.size() && data_[pos_] == '"') {
                error_ = "a quote inside a field that does not begin with one";
                skipLine();
                fields.resize(count);
                return Result::Error;
            }
        }
        // Data that ends with no line break still ends the record here.
        if (pos_ >= data_.size()) {
            break;
        }
        const char c = data_[pos_];
        if (c == ',') {
            ++pos_;
            continue;
        }
        if (c == '\n' || data_.substr(pos_, 2) == "\r\n") {
            pos_ += c == '\n' ? 1U : 2U;
            ++line_;
            break;
        }
        // Anything but a comma or line break after a field is an error: a lone CR, or text
        // following a closing quote.
        error_ = c == '\r' ? "a carriage return outside quotes that ends no line"
                           : "text after a closing quote";
        skipLine();
        fields.resize(count);
        return Result::Error;
    }
    fields.resize(count);
    return Result::Record;
}

} // namespace booktool
