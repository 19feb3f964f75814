#include "engine/recordlocks.h"

#include "engine/errors.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace engine {
namespace {

bool setLock(int fd, short type, int64_t offset) noexcept {
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = static_cast<off_t>(offset);
    lock.l_len = 1;
    lock.l_pid = 0; // required of open-file-description locks
    int rc = 0;
    do {
        rc = ::fcntl(fd, F_OFD_SETLK, &lock);
    } while (rc != 0 && errno == EINTR);
    return rc == 0;
}

} // namespace

int64_t lockOffset(const std::string& identity) {
    // FNV-1a, 64 bits, folded into the offsets a lock may take.
    uint64_t hash = 14695981039346656037ULL;
    for (const char c : identity) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ULL;
    }
    return static_cast<int64_t>(hash & ((uint64_t{1} << 62) - 1));
}

RecordLocks::~RecordLocks() {
    // Closing a lock file lets go of every range this process held in it.
    for (const auto& [file, fd] : files_) {
        ::close(fd);
    }
}

int RecordLocks::lockFileFd(const std::string& lockFile) {
    const auto found = files_.find(lockFile);
    if (found != files_.end()) {
        return found->second;
    }
    // The lock file is made beside the table, in a directory others may write to: a link there
    // is never followed (it could make the engine create or lock a file anywhere the user may
    // write), and only a plain file of this user is taken.
    int fd = -1;
    do {
        fd = ::open(lockFile.c_str(),
                    O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        const int error = errno;
        throw EngineError(
            DBIERR_FILEOPEN,
            {"File: " + lockFile, error == ELOOP ? std::string("The lock file is a symbolic link")
                                                 : std::string(std::strerror(error))});
    }
    struct stat info {};
    std::string wrong;
    if (::fstat(fd, &info) != 0) {
        wrong = std::strerror(errno);
    } else if (!S_ISREG(info.st_mode)) {
        wrong = "The lock file is not a regular file";
    } else if (info.st_uid != ::geteuid()) {
        wrong = "The lock file belongs to another user (" + std::to_string(info.st_uid) + ")";
    }
    if (!wrong.empty()) {
        ::close(fd);
        throw EngineError(DBIERR_FILEOPEN, {"File: " + lockFile, wrong});
    }
    files_.emplace(lockFile, fd);
    return fd;
}

bool RecordLocks::acquire(const LockTarget& target, const Cursor* owner) {
    const auto found = held_.find(target.key);
    if (found != held_.end()) {
        return found->second.owner == owner;
    }
    Held held{owner, -1, 0};
    if (!target.lockFile.empty()) {
        held.fd = lockFileFd(target.lockFile);
        held.offset = lockOffset(target.identity);
        if (!setLock(held.fd, F_WRLCK, held.offset)) {
            if (errno == EAGAIN || errno == EACCES) {
                return false; // another process holds it
            }
            throw EngineError(DBIERR_FILEIO, {"File: " + target.lockFile});
        }
    }
    held_.emplace(target.key, held);
    return true;
}

bool RecordLocks::holds(const std::string& key, const Cursor* owner) const {
    const auto found = held_.find(key);
    return found != held_.end() && found->second.owner == owner;
}

void RecordLocks::unlockRange(const Held& held) noexcept {
    if (held.fd < 0) {
        return;
    }
    // Two records of a table whose identities hash to the same byte share it: the byte stays
    // locked while this process holds either.
    for (const auto& [key, other] : held_) {
        if (&other != &held && other.fd == held.fd && other.offset == held.offset) {
            return;
        }
    }
    setLock(held.fd, F_UNLCK, held.offset);
}

void RecordLocks::release(const std::string& key) noexcept {
    const auto found = held_.find(key);
    if (found != held_.end()) {
        unlockRange(found->second);
        held_.erase(found);
    }
}

void RecordLocks::releaseAll(const Cursor* owner) noexcept {
    for (auto it = held_.begin(); it != held_.end();) {
        if (it->second.owner == owner) {
            unlockRange(it->second);
            it = held_.erase(it);
        } else {
            ++it;
        }
    }
}

} // namespace engine
