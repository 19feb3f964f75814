#include "engine/cursor.h"

#include "engine/database.h"
#include "engine/state.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace engine {
namespace {

[[noreturn]] void notSupported() {
    throw EngineError(DBIERR_NOTSUPPORTED, {"Not available on this kind of cursor"});
}

// "(a, b)" over the first `count` expressions, and "(?, ?)" for as many parameters.
std::string rowValue(const std::vector<std::string>& exprs, std::size_t count) {
    std::string text = "(";
    for (std::size_t i = 0; i < count; ++i) {
        text += (i == 0 ? "" : ", ") + exprs[i];
    }
    return text + ")";
}

std::string parameters(std::size_t count) {
    std::string text = "(";
    for (std::size_t i = 0; i < count; ++i) {
        text += i == 0 ? "?" : ", ?";
    }
    return text + ")";
}

std::string stripTableSuffix(const std::string& name) {
    if (name.size() > 3 && sameName(name.substr(name.size() - 3), ".DB")) {
        return name.substr(0, name.size() - 3);
    }
    return name;
}

constexpr char kBookmarkMagic[4] = {'Q', 'P', 'B', 'M'};
constexpr std::size_t kBookmarkHeader = 13; // magic, flags, rowid

void appendValue(std::string& out, const Value& value) {
    if (const auto* number = std::get_if<int64_t>(&value)) {
        out += '\1';
        out.append(reinterpret_cast<const char*>(number), sizeof *number);
    } else if (const auto* real = std::get_if<double>(&value)) {
        out += '\2';
        out.append(reinterpret_cast<const char*>(real), sizeof *real);
    } else if (const auto* text = std::get_if<std::string>(&value)) {
        const auto length = static_cast<uint16_t>(std::min<std::size_t>(text->size(), 0xFFFF));
        out += '\3';
        out.append(reinterpret_cast<const char*>(&length), sizeof length);
        out.append(*text, 0, length);
    } else {
        out += '\0';
    }
}

bool readValue(const unsigned char*& pos, const unsigned char* end, Value& value) {
    if (pos >= end) {
        return false;
    }
    const unsigned char type = *pos++;
    if (type == 1 || type == 2) {
        if (end - pos < 8) {
            return false;
        }
        if (type == 1) {
            int64_t number = 0;
            std::memcpy(&number, pos, sizeof number);
            value = number;
        } else {
            double real = 0;
            std::memcpy(&real, pos, sizeof real);
            value = real;
        }
        pos += 8;
        return true;
    }
    if (type == 3) {
        uint16_t length = 0;
        if (end - pos < 2) {
            return false;
        }
        std::memcpy(&length, pos, sizeof length);
        pos += 2;
        if (end - pos < length) {
            return false;
        }
        value = std::string(reinterpret_cast<const char*>(pos), length);
        pos += length;
        return true;
    }
    value = {};
    return type == 0;
}

int sign(int value) {
    return value < 0 ? -1 : (value > 0 ? 1 : 0);
}

} // namespace

// --- Cursor: what a cursor kind does not offer -----------------------------------------------

const std::string& Cursor::file() const {
    static const std::string none;
    return none;
}
void Cursor::switchToIndex(const char*, uint16_t) {
    notSupported();
}
void Cursor::setRange(uint16_t, const void*, bool, uint16_t, const void*, bool) {
    notSupported();
}
void Cursor::resetRange() {
    notSupported();
}
void Cursor::setToEnd() {
    notSupported();
}
void Cursor::setToKey(DBISearchCond, uint16_t, const void*) {
    notSupported();
}
void Cursor::prior(DBILockType, void*) {
    notSupported();
}
void Cursor::getBookmark(void*) {
    notSupported();
}
void Cursor::setToBookmark(const void*) {
    notSupported();
}
int Cursor::compareBookmarks(const void*, const void*) {
    notSupported();
}
void Cursor::insert(DBILockType, const void*) {
    throw EngineError(DBIERR_READONLY);
}
void Cursor::modify(const void*, bool) {
    throw EngineError(DBIERR_READONLY);
}
void Cursor::remove() {
    throw EngineError(DBIERR_READONLY);
}
void Cursor::releaseLocks(bool) {}
uint32_t Cursor::count() {
    notSupported();
}

// --- TableCursor -----------------------------------------------------------------------------

