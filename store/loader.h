// Run-time loading of the engine library behind the functions of dbi.h.
#pragma once

#include <string>
#include <vector>

namespace store {

// File name of the engine library as it is searched for.
inline constexpr const char* kEngineLibraryName = "libquillengine.so";

// The places searched, in order: the current directory, the DLLPATH directories of the engine's
// machine-wide configuration, then the bare name for the system's own search (which includes
// the program's RUNPATH).
std::vector<std::string> engineLibraryCandidates(const std::string& libraryName);

// The DLLPATH directories from the first `quillpar-engine/engine.conf` found in
// $XDG_CONFIG_DIRS (default /etc/xdg). Entries are separated by ';' or ':'.
std::vector<std::string> machineWideLibraryDirs();

// Forgets the loaded library so that the next engine call searches again, for `libraryName`.
// Tests use it to simulate a missing library; the program never calls it.
void reloadEngineLibrary(const std::string& libraryName = kEngineLibraryName);

// Whether the library has been found (after the first call made it look).
bool engineLibraryLoaded();

} // namespace store
