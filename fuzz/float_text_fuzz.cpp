/*
 * Fuzzes the float field parser under point and comma settings. An accepted value must be finite,
 * and its 15-significant-digit text must print identically after being parsed back.
 */
#include "datactl/exceptions.h"
#include "datactl/fieldtext.h"
#include "fuzz/fuzzcheck.h"

#include <cmath>

namespace {

void check(const QString& typed, const datactl::FormatSettings& fs) {
    using namespace datactl;
    const QString name = QStringLiteral("slopescore");
    double value = 0;
    try {
        value = parseFloatText(typed, name, fs);
    } catch (const EDatabaseError&) {
        return;
    }
    const QString edit = floatText(value, 15, fs);
    if (!std::isfinite(value))
        fuzzcheck::fail("float not finite", typed, edit, {});
    const double back = parseFloatText(edit, name, fs);
    // Only the texts are compared, not the doubles, because 15 significant digits need not pin
    // down the exact double first parsed.
    if (floatText(back, 15, fs) != edit)
        fuzzcheck::fail("float", typed, edit, floatText(back, 15, fs));
    (void)formatG(value, fs);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString typed = fuzzcheck::textOf(data, size);
    check(typed, fuzzcheck::pointSettings());
    check(typed, fuzzcheck::commaSettings());
    return 0;
}