TableCursor::TableCursor(State& state, Database& database, const std::string& tableName,
                         const char* indexName, bool readOnly)
    : Cursor(state, database), openedAs_(tableName), readOnly_(readOnly || database.readOnly()) {
    tableName_ = stripTableSuffix(tableName);
    file_ = database.findTableFile(tableName_);
    if (file_.empty()) {
        throw EngineError(DBIERR_NOSUCHTABLE,
                          {"Table: " + tableName_ + ".DB",
                           "File: " + database.directory() + "/" + tableName_ + ".DB",
                           "Alias: " + database.alias()});
    }
    db_ =
        openConnection(file_, readOnly_ ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE, contexts());
    loadSchema();
    int index = indexes_.empty() || !indexes_[0].primary ? -1 : 0;
    if (indexName != nullptr && *indexName != '\0') {
        index = -2;
        for (std::size_t i = 0; i < indexes_.size(); ++i) {
            if (sameName(indexes_[i].name, indexName)) {
                index = static_cast<int>(i);
            }
        }
        if (index == -2) {
            throw EngineError(DBIERR_NOSUCHINDEX,
                              {std::string("Index: ") + indexName, contexts()[0]});
        }
    }
    useIndex(index);
}

TableCursor::~TableCursor() {
    resetHeld();
}

std::vector<std::string> TableCursor::contexts() const {
    return {"Table: " + tableName_ + ".DB", "File: " + file_};
}

void TableCursor::fail(int rc) const {
    EngineError error = sqliteError(db_.get(), rc, contexts());
    throw error;
}

sqlite3_stmt* TableCursor::statement(const std::string& sql) {
    const auto found = statements_.find(sql);
    if (found != statements_.end()) {
        return found->second.get();
    }
    sqlite3_stmt* raw = nullptr;
    const int rc = sqlite3_prepare_v3(db_.get(), sql.c_str(), static_cast<int>(sql.size()),
                                      SQLITE_PREPARE_PERSISTENT, &raw, nullptr);
    Statement stmt(raw);
    if (rc != SQLITE_OK) {
        fail(rc);
    }
    return statements_.emplace(sql, std::move(stmt)).first->second.get();
}

void TableCursor::loadSchema() {
    sqlite3_stmt* stmt = statement("PRAGMA application_id");
    {
        ResetOnExit reset(stmt);
        const int rc = sqlite3_step(stmt);
        if (rc != SQLITE_ROW) {
            fail(rc);
        }
        if (sqlite3_column_int(stmt, 0) != kApplicationId) {
            std::vector<std::string> lines = contexts();
            lines.push_back("The file is not a table of this engine");
            throw EngineError(DBIERR_CORRUPT, lines);
        }
    }
    {
        Statement names(nullptr);
        stmt = statement("SELECT name FROM sqlite_schema WHERE type = 'table' AND name = ?1 "
                         "COLLATE NOCASE");
        ResetOnExit reset(stmt);
        sqlite3_bind_text(stmt, 1, tableName_.c_str(), -1, SQLITE_TRANSIENT);
        const int rc = sqlite3_step(stmt);
        if (rc != SQLITE_ROW) {
            if (rc != SQLITE_DONE) {
                fail(rc);
            }
            std::vector<std::string> lines = contexts();
            lines.push_back("The file holds no table " + tableName_);
            throw EngineError(DBIERR_CORRUPT, lines);
        }
        tableName_ = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
    }
    quotedTable_ = "main." + quoteIdentifier(tableName_);

    std::vector<Field> fields;
    std::vector<std::pair<int, std::size_t>> keyParts;
    stmt = statement("SELECT name, type, \"notnull\", pk FROM pragma_table_info(?1)");
    {
        ResetOnExit reset(stmt);
        sqlite3_bind_text(stmt, 1, tableName_.c_str(), -1, SQLITE_TRANSIENT);
        int rc = SQLITE_ROW;
        while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
            Field field;
            field.name = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
            const auto* declared = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 1));
            field.declared = declared == nullptr ? "" : declared;
            std::optional<ColumnType> type = parseColumnType(field.declared);
            if (!type) {
                std::vector<std::string> lines = contexts();
                lines.insert(lines.begin(), "Field: " + field.name + " " + field.declared);
                throw EngineError(DBIERR_CORRUPT, lines);
            }
            field.type = *type;
            const int keyPart = sqlite3_column_int(stmt, 3);
            // Key columns refuse blanks at write time; only other NOT NULL columns are
            // reported as required.
            field.required = sqlite3_column_int(stmt, 2) != 0 && keyPart == 0;
            if (keyPart > 0) {
                keyParts.emplace_back(keyPart, fields.size());
            }
            fields.push_back(std::move(field));
        }
        if (rc != SQLITE_DONE) {
            fail(rc);
        }
    }
    if (!layout_.build(std::move(fields))) {
        throw EngineError(DBIERR_CORRUPT, contexts());
    }
    std::sort(keyParts.begin(), keyParts.end());
    if (!keyParts.empty()) {
        Index primary{"PRIMARY", true, true, {}};
        for (const auto& part : keyParts) {
            primary.columns.push_back(part.second);
        }
        indexes_.push_back(std::move(primary));
    }

    std::vector<Index> others;
    stmt = statement("SELECT name, \"unique\", origin, partial FROM pragma_index_list(?1)");
    {
        ResetOnExit reset(stmt);
        sqlite3_bind_text(stmt, 1, tableName_.c_str(), -1, SQLITE_TRANSIENT);
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            const std::string origin = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 2));
            if (origin == "pk" || sqlite3_column_int(stmt, 3) != 0) {
                continue;
            }
            others.push_back({reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)),
                              false,
                              sqlite3_column_int(stmt, 1) != 0,
                              {}});
        }
    }
    for (Index& index : others) {
        stmt = statement("SELECT cid FROM pragma_index_info(?1) ORDER BY seqno");
        ResetOnExit reset(stmt);
        sqlite3_bind_text(stmt, 1, index.name.c_str(), -1, SQLITE_TRANSIENT);
        bool plain = true;
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            const int column = sqlite3_column_int(stmt, 0);
            plain = plain && column >= 0;
            if (column >= 0) {
                index.columns.push_back(static_cast<std::size_t>(column));
            }
        }
        if (plain && !index.columns.empty() && index.columns.size() < DBIMAXFLDSINKEY) {
            indexes_.push_back(std::move(index));
        }
    }

    const auto& columns = layout_.fields();
    for (std::size_t i = 0; i < columns.size(); ++i) {
        selectList_ += quoteIdentifier(columns[i].name) + ", ";
    }
    selectList_ += "rowid";

    std::size_t size = kBookmarkHeader;
    std::vector<std::string> identityNames;
    if (!indexes_.empty() && indexes_[0].primary) {
        for (std::size_t column : indexes_[0].columns) {
            identityColumns_.push_back(static_cast<int>(column));
            identityNames.push_back(quoteIdentifier(columns[column].name));
            const ColumnType& type = columns[column].type;
            size += type.fldType == fldZSTRING ? 3 + 4 * static_cast<std::size_t>(type.units1)
                                               : (type.fldType == fldDATE ? 13 : 9);
        }
    } else {
        identityColumns_.push_back(-1);
        identityNames.emplace_back("rowid");
        size += 9;
    }
    identityExpr_ = rowValue(identityNames, identityNames.size());
    bookmarkSize_ = static_cast<uint16_t>(std::min<std::size_t>(size, DBIMAXBOOKMARKLEN));

    if (!readOnly_) {
        execute(db_.get(), "PRAGMA journal_mode = WAL; PRAGMA synchronous = FULL", contexts());
    }
}

