// The SQLite storage of a table cursor: one table file with its own connection, the statements
// every request of the cursor amounts to (kept prepared), and the schema read from the file.
#pragma once

#include "engine/sqlite/sqlite.h"
#include "engine/sqlite/sqlitelocks.h"
#include "engine/sqlite/sqliteschema.h"
#include "engine/sqlite/sqlitetransaction.h"
#include "engine/tablestorage.h"

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace engine {

class SqliteChangeWatch;

class SqliteTable : public TableStorage {
public:
    // Opens table `tableName` in `file`, for reading only when `readOnly` or when the file is
    // write-protected (fileIsWriteProtected()). A writable file that an earlier build wrote is
    // brought up to this build's form on the same connection (upgradeDecimalColumns).
    // The schema is read through `schemas` when given.
    // Record locks go to the lock space of "<table file>.lck" that `lockSpaces` gives (made on
    // the first record lock), unless the table is read-only. While `transaction` (the database's,
    // when given) is active, the table's writes join it. The writes are told to `changes` when
    // given, so that it does not report them as another program's.
    SqliteTable(std::string file, const std::string& tableName, bool readOnly,
                SqliteSchemaCache* schemas = nullptr, FileLockSpaces* lockSpaces = nullptr,
                SqliteTransaction* transaction = nullptr,
                std::shared_ptr<SqliteChangeWatch> changes = nullptr);
    ~SqliteTable() override;

    const StoredTable& table() const override { return table_; }
    const std::string& location() const override { return file_; }
    bool readOnly() const override { return readOnly_; }
    std::shared_ptr<LockSpace> lockSpace() override { return lockSpace_; }
    std::vector<std::string> contexts() const override;

    void startScan(const RowShape& shape, const KeyRange& range, bool forward,
                   const std::optional<ScanStart>& start) override;
    bool step(const RowShape& shape, const RecordLayout& layout, void* record,
              RowKeys& keys) override;
    bool scanning() const override { return scan_ != nullptr; }
    void endScan() override;

    bool find(const RowShape& shape, const std::vector<int>& columns,
              const std::vector<Value>& values, const RecordLayout& layout, void* record,
              RowKeys& keys) override;
    bool anyWithPrefix(const RowShape& shape, const KeyRange& range,
                       const std::vector<Value>& prefix) override;
    uint32_t count(const RowShape& shape, const KeyRange& range) override;

    int64_t insert(const RecordLayout& layout, const void* record) override;
    int64_t insertThen(const RecordLayout& layout, const void* record,
                       const std::function<void(int64_t)>& readBack) override;
    UpdateResult update(const RowShape& shape, const std::vector<Value>& identity,
                        const RecordLayout& layout, const void* record, const FieldUpdate& fields,
                        int64_t& rowid) override;
    bool remove(const RowShape& shape, const std::vector<Value>& identity) override;

private:
    [[noreturn]] void fail(int rc) const;
    // Before every write: within the database's transaction, the connection joins it.
    void joinTransaction();
    // Steps a write that ends in "RETURNING rowid": the rowid written, or none when no row was.
    std::optional<int64_t> stepReturningRowid(sqlite3_stmt* stmt) const;
    sqlite3_stmt* statement(const std::string& sql);
    // Runs a statement that answers no rows and takes no parameters (kept prepared like the
    // others).
    void stepStatement(sqlite3_stmt* stmt);
    std::string columnExpr(int column) const;
    // "(a, b)" over the first `count` of `columns`.
    std::string rowValue(const std::vector<int>& columns, std::size_t count) const;
    std::string rangeConditions(const RowShape& shape, const KeyRange& range) const;
    // Reads the row the statement stands on; `withRowid`: the statement's last column is the
    // rowid, else the row's number is left 0.
    void readRow(sqlite3_stmt* stmt, const RowShape& shape, const RecordLayout& layout,
                 void* record, RowKeys& keys, bool withRowid);

    std::string file_;
    bool readOnly_ = false;
    Connection db_;
    StoredTable table_;
    std::string quotedTable_;
    std::string fieldList_;  // every field
    std::string selectList_; // every field, then the rowid
    std::unordered_map<std::string, Statement> statements_;
    // The scans prepared so far, found by what their text is made of without making the text:
    // a scan starts on every seek and every change of direction.
    struct ScanKind {
        std::vector<int> order;
        bool forward = true;
        int startOp = -1; // ScanStart::Op, or -1 without a start
        std::size_t startFields = 0;
        std::size_t lowFields = 0; // the bound's fields + 1; 0: no bound
        bool lowInclusive = false;
        std::size_t highFields = 0;
        bool highInclusive = false;
        bool withRowid = false;
        sqlite3_stmt* stmt = nullptr; // one of statements_
    };
    std::vector<ScanKind> scans_;
    sqlite3_stmt* scan_ = nullptr;
    bool scanWithRowid_ = false;     // scan_ reads the rowid
    sqlite3_stmt* insert_ = nullptr; // the insert, once prepared (one of statements_)
    sqlite3_stmt* begin_ = nullptr;  // with it, the insert's own transaction: BEGIN IMMEDIATE
    sqlite3_stmt* commit_ = nullptr; // and COMMIT
    sqlite3_stmt* find_ = nullptr;   // the last lookup, by findColumns_
    std::vector<int> findColumns_;
    std::vector<ValueView> rowViews_; // the columns of the row being read, kept between reads
    std::shared_ptr<LockSpace> lockSpace_;
    SqliteTransaction* transaction_ = nullptr;
    std::shared_ptr<SqliteChangeWatch> changes_;
};

// Whether a table file is to be opened for reading only, whoever runs the program: its permission
// bits give no one the right to write it, or its directory's bits give no one the right to write
// there (the journal files go beside the table), or this process may not write either (another
// owner's file, a read-only file system). The bits decide even for root, whom the system would let
// write anyway.
bool fileIsWriteProtected(const std::string& file);

} // namespace engine
