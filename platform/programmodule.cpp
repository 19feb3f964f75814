/*
 * Finds, vets and loads a program module, then returns one exported function from it. moduleFile
 * picks the path, checkModuleFile tests it with lstat, dlopen loads it and dlsym finds the entry.
 * Every failure goes through cannotLoad as a std::runtime_error naming the file and the reason.
 * ProgramModuleEntry supplies the program's directory from /proc/self/exe.
 */
#include "platform/programmodule.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>
#include <system_error>

#ifndef QUILLPAR_MODULEDIR_FROM_BINDIR
#error "QUILLPAR_MODULEDIR_FROM_BINDIR must name the modules' directory relative to the program's"
#endif

namespace platform {
namespace {

namespace fs = std::filesystem;

[[noreturn]] void cannotLoad(const fs::path& file, const std::string& why) {
    throw std::runtime_error("A part of Quillpar cannot be loaded: " + file.string() + " (" + why +
                             ")");
}

// The installed place when the module is there, else the one beside the program.
fs::path moduleFile(const std::string& programDir, const char* fileName) {
    const fs::path installed =
        (fs::path(programDir) / QUILLPAR_MODULEDIR_FROM_BINDIR / fileName).lexically_normal();
    std::error_code error;
    // symlink_status makes any symlink at the installed place count as present, even a dangling
    // one. checkModuleFile then rejects it rather than falling back to the copy beside the
    // program.
    if (fs::exists(fs::symlink_status(installed, error))) {
        return installed;
    }
    return fs::path(programDir) / fileName;
}

void checkModuleFile(const fs::path& file) {
    struct stat info {};
    // lstat does not follow a symlink, so a link fails the regular-file test.
    if (::lstat(file.c_str(), &info) != 0) {
        cannotLoad(file, "the file is not there");
    }
    if (!S_ISREG(info.st_mode)) {
        cannotLoad(file, "not a regular file");
    }
    // The owner must be root (uid 0) or the effective user.
    if (info.st_uid != 0 && info.st_uid != ::geteuid()) {
        cannotLoad(file, "owned by another user");
    }
    // Write permission for the owner alone is allowed.
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        cannotLoad(file, "writable by others than its owner");
    }
}

} // namespace

void* ProgramModuleEntryFor(const std::string& programDir, const char* fileName,
                            const char* entry) {
    const fs::path file = moduleFile(programDir, fileName);
    checkModuleFile(file);
    // Never unloaded: what the module made (windows, a printer) may live until the program ends.
    void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (handle == nullptr) {
        const char* why = dlerror();
        cannotLoad(file, why != nullptr ? why : "the file cannot be loaded");
    }
    void* function = dlsym(handle, entry);
    if (function == nullptr) {
        cannotLoad(file, std::string("it has no ") + entry);
    }
    return function;
}

void* ProgramModuleEntry(const char* fileName, const char* entry) {
    std::error_code error;
    const fs::path program = fs::read_symlink("/proc/self/exe", error);
    // When the link cannot be read, "." stands for the program's directory.
    return ProgramModuleEntryFor(error ? std::string(".") : program.parent_path().string(),
                                 fileName, entry);
}

} // namespace platform