void TableCursor::useIndex(int index) {
    resetHeld();
    currentIndex_ = index;
    orderExprs_.clear();
    orderColumns_.clear();
    keyFields_ = 0;
    if (index >= 0) {
        const Index& chosen = indexes_[static_cast<std::size_t>(index)];
        for (std::size_t column : chosen.columns) {
            orderExprs_.push_back(quoteIdentifier(layout_.fields()[column].name));
            orderColumns_.push_back(static_cast<int>(column));
        }
        keyFields_ = chosen.columns.size();
    }
    if (index < 0 || !indexes_[static_cast<std::size_t>(index)].primary) {
        orderExprs_.emplace_back("rowid"); // makes the order total
        orderColumns_.push_back(-1);
    }
    low_.reset();
    high_.reset();
    position_ = {};
}

CURProps TableCursor::props() const {
    CURProps props{};
    std::strncpy(props.szName, openedAs_.c_str(), DBIMAXPATHLEN);
    props.iFields = static_cast<uint16_t>(layout_.fields().size());
    props.iRecBufSize = layout_.size();
    props.iBookMarkSize = bookmarkSize_;
    props.iIndexes = static_cast<uint16_t>(indexes_.size());
    props.iCurIndex = static_cast<uint16_t>(currentIndex_ + 1);
    props.bReadOnly = readOnly_ ? 1 : 0;
    props.bQuery = 0;
    return props;
}

std::vector<IDXDesc> TableCursor::indexes() const {
    std::vector<IDXDesc> descs;
    for (std::size_t i = 0; i < indexes_.size(); ++i) {
        const Index& index = indexes_[i];
        IDXDesc desc{};
        copyMessage(std::string_view(index.name).substr(0, DBIMAXNAMELEN), desc.szName);
        desc.iIndexId = static_cast<uint16_t>(i + 1);
        desc.bPrimary = index.primary ? 1 : 0;
        desc.bUnique = index.unique ? 1 : 0;
        desc.iFldsInKey = static_cast<uint16_t>(index.columns.size());
        for (std::size_t k = 0; k < index.columns.size() && k < DBIMAXFLDSINKEY; ++k) {
            desc.aiKeyFld[k] = static_cast<uint16_t>(index.columns[k] + 1);
        }
        descs.push_back(desc);
    }
    return descs;
}

