// The storage behind the engine: what a database, a table cursor and a query cursor ask of the
// place that holds the tables, in terms of field numbers, key values and record buffers.
//
// The cursors (engine/cursor.h, engine/querycursor.h) keep everything that is the engine's own:
// positions and cracks, ranges, bookmarks and record locks. A storage driver turns each request
// below into the statements of its database: the files in engine/sqlite/ do so for one SQLite
// file per table in a directory, those in engine/postgres/ for the tables of a PostgreSQL
// server's schema. Nothing outside a driver's folder names its library.
#pragma once

#include "engine/schema.h"

#include <cstdint>
#include <functional>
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
// asked for, every field's value as stored (which a record buffer may not be able to hold). A
// driver may leave the identity empty when its columns are the order's: the key holds it then;
// and a scan may leave the row number 0 when neither the order nor the identity is made of it (a
// lookup, find(), always answers it).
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

// Where the record locks of a table are agreed with other processes: slots that one process at a
// time may hold (engine/recordlocks.h keeps which of this process's cursors holds which record).
class LockSpace {
public:
    virtual ~LockSpace() = default;
    // The slot that stands for the record with these identity bytes.
    virtual int64_t slot(const std::string& identity) const = 0;
    // Takes the slot for this process; false when another process holds it. Taken once per slot:
    // the caller keeps count of the records that share one. Throws EngineError when the space
    // cannot be reached.
    virtual bool tryLock(int64_t slot) = 0;
    virtual void unlock(int64_t slot) noexcept = 0;
    // The session the slots are held in, once it is sure to be there: a space whose slots end
    // with a connection (a server's advisory locks) connects again when the connection was lost
    // and answers a new number, and the slots taken before are no longer held. 0 for a space
    // whose slots never end by themselves. Throws EngineError when the space cannot be reached.
    virtual uint64_t session() { return 0; }
};

class TableStorage {
public:
    virtual ~TableStorage() = default;

    virtual const StoredTable& table() const = 0;
    // Where the table lives (a file's canonical path, a server's table): two cursors on the same
    // table answer the same text, which keys their record locks.
    virtual const std::string& location() const = 0;
    // Where this table's record locks are agreed with other processes, or null when only this
    // process's cursors need to agree (a table this engine does not write).
    virtual std::shared_ptr<LockSpace> lockSpace() = 0;
    // Whether the storage numbers its rows (kRowid): when it does not, a table has a primary key,
    // and writes answer no row number.
    virtual bool numbersRows() const { return true; }
    // The columns that make an index's order total after its own: the row number, or the primary
    // key's columns when the storage numbers no rows.
    virtual std::vector<int> tieBreak() const { return {kRowid}; }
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
    // Drops whatever the storage keeps of earlier reads (rows fetched ahead), so that the next
    // read sees the table as it is now.
    virtual void forgetReads() {}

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
    // Inserts the record; answers the new row's number (0 when the storage numbers no rows).
    virtual int64_t insert(const RecordLayout& layout, const void* record) = 0;
    // The same, with `readBack` called with the new row's number once the row is in: within the
    // insert's own transaction where the storage can do so, and then the reads it makes see the
    // new row without a read of their own, and what it throws undoes the insert; else after it.
    virtual int64_t insertThen(const RecordLayout& layout, const void* record,
                               const std::function<void(int64_t)>& readBack) {
        const int64_t rowid = insert(layout, record);
        readBack(rowid);
        return rowid;
    }
    // Rewrites the `fields.written` fields of the row with this identity from `record`, provided
    // its other fields still hold `fields.expected`; `rowid` is set to its row number when written
    // (0 when the storage numbers no rows).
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
// its storage. One object per open database; it knows where the database's tables are (the files
// of a directory, the tables of a server's schema).
class StorageDriver {
public:
    virtual ~StorageDriver() = default;

    // Context lines naming where the tables are, for error reports ("Path: dir").
    virtual std::vector<std::string> contexts() const = 0;
    // The directory of the table files, or nothing when the tables are not files.
    virtual std::optional<std::string> directory() const = 0;

    // Opens table `name` ("COURSE", without ".DB"), read-only when asked for or when it cannot be
    // written. Throws EngineError: DBIERR_NOSUCHTABLE (with `contexts`) when there is none.
    virtual std::unique_ptr<TableStorage> openTable(const std::string& name, bool readOnly,
                                                    const std::vector<std::string>& contexts) = 0;
    // Makes the table of `definition`; DBIERR_TABLEEXISTS when it is there already.
    virtual void createTable(const TableDefinition& definition,
                             const std::vector<std::string>& contexts) = 0;
    // Prepares one reading statement over the database's tables; throws EngineError
    // (DBIERR_QRY...) for a statement it refuses. Sums, differences and products of INTEGER and
    // DECIMAL values in the answer are exact, and a division, or a decimal read as a double, is
    // the double nearest the exact value.
    virtual std::unique_ptr<QueryRows> query(const std::string& text,
                                             const std::vector<std::string>& contexts) = 0;

    // How many times this database's storage has waited on a server so far (0 for files).
    virtual uint64_t roundTrips() const { return 0; }

    // --- what other programs changed -------------------------------------------------------------
    // A descriptor that becomes readable when another program may have changed a table of this
    // database (for poll() or an event loop; the driver keeps it), or -1 when the driver cannot
    // tell.
    virtual int changeHandle() { return -1; }
    // What arrived since the last call, consumed: the handle is not readable again until more
    // arrives.
    virtual std::vector<TableChange> takeChanges() { return {}; }

    // --- one transaction over the writes of every table opened through this driver --------------
    // From beginTransaction() on, the writes of its tables are not durable, nor seen by others,
    // until commitTransaction(); rollbackTransaction() undoes them. The database calls these in
    // that order only (never two begins, never an end without a begin), and rolls back a
    // transaction still open when it closes. The transaction is over when the end returns, also
    // when it threw (a failed commit undoes what it could not make durable). The defaults, for a
    // driver without transactions, throw the engine's not-supported error.
    virtual void beginTransaction();
    virtual void commitTransaction();
    virtual void rollbackTransaction();
};

// Where an alias's tables are: its driver type ("PARADOX", "POSTGRES") and its parameter text
// (the directory, the connection string).
struct DriverPlace {
    std::string type;
    std::string place;
};

// The driver of an alias. Throws EngineError with `contexts`: DBIERR_INVALIDPARAM for a type the
// engine has no driver for, DBIERR_INVALIDPATH when the place cannot be used (no such directory,
// a server that cannot be reached).
std::unique_ptr<StorageDriver> makeStorageDriver(const DriverPlace& where,
                                                 const std::vector<std::string>& contexts);

// Checks an alias's parameters before the alias is kept; answers the driver type's own spelling
// ("PARADOX", "POSTGRES") and the place. Throws EngineError(DBIERR_INVALIDPARAM) naming what is
// wrong (an unknown type, parameters of the wrong kind, a password in a connection string).
DriverPlace checkAliasParams(const std::string& driverType, const std::string& params);

} // namespace engine
