// Query cursors: the first step runs when the cursor is opened (so a failing query fails the open
// and the answer's column kinds can be read from its first row); each Next steps once more.
#include "engine/querycursor.h"

#include "engine/database.h"

#include <cstring>

namespace engine {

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
    delivered_ = 0;
    suspended_ = false;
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
    if (suspended_) {
        resume();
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
    ++delivered_;
    if (record != nullptr) {
        std::memcpy(record, row_.data(), row_.size());
    }
}

void QueryCursor::resetHeld() {
    if (suspended_ || where_ == Where::AtEnd) {
        return; // at the end the statement was reset already
    }
    sqlite3_reset(stmt_.get()); // ends the read transaction
    suspended_ = true;
}

void QueryCursor::resume() {
    suspended_ = false;
    // The answer is read again from the start: the rows delivered before are passed over, and
    // the step after them stands where the first step of a fresh run would.
    int rc = sqlite3_step(stmt_.get());
    for (long i = 0; i < delivered_ && rc == SQLITE_ROW; ++i) {
        rc = sqlite3_step(stmt_.get());
    }
    firstStep_ = rc;
    firstPending_ = true;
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