void TableCursor::switchToIndex(const char* name, uint16_t id) {
    int index = -2;
    if (name != nullptr && *name != '\0') {
        for (std::size_t i = 0; i < indexes_.size(); ++i) {
            if (sameName(indexes_[i].name, name)) {
                index = static_cast<int>(i);
            }
        }
    } else if (id <= indexes_.size()) {
        index = static_cast<int>(id) - 1;
    }
    if (index == -2) {
        throw EngineError(DBIERR_NOSUCHINDEX, contexts());
    }
    useIndex(index);
}

std::vector<Value> TableCursor::keyFromRecord(uint16_t fields, const void* key) const {
    std::vector<Value> values;
    for (std::size_t i = 0; i < fields; ++i) {
        values.push_back(layout_.fieldValue(static_cast<std::size_t>(orderColumns_[i]), key));
    }
    return values;
}

void TableCursor::setRange(uint16_t fields1, const void* key1, bool incl1, uint16_t fields2,
                           const void* key2, bool incl2) {
    if (keyFields_ == 0) {
        notSupported();
    }
    if (fields1 > keyFields_ || fields2 > keyFields_) {
        throw EngineError(DBIERR_INVALIDPARAM, {"More key fields than the index has"});
    }
    std::optional<Bound> low;
    std::optional<Bound> high;
    if (key1 != nullptr && fields1 > 0) {
        low = Bound{keyFromRecord(fields1, key1), incl1};
    }
    if (key2 != nullptr && fields2 > 0) {
        high = Bound{keyFromRecord(fields2, key2), incl2};
    }
    resetHeld();
    low_ = std::move(low);
    high_ = std::move(high);
    position_ = {};
}

void TableCursor::resetRange() {
    resetHeld();
    low_.reset();
    high_.reset();
    position_ = {};
}

void TableCursor::setToBegin() {
    resetHeld();
    position_ = {};
}

void TableCursor::setToEnd() {
    resetHeld();
    position_ = {};
    position_.kind = Position::Eof;
}

std::string TableCursor::rangeConditions() const {
    std::string text;
    if (low_) {
        text += " AND " + rowValue(orderExprs_, low_->key.size()) +
                (low_->inclusive ? " >= " : " > ") + parameters(low_->key.size());
    }
    if (high_) {
        text += " AND " + rowValue(orderExprs_, high_->key.size()) +
                (high_->inclusive ? " <= " : " < ") + parameters(high_->key.size());
    }
    return text;
}

void TableCursor::bindRange(sqlite3_stmt* stmt, int& param) const {
    for (const auto* bound : {&low_, &high_}) {
        if (*bound) {
            for (const Value& value : (*bound)->key) {
                bindValue(stmt, param++, value);
            }
        }
    }
}

void TableCursor::setToKey(DBISearchCond cond, uint16_t fields, const void* key) {
    if (keyFields_ == 0) {
        notSupported();
    }
    if (key == nullptr || fields == 0 || fields > keyFields_ ||
        (cond != keySEARCHEQ && cond != keySEARCHGT && cond != keySEARCHGEQ)) {
        throw EngineError(DBIERR_INVALIDPARAM, contexts());
    }
    std::vector<Value> prefix = keyFromRecord(fields, key);
    resetHeld();
    position_ = {};
    position_.kind = Position::Crack;
    position_.before = cond != keySEARCHGT;
    position_.key = prefix;
    if (cond == keySEARCHEQ) {
        sqlite3_stmt* stmt =
            statement("SELECT 1 FROM " + quotedTable_ + " WHERE " + rowValue(orderExprs_, fields) +
                      " = " + parameters(fields) + rangeConditions() + " LIMIT 1");
        ResetOnExit reset(stmt);
        int param = 1;
        for (const Value& value : prefix) {
            bindValue(stmt, param++, value);
        }
        bindRange(stmt, param);
        const int rc = sqlite3_step(stmt);
        if (rc == SQLITE_DONE) {
            throw EngineError(DBIERR_RECNOTFOUND, contexts());
        }
        if (rc != SQLITE_ROW) {
            fail(rc);
        }
    }
}

