// Record locks: which cursor holds which record, agreed between the cursors of this process and
// with every other process on the same tables.
//
// Between processes a table's storage driver keeps the locks in a lock space of its own
// (engine/tablestorage.h): byte ranges of a lock file beside a table file, advisory locks of a
// database server. Each record stands for a slot of its table's space, hashed from its identity;
// this process takes a slot once, however many of its records share it, and which of the
// process's cursors holds a record is kept here beside it.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace engine {

class Cursor;
class LockSpace;

// A record to lock: its table's lock space (null when only this process's cursors need to agree)
// and the record's key (the table and the record's identity, unique across tables).
struct LockTarget {
    std::shared_ptr<LockSpace> space;
    std::string key;
    std::string identity; // the identity's bytes, hashed to the record's slot
};

class RecordLocks {
public:
    RecordLocks() = default;
    ~RecordLocks();
    RecordLocks(const RecordLocks&) = delete;
    RecordLocks& operator=(const RecordLocks&) = delete;

    // Takes the record for `owner`; false when another cursor of this process or another process
    // holds it. Taking a record one already holds succeeds, after taking it again in its lock
    // space when the session it was taken in has ended (a lost connection to a server ends its
    // locks): false when another process took it meanwhile, and the record stays the owner's
    // to try again; `renewed` (when given) tells whether it was taken again. Throws what the
    // lock space throws (DBIERR_FILEOPEN when a lock file cannot be opened, a server that cannot
    // be reached).
    bool acquire(const LockTarget& target, const Cursor* owner, bool* renewed = nullptr);
    // Whether `owner` holds the record.
    bool holds(const std::string& key, const Cursor* owner) const;
    // Lets go of the record (whoever of this process holds it).
    void release(const std::string& key) noexcept;
    void releaseAll(const Cursor* owner) noexcept;

private:
    struct Held {
        const Cursor* owner = nullptr;
        std::shared_ptr<LockSpace> space; // null when the lock is this process's only
        int64_t slot = 0;
        uint64_t session = 0; // the space's session the slot was taken in
    };

    // Whether another record held by this process has taken the same slot of the same space.
    bool slotShared(const Held& held) const noexcept;
    // Makes sure the slot of `held` is still taken in its space's session now: takes it again
    // when that session is a new one (and says so in `renewed`); false when another process has
    // it.
    bool renew(const Held& held, bool* renewed);
    void unlockSlot(const Held& held) noexcept;

    std::map<std::string, Held> held_;
};

// A 62-bit hash of a record's identity: two records of a table share a slot only by a vanishingly
// rare chance (and then one program's lock on either refuses the other to other programs; no lock
// is ever lost).
int64_t lockSlot(const std::string& identity);

} // namespace engine
