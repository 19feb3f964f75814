/*
 * Tells, without opening it, what sits at a path, as a sentence for the user when it cannot serve
 * as a table file.
 */
#include "engine/filekind.h"

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

namespace engine {

std::string notATableFile(const std::string& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
        return {}; // nothing there
    }
    // lstat sees the link itself and stat follows it; only when following fails is the link
    // described, with its target read for the message. A link that resolves falls through with
    // stat's result.
    if (S_ISLNK(info.st_mode) && ::stat(path.c_str(), &info) != 0) {
        const int error = errno;
        std::array<char, 4096> target{};
        const ssize_t length = ::readlink(path.c_str(), target.data(), target.size() - 1);
        const std::string to =
            length > 0 ? std::string(target.data(), static_cast<std::size_t>(length)) : "";
        if (error == ELOOP) {
            return "It is a symbolic link in a loop (" + to + ")";
        }
        if (error == ENOENT || error == ENOTDIR) {
            return "It is a symbolic link to a missing file (" + to + ")";
        }
        return "It is a symbolic link that cannot be followed: " +
               std::string(std::strerror(error));
    }
    if (S_ISREG(info.st_mode)) {
        return {};
    }
    if (S_ISDIR(info.st_mode)) {
        return "It is a directory, not a table file";
    }
    if (S_ISFIFO(info.st_mode)) {
        return "It is a named pipe (FIFO), not a table file";
    }
    if (S_ISSOCK(info.st_mode)) {
        return "It is a socket, not a table file";
    }
    // The types left here are character and block devices.
    return "It is a device, not a table file";
}

} // namespace engine