void TableCursor::readRow(sqlite3_stmt* stmt, void* record) {
    const auto& fields = layout_.fields();
    const int rowidColumn = static_cast<int>(fields.size());
    if (record != nullptr) {
        for (std::size_t i = 0; i < fields.size(); ++i) {
            layout_.readColumn(stmt, static_cast<int>(i), i, record);
        }
    }
    position_.kind = Position::Record;
    position_.before = true;
    position_.key.clear();
    for (int column : orderColumns_) {
        position_.key.push_back(columnValue(stmt, column < 0 ? rowidColumn : column));
    }
    position_.identity.clear();
    for (int column : identityColumns_) {
        position_.identity.push_back(columnValue(stmt, column < 0 ? rowidColumn : column));
    }
}

void TableCursor::resetHeld() {
    if (held_ != nullptr) {
        sqlite3_reset(held_);
        sqlite3_clear_bindings(held_);
        held_ = nullptr;
    }
}

void TableCursor::move(bool forward, DBILockType lock, void* record) {
    sqlite3_stmt* stmt = held_;
    if (stmt == nullptr || heldForward_ != forward) {
        resetHeld();
        const char* op = nullptr;
        switch (position_.kind) {
        case Position::Bof:
            if (!forward) {
                throw EngineError(DBIERR_BOF);
            }
            break;
        case Position::Eof:
            if (forward) {
                throw EngineError(DBIERR_EOF);
            }
            break;
        case Position::Record:
            op = forward ? " > " : " < ";
            break;
        case Position::Crack:
            op =
                forward ? (position_.before ? " >= " : " > ") : (position_.before ? " < " : " <= ");
            break;
        }
        const std::size_t startFields = op == nullptr ? 0 : position_.key.size();
        std::string sql = "SELECT " + selectList_ + " FROM " + quotedTable_ + " WHERE 1";
        if (op != nullptr) {
            sql += " AND " + rowValue(orderExprs_, startFields) + op + parameters(startFields);
        }
        sql += rangeConditions() + " ORDER BY ";
        for (std::size_t i = 0; i < orderExprs_.size(); ++i) {
            sql += (i == 0 ? "" : ", ") + orderExprs_[i] + (forward ? "" : " DESC");
        }
        stmt = statement(sql);
        int param = 1;
        for (std::size_t i = 0; i < startFields; ++i) {
            bindValue(stmt, param++, position_.key[i]);
        }
        bindRange(stmt, param);
        held_ = stmt;
        heldForward_ = forward;
    }
    const int rc = sqlite3_step(stmt);
    if (rc == SQLITE_ROW) {
        readRow(stmt, record);
        if (lock == dbiWRITELOCK) {
            lockCurrent();
        }
        return;
    }
    if (rc == SQLITE_DONE) {
        resetHeld();
        position_ = {};
        position_.kind = forward ? Position::Eof : Position::Bof;
        throw EngineError(forward ? DBIERR_EOF : DBIERR_BOF);
    }
    EngineError error = sqliteError(db_.get(), rc, contexts());
    resetHeld();
    throw error;
}

void TableCursor::next(DBILockType lock, void* record) {
    move(true, lock, record);
}
void TableCursor::prior(DBILockType lock, void* record) {
    move(false, lock, record);
}

bool TableCursor::findBy(const std::string& where, const std::vector<Value>& values, void* record) {
    sqlite3_stmt* stmt =
        statement("SELECT " + selectList_ + " FROM " + quotedTable_ + " WHERE " + where);
    ResetOnExit reset(stmt);
    int param = 1;
    for (const Value& value : values) {
        bindValue(stmt, param++, value);
    }
    const int rc = sqlite3_step(stmt);
    if (rc == SQLITE_ROW) {
        readRow(stmt, record);
        return true;
    }
    if (rc != SQLITE_DONE) {
        fail(rc);
    }
    return false;
}

void TableCursor::current(DBILockType lock, void* record) {
    resetHeld();
    if (position_.kind != Position::Record) {
        throw EngineError(DBIERR_NOCURRREC, contexts());
    }
    const std::vector<Value> identity = position_.identity;
    if (!findBy(identityExpr_ + " = " + parameters(identity.size()), identity, record)) {
        throw EngineError(DBIERR_RECDELETED, contexts());
    }
    if (lock == dbiWRITELOCK) {
        lockCurrent();
    }
}

std::string TableCursor::lockKey(const std::vector<Value>& identity) const {
    std::string key = file_;
    key += '\n';
    for (const Value& value : identity) {
        appendValue(key, value);
    }
    return key;
}

void TableCursor::checkNotLockedByOther(const std::vector<Value>& identity) const {
    const Cursor* owner = state_.lockOwner(lockKey(identity));
    if (owner != nullptr && owner != this) {
        throw EngineError(DBIERR_LOCKED, contexts());
    }
}

