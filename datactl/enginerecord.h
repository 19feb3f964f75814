// Engine record buffers seen as field values: the column descriptions of a cursor, reading and
// writing one column of a record buffer, and the field object that matches a column.
#pragma once

#include "datactl/field.h"
#include "datactl/fieldvalue.h"
#include "store/dbi.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <vector>

namespace datactl {

struct EngineColumn {
    std::uint16_t fieldNo = 0; // 1-based
    QString name;
    std::uint16_t type = fldUNKNOWN;
    std::uint16_t subType = fldstNONE;
    std::int16_t units1 = 0;
    std::int16_t units2 = 0;
    std::uint16_t length = 0;
    std::uint16_t offset = 0;     // of the value in the record buffer
    std::uint16_t nullOffset = 0; // of the blank flag in the record buffer
    // The description places the value and its flag inside the record buffer with the size its
    // kind has, so the value is read from the buffer itself, without a call into the engine.
    bool readsInPlace = false;
};

struct CursorLayout {
    CURProps props{};
    std::vector<EngineColumn> columns;
};

CursorLayout describeCursor(hDBICur cursor);

// The value of one column of `raw`, read from the buffer where the column's description places
// it (through the engine where the description is not one the framework reads itself); a decimal
// that does not fit four decimals in 64 bits reads as BcdOverflow.
FieldValue readColumn(hDBICur cursor, const EngineColumn& column, const QByteArray& raw);

// Reads a dataset's field values from the cursor's record buffers: which column each field shows
// is looked up once, when the fields are bound, so that reading a row is one pass over the
// fields without a lookup.
class RecordReader {
public:
    // The fields in their order; a field without a column (FieldNo 0) reads as empty.
    void bind(const std::vector<EngineColumn>& columns,
              const std::vector<std::unique_ptr<TField>>& fields);
    void clear() { columns_.clear(); }
    // The values of the bound fields in `raw`, a record buffer of `cursor`, in field order.
    void read(hDBICur cursor, const QByteArray& raw, std::vector<FieldValue>& values) const;

private:
    std::vector<const EngineColumn*> columns_; // per field; null when it has no column
    qsizetype inPlaceSize_ = 0; // the buffer size that holds every column read in place
};
// Writes `value` (already of the column's kind) into `raw`; empty makes the column blank. A
// decimal is rounded to the column's decimals, exactly half to the even neighbour.
void writeColumn(hDBICur cursor, const EngineColumn& column, QByteArray& raw,
                 const FieldValue& value);

// The field class for a column, or null for a kind the framework does not show.
std::unique_ptr<TField> makeFieldFor(const EngineColumn& column);
// Whether a persistent field may bind to the column.
bool fieldMatchesColumn(const TField& field, const EngineColumn& column);

// Conversions between the engine's packed decimal and the fixed-point form.
FieldValue bcdFromEngine(const DBIBcd& bcd);
DBIBcd bcdToEngine(Bcd value, int decimals);

} // namespace datactl
