// The statements of a table cursor over one SQLite file. Columns are named by field number; the
// texts are built here and nowhere else, and kept prepared for as long as the cursor lives.
#include "engine/sqlite/sqlitetable.h"
#include "engine/sqlite/sqlitewatch.h"

#include "engine/sqlite/sqliteschema.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>

namespace engine {
namespace {

// "(?, ?)" for as many parameters.
std::string parameters(std::size_t count) {
    // parameters(0) gives "()" and parameters(2) gives "(?, ?)", matching a rowValue of as many
    // columns.
    std::string text = "(";
    for (std::size_t i = 0; i < count; ++i) {
        text += i == 0 ? "?" : ", ?";
    }
    return text + ")";
}

// LessEqual, and any value outside the four cases, yields " <= ".
const char* comparison(ScanStart::Op op) {
    switch (op) {
    case ScanStart::Greater:
        return " > ";
    case ScanStart::GreaterEqual:
        return " >= ";
    case ScanStart::Less:
        return " < ";
    case ScanStart::LessEqual:
        break;
    }
    return " <= ";
}

// param is advanced in place, so successive calls go on numbering from where the previous one
// stopped.
void bindValues(sqlite3_stmt* stmt, const std::vector<Value>& values, int& param) {
    for (const Value& value : values) {
        bindValue(stmt, param++, value);
    }
}

// The low bound is bound before the high one, the order in which rangeConditions writes them; an
// absent bound binds nothing.
void bindRange(sqlite3_stmt* stmt, const KeyRange& range, int& param) {
    for (const auto* bound : {&range.low, &range.high}) {
        if (*bound) {
            bindValues(stmt, (*bound)->key, param);
        }
    }
}

bool fileExists(const std::string& file) {
    struct stat info {};
    return ::stat(file.c_str(), &info) == 0;
}

// A file: URI of `file` opened as immutable; the characters a URI gives a meaning to are escaped.
std::string immutableUri(const std::string& file) {
    // Only %, ? and # are escaped, each as % and two hex digits, so "a#b" becomes
    // "file:a%23b?immutable=1".
    std::string uri = "file:";
    for (const char c : file) {
        if (c == '%' || c == '?' || c == '#') {
            static constexpr char kHex[] = "0123456789ABCDEF";
            const auto byte = static_cast<unsigned char>(c);
            uri += '%';
            uri += kHex[byte >> 4];
            uri += kHex[byte & 0x0F];
        } else {
            uri += c;
        }
    }
    return uri + "?immutable=1";
}

} // namespace

bool fileIsWriteProtected(const std::string& file) {
    constexpr mode_t kAnyWrite = S_IWUSR | S_IWGRP | S_IWOTH;
    const std::size_t slash = file.rfind('/');
    // The directory of "a/b" is "a", of "/x" is "/", and of a bare "x" is ".".
    const std::string dir =
        slash == std::string::npos ? std::string(".") : file.substr(0, slash == 0 ? 1 : slash);
    struct stat info {};
    // A file or directory with no write bit for anyone counts as protected, even for a user whom
    // access() would let write.
    if (::stat(file.c_str(), &info) == 0 && (info.st_mode & kAnyWrite) == 0) {
        return true;
    }
    if (::stat(dir.c_str(), &info) == 0 && (info.st_mode & kAnyWrite) == 0) {
        return true;
    }
    // access() also fails for a file that does not exist, which is then counted as write-protected
    // as well.
    return ::access(file.c_str(), W_OK) != 0 || ::access(dir.c_str(), W_OK) != 0;
}

// A table asked for writing still opens read-only when the file or its directory cannot be
// written.
SqliteTable::SqliteTable(std::string file, const std::string& tableName, bool readOnly,
                         SqliteSchemaCache* schemas, FileLockSpaces* lockSpaces,
                         SqliteTransaction* transaction, std::shared_ptr<SqliteChangeWatch> changes)
    : file_(std::move(file)), readOnly_(readOnly || fileIsWriteProtected(file_)),
      transaction_(transaction), changes_(std::move(changes)) {
    table_.name = tableName;
    if (!readOnly_) {
        db_ = openConnection(file_, SQLITE_OPEN_READWRITE, contexts());
    } else if (fileIsWriteProtected(file_) && !fileExists(file_ + "-wal")) {
        // Nobody may write the file and no journal holds rows that are not in it yet: read it as
        // it stands, so that reading makes no journal or shared-memory file beside it.
        db_ =
            openConnection(immutableUri(file_), SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, contexts());
    } else {
        db_ = openConnection(file_, SQLITE_OPEN_READONLY, contexts());
    }
    // The cache is used when one is given; either way a file without the engine's mark throws.
    const auto readSchema = [&] {
        return schemas != nullptr ? schemas->read(db_.get(), file_, tableName, contexts())
                                  : readSqliteSchema(db_.get(), tableName, contexts());
    };
    SqliteSchema schema = readSchema();
    // Blank keys are refused only on a connection that may write, before an upgrade that could not
    // keep those rows.
    if (!readOnly_) {
        refuseBlankKeys(db_.get(), schema, contexts());
    }
    // After the upgrade the schema is read again, because the declared types it returned are the
    // old ones.
    if (schema.needsUpgrade && !readOnly_) {
        upgradeDecimalColumns(db_.get(), tableName, contexts());
        schema = readSchema();
    }
    // From here table_.name is the file's spelling of the name rather than the caller's.
    table_ = std::move(schema.table);
    quotedTable_ = "main." + quoteIdentifier(table_.name);
    for (const Field& field : table_.fields) {
        fieldList_ += (fieldList_.empty() ? "" : ", ") + quoteIdentifier(field.name);
    }
    // The rowid is the column after the last field, index fieldCount in readRow; a table with no
    // fields selects the rowid alone.
    selectList_ = fieldList_ + (fieldList_.empty() ? "rowid" : ", rowid");
    if (!readOnly_) {
        // WAL and FULL synchronous are set only on connections that may write.
        execute(db_.get(), "PRAGMA journal_mode = WAL; PRAGMA synchronous = FULL", contexts());
        const std::string lockFile = file_ + ".lck";
        // With a FileLockSpaces the lock space is shared per lock-file path; without one this
        // table makes its own.
        lockSpace_ = lockSpaces != nullptr ? lockSpaces->of(lockFile)
                                           : std::make_shared<FileLockSpace>(lockFile);
    }
}

SqliteTable::~SqliteTable() {
    endScan();
    // The connection goes to the transaction only while it is inside an open SQLite transaction
    // (autocommit off).
    if (transaction_ != nullptr && transaction_->active() && db_ &&
        sqlite3_get_autocommit(db_.get()) == 0) {
        // The writes wait for the transaction's end on this connection; it goes with them.
        scans_.clear();
        find_ = nullptr;
        statements_.clear();
        transaction_->adopt(std::move(db_));
    }
}

// The held scan is ended before joining, so no read statement of this cursor is open when the
// connection joins.
void SqliteTable::joinTransaction() {
    if (transaction_ != nullptr && transaction_->active()) {
        endScan();
        transaction_->join(db_.get(), file_, contexts());
    }
}

std::vector<std::string> SqliteTable::contexts() const {
    return {"Table: " + table_.name + ".DB", "File: " + file_};
}

// Never returns: it always throws the error mapped from rc, with this table's contexts.
void SqliteTable::fail(int rc) const {
    throw sqliteError(db_.get(), rc, contexts());
}

// Statements are cached by their exact SQL text; the pointer returned stays valid while
// statements_ keeps the entry, which is until the destructor's handover or the object's end.
sqlite3_stmt* SqliteTable::statement(const std::string& sql) {
    const auto found = statements_.find(sql);
    if (found != statements_.end()) {
        return found->second.get();
    }
    sqlite3_stmt* raw = nullptr;
    // A failed prepare throws through fail, and stmt then releases whatever prepare left.
    const int rc = sqlite3_prepare_v3(db_.get(), sql.c_str(), static_cast<int>(sql.size()),
                                      SQLITE_PREPARE_PERSISTENT, &raw, nullptr);
    Statement stmt(raw);
    if (rc != SQLITE_OK) {
        fail(rc);
    }
    return statements_.emplace(sql, std::move(stmt)).first->second.get();
}

std::string SqliteTable::columnExpr(int column) const {
    // kRowid selects the rowid; any other column must be a valid field number.
    return column == kRowid ? std::string("rowid")
                            : quoteIdentifier(table_.fields[static_cast<std::size_t>(column)].name);
}

// Only the first count columns are used: order {2, 0} with count 1 gives the third field's name in
// parentheses.
std::string SqliteTable::rowValue(const std::vector<int>& columns, std::size_t count) const {
    std::string text = "(";
    for (std::size_t i = 0; i < count; ++i) {
        text += (i == 0 ? "" : ", ") + columnExpr(columns[i]);
    }
    return text + ")";
}

// Each bound compares the leading key.size() columns of the order as a row value: on order (a, b),
// an inclusive low {5} and an exclusive high {9, 3} give " AND (a) >= (?) AND (a, b) < (?, ?)".
std::string SqliteTable::rangeConditions(const RowShape& shape, const KeyRange& range) const {
    std::string text;
    if (range.low) {
        text += " AND " + rowValue(shape.order, range.low->key.size()) +
                (range.low->inclusive ? " >= " : " > ") + parameters(range.low->key.size());
    }
    if (range.high) {
        text += " AND " + rowValue(shape.order, range.high->key.size()) +
                (range.high->inclusive ? " <= " : " < ") + parameters(range.high->key.size());
    }
    return text;
}

void SqliteTable::readRow(sqlite3_stmt* stmt, const RowShape& shape, const RecordLayout& layout,
                          void* record, RowKeys& keys, bool withRowid) {
    // Each column is asked of SQLite once; the views stay valid until the statement moves on.
    const std::size_t fieldCount = table_.fields.size();
    // The rowid is the column after the fields, since the select list puts it last.
    const int rowidColumn = static_cast<int>(fieldCount);
    rowViews_.resize(fieldCount + 1);
    ValueView* views = rowViews_.data();
    // One pass: each field into the record as it is asked for.
    for (std::size_t i = 0; i < fieldCount; ++i) {
        views[i] = columnView(stmt, static_cast<int>(i));
        // A null record reads only the keys.
        if (record != nullptr) {
            layout.readValue(views[i], i, record);
        }
    }
    // Without the rowid column the rowid slot holds an empty view.
    views[fieldCount] = withRowid ? columnView(stmt, rowidColumn) : ValueView{};
    // Maps kRowid to the rowid slot and any other column to its field slot.
    const auto view = [views, rowidColumn](int column) -> const ValueView& {
        return views[static_cast<std::size_t>(column == kRowid ? rowidColumn : column)];
    };
    keys.stored.clear();
    // Every field is copied into stored only when the caller asks for it; otherwise stored stays
    // empty.
    if (keys.wantStored) {
        keys.stored.resize(fieldCount);
        for (std::size_t i = 0; i < fieldCount; ++i) {
            assignValue(keys.stored[i], rowViews_[i]);
        }
    }
    // Assigned in place: the vectors (and their texts) keep their memory from row to row.
    keys.key.resize(shape.order.size());
    for (std::size_t i = 0; i < shape.order.size(); ++i) {
        assignValue(keys.key[i], view(shape.order[i]));
    }
    // When the identity is the order itself, identity is left empty and the key stands for it.
    if (shape.identity == shape.order) {
        keys.identity.clear(); // the key holds it
    } else {
        keys.identity.resize(shape.identity.size());
        for (std::size_t i = 0; i < shape.identity.size(); ++i) {
            assignValue(keys.identity[i], view(shape.identity[i]));
        }
    }
    // The rowid is taken from its view when that holds an integer, is read from the statement
    // again otherwise, and is 0 when the scan did not select it.
    const auto* rowid = std::get_if<int64_t>(&rowViews_[fieldCount]);
    keys.rowid =
        rowid != nullptr ? *rowid : (withRowid ? sqlite3_column_int64(stmt, rowidColumn) : 0);
}

// --- the held scan ---------------------------------------------------------------------------

void SqliteTable::startScan(const RowShape& shape, const KeyRange& range, bool forward,
                            const std::optional<ScanStart>& start) {
    // Any earlier scan is ended first, since only one statement is held at a time.
    endScan();
    ScanKind wanted;
    wanted.forward = forward;
    // The start's operator serves as the key, with -1 when there is no start.
    wanted.startOp = start ? int{start->op} : -1;
    wanted.startFields = start ? start->key.size() : 0;
    // The count is one more than the key size, so that an absent bound (0) differs from a bound
    // with an empty key (1).
    wanted.lowFields = range.low ? range.low->key.size() + 1 : 0;
    wanted.lowInclusive = range.low && range.low->inclusive;
    wanted.highFields = range.high ? range.high->key.size() + 1 : 0;
    wanted.highInclusive = range.high && range.high->inclusive;
    // A scan reads the rowid only when the order or the identity is made of it: asking for it
    // beside the index's own columns costs the statement a column of its own on every row.
    const auto hasRowid = [](const std::vector<int>& columns) {
        return std::find(columns.begin(), columns.end(), kRowid) != columns.end();
    };
    // With no fields the select must still name a column, so the rowid is taken.
    wanted.withRowid = hasRowid(shape.order) || hasRowid(shape.identity) || fieldList_.empty();
    scanWithRowid_ = wanted.withRowid;
    // A statement of the same form is reused: the SQL depends only on these properties and the
    // order, and the key values are only bound.
    const auto known = std::find_if(scans_.begin(), scans_.end(), [&](const ScanKind& kind) {
        return kind.forward == wanted.forward && kind.startOp == wanted.startOp &&
               kind.startFields == wanted.startFields && kind.lowFields == wanted.lowFields &&
               kind.lowInclusive == wanted.lowInclusive && kind.highFields == wanted.highFields &&
               kind.highInclusive == wanted.highInclusive && kind.withRowid == wanted.withRowid &&
               kind.order == shape.order;
    });
    sqlite3_stmt* stmt = known != scans_.end() ? known->stmt : nullptr;
    if (stmt == nullptr) {
        // "WHERE 1" lets each condition be appended as " AND ...".
        std::string sql = "SELECT " + (wanted.withRowid ? selectList_ : fieldList_) + " FROM " +
                          quotedTable_ + " WHERE 1";
        if (start) {
            sql += " AND " + rowValue(shape.order, start->key.size()) + comparison(start->op) +
                   parameters(start->key.size());
        }
        sql += rangeConditions(shape, range) + " ORDER BY ";
        for (std::size_t i = 0; i < shape.order.size(); ++i) {
            // A backward scan sorts every order column DESC.
            sql += (i == 0 ? "" : ", ") + columnExpr(shape.order[i]) + (forward ? "" : " DESC");
        }
        stmt = statement(sql);
        wanted.order = shape.order;
        wanted.stmt = stmt;
        scans_.push_back(std::move(wanted));
    }
    // Parameters are bound in the order of the text: the start key, then the low bound, then the
    // high bound.
    int param = 1;
    if (start) {
        bindValues(stmt, start->key, param);
    }
    bindRange(stmt, range, param);
    // The scan stays held until the end of its rows, an error, or endScan.
    scan_ = stmt;
}

bool SqliteTable::step(const RowShape& shape, const RecordLayout& layout, void* record,
                       RowKeys& keys) {
    if (scan_ == nullptr) {
        return false;
    }
    // With no scan held, step answers false without touching SQLite.
    const int rc = sqlite3_step(scan_);
    if (rc == SQLITE_ROW) {
        readRow(scan_, shape, layout, record, keys, scanWithRowid_);
        return true;
    }
    if (rc == SQLITE_DONE) {
        endScan();
        return false;
    }
    // The error is built before endScan resets the statement, so it reads what the failed step
    // left.
    EngineError error = sqliteError(db_.get(), rc, contexts());
    endScan();
    throw error;
}

void SqliteTable::endScan() {
    // Resetting the statement ends the read transaction it held.
    if (scan_ != nullptr) {
        sqlite3_reset(scan_);
        // Bindings are cleared as well, so a reused statement carries none of this scan's values.
        sqlite3_clear_bindings(scan_);
        scan_ = nullptr;
    }
}

// --- lookups ---------------------------------------------------------------------------------

bool SqliteTable::find(const RowShape& shape, const std::vector<int>& columns,
                       const std::vector<Value>& values, const RecordLayout& layout, void* record,
                       RowKeys& keys) {
    // One find statement is kept while the columns stay the same; other columns fetch another
    // statement, and the old one stays cached in statements_.
    if (find_ == nullptr || findColumns_ != columns) {
        find_ = statement("SELECT " + selectList_ + " FROM " + quotedTable_ + " WHERE " +
                          rowValue(columns, columns.size()) + " = " + parameters(columns.size()));
        findColumns_ = columns;
    }
    sqlite3_stmt* stmt = find_;
    // The statement is reset on every way out, including the throw from fail.
    ResetOnExit reset(stmt);
    int param = 1;
    bindValues(stmt, values, param);
    const int rc = sqlite3_step(stmt);
    if (rc == SQLITE_ROW) {
        // A find always selects the rowid, as its select list names it.
        readRow(stmt, shape, layout, record, keys, true);
        return true;
    }
    if (rc != SQLITE_DONE) {
        fail(rc);
    }
    return false;
}

bool SqliteTable::anyWithPrefix(const RowShape& shape, const KeyRange& range,
                                const std::vector<Value>& prefix) {
    // Prefix equality on the leading order columns, then the range conditions; LIMIT 1 stops at
    // the first match. Parameters go prefix first, then the range.
    sqlite3_stmt* stmt = statement(
        "SELECT 1 FROM " + quotedTable_ + " WHERE " + rowValue(shape.order, prefix.size()) + " = " +
        parameters(prefix.size()) + rangeConditions(shape, range) + " LIMIT 1");
    ResetOnExit reset(stmt);
    int param = 1;
    bindValues(stmt, prefix, param);
    bindRange(stmt, range, param);
    const int rc = sqlite3_step(stmt);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
        fail(rc);
    }
    return rc == SQLITE_ROW;
}

