// A table of a PostgreSQL server as a cursor's storage. Moves read keyset pages: the rows after
// (or before) a key in the cursor's order, a screenful or more at a time, kept so that the moves
// within them cost no round trip; no transaction or server cursor outlives a call. Every value
// travels as a parameter of a statement prepared once per connection.
#pragma once

#include "engine/postgres/pgconnection.h"
#include "engine/tablestorage.h"

#include <array>
#include <deque>
#include <memory>
#include <string>

namespace engine {

// A table of the current schema as the catalog describes it.
struct PgTableInfo {
    std::string schema;
    std::string name; // as the server spells it
    uint32_t oid = 0;
    bool writable = false; // INSERT, UPDATE and DELETE granted
    // Changes whenever the catalog rows the description comes from change (the table's, its
    // columns', its indexes', its schema's): a description with the stamp the server gives now is
    // still the table's.
    std::string stamp;
    StoredTable table;
    // Made from the definition for the statements' texts (describePgTable): the table's quoted
    // name with its schema, the quoted columns in their order, the first primary-key column
    // quoted, and the comment that ends every statement.
    std::string quotedTable;
    std::string selectList;
    std::string primaryFirst;
    std::string stampComment;
};

// A column ('C': name, type, NOT NULL, attribute number) or a plain index ('I': name, primary,
// unique, attribute numbers) of a table, as the catalog's texts.
struct PgCatalogLine {
    char kind = 'C';
    std::array<std::string, 4> text;
};

// Fills `info.table` and the texts made from it from the table's catalog lines (`schema`,
// `name` and `stamp` already set). Throws EngineError(DBIERR_CORRUPT) for a
// table the engine cannot use (a column type it does not know, no primary key).
void describePgTable(PgTableInfo& info, const std::vector<PgCatalogLine>& lines,
                     const std::vector<std::string>& contexts);

// Record locks as the server's session advisory locks: a slot is a 62-bit hash of the table's
// oid and the record's identity. The server lets go of them when the connection ends.
class PgLockSpace : public LockSpace {
public:
    PgLockSpace(std::shared_ptr<PgConnection> connection, uint32_t oid,
                std::vector<std::string> contexts)
        : connection_(std::move(connection)), oid_(oid), contexts_(std::move(contexts)) {}
    int64_t slot(const std::string& identity) const override;
    bool tryLock(int64_t slot) override;
    void unlock(int64_t slot) noexcept override;
    uint64_t session() override { return connection_->session(contexts_); }

private:
    std::shared_ptr<PgConnection> connection_;
    uint32_t oid_;
    std::vector<std::string> contexts_;
};

class PgCatalog;

class PgTable : public TableStorage {
public:
    // `keptBy`: the catalog whose kept definition `info` is, when it was not read from the server
    // for this open; the table's first exchange then checks it and tells the catalog.
    PgTable(std::shared_ptr<PgConnection> connection, std::shared_ptr<const PgTableInfo> info,
            const std::string& name, bool readOnly, std::shared_ptr<PgCatalog> keptBy);

    const StoredTable& table() const override { return info_->table; }
    const std::string& location() const override { return location_; }
    bool readOnly() const override { return readOnly_; }
    std::vector<std::string> contexts() const override { return contexts_; }
    std::shared_ptr<LockSpace> lockSpace() override { return readOnly_ ? nullptr : lockSpace_; }
    bool numbersRows() const override { return false; }
    std::vector<int> tieBreak() const override;

    void startScan(const RowShape& shape, const KeyRange& range, bool forward,
                   const std::optional<ScanStart>& start) override;
    bool step(const RowShape& shape, const RecordLayout& layout, void* record,
              RowKeys& keys) override;
    bool scanning() const override { return scanning_; }
    void endScan() override { scanning_ = false; }
    void forgetReads() override;

    bool find(const RowShape& shape, const std::vector<int>& columns,
              const std::vector<Value>& values, const RecordLayout& layout, void* record,
              RowKeys& keys) override;
    bool anyWithPrefix(const RowShape& shape, const KeyRange& range,
                       const std::vector<Value>& prefix) override;
    uint32_t count(const RowShape& shape, const KeyRange& range) override;

