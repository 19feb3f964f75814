// The storage behind a table cursor: what a cursor asks of the place that holds a table, in terms
// of field numbers, key values and record buffers.
//
// The cursor (engine/cursor.h) keeps everything that is the engine's own: positions and cracks,
// ranges, bookmarks and record locks. A storage driver turns each request below into the
// statements of its database: engine/sqlitetable.* does so for one SQLite file per table. Another
// driver (a database server, say) is another class implementing this interface, beside that one.
#pragma once

#include "engine/schema.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace engine {

// A column in an order or an identity: a field number (0-based), or kRowid for the number that
// the storage gives each row (stable while the row lives, unique in the table).
inline constexpr int kRowid = -1;

// An index as the cursor uses it.
struct StoredIndex {
    std::string name;
    bool primary = false;
    bool unique = false;
    std::vector<std::size_t> columns;
};

// A table's schema as its storage describes it.
struct StoredTable {
    std::string name; // as the storage spells it
    std::vector<Field> fields;
    std::vector<StoredIndex> indexes; // the primary index first, when the table has one
};

// The columns a cursor reads back from every row: those of its current order (which always
// ends in a column that makes it total) and those of the row's identity.
struct RowShape {
    std::vector<int> order;
    std::vector<int> identity;
};

// What a read found beside the record: the row's order key, identity and row number.
struct RowKeys {
    std::vector<Value> key;
    std::vector<Value> identity;
    int64_t rowid = 0;
};

// One end of a range: the leading key.size() order columns compared with `key`.
struct KeyBound {
    std::vector<Value> key;
    bool inclusive = true;
};

struct KeyRange {
    std::optional<KeyBound> low;
    std::optional<KeyBound> high;
};

// Where a scan starts: the rows whose leading key.size() order columns compare with `key` as
// `op` says; no start means from the first row in the scan's direction.
struct ScanStart {
    enum Op { Greater, GreaterEqual, Less, LessEqual } op = Greater;
    std::vector<Value> key;
};

class TableStorage {
public:
    virtual ~TableStorage() = default;

    virtual const StoredTable& table() const = 0;
    // Where the table lives (a file's canonical path): two cursors on the same table answer the
    // same text, which keys their record locks.
    virtual const std::string& location() const = 0;
    // The file whose byte ranges hold this table's record locks between processes
    // (engine/recordlocks.h), or an empty text when only this process's cursors need to agree
    // (a table this engine does not write).
    virtual std::string lockFile() const = 0;
    // Whether writes are refused: asked for, or the table cannot be written.
    virtual bool readOnly() const = 0;
    // Lines naming the table for error reports.
    virtual std::vector<std::string> contexts() const = 0;

    // --- the held scan: one statement stepped for a run of moves -------------------------------
    // Starts a scan of the rows in `range`, in `shape`'s order forward or backward. The scan
    // stays open (and may hold a read of the storage) until it ends or endScan() is called.
    virtual void startScan(const RowShape& shape, const KeyRange& range, bool forward,
                           const std::optional<ScanStart>& start) = 0;
    // The scan's next row into `record` (when not null) and `keys`; false at its end, which
    // ends the scan. Throws on a failed read, which ends it too.
    virtual bool step(const RowShape& shape, const RecordLayout& layout, void* record,
                      RowKeys& keys) = 0;
    virtual bool scanning() const = 0;
    virtual void endScan() = 0;

    // --- lookups: each reads and lets go at once ---------------------------------------------
    // The row whose `columns` hold `values`, into `record` (when not null) and `keys`.
    virtual bool find(const RowShape& shape, const std::vector<int>& columns,
                      const std::vector<Value>& values, const RecordLayout& layout, void* record,
                      RowKeys& keys) = 0;
    // Whether a row in `range` has these leading order values.
    virtual bool anyWithPrefix(const RowShape& shape, const KeyRange& range,
                               const std::vector<Value>& prefix) = 0;
    virtual uint32_t count(const RowShape& shape, const KeyRange& range) = 0;

    // --- writes: each one transaction, durable when it returns ---------------------------------
    // Inserts the record; answers the new row's number.
    virtual int64_t insert(const RecordLayout& layout, const void* record) = 0;
    // Rewrites the row with this identity; answers its row number, or nullopt when it is gone.
    virtual std::optional<int64_t> update(const RowShape& shape, const std::vector<Value>& identity,
                                          const RecordLayout& layout, const void* record) = 0;
    // Deletes the row with this identity; false when it was gone already.
    virtual bool remove(const RowShape& shape, const std::vector<Value>& identity) = 0;
};

} // namespace engine
