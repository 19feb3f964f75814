// Cursors: table cursors that move by key through SQLite's indexes, and query cursors that
// stream the rows of a SELECT.
#pragma once

#include "engine/schema.h"
#include "engine/sqlite.h"

#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace engine {

class Database;
class State;

class Cursor {
public:
    Cursor(State& state, Database& database) : state_(state), database_(database) {}
    virtual ~Cursor() = default;
    Cursor(const Cursor&) = delete;
    Cursor& operator=(const Cursor&) = delete;

    Database& database() const { return database_; }
    const RecordLayout& layout() const { return layout_; }

    virtual CURProps props() const = 0;
    virtual std::vector<IDXDesc> indexes() const { return {}; }
    // The table file behind the cursor, or an empty string for a query.
    virtual const std::string& file() const;

    virtual void switchToIndex(const char* name, uint16_t id);
    virtual void setRange(uint16_t fields1, const void* key1, bool incl1, uint16_t fields2,
                          const void* key2, bool incl2);
    virtual void resetRange();
    virtual void setToBegin() = 0;
    virtual void setToEnd();
    virtual void setToKey(DBISearchCond cond, uint16_t fields, const void* key);

    virtual void next(DBILockType lock, void* record) = 0;
    virtual void prior(DBILockType lock, void* record);
    virtual void current(DBILockType lock, void* record) = 0;

    virtual uint16_t bookmarkSize() const { return 0; }
    virtual void getBookmark(void* bookmark);
    virtual void setToBookmark(const void* bookmark);
    virtual int compareBookmarks(const void* first, const void* second);

    virtual void insert(DBILockType lock, const void* record);
    virtual void modify(const void* record, bool freeLock);
    virtual void remove();
    virtual void releaseLocks(bool all);
    virtual void forceReread() {}
    virtual uint32_t count();

    // Drops the statement held open between consecutive moves.
    virtual void resetHeld() {}

protected:
    State& state_;
    Database& database_;
    RecordLayout layout_;
};

// A cursor on one table file, with its own SQLite connection.
class TableCursor : public Cursor {
public:
    TableCursor(State& state, Database& database, const std::string& tableName,
                const char* indexName, bool readOnly);
    ~TableCursor() override;

    CURProps props() const override;
    std::vector<IDXDesc> indexes() const override;
    const std::string& file() const override { return file_; }

    void switchToIndex(const char* name, uint16_t id) override;
    void setRange(uint16_t fields1, const void* key1, bool incl1, uint16_t fields2,
                  const void* key2, bool incl2) override;
    void resetRange() override;
    void setToBegin() override;
    void setToEnd() override;
    void setToKey(DBISearchCond cond, uint16_t fields, const void* key) override;

    void next(DBILockType lock, void* record) override;
    void prior(DBILockType lock, void* record) override;
    void current(DBILockType lock, void* record) override;

    uint16_t bookmarkSize() const override { return bookmarkSize_; }
    void getBookmark(void* bookmark) override;
    void setToBookmark(const void* bookmark) override;
    int compareBookmarks(const void* first, const void* second) override;

    void insert(DBILockType lock, const void* record) override;
    void modify(const void* record, bool freeLock) override;
    void remove() override;
    void releaseLocks(bool all) override;
    void forceReread() override { resetHeld(); }
    uint32_t count() override;
    void resetHeld() override;

private:
    struct Index {
        std::string name;
        bool primary = false;
        bool unique = false;
        std::vector<std::size_t> columns;
    };
    struct Bound {
        std::vector<Value> key;
        bool inclusive = true;
    };
    struct Position {
        enum Kind { Bof, Eof, Record, Crack } kind = Bof;
        std::vector<Value> key;      // Record: the order key; Crack: a key prefix
        bool before = true;          // Crack: just before (true) or just after the keys
        std::vector<Value> identity; // Record: the primary key values, or the rowid
    };
    struct Bookmark {
        bool complete = false; // the identity values fitted
        int64_t rowid = 0;
        std::vector<Value> identity;
    };

    void loadSchema();
    void useIndex(int index);
    std::vector<std::string> contexts() const;
    [[noreturn]] void fail(int rc) const;

    sqlite3_stmt* statement(const std::string& sql);
    std::string rangeConditions() const;
    void bindRange(sqlite3_stmt* stmt, int& param) const;
    std::vector<Value> keyFromRecord(uint16_t fields, const void* key) const;
    void readRow(sqlite3_stmt* stmt, void* record);
    void move(bool forward, DBILockType lock, void* record);
    bool findBy(const std::string& where, const std::vector<Value>& values, void* record);
    void checkWritable() const;
    void checkKeyFields(const void* record) const;
    void checkNotLockedByOther(const std::vector<Value>& identity) const;
    // The checks every write of the current record makes (writable cursor, on a record, not locked
    // by another cursor); answers the record's identity.
    std::vector<Value> identityForWrite();
    void lockCurrent();
    void positionOnRowid(int64_t rowid);
    void written();
    std::string encodeBookmark(const Bookmark& bookmark) const;
    std::optional<Bookmark> decodeBookmark(const void* bookmark) const;
    std::string lockKey(const std::vector<Value>& identity) const;

    Connection db_;
    std::string openedAs_;
    std::string tableName_;
    std::string quotedTable_;
    std::string file_;
    bool readOnly_ = false;

    std::vector<Index> indexes_;
    int currentIndex_ = -1; // into indexes_; -1 = natural order
    std::vector<std::string> orderExprs_;
    std::vector<int> orderColumns_; // column number per order expression, -1 = rowid
    std::size_t keyFields_ = 0;     // leading order expressions that key records can give
    std::vector<int> identityColumns_;
    std::string identityExpr_;
    std::string selectList_;
    uint16_t bookmarkSize_ = 0;

    std::optional<Bound> low_;
    std::optional<Bound> high_;
    Position position_;

    std::unordered_map<std::string, Statement> statements_;
    sqlite3_stmt* held_ = nullptr;
    bool heldForward_ = true;
};

// A read-only, forward-only cursor over the rows of one SELECT.
class QueryCursor : public Cursor {
public:
    QueryCursor(State& state, Database& database, Statement stmt);

    CURProps props() const override;
    void setToBegin() override;
    void next(DBILockType lock, void* record) override;
    void current(DBILockType lock, void* record) override;
    void releaseLocks(bool) override {}

private:
    void stepRow();

    Statement stmt_;
    std::vector<unsigned char> row_;
    enum class Where { BeforeFirst, OnRow, AtEnd } where_ = Where::BeforeFirst;
    int firstStep_ = SQLITE_DONE; // the result of the step taken when the cursor was opened
    bool firstPending_ = true;
};

} // namespace engine
