#include "platform/coreservices.h"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace platform {
namespace {

// The whole working directory, however long; empty when it cannot be read (removed, or a
// component is no longer searchable).
std::string readWorkingDirectory() {
    // getcwd(nullptr, 0) allocates exactly what the path needs.
    const std::unique_ptr<char, decltype(&std::free)> path(getcwd(nullptr, 0), &std::free);
    if (path == nullptr) {
        return {};
    }
    return path.get();
}

} // namespace

std::uint32_t SystemCoreServices::GetCurrentDirectoryA(std::uint32_t bufferLength, char* buffer) {
    const std::string path = readWorkingDirectory();
    if (path.empty() || path.size() >= UINT32_MAX) {
        return 0;
    }
    const auto length = static_cast<std::uint32_t>(path.size());
    if (buffer == nullptr || bufferLength <= length) {
        return length + 1;
    }
    std::memcpy(buffer, path.c_str(), path.size() + 1);
    return length;
}

int MulDiv(int number, int numerator, int denominator) {
    if (denominator == 0) {
        return -1;
    }
    const std::int64_t product = std::int64_t{number} * numerator;
    std::int64_t quotient = product / denominator;
    const std::int64_t remainder = product % denominator;
    // Round half away from zero: compare twice the remainder's size with the divisor's.
    const std::int64_t twiceRemainder = 2 * (remainder < 0 ? -remainder : remainder);
    const std::int64_t divisorSize = denominator < 0 ? -std::int64_t{denominator} : denominator;
    if (twiceRemainder >= divisorSize) {
        quotient += ((product < 0) != (denominator < 0)) ? -1 : 1;
    }
    if (quotient > INT_MAX || quotient < INT_MIN) {
        return -1;
    }
    return static_cast<int>(quotient);
}

} // namespace platform
