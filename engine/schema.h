// Column types, record layouts and the CREATE TABLE statement the engine understands.
#pragma once

#include "engine/values.h"
#include "store/dbi.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// A type text in upper case without blanks ("DECIMAL(4, 1)" gives "DECIMAL(4,1)").
std::string normalizedType(std::string_view declared);

// A type text that a storage may put before the declared type (its own affinity word, "REAL"),
// which parseColumnType passes over for a decimal.
inline constexpr std::string_view kDecimalStoragePrefix = "REAL";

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
    // Whether the field holds a stored value that could not be read into it (text in a number
    // column, say): it reads as blank bytes, and getField answers the conversion error.
    bool isUnreadable(const void* record, std::size_t index) const;
    // Whether field `index` differs between two records (its value or its blank mark).
    bool differs(const void* a, const void* b, std::size_t index) const;

    // Reads a stored value into field `index` of `record`; a value the field's kind cannot
    // hold marks the field unreadable.
    void readValue(const ValueView& stored, std::size_t index, void* record) const;
    // The field as a storage stores it (NULL when blank), rounded and cut to the column: a
    // decimal as the double nearest its exact value (or an integer when whole). Throws
    // EngineError(DBIERR_INVALIDPARAM) for a value that cannot be stored.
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

// The first keyword of a statement (upper case), skipping blanks and SQL comments.
std::string firstKeyword(std::string_view text);

// Case-insensitive comparison of ASCII names.
bool sameName(std::string_view a, std::string_view b);
std::string upper(std::string_view text);

} // namespace engine
