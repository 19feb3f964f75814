/*
 * Records the working directory and both XDG variables, makes the work, config and xdg directories
 * inside a QTemporaryDir, points the variables at the last two and moves into work. The destructor
 * goes back and restores the variables; the QTemporaryDir member is destroyed after the destructor
 * body, so the tree is removed only once the process has left it.
 */
#include "tests/support/tempenv.h"

#include <QDir>

#include <array>
#include <cstdlib>
#include <stdexcept>
#include <unistd.h>

namespace testsupport {
namespace {

// An empty answer tells the destructor there is no directory to return to.
std::string currentDir() {
    std::array<char, 4096> buffer{};
    if (getcwd(buffer.data(), buffer.size()) == nullptr) {
        return {};
    }
    return buffer.data();
}

// `had` separates a variable that was unset from one set to an empty value, so each comes back as
// it was.
void restore(const char* name, bool had, const std::string& value) {
    if (had) {
        setenv(name, value.c_str(), 1);
    } else {
        unsetenv(name);
    }
}

} // namespace

// oldCwd_ is taken in the initializer list, before the body changes directory.
TempEnv::TempEnv() : oldCwd_(currentDir()) {
    if (!root_.isValid()) {
        throw std::runtime_error("cannot create a temporary directory");
    }
    if (const char* v = std::getenv("XDG_CONFIG_HOME")) {
        hadConfigHome_ = true;
        oldConfigHome_ = v;
    }
    if (const char* v = std::getenv("XDG_CONFIG_DIRS")) {
        hadConfigDirs_ = true;
        oldConfigDirs_ = v;
    }
    makeDir("work");
    makeDir("config");
    makeDir("xdg");
    setenv("XDG_CONFIG_HOME", configHome().c_str(), 1);
    setenv("XDG_CONFIG_DIRS", configDirs().c_str(), 1);
    chdir(workDir());
}

TempEnv::~TempEnv() {
    if (!oldCwd_.empty()) {
        (void)::chdir(oldCwd_.c_str());
    }
    restore("XDG_CONFIG_HOME", hadConfigHome_, oldConfigHome_);
    restore("XDG_CONFIG_DIRS", hadConfigDirs_, oldConfigDirs_);
}

std::string TempEnv::root() const {
    return root_.path().toStdString();
}
std::string TempEnv::workDir() const {
    return root() + "/work";
}
std::string TempEnv::configHome() const {
    return root() + "/config";
}
std::string TempEnv::configDirs() const {
    return root() + "/xdg";
}

std::string TempEnv::makeDir(const std::string& name) const {
    const std::string path = root() + "/" + name;
    // mkpath makes missing parents too ("a/b" makes both) and its failure is ignored; the path is
    // answered either way.
    QDir().mkpath(QString::fromStdString(path));
    return path;
}

void TempEnv::chdir(const std::string& dir) {
    if (::chdir(dir.c_str()) != 0) {
        throw std::runtime_error("cannot change to " + dir);
    }
}

// A non-empty QUILLPAR_BUILD_DIR in the environment overrides the directory compiled in.
std::string buildDir() {
    const char* dir = std::getenv("QUILLPAR_BUILD_DIR");
    return dir != nullptr && *dir != '\0' ? dir : QUILLPAR_BUILD_DIR;
}

} // namespace testsupport
