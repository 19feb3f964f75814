// Run-time loading of the engine library behind the functions of dbi.h.
#pragma once

#include <string>
#include <vector>

namespace store {

// File name of the engine library as it is searched for.
inline constexpr const char* kEngineLibraryName = "libquillengine.so";

// The places searched, in order: the current directory, the DLLPATH directories of the engine's
// machine-wide configuration, the program's own directory, then the directories of the system's
// library search (LD_LIBRARY_PATH, the program's RUNPATH, the system's directories) spelled out.
// Every place is an absolute directory: the library is only ever opened by an absolute path that
// checkLibraryFile has passed, never by a bare name the dynamic linker would resolve itself. A
// file that the check refuses is skipped; when no place then holds the library, DbiGetErrorInfo
// answers the library-missing error with the first skipped file and the reason in its contexts.
std::vector<std::string> engineLibraryCandidates(const std::string& libraryName);

// What the search may open for a candidate path: the file to open (the path itself, or the file
// its symbolic links lead to), or the reason the candidate is not to be loaded; both empty when
// nothing is there. Anyone able to write a directory could put a library or a link there, so a
// file is taken only when it is a regular file that no one but its owner can write (no group or
// other write bit) and whose owner is root or the user this process runs as; a symbolic link on
// the way is taken only when it has such an owner and lies in a directory of such an owner that
// no one else can write.
struct LibraryFile {
    std::string path;
    std::string reason;
};
LibraryFile checkLibraryFile(const std::string& file);

// The DLLPATH directories from the first `quillpar-engine/engine.conf` found in
// $XDG_CONFIG_DIRS (default /etc/xdg). Entries are separated by ';' or ':'.
std::vector<std::string> machineWideLibraryDirs();

// Forgets the loaded library so that the next engine call searches again, for `libraryName`.
// Tests use it to simulate a missing library; the program never calls it.
void reloadEngineLibrary(const std::string& libraryName = kEngineLibraryName);

// Whether the library has been found (after the first call made it look).
bool engineLibraryLoaded();

} // namespace store
