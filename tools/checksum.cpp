/*
 * Feeds SHA-256 one line at a time: a table's name ended by CRLF, then each of its rows as a CSV
 * record, reusing one line buffer.
 */
#include "tools/checksum.h"

namespace booktool {

void BookChecksum::table(std::string_view name) {
    line_.assign(name);
    line_ += "\r\n";
    hash_.addData(QByteArrayView(line_.data(), static_cast<qsizetype>(line_.size())));
}

void BookChecksum::row(const std::vector<CsvCell>& cells) {
    line_.clear();
    appendCsvRecord(line_, cells);
    hash_.addData(QByteArrayView(line_.data(), static_cast<qsizetype>(line_.size())));
}

std::string BookChecksum::result() const {
    return hash_.result().toHex().toStdString();
}

} // namespace booktool
