/*
 * Fuzzes the decimal field parser. Text refused with EDatabaseError is skipped. An accepted value
 * must already be rounded to the field's decimals, and its text must parse back to the same value
 * and print the same. Each input is tried at 4 and 1 decimals with point settings, and at 4 with
 * comma settings.
 */
#include "datactl/exceptions.h"
#include "datactl/fieldtext.h"
#include "fuzz/fuzzcheck.h"

namespace {

void check(const QString& typed, const datactl::FormatSettings& fs, int decimals) {
    using namespace datactl;
    const QString name = QStringLiteral("rating");
    Bcd value;
    try {
        value = parseBcdText(typed, name, fs, decimals);
    } catch (const EDatabaseError&) {
        return;
    }
    // If roundBcd changes the value, parseBcdText handed back more decimals than `decimals`.
    if (roundBcd(value, decimals) != value)
        fuzzcheck::fail("decimal not rounded", typed, bcdText(value, fs), {});
    const QString edit = bcdText(value, fs);
    const Bcd back = parseBcdText(edit, name, fs, decimals);
    if (back != value || bcdText(back, fs) != edit)
        fuzzcheck::fail("decimal", typed, edit, bcdText(back, fs));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString typed = fuzzcheck::textOf(data, size);
    check(typed, fuzzcheck::pointSettings(), 4);
    check(typed, fuzzcheck::pointSettings(), 1);
    check(typed, fuzzcheck::commaSettings(), 4);
    return 0;
}