    int64_t insert(const RecordLayout& layout, const void* record) override;
    UpdateResult update(const RowShape& shape, const std::vector<Value>& identity,
                        const RecordLayout& layout, const void* record, const FieldUpdate& fields,
                        int64_t& rowid) override;
    bool remove(const RowShape& shape, const std::vector<Value>& identity) override;

private:
    // A row of a fetched answer with its order key.
    // A row of a page has its key made when it is first looked at (keyOf()): a screen reads
    // fewer rows than a page holds.
    struct Row {
        std::shared_ptr<const PgResult> result;
        int index = 0;
        mutable std::vector<Value> key;
    };
    // The rows fetched of one order and range, ascending and without gaps: every row of the
    // range between the first and the last is here. `lowComplete`: none comes before the first;
    // `highComplete`: none after the last.
    struct Page {
        std::vector<int> order;
        KeyRange range;
        std::deque<Row> rows;
        bool lowComplete = false;
        bool highComplete = false;
        // The start a page was read from forward (low) or backward (high): every row from there
        // to the page's far end is in it.
        std::optional<ScanStart> lowEdge;
        std::optional<ScanStart> highEdge;
        uint64_t generation = 0; // the connection's when the rows were read
    };
    // Where a step stands: a row of the page, the end, or not known without a fetch.
    enum class Found { Row, End, Unknown };

    std::string columnExpr(int column) const;
    std::string rowValue(const std::vector<int>& columns, std::size_t count) const;
    std::string rangeConditions(const RowShape& shape, const KeyRange& range, int& param) const;
    static void addRange(const KeyRange& range, std::vector<PgParam>& params);
    // A stored value as the engine keeps it in keys: a whole decimal as an integer.
    Value valueOf(const PgResult& result, int row, int column) const;
    // A stored value as a record reads it, without copying text.
    ValueView viewOf(const PgResult& result, int row, int column) const;
    void readRow(const PgResult& result, int row, const RowShape& shape, const RecordLayout& layout,
                 void* record, RowKeys& keys, const std::vector<Value>* key) const;
    PgResult run(const std::string& sql, const std::vector<PgParam>& params);
    // The answer of the check sent with the first exchange (null: the table is not the one kept).
    void checked(const PgResult* answer);
    [[noreturn]] void changed() const;

    bool pageFits(const RowShape& shape, const KeyRange& range) const;
    // The row with these `columns` values read from the server.
    bool findOnServer(const RowShape& shape, const std::vector<int>& columns,
                      const std::vector<Value>& values, const RecordLayout& layout, void* record,
                      RowKeys& keys);
    Found locate(const std::optional<ScanStart>& start, bool forward, std::size_t& index) const;
    // The order key of a row of the page.
    const std::vector<Value>& keyOf(const Row& row) const;
    // Reads the rows from `start` on in the scan's direction into the page: in place of what it
    // held, or beside it when `extend` (the start is then the page's last or first key).
    void fetch(const RowShape& shape, const KeyRange& range, bool forward,
               const std::optional<ScanStart>& start, bool extend);
    // Moves the scan to its next row in the page, fetching when the page does not tell; false
    // at the scan's end.
    bool advance(const RowShape& shape);

    std::shared_ptr<PgConnection> connection_;
    std::shared_ptr<const PgTableInfo> info_; // shared with the catalog and the table's other opens

    // `write` (ending in "RETURNING " + selectList_) as a statement that also notifies the
    // table's channel in the write's transaction, once per row written, with the row's first
    // primary-key value when `keyKept` (the write moved no row to another key), else an empty
    // payload. Its answer: the rows written, then one empty column.
    std::string notifying(const std::string& write, bool keyKept, int& param,
                          std::vector<PgParam>& params) const;
    std::string location_;
    std::vector<std::string> contexts_;
    std::string openedAs_;
    bool exactName_ = false; // the table's name is the one opened in lower case
    bool readOnly_;
    std::shared_ptr<LockSpace> lockSpace_;
    // Set until the first exchange has checked the kept definition.
    std::shared_ptr<PgCatalog> unchecked_;
    bool changed_ = false; // the check found another table, or another definition

    std::optional<Page> page_;
    bool scanning_ = false;
    bool placed_ = false; // the scan stands on a row of the page
    bool scanForward_ = true;
    std::optional<ScanStart> scanStart_;
    KeyRange scanRange_;
    std::size_t index_ = 0;
    std::size_t pageSize_ = 0;
    // The row a write just answered: the cursor's next look for it is served from here.
    std::optional<Row> written_;
};

} // namespace engine
