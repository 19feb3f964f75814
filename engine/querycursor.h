// Query cursors: the rows of one SELECT of local SQL, streamed from its storage (QueryRows).
#pragma once

#include "engine/cursor.h"

#include <memory>
#include <vector>

namespace engine {

// A read-only, forward-only cursor over the rows of one SELECT.
class QueryCursor : public Cursor {
public:
    QueryCursor(State& state, Database& database, std::unique_ptr<QueryRows> rows);

    CURProps props() const override;
    void setToBegin() override;
    DBIResult next(DBILockType lock, void* record) override;
    void current(DBILockType lock, void* record) override;
    void releaseLocks(bool) override {}
    // Ends the statement's read while the program waits; the next move runs the statement again
    // and passes over the rows already delivered.
    void resetHeld() override;

private:
    void resume();

    std::unique_ptr<QueryRows> rows_;
    std::vector<unsigned char> row_;
    enum class Where { BeforeFirst, OnRow, AtEnd } where_ = Where::BeforeFirst;
    bool firstRow_ = false; // what the step taken when the cursor was opened found
    bool firstPending_ = true;
    long delivered_ = 0;     // rows handed out since the statement began
    bool suspended_ = false; // reset by resetHeld(); resume() before the next step
};

} // namespace engine
