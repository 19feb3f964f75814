// The storage behind the engine: what a database, a table cursor and a query cursor ask of the
// place that holds the tables, in terms of field numbers, key values and record buffers.
//
// The cursors (engine/cursor.h, engine/querycursor.h) keep everything that is the engine's own:
// positions and cracks, ranges, bookmarks and record locks. A storage driver turns each request
// below into the statements of its database: the files in engine/sqlite/ do so for one SQLite
// file per table. Another driver (a database server, say) is another folder of classes
// implementing these interfaces, beside that one; nothing outside a driver's folder names its
// library.
#pragma once

#include "engine/schema.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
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

// What a read found beside the record: the row's order key, identity and row number, and, when
// asked for, every field's value as stored (which a record buffer may not be able to hold).
struct RowKeys {
    std::vector<Value> key;
    std::vector<Value> identity;
    int64_t rowid = 0;
    bool wantStored = false;
    std::vector<Value> stored;
};

// A rewrite of some fields of one row: the fields written, and the value every other field must
// still hold for the write to go through (what was read before the user's edit).
struct FieldUpdate {
    std::vector<std::size_t> written;
    std::vector<std::pair<std::size_t, Value>> expected;
};

// How an update ended.
enum class UpdateResult { Written, Gone, Changed };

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
    // Rewrites the `fields.written` fields of the row with this identity from `record`, provided
    // its other fields still hold `fields.expected`; `rowid` is set to its row number when written.
    virtual UpdateResult update(const RowShape& shape, const std::vector<Value>& identity,
                                const RecordLayout& layout, const void* record,
                                const FieldUpdate& fields, int64_t& rowid) = 0;
    // Deletes the row with this identity; false when it was gone already.
    virtual bool remove(const RowShape& shape, const std::vector<Value>& identity) = 0;
};

// The rows of one query, streamed; columns() describes the answer.
class QueryRows {
public:
    virtual ~QueryRows() = default;
    // The answer's columns; a column whose type the query does not declare is typed from the
    // first row when there is one (text), else as a floating-point number.
    virtual std::vector<Field> columns(bool firstRowRead) const = 0;
    // Steps to the next row: true on a row, false at the end. Throws on a failed read.
    virtual bool step() = 0;
    // Reads the row stepped onto into `record`.
    virtual void read(const RecordLayout& layout, void* record) const = 0;
    // Back to before the first row; lets go of the read the rows held.
    virtual void rewind() = 0;
};

// A table that another program changed: its name (upper case, as a query names it) and, when
// the driver can tell, the value of the first field of its primary key that every changed row
// holds (a golfer's number for RESULTS); without one, any row may have changed.
struct TableChange {
    std::string table;
    std::optional<int32_t> key;
};

// A table file as a query names it.
struct QueryTable {
    std::string name; // upper case, as the query's statement names it
    std::string file;
};

// One driver's way to the tables of a database: what the database (engine/database.h) asks of
// its storage. One object per open database.
class StorageDriver {
public:
    virtual ~StorageDriver() = default;

    // Opens table `tableName` in `file` (its only open of the file: a file that an earlier build
    // wrote is brought up to this build's form here, unless `readOnly`).
    virtual std::unique_ptr<TableStorage>
    openTable(const std::string& file, const std::string& tableName, bool readOnly) = 0;
    // Makes the table of `definition` in the empty file `file`; throws with `contexts`.
    virtual void createTable(const std::string& file, const TableDefinition& definition,
                             const std::vector<std::string>& contexts) = 0;
    // Prepares one reading statement over `tables` (every table file the statement may name);
    // throws EngineError (DBIERR_QRY...) for a statement it refuses. Sums, differences and
    // products of INTEGER and DECIMAL values in the answer are exact, and a division, or a
    // decimal read as a double, is the double nearest the exact value.
    virtual std::unique_ptr<QueryRows> query(const std::string& text,
                                             const std::vector<QueryTable>& tables,
                                             const std::vector<std::string>& contexts) = 0;
    // The files that stand beside a table file while it is open or being made (journals), which
    // go with a table file made under a temporary name.
    virtual std::vector<std::string> companionSuffixes() const = 0;

    // --- what other programs changed -------------------------------------------------------------
    // A descriptor that becomes readable when another program may have changed a table of this
    // database (for poll() or an event loop; the driver keeps it), or -1 when the driver cannot
    // tell.
    virtual int changeHandle() { return -1; }
    // What arrived since the last call, consumed: the handle is not readable again until more
    // arrives.
    virtual std::vector<TableChange> takeChanges() { return {}; }
};

// The driver of an alias's type ("PARADOX": table files over SQLite), or null for a type the
// engine has no driver for.
std::unique_ptr<StorageDriver> makeStorageDriver(const std::string& driverType);

} // namespace engine
