// Parts of the program that only some runs need (the printer and its dialog, the handicap
// history's chart) live in modules of their own, loaded the first time they are used, so that
// every start does not load the libraries behind them. A module lies where the install puts the
// engine library (lib/quillpar beside the program's bin/), or beside the program (the build
// tree), and exports C functions that hand out what it makes.
#pragma once

#include <string>

namespace platform {

// The function `entry` of the program's module `fileName`, for a program living in
// `programDir`. The module is loaded once and kept for the rest of the run. It is only opened
// when it is a regular file of root or of this user that no one else may write. Throws
// std::runtime_error with a message for the user, naming the file and why, when the module is
// missing, unsafe, cannot be loaded or lacks the function.
void* ProgramModuleEntryFor(const std::string& programDir, const char* fileName, const char* entry);

// ProgramModuleEntryFor the directory of the running program's file.
void* ProgramModuleEntry(const char* fileName, const char* entry);

} // namespace platform
