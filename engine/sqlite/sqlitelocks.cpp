#include "engine/sqlite/sqlitelocks.h"

#include "engine/errors.h"
#include "engine/recordlocks.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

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

FileLockSpace::~FileLockSpace() {
    // Closing the lock file lets go of every range this process held in it.
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

int64_t FileLockSpace::slot(const std::string& identity) const {
    return lockSlot(identity);
}

int FileLockSpace::fd() {
    if (fd_ >= 0) {
        return fd_;
    }
    // The lock file is made beside the table, in a directory others may write to: a link there
    // is never followed (it could make the engine create or lock a file anywhere the user may
    // write), and only a plain file of this user is taken.
    int fd = -1;
    do {
        fd = ::open(lockFile_.c_str(),
                    O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        const int error = errno;
        throw EngineError(
            DBIERR_FILEOPEN,
            {"File: " + lockFile_, error == ELOOP ? std::string("The lock file is a symbolic link")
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
        throw EngineError(DBIERR_FILEOPEN, {"File: " + lockFile_, wrong});
    }
    fd_ = fd;
    return fd_;
}

bool FileLockSpace::tryLock(int64_t slot) {
    if (setLock(fd(), F_WRLCK, slot)) {
        return true;
    }
    if (errno == EAGAIN || errno == EACCES) {
        return false; // another process holds it
    }
    throw EngineError(DBIERR_FILEIO, {"File: " + lockFile_});
}

void FileLockSpace::unlock(int64_t slot) noexcept {
    if (fd_ >= 0) {
        setLock(fd_, F_UNLCK, slot);
    }
}

std::shared_ptr<LockSpace> FileLockSpaces::of(const std::string& lockFile) {
    std::weak_ptr<FileLockSpace>& known = spaces_[lockFile];
    std::shared_ptr<FileLockSpace> space = known.lock();
    if (!space) {
        space = std::make_shared<FileLockSpace>(lockFile);
        known = space;
    }
    return space;
}

} // namespace engine
