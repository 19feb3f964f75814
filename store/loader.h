// Run-time loading of the engine library behind the functions of dbi.h.
#pragma once

#include <string>
#include <vector>

namespace store {

// File name of the engine library as it is searched for.
inline constexpr const char* kEngineLibraryName = "libquillengine.so";

// The places searched, in order: the current directory, the DLLPATH directories of the engine's
// machine-wide configuration, then the bare name for the system's own search (which includes
// the program's RUNPATH). A file in the current directory that untrustedLibraryReason refuses is
// skipped; when no place then holds the library, DbiGetErrorInfo answers the library-missing
// error with the skipped file and the reason in its contexts.
std::vector<std::string> engineLibraryCandidates(const std::string& libraryName);

// Why the library file `file` in the working directory is not to be loaded, or an empty string
// when it may be (or does not exist). Anyone able to write to the working directory could put a
// library there, so a file there is taken only when no one but its owner can write it (no group
// or other write bit) and its owner is root or the user this process runs as.
std::string untrustedLibraryReason(const std::string& file);

// The DLLPATH directories from the first `quillpar-engine/engine.conf` found in
// $XDG_CONFIG_DIRS (default /etc/xdg). Entries are separated by ';' or ':'.
std::vector<std::string> machineWideLibraryDirs();

// Forgets the loaded library so that the next engine call searches again, for `libraryName`.
// Tests use it to simulate a missing library; the program never calls it.
void reloadEngineLibrary(const std::string& libraryName = kEngineLibraryName);

// Whether the library has been found (after the first call made it look).
bool engineLibraryLoaded();

} // namespace store
