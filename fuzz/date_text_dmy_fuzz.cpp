/*
 * Runs the shared date round trip on the fuzzer's text under the comma, day-month-year settings.
 */
#include "fuzz/datefuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzcheck::checkDate(fuzzcheck::textOf(data, size), fuzzcheck::commaSettings());
    return 0;
}
