// Platform services that need no window, behind an interface so that tests can replace them.
#pragma once

#include <cstdint>

namespace platform {

// The services of the process and the file system.
class CoreServices {
public:
    CoreServices() = default;
    CoreServices(const CoreServices&) = delete;
    CoreServices& operator=(const CoreServices&) = delete;
    virtual ~CoreServices() = default;

    // Copies the current working directory into `buffer` (`bufferLength` characters including
    // the terminating zero). Returns the number of characters copied, without the zero; when the
    // buffer is too small, the size it would need including the zero, leaving the buffer as it
    // was; 0 when the directory cannot be read.
    virtual std::uint32_t GetCurrentDirectoryA(std::uint32_t bufferLength, char* buffer) = 0;
};

// The real services of this machine.
class SystemCoreServices : public CoreServices {
public:
    std::uint32_t GetCurrentDirectoryA(std::uint32_t bufferLength, char* buffer) override;
};

// number * numerator / denominator computed in 64 bits and rounded to the nearest integer,
// halves away from zero. -1 when the denominator is 0 or the result does not fit in an int.
int MulDiv(int number, int numerator, int denominator);

} // namespace platform
