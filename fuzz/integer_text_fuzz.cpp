/*
 * Fuzzes the integer field parser. An accepted value's text must parse back to the same value and
 * print the same. Afterwards checkIntegerRange is called with bounds 0 and 0, and nothing here
 * catches what it throws.
 */
#include "datactl/exceptions.h"
#include "datactl/fieldtext.h"
#include "fuzz/fuzzcheck.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace datactl;
    const QString typed = fuzzcheck::textOf(data, size);
    const QString name = QStringLiteral("score");
    std::int32_t value = 0;
    try {
        value = parseIntegerText(typed, name);
    } catch (const EDatabaseError&) {
        return 0;
    }
    const QString edit = integerText(value);
    const std::int32_t back = parseIntegerText(edit, name);
    if (back != value || integerText(back) != edit)
        fuzzcheck::fail("integer", typed, edit, integerText(back));
    checkIntegerRange(value, 0, 0, name, fuzzcheck::pointSettings());
    return 0;
}
