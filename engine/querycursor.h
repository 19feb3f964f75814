// Query cursors: the rows of one SELECT of local SQL, streamed from its SQLite statement.
#pragma once

#include "engine/cursor.h"
#include "engine/sqlite.h"

#include <vector>

namespace engine {

// A read-only, forward-only cursor over the rows of one SELECT.
class QueryCursor : public Cursor {
public:
    QueryCursor(State& state, Database& database, Statement stmt);

    CURProps props() const override;
    void setToBegin() override;
    void next(DBILockType lock, void* record) override;
    void current(DBILockType lock, void* record) override;
    void releaseLocks(bool) override {}
    // Ends the statement's read while the program waits; the next move runs the statement again
    // and passes over the rows already delivered.
    void resetHeld() override;

private:
    void resume();

    Statement stmt_;
    std::vector<unsigned char> row_;
    enum class Where { BeforeFirst, OnRow, AtEnd } where_ = Where::BeforeFirst;
    int firstStep_ = SQLITE_DONE; // the result of the step taken when the cursor was opened
    bool firstPending_ = true;
    long delivered_ = 0;     // rows handed out since the statement began
    bool suspended_ = false; // reset by resetHeld(); resume() before the next step
};

} // namespace engine