uint32_t SqliteTable::count(const RowShape& shape, const KeyRange& range) {
    sqlite3_stmt* stmt = statement("SELECT count(*) FROM " + quotedTable_ + " WHERE 1" +
                                   rangeConditions(shape, range));
    ResetOnExit reset(stmt);
    int param = 1;
    bindRange(stmt, range, param);
    const int rc = sqlite3_step(stmt);
    // count(*) always answers one row, so anything else is an error.
    if (rc != SQLITE_ROW) {
        fail(rc);
    }
    // Counts above UINT32_MAX are clamped to it.
    return static_cast<uint32_t>(std::min<int64_t>(sqlite3_column_int64(stmt, 0), UINT32_MAX));
}

// --- writes ----------------------------------------------------------------------------------

std::optional<int64_t> SqliteTable::stepReturningRowid(sqlite3_stmt* stmt) const {
    // A write "... RETURNING rowid": one row when a record was written, then the end.
    std::optional<int64_t> rowid;
    // No row means no record matched, and the optional stays empty; the second step must reach the
    // end.
    int rc = sqlite3_step(stmt);
    if (rc == SQLITE_ROW) {
        rowid = sqlite3_column_int64(stmt, 0);
        rc = sqlite3_step(stmt);
    }
    if (rc != SQLITE_DONE) {
        fail(rc);
    }
    return rowid;
}

