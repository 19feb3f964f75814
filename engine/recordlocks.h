// Record locks: which cursor holds which record, agreed between the cursors of this process and
// with every other process on the same tables.
//
// Between processes a lock is an open-file-description byte-range lock (F_OFD_SETLK) on a lock
// file beside the table: one byte per record, at an offset hashed from the record's identity.
// The kernel lets go of such locks when the process ends in any way, so a killed program leaves
// no stale lock behind. This process opens each lock file once; all its cursors share that open
// file, so the kernel sees one holder per process, and which of the process's cursors holds a
// record is kept here beside it.
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace engine {

class Cursor;

// A record to lock: its table's lock file (empty when only this process's cursors need to agree)
// and the record's key (the table and the record's identity, unique across tables).
struct LockTarget {
    std::string lockFile;
    std::string key;
    std::string identity; // the identity's bytes, hashed to the byte range
};

class RecordLocks {
public:
    RecordLocks() = default;
    ~RecordLocks();
    RecordLocks(const RecordLocks&) = delete;
    RecordLocks& operator=(const RecordLocks&) = delete;

    // Takes the record for `owner`; false when another cursor of this process or another process
    // holds it. Taking a record one already holds succeeds. Throws DBIERR_FILEOPEN when the lock
    // file cannot be opened.
    bool acquire(const LockTarget& target, const Cursor* owner);
    // Whether `owner` holds the record.
    bool holds(const std::string& key, const Cursor* owner) const;
    // Lets go of the record (whoever of this process holds it).
    void release(const std::string& key) noexcept;
    void releaseAll(const Cursor* owner) noexcept;

private:
    struct Held {
        const Cursor* owner = nullptr;
        int fd = -1; // the lock file's, or -1 when the lock is this process's only
        int64_t offset = 0;
    };

    int lockFileFd(const std::string& lockFile);
    void unlockRange(const Held& held) noexcept;

    std::map<std::string, Held> held_;
    std::map<std::string, int> files_; // lock file -> this process's open file
};

// The byte of a lock file that stands for a record with this identity: a 62-bit hash, so that
// two records of a table share a byte only by a vanishingly rare chance (and then one program's
// lock on either refuses the other to other programs; no lock is ever lost).
int64_t lockOffset(const std::string& identity);

} // namespace engine