void TableCursor::lockCurrent() {
    checkNotLockedByOther(position_.identity);
    state_.lock(lockKey(position_.identity), this);
}

void TableCursor::releaseLocks(bool all) {
    if (all) {
        state_.unlockAll(this);
    } else if (position_.kind == Position::Record) {
        const std::string key = lockKey(position_.identity);
        if (state_.lockOwner(key) == this) {
            state_.unlock(key);
        }
    }
}

void TableCursor::checkWritable() const {
    if (readOnly_) {
        throw EngineError(DBIERR_READONLY, contexts());
    }
}

void TableCursor::checkKeyFields(const void* record) const {
    const auto& fields = layout_.fields();
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const bool key = std::find(identityColumns_.begin(), identityColumns_.end(),
                                   static_cast<int>(i)) != identityColumns_.end();
        if ((key || fields[i].required) && layout_.isBlank(record, i)) {
            std::vector<std::string> lines = contexts();
            lines.insert(lines.begin(), "Field: " + fields[i].name);
            throw EngineError(DBIERR_REQUIRED, lines);
        }
    }
}

void TableCursor::positionOnRowid(int64_t rowid) {
    if (!findBy("rowid = ?", {Value{rowid}}, nullptr)) {
        position_ = {};
    }
}

void TableCursor::written() {
    state_.tableWritten(file_);
}

void TableCursor::insert(DBILockType lock, const void* record) {
    if (record == nullptr) {
        throw EngineError(DBIERR_INVALIDPARAM, contexts());
    }
    checkWritable();
    checkKeyFields(record);
    resetHeld();
    const auto& fields = layout_.fields();
    std::string names;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        names += (i == 0 ? "" : ", ") + quoteIdentifier(fields[i].name);
    }
    sqlite3_stmt* stmt = statement("INSERT INTO " + quotedTable_ + " (" + names + ") VALUES " +
                                   parameters(fields.size()) + " RETURNING rowid");
    int64_t rowid = 0;
    {
        ResetOnExit reset(stmt);
        for (std::size_t i = 0; i < fields.size(); ++i) {
            layout_.bindField(stmt, static_cast<int>(i + 1), i, record);
        }
        int rc = sqlite3_step(stmt);
        if (rc == SQLITE_ROW) {
            rowid = sqlite3_column_int64(stmt, 0);
            rc = sqlite3_step(stmt);
        }
        if (rc != SQLITE_DONE) {
            fail(rc);
        }
    }
    written();
    positionOnRowid(rowid);
    if (lock == dbiWRITELOCK) {
        lockCurrent();
    }
}

std::vector<Value> TableCursor::identityForWrite() {
    checkWritable();
    resetHeld();
    if (position_.kind != Position::Record) {
        throw EngineError(DBIERR_NOCURRREC, contexts());
    }
    checkNotLockedByOther(position_.identity);
    return position_.identity;
}

void TableCursor::modify(const void* record, bool freeLock) {
    if (record == nullptr) {
        throw EngineError(DBIERR_INVALIDPARAM, contexts());
    }
    const std::vector<Value> identity = identityForWrite();
    checkKeyFields(record);
    const auto& fields = layout_.fields();
    std::string assignments;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        assignments += (i == 0 ? "" : ", ") + quoteIdentifier(fields[i].name) + " = ?";
    }
    sqlite3_stmt* stmt =
        statement("UPDATE " + quotedTable_ + " SET " + assignments + " WHERE " + identityExpr_ +
                  " = " + parameters(identity.size()) + " RETURNING rowid");
    int64_t rowid = 0;
    bool found = false;
    {
        ResetOnExit reset(stmt);
        int param = 1;
        for (std::size_t i = 0; i < fields.size(); ++i) {
            layout_.bindField(stmt, param++, i, record);
        }
        for (const Value& value : identity) {
            bindValue(stmt, param++, value);
        }
        int rc = sqlite3_step(stmt);
        if (rc == SQLITE_ROW) {
            found = true;
            rowid = sqlite3_column_int64(stmt, 0);
            rc = sqlite3_step(stmt);
        }
        if (rc != SQLITE_DONE) {
            fail(rc);
        }
    }
    if (!found) {
        throw EngineError(DBIERR_RECDELETED, contexts());
    }
    const std::string oldKey = lockKey(identity);
    const bool hadLock = state_.lockOwner(oldKey) == this;
    if (hadLock) {
        state_.unlock(oldKey);
    }
    written();
    positionOnRowid(rowid);
    if (hadLock && !freeLock && position_.kind == Position::Record) {
        lockCurrent();
    }
}