int64_t SqliteTable::insert(const RecordLayout& layout, const void* record) {
    // An insert whose read-back does nothing.
    return insertThen(layout, record, [](int64_t) {});
}

int64_t SqliteTable::insertThen(const RecordLayout& layout, const void* record,
                                const std::function<void(int64_t)>& readBack) {
    joinTransaction();
    const auto& fields = table_.fields;
    // The insert statement is prepared once and binds every field, in field order.
    if (insert_ == nullptr) {
        std::string names;
        for (std::size_t i = 0; i < fields.size(); ++i) {
            names += (i == 0 ? "" : ", ") + quoteIdentifier(fields[i].name);
        }
        insert_ = statement("INSERT INTO " + quotedTable_ + " (" + names + ") VALUES " +
                            parameters(fields.size()));
    }
    if (begin_ == nullptr || commit_ == nullptr) {
        // BEGIN IMMEDIATE takes the write lock at the start, before the insert runs.
        begin_ = statement("BEGIN IMMEDIATE");
        commit_ = statement("COMMIT");
    }
    sqlite3_stmt* stmt = insert_;
    // Every field is bound on every insert: nothing is left to clear.
    ResetOnExit reset(stmt, ResetOnExit::Bindings::Keep);
    for (std::size_t i = 0; i < fields.size(); ++i) {
        bindValue(stmt, static_cast<int>(i + 1), layout.fieldValue(i, record));
    }
    // The guard lives to the end of the function, over the begin, the insert, the read-back and
    // the commit.
    const SqliteChangeWatch::OwnWrite own(changes_.get(), file_);
    // Outside the database's transaction the insert is a transaction of its own, which the read
    // back shares: it then begins no read of its own, and sees the row as the commit leaves it.
    const bool alone = sqlite3_get_autocommit(db_.get()) != 0;
    if (alone) {
        stepStatement(begin_);
    }
    try {
        // The new row's rowid is the connection's last inserted one (this table's connection
        // does nothing else in between); a RETURNING clause would cost the statement a second
        // step and a table of its own for the returned row.
        if (const int rc = sqlite3_step(stmt); rc != SQLITE_DONE) {
            fail(rc);
        }
        // The rowid is read before the reset, while the insert is still the connection's last.
        const int64_t rowid = sqlite3_last_insert_rowid(db_.get());
        sqlite3_reset(stmt);
        // The read-back runs before the commit; if it throws, the insert is rolled back with it.
        readBack(rowid);
        if (alone) {
            stepStatement(commit_);
        }
        return rowid;
    } catch (...) {
        // Rolls back only a transaction that this call began and that is still open, since SQLite
        // may have ended it already; the ROLLBACK result is ignored and the first exception is
        // rethrown.
        if (alone && sqlite3_get_autocommit(db_.get()) == 0) {
            sqlite3_exec(db_.get(), "ROLLBACK", nullptr, nullptr, nullptr);
        }
        throw;
    }
}

