// The desktop's font configuration, read on another thread while the start-up takes its first
// steps (the application object, the engine and its bootstrap). Reading it (fontconfig's dozens
// of configuration files) is the largest single step of a start; Qt's font database reads it on
// the first text measured, and then finds it read.
#pragma once

#include <thread>

namespace app {

class FontConfigurationLoad {
public:
    // Starts the reading; when no thread can be started, Qt reads the configuration itself later.
    FontConfigurationLoad();
    // Waits for the reading to end.
    ~FontConfigurationLoad();
    FontConfigurationLoad(const FontConfigurationLoad&) = delete;
    FontConfigurationLoad& operator=(const FontConfigurationLoad&) = delete;

    // Returns once the configuration is read. Called before the first text is measured: a reading
    // started there while this one runs would read every file a second time.
    void wait();

private:
    std::thread thread_;
};

} // namespace app
