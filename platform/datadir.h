// Where the program's own data files (the help pages) are: beside the program, the way the
// install lays them out, so that an installed tree works under any prefix and from any working
// directory.
#pragma once

#include <string>

namespace platform {

// The program's data directory for a program living in `programDir`: the installed place
// (share/quillpar beside the program's bin/) when it exists, else `programDir`/share/quillpar
// (the build tree's layout) when that exists, else the installed place.
std::string ProgramDataDirectoryFor(const std::string& programDir);

// ProgramDataDirectoryFor the directory of the running program's file.
std::string ProgramDataDirectory();

} // namespace platform
