/*
 * Picks the directory of the program's data files from the directory that holds the running
 * program. ProgramDataDirectory reads that directory from /proc/self/exe and passes it to
 * ProgramDataDirectoryFor. That function tries the installed layout first, then the build tree's,
 * and returns the installed path even when neither exists.
 */
#include "platform/datadir.h"

#include <filesystem>
#include <system_error>

#ifndef QUILLPAR_DATADIR_FROM_BINDIR
#error "QUILLPAR_DATADIR_FROM_BINDIR must name the data directory relative to the program's"
#endif

namespace platform {

std::string ProgramDataDirectoryFor(const std::string& programDir) {
    namespace fs = std::filesystem;
    const fs::path installed =
        (fs::path(programDir) / QUILLPAR_DATADIR_FROM_BINDIR).lexically_normal();
    const fs::path buildTree = fs::path(programDir) / "share" / "quillpar";
    // The error_code overloads keep is_directory from throwing, and a failed check counts as not a
    // directory.
    std::error_code error;
    if (fs::is_directory(installed, error)) {
        return installed.string();
    }
    if (fs::is_directory(buildTree, error)) {
        return buildTree.string();
    }
    return installed.string();
}

std::string ProgramDataDirectory() {
    std::error_code error;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    // When the link cannot be read, "." stands in for the program's directory, so both paths
    // become relative to the working directory.
    return ProgramDataDirectoryFor(error ? std::string(".") : program.parent_path().string());
}

} // namespace platform