void SqliteTable::stepStatement(sqlite3_stmt* stmt) {
    // The bindings are kept, since BEGIN and COMMIT have none.
    ResetOnExit reset(stmt, ResetOnExit::Bindings::Keep);
    if (const int rc = sqlite3_step(stmt); rc != SQLITE_DONE) {
        fail(rc);
    }
}

UpdateResult SqliteTable::update(const RowShape& shape, const std::vector<Value>& identity,
                                 const RecordLayout& layout, const void* record,
                                 const FieldUpdate& fields, int64_t& rowid) {
    joinTransaction();
    // The row is found by its identity columns, compared as one row value.
    const std::string where = " WHERE " + rowValue(shape.identity, shape.identity.size()) + " = " +
                              parameters(identity.size());
    std::string unchanged;
    for (const auto& [index, value] : fields.expected) {
        // IS rather than = lets an expected NULL match a NULL that is still stored.
        unchanged += " AND " + columnExpr(static_cast<int>(index)) + " IS ?";
    }
    // One counter runs over the whole text: in the UPDATE the SET values come first, then the
    // identity, then the expected values.
    int param = 1;
    auto bindCondition = [&](sqlite3_stmt* stmt) {
        bindValues(stmt, identity, param);
        for (const auto& expected : fields.expected) {
            bindValue(stmt, param++, expected.second);
        }
    };
    std::optional<int64_t> written;
    // With no field to write, a SELECT only checks that the row is there with its expected values.
    if (fields.written.empty()) {
        // Nothing to write: the row only has to be there as it was read.
        sqlite3_stmt* stmt = statement("SELECT rowid FROM " + quotedTable_ + where + unchanged);
        ResetOnExit reset(stmt);
        bindCondition(stmt);
        written = stepReturningRowid(stmt);
    } else {
        std::string assignments;
        for (const std::size_t index : fields.written) {
            assignments +=
                (assignments.empty() ? "" : ", ") + columnExpr(static_cast<int>(index)) + " = ?";
        }
        sqlite3_stmt* stmt = statement("UPDATE " + quotedTable_ + " SET " + assignments + where +
                                       unchanged + " RETURNING rowid");
        ResetOnExit reset(stmt);
        for (const std::size_t index : fields.written) {
            bindValue(stmt, param++, layout.fieldValue(index, record));
        }
        bindCondition(stmt);
        // Only the UPDATE is held under the guard; the SELECT path writes nothing.
        const SqliteChangeWatch::OwnWrite own(changes_.get(), file_);
        written = stepReturningRowid(stmt);
    }
    if (written) {
        rowid = *written;
        return UpdateResult::Written;
    }
    // With no expected values, a missed identity can only mean the row is gone.
    if (fields.expected.empty()) {
        return UpdateResult::Gone;
    }
    // Asking again by identity alone tells a row whose expected values changed (Changed) from one
    // that is gone (Gone); param restarts at 1.
    sqlite3_stmt* stmt = statement("SELECT rowid FROM " + quotedTable_ + where);
    ResetOnExit reset(stmt);
    param = 1;
    bindValues(stmt, identity, param);
    return stepReturningRowid(stmt) ? UpdateResult::Changed : UpdateResult::Gone;
}

bool SqliteTable::remove(const RowShape& shape, const std::vector<Value>& identity) {
    joinTransaction();
    sqlite3_stmt* stmt = statement("DELETE FROM " + quotedTable_ + " WHERE " +
                                   rowValue(shape.identity, shape.identity.size()) + " = " +
                                   parameters(identity.size()));
    ResetOnExit reset(stmt);
    int param = 1;
    bindValues(stmt, identity, param);
    const SqliteChangeWatch::OwnWrite own(changes_.get(), file_);
    const int rc = sqlite3_step(stmt);
    if (rc != SQLITE_DONE) {
        fail(rc);
    }
    // sqlite3_changes counts the rows of this DELETE, so true means at least one row was removed.
    return sqlite3_changes(db_.get()) > 0;
}

} // namespace engine
