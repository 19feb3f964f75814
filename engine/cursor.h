// Cursors: what every cursor offers, and table cursors that move by key through a table's
// indexes. Query cursors are in engine/querycursor.h.
#pragma once

#include "engine/recordlocks.h"
#include "engine/schema.h"
#include "engine/tablestorage.h"

#include <memory>
#include <optional>
#include <string>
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

    // A move answers the end it met (DBIERR_EOF, DBIERR_BOF) as its result, which leaves the
    // cursor on that end's crack, and DBIERR_NONE on a record; every other failure throws. The
    // end of a range is met by every screen that reads to it: a result, not an exception.
    [[nodiscard]] virtual DBIResult next(DBILockType lock, void* record) = 0;
    [[nodiscard]] virtual DBIResult prior(DBILockType lock, void* record);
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

// A cursor on one table: positions, ranges, bookmarks and record locks over the table's storage
// (engine/tablestorage.h), which runs the reads and writes. Its parts: engine/cursor.cpp (opening,
// indexes, bookmarks), engine/cursormoves.cpp (ranges, seeks and moves by key),
// engine/cursorwrites.cpp (inserts, modifies, deletes and record locks).
class TableCursor : public Cursor {
public:
    // `openedAs` is the table name as the caller gave it; `indexName` null or empty is the
    // primary index (natural order when there is none).
    TableCursor(State& state, Database& database, std::unique_ptr<TableStorage> storage,
                std::string openedAs, const char* indexName);
    ~TableCursor() override;

    CURProps props() const override;
    std::vector<IDXDesc> indexes() const override;
    const std::string& file() const override { return storage_->location(); }

    void switchToIndex(const char* name, uint16_t id) override;
    void setRange(uint16_t fields1, const void* key1, bool incl1, uint16_t fields2,
                  const void* key2, bool incl2) override;
    void resetRange() override;
    void setToBegin() override;
    void setToEnd() override;
    void setToKey(DBISearchCond cond, uint16_t fields, const void* key) override;

    DBIResult next(DBILockType lock, void* record) override;
    DBIResult prior(DBILockType lock, void* record) override;
    void current(DBILockType lock, void* record) override;

    uint16_t bookmarkSize() const override { return bookmarkSize_; }
    void getBookmark(void* bookmark) override;
    void setToBookmark(const void* bookmark) override;
    int compareBookmarks(const void* first, const void* second) override;

    void insert(DBILockType lock, const void* record) override;
    void modify(const void* record, bool freeLock) override;
    void remove() override;
    void releaseLocks(bool all) override;
    void forceReread() override;
    uint32_t count() override;
    void resetHeld() override;

private:
    struct Position {
        enum Kind { Bof, Eof, Record, Crack } kind = Bof;
        std::vector<Value> key;      // Record: the order key; Crack: a key prefix
        bool before = true;          // Crack: just before (true) or just after the keys
        std::vector<Value> identity; // Record: the primary key values, or the rowid
        int64_t rowid = 0;           // Record: the storage's number of the row
    };
    struct Bookmark {
        bool complete = false; // the identity values fitted
        int64_t rowid = 0;
        std::vector<Value> identity;
    };

    const std::vector<StoredIndex>& storedIndexes() const { return storage_->table().indexes; }
    void useIndex(int index);
    std::vector<std::string> contexts() const { return storage_->contexts(); }

    std::vector<Value> keyFromRecord(uint16_t fields, const void* key) const;
    void onRow(RowKeys& keys);
    DBIResult move(bool forward, DBILockType lock, void* record);
    bool findBy(const std::vector<int>& columns, const std::vector<Value>& values, void* record);
    void checkWritable() const;
    void checkKeyFields(const void* record) const;
    // Takes the record's lock for this cursor; DBIERR_LOCKED when another cursor, of this
    // process or another, holds it.
    void lock(const LockTarget& target);
    // The checks every write of the current record makes (writable cursor, on a record); answers
    // the record's identity.
    std::vector<Value> identityForWrite();
    void lockCurrent();
    // Stands on the row just written: by its row number when the storage numbers rows, else by
    // its identity, `identity`.
    void positionAfterWrite(int64_t rowid, const std::vector<Value>& identity);
    void written();
    // The bookmark of the record with this identity, bookmarkSize_ bytes; false when the identity
    // did not fit, and the bookmark is then to hold the record's row number (written with
    // bookmarkRowid()).
    bool encodeBookmark(const std::vector<Value>& identity, unsigned char* out) const;
    static void bookmarkRowid(int64_t rowid, unsigned char* out);
    std::optional<Bookmark> decodeBookmark(const void* bookmark) const;
    // The record lock of the record with this identity.
    LockTarget lockTarget(const std::vector<Value>& identity) const;
    // The identity of the record the cursor stands on (position_ is a Record).
    const std::vector<Value>& currentIdentity() const {
        return identityIsOrder_ ? position_.key : position_.identity;
    }

    std::unique_ptr<TableStorage> storage_;
    std::string openedAs_;

    int currentIndex_ = -1;        // into storedIndexes(); -1 = natural order
    RowShape shape_;               // the current order's columns (ending in the rowid unless the
                                   // primary index orders) and the identity's
    std::size_t keyFields_ = 0;    // leading order columns that key records can give
    bool identityIsOrder_ = false; // the order's columns are the identity's: the key is both
    uint16_t bookmarkSize_ = 0;

    // What the last read of the current record handed out (DbiGetRecord): the record's bytes and
    // the values as stored. A modify of that record writes only the fields that differ from it
    // and requires the others to be as stored then.
    struct ReadForEdit {
        std::vector<Value> identity;
        std::vector<unsigned char> record;
        std::vector<Value> stored;
    };
    std::optional<ReadForEdit> readForEdit_;
    // The record a write left the cursor on, as read back right after the write, and the engine
    // call that wrote it. A read of the current record that is the very next call of the engine
    // answers this copy instead of reading the row again: nothing of this process can have
    // changed the row in between, and the copy is the row as it stood when the write returned.
    std::optional<ReadForEdit> written_;
    uint64_t writtenAtCall_ = 0;

    KeyRange range_;
    Position position_;
    bool heldForward_ = true; // the direction of the storage's held scan
    RowKeys rowKeys_;         // what the last read found beside the record
};

} // namespace engine
