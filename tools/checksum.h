// The checksum of a book's rows: SHA-256 over every table's name and rows in key order, each row
// as its CSV line (fieldtext.h's texts), so that two books on any drivers with the same values
// have the same checksum.
#pragma once

#include "tools/csv.h"

#include <QCryptographicHash>

#include <string>
#include <string_view>
#include <vector>

namespace booktool {

class BookChecksum {
public:
    BookChecksum() : hash_(QCryptographicHash::Sha256) {}
    void table(std::string_view name);
    void row(const std::vector<CsvCell>& cells);
    // In hexadecimal.
    std::string result() const;

private:
    QCryptographicHash hash_;
    std::string line_;
};

} // namespace booktool
