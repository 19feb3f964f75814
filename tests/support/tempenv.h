// A private world for one test: a temporary working directory and XDG configuration directories
// of its own, restored when the object goes away. Nothing a test does reaches the real home.
#pragma once

#include <QTemporaryDir>

#include <string>

namespace testsupport {

class TempEnv {
public:
    TempEnv();
    ~TempEnv();
    TempEnv(const TempEnv&) = delete;
    TempEnv& operator=(const TempEnv&) = delete;

    // The working directory the test runs in (already current).
    std::string workDir() const;
    std::string configHome() const; // XDG_CONFIG_HOME
    std::string configDirs() const; // XDG_CONFIG_DIRS (one directory)
    std::string root() const;
    // Makes and returns another directory under the root.
    std::string makeDir(const std::string& name) const;
    // Changes the working directory.
    static void chdir(const std::string& dir);

private:
    QTemporaryDir root_;
    std::string oldCwd_;
    std::string oldConfigHome_;
    std::string oldConfigDirs_;
    bool hadConfigHome_ = false;
    bool hadConfigDirs_ = false;
};

// The build directory holding the program and the engine library.
std::string buildDir();

} // namespace testsupport