void TableCursor::remove() {
    const std::vector<Value> identity = identityForWrite();
    sqlite3_stmt* stmt = statement("DELETE FROM " + quotedTable_ + " WHERE " + identityExpr_ +
                                   " = " + parameters(identity.size()));
    {
        ResetOnExit reset(stmt);
        int param = 1;
        for (const Value& value : identity) {
            bindValue(stmt, param++, value);
        }
        const int rc = sqlite3_step(stmt);
        if (rc != SQLITE_DONE) {
            fail(rc);
        }
    }
    const bool deleted = sqlite3_changes(db_.get()) > 0;
    const std::string key = lockKey(identity);
    if (state_.lockOwner(key) == this) {
        state_.unlock(key);
    }
    position_.kind = Position::Crack;
    position_.before = true;
    position_.identity.clear();
    if (!deleted) {
        throw EngineError(DBIERR_RECDELETED, contexts());
    }
    written();
}

uint32_t TableCursor::count() {
    resetHeld();
    sqlite3_stmt* stmt =
        statement("SELECT count(*) FROM " + quotedTable_ + " WHERE 1" + rangeConditions());
    ResetOnExit reset(stmt);
    int param = 1;
    bindRange(stmt, param);
    const int rc = sqlite3_step(stmt);
    if (rc != SQLITE_ROW) {
        fail(rc);
    }
    return static_cast<uint32_t>(std::min<int64_t>(sqlite3_column_int64(stmt, 0), UINT32_MAX));
}

std::string TableCursor::encodeBookmark(const Bookmark& bookmark) const {
    std::string out(kBookmarkMagic, sizeof kBookmarkMagic);
    out += '\0';
    out.append(reinterpret_cast<const char*>(&bookmark.rowid), sizeof bookmark.rowid);
    for (const Value& value : bookmark.identity) {
        appendValue(out, value);
    }
    if (out.size() <= bookmarkSize_) {
        out[4] = '\1';
    } else {
        out.resize(kBookmarkHeader); // too long a key: the rowid alone finds the record
    }
    out.resize(bookmarkSize_, '\0');
    return out;
}

std::optional<TableCursor::Bookmark> TableCursor::decodeBookmark(const void* bookmark) const {
    const auto* pos = static_cast<const unsigned char*>(bookmark);
    const unsigned char* end = pos + bookmarkSize_;
    if (std::memcmp(pos, kBookmarkMagic, sizeof kBookmarkMagic) != 0) {
        return std::nullopt;
    }
    Bookmark result;
    result.complete = pos[4] == 1;
    std::memcpy(&result.rowid, pos + 5, sizeof result.rowid);
    pos += kBookmarkHeader;
    if (result.complete) {
        for (std::size_t i = 0; i < identityColumns_.size(); ++i) {
            Value value;
            if (!readValue(pos, end, value)) {
                return std::nullopt;
            }
            result.identity.push_back(std::move(value));
        }
    }
    return result;
}

void TableCursor::getBookmark(void* bookmark) {
    if (position_.kind != Position::Record) {
        throw EngineError(DBIERR_NOCURRREC, contexts());
    }
    Bookmark mark;
    mark.identity = position_.identity;
    // The rowid is the last order expression for every order but the primary index's.
    if (identityColumns_.size() == 1 && identityColumns_[0] < 0) {
        mark.rowid = std::get<int64_t>(position_.identity[0]);
    } else if (orderColumns_.back() < 0) {
        mark.rowid = std::get<int64_t>(position_.key.back());
    } else {
        sqlite3_stmt* stmt = statement("SELECT rowid FROM " + quotedTable_ + " WHERE " +
                                       identityExpr_ + " = " + parameters(mark.identity.size()));
        ResetOnExit reset(stmt);
        int param = 1;
        for (const Value& value : mark.identity) {
            bindValue(stmt, param++, value);
        }
        if (sqlite3_step(stmt) == SQLITE_ROW) {
            mark.rowid = sqlite3_column_int64(stmt, 0);
        }
    }
    const std::string bytes = encodeBookmark(mark);
    std::memcpy(bookmark, bytes.data(), bytes.size());
}

void TableCursor::setToBookmark(const void* bookmark) {
    std::optional<Bookmark> mark = decodeBookmark(bookmark);
    if (!mark) {
        throw EngineError(DBIERR_INVALIDPARAM, {"Not a bookmark of this cursor"});
    }
    resetHeld();
    if (!mark->complete) {
        if (!findBy("rowid = ?", {Value{mark->rowid}}, nullptr)) {
            throw EngineError(DBIERR_RECDELETED, contexts());
        }
        return;
    }
    if (findBy(identityExpr_ + " = " + parameters(mark->identity.size()), mark->identity,
               nullptr)) {
        return;
    }
    if (orderColumns_ != identityColumns_) {
        throw EngineError(DBIERR_RECDELETED, contexts());
    }
    // The record is gone: stand on the crack where it was.
    position_ = {};
    position_.kind = Position::Crack;
    position_.before = true;
    position_.key = mark->identity;
}

