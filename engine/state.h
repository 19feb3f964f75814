// The engine's state: everything one started engine holds, reached through engine().
#pragma once

#include "engine/aliases.h"
#include "engine/cursor.h"
#include "engine/database.h"
#include "engine/errors.h"
#include "engine/recordlocks.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace engine {

// What a started engine holds: aliases kept in memory, open databases and cursors, and the
// record locks. Destroying it closes every handle.
class State {
public:
    // `handleSerial` numbers the handles given out; it outlives the state (see Engine).
    State(std::string iniFile, uint64_t& handleSerial)
        : aliasFile_(std::move(iniFile)), handleSerial_(handleSerial) {}
    ~State();
    State(const State&) = delete;
    State& operator=(const State&) = delete;

    const AliasFile& aliasFile() const { return aliasFile_; }
    void setIniFile(std::string iniFile) { aliasFile_ = AliasFile(std::move(iniFile)); }
    std::vector<Alias>& memoryAliases() { return memoryAliases_; }
    std::optional<Alias> findAlias(const std::string& name) const;

    Database& database(hDBIDb handle);
    Cursor& cursor(hDBICur handle);
    hDBIDb addDatabase(std::unique_ptr<Database> database);
    hDBICur addCursor(std::unique_ptr<Cursor> cursor);
    void closeDatabase(hDBIDb handle);
    void closeCursor(hDBICur handle);

    // Begins the transaction of database `handle` and answers its handle.
    hDBIXact beginTransaction(hDBIDb handle);
    // Ends it (keeping or undoing its writes); every cursor of the database lets go of what it
    // held from reads within it.
    void endTransaction(hDBIDb handle, hDBIXact transaction, bool commit);

    // Record locks, held against this process's other cursors and against other processes.
    RecordLocks& locks() { return locks_; }

    // A write to `file` went through: cursors on it drop what they hold from earlier reads.
    void tableWritten(const std::string& file);
    // Every cursor ends the read it holds open between moves.
    void releaseReads() noexcept;

    // Counts the calls made of the engine (each call of its interface, and each idle moment), so
    // that a cursor can tell whether anything happened between two calls.
    void countCall() noexcept { ++calls_; }
    uint64_t calls() const noexcept { return calls_; }

private:
    uint64_t newHandle() { return ++handleSerial_; }

    AliasFile aliasFile_;
    uint64_t& handleSerial_;
    std::vector<Alias> memoryAliases_;
    // Keyed by handle: the serial number given out when the object was added. Serials are never
    // used twice in a process, so a handle kept after its object closed matches nothing, however
    // the memory of a newer object is placed, and also after the engine was shut down and
    // started again.
    std::map<uint64_t, std::unique_ptr<Database>> databases_;
    std::map<uint64_t, std::unique_ptr<Cursor>> cursors_; // destroyed before the databases
    // The cursor found last, by its serial (0: none): a view's run of moves asks for the same
    // cursor call after call. Forgotten when any cursor closes.
    uint64_t lastCursorSerial_ = 0;
    Cursor* lastCursor_ = nullptr;
    RecordLocks locks_;
    uint64_t calls_ = 0;
};

// The one engine of the process: the start count, the state while started and the last error.
struct Engine {
    std::mutex mutex;
    int startCount = 0;
    uint64_t handleSerial = 0; // the last handle given out, by any state
    std::unique_ptr<State> state;
    ErrorRecord lastError;
};

Engine& engine();

} // namespace engine
