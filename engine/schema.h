// Column types, record layouts and the CREATE TABLE statement the engine understands.
#pragma once

#include "engine/values.h"
#include "store/dbi.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3_stmt;

namespace engine {

// A column type as the engine reports it.
struct ColumnType {
    uint16_t fldType = fldUNKNOWN;
    int16_t units1 = 0; // fldZSTRING: characters; fldBCD: precision
    int16_t units2 = 0; // fldBCD: decimals
};

// The type of a declared SQL type text ("INTEGER", "VARCHAR(128)", "DECIMAL(4,1)" ...), or
// nullopt for a type the engine does not support.
std::optional<ColumnType> parseColumnType(std::string_view declared);

// The type text a table file declares to SQLite for a column declared as `declared`. A DECIMAL
// column becomes "REAL DECIMAL(p,s)": the word REAL gives it SQLite's real affinity, so that its
// values are floating point in every SQL expression, whole ones included. Under the numeric
// affinity that "DECIMAL" alone gives, a rating of 70.0 is stored as the integer 70 and
// (84 - 70) * 113 / 121 divides as integers. parseColumnType reads the text back as the decimal.
std::string storedColumnType(const std::string& declared);
// Whether a declared type text starts with REAL, the mark of a decimal column stored as real.
bool hasRealAffinity(std::string_view declared);

// One field of a record buffer.
struct Field {
    std::string name;
    std::string declared; // the SQL type text
    ColumnType type;
    uint16_t offset = 0;
    uint16_t length = 0;
    uint16_t nullOffset = 0;
    bool required = false;
};

// The fields of a cursor and the size of its record buffer.
class RecordLayout {
public:
    // Lays the fields out; false when the record would not fit in 64 KB.
    bool build(std::vector<Field> fields);

    const std::vector<Field>& fields() const { return fields_; }
    uint16_t size() const { return size_; }
    FLDDesc describe(std::size_t index) const;

    void clear(void* record) const;
    bool isBlank(const void* record, std::size_t index) const;

    // Reads column `column` of `stmt` into field `index` of `record`.
    void readColumn(sqlite3_stmt* stmt, int column, std::size_t index, void* record) const;
    // Binds field `index` of `record` to parameter `param`, rounded and cut to the column.
    // Throws EngineError(DBIERR_INVALIDPARAM) for a value that cannot be stored.
    void bindField(sqlite3_stmt* stmt, int param, std::size_t index, const void* record) const;
    // The field as SQLite would store it (NULL when blank).
    Value fieldValue(std::size_t index, const void* record) const;

    DBIResult getField(std::size_t index, const void* record, void* dest, DBIBOOL* blank) const;
    DBIResult putField(std::size_t index, void* record, const void* src) const;

private:
    std::vector<Field> fields_;
    uint16_t size_ = 0;
};

// CREATE TABLE <name> ( <column> <type> [NOT NULL] [PRIMARY KEY], ..., [PRIMARY KEY (cols)] )
struct TableDefinition {
    struct Column {
        std::string name;
        std::string declared;
        ColumnType type;
        bool notNull = false;
    };
    std::string name;
    std::vector<Column> columns;
    std::vector<std::size_t> primaryKey; // column positions
};

// Parses a CREATE TABLE statement; throws EngineError (DBIERR_QRYSYNTAX, DBIERR_QRYBADTYPE,
// DBIERR_QRYBADFIELD) with the reason in a context.
TableDefinition parseCreateTable(std::string_view text);

// The SQLite statement that makes the table.
std::string createTableSql(const TableDefinition& definition);

// Quotes an identifier for SQLite.
std::string quoteIdentifier(std::string_view name);

// The first keyword of a statement (upper case), skipping blanks and SQL comments.
std::string firstKeyword(std::string_view text);

// Case-insensitive comparison of ASCII names.
bool sameName(std::string_view a, std::string_view b);
std::string upper(std::string_view text);

} // namespace engine
