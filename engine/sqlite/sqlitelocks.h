// Record locks of table files between processes: open-file-description byte-range locks
// (F_OFD_SETLK) on a lock file beside the table, one byte per record, at an offset hashed from
// the record's identity. The kernel lets go of such locks when the process ends in any way, so a
// killed program leaves no stale lock behind.
#pragma once

#include "engine/tablestorage.h"

#include <map>
#include <memory>
#include <string>

namespace engine {

// The byte ranges of one lock file, opened on the first lock.
class FileLockSpace : public LockSpace {
public:
    explicit FileLockSpace(std::string lockFile) : lockFile_(std::move(lockFile)) {}
    ~FileLockSpace() override;
    FileLockSpace(const FileLockSpace&) = delete;
    FileLockSpace& operator=(const FileLockSpace&) = delete;

    int64_t slot(const std::string& identity) const override;
    // Throws DBIERR_FILEOPEN when the lock file cannot be opened or is not a plain file of this
    // user, DBIERR_FILEIO when the lock call fails.
    bool tryLock(int64_t slot) override;
    void unlock(int64_t slot) noexcept override;

private:
    int fd();

    std::string lockFile_;
    int fd_ = -1;
};

// The lock spaces of one directory's tables, one per lock file, shared by every table storage
// (and so every cursor) of the database on that file: the kernel sees one holder.
class FileLockSpaces {
public:
    std::shared_ptr<LockSpace> of(const std::string& lockFile);

private:
    std::map<std::string, std::weak_ptr<FileLockSpace>> spaces_;
};

} // namespace engine