int TableCursor::compareBookmarks(const void* first, const void* second) {
    std::optional<Bookmark> a = decodeBookmark(first);
    std::optional<Bookmark> b = decodeBookmark(second);
    if (!a || !b) {
        throw EngineError(DBIERR_INVALIDPARAM, {"Not a bookmark of this cursor"});
    }
    if (a->complete && b->complete) {
        for (std::size_t i = 0; i < a->identity.size(); ++i) {
            const int c = compareValues(a->identity[i], b->identity[i]);
            if (c != 0) {
                return c;
            }
        }
        return 0;
    }
    return sign(a->rowid < b->rowid ? -1 : (a->rowid > b->rowid ? 1 : 0));
}

// --- QueryCursor -----------------------------------------------------------------------------

QueryCursor::QueryCursor(State& state, Database& database, Statement stmt)
    : Cursor(state, database), stmt_(std::move(stmt)) {
    sqlite3_stmt* raw = stmt_.get();
    firstStep_ = sqlite3_step(raw);
    if (firstStep_ != SQLITE_ROW && firstStep_ != SQLITE_DONE) {
        throw sqliteError(sqlite3_db_handle(raw), firstStep_, {"Alias: " + database.alias()});
    }
    std::vector<Field> fields;
    const int columns = sqlite3_column_count(raw);
    for (int i = 0; i < columns; ++i) {
        Field field;
        const char* name = sqlite3_column_name(raw, i);
        field.name =
            std::string(cutUtf8(name == nullptr ? "" : name, DBIMAXNAMELEN, DBIMAXNAMELEN));
        const char* declared = sqlite3_column_decltype(raw, i);
        std::optional<ColumnType> type =
            declared == nullptr ? std::nullopt : parseColumnType(declared);
        if (type) {
            field.declared = declared;
            field.type = *type;
        } else if (firstStep_ == SQLITE_ROW && sqlite3_column_type(raw, i) == SQLITE_TEXT) {
            field.type = ColumnType{fldZSTRING, 255, 0};
        } else {
            field.type = ColumnType{fldFLOAT, 0, 0};
        }
        fields.push_back(std::move(field));
    }
    if (!layout_.build(std::move(fields))) {
        throw EngineError(DBIERR_QRYUNSUPPORTED, {"The answer's rows are too large"});
    }
    row_.resize(layout_.size());
    layout_.clear(row_.data());
}

CURProps QueryCursor::props() const {
    CURProps props{};
    props.iFields = static_cast<uint16_t>(layout_.fields().size());
    props.iRecBufSize = layout_.size();
    props.bReadOnly = 1;
    props.bQuery = 1;
    return props;
}

void QueryCursor::setToBegin() {
    sqlite3_reset(stmt_.get());
    where_ = Where::BeforeFirst;
    firstPending_ = true;
    firstStep_ = sqlite3_step(stmt_.get());
    if (firstStep_ != SQLITE_ROW && firstStep_ != SQLITE_DONE) {
        throw sqliteError(sqlite3_db_handle(stmt_.get()), firstStep_,
                          {"Alias: " + database_.alias()});
    }
}

void QueryCursor::next(DBILockType, void* record) {
    if (where_ == Where::AtEnd) {
        throw EngineError(DBIERR_EOF);
    }
    int rc = firstStep_;
    if (firstPending_) {
        firstPending_ = false;
    } else {
        rc = sqlite3_step(stmt_.get());
    }
    if (rc == SQLITE_DONE) {
        where_ = Where::AtEnd;
        sqlite3_reset(stmt_.get()); // ends the read transaction
        throw EngineError(DBIERR_EOF);
    }
    if (rc != SQLITE_ROW) {
        where_ = Where::AtEnd;
        throw sqliteError(sqlite3_db_handle(stmt_.get()), rc, {"Alias: " + database_.alias()});
    }
    for (std::size_t i = 0; i < layout_.fields().size(); ++i) {
        layout_.readColumn(stmt_.get(), static_cast<int>(i), i, row_.data());
    }
    where_ = Where::OnRow;
    if (record != nullptr) {
        std::memcpy(record, row_.data(), row_.size());
    }
}

void QueryCursor::current(DBILockType, void* record) {
    if (where_ != Where::OnRow) {
        throw EngineError(DBIERR_NOCURRREC);
    }
    if (record != nullptr) {
        std::memcpy(record, row_.data(), row_.size());
    }
}

} // namespace engine
