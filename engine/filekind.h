// What is in the place of a table file when it is not a table file.
#pragma once

#include <string>

namespace engine {

// Why `path` cannot be a table file (a directory, a named pipe, a device or socket, a symbolic
// link that leads to nothing or round in a loop), or an empty string when it is a regular file,
// a link to one, or nothing at all. Nothing is opened: a FIFO would block, and SQLite would make
// its -wal and -shm files beside whatever it was given.
std::string notATableFile(const std::string& path);

} // namespace engine
