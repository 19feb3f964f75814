// The date round trip, shared by the targets of the two date patterns.
#pragma once

#include "datactl/exceptions.h"
#include "datactl/fieldtext.h"
#include "fuzz/fuzzcheck.h"

namespace fuzzcheck {

// A date that parseDateText refuses with EConvertError ends the check. A date it accepts must be
// valid, must have non-empty display text, and its edit text must parse back to the same date and
// print the same again.
inline void checkDate(const QString& typed, const datactl::FormatSettings& fs) {
    using namespace datactl;
    // The same year goes to both parses, so the typed text and its edit text are read against one
    // year.
    constexpr int kCurrentYear = 2025;
    Date value;
    try {
        value = parseDateText(typed, fs, kCurrentYear);
    } catch (const EConvertError&) {
        return;
    }
    const QString edit = dateEditText(value, fs);
    if (!isValidDate(value) || dateText(value, fs).isEmpty())
        fail("date out of range", typed, edit, {});
    // This parse is not wrapped in a try, so a refusal of the engine's own edit text escapes the
    // fuzz target and stops the run.
    const Date back = parseDateText(edit, fs, kCurrentYear);
    if (back != value || dateEditText(back, fs) != edit)
        fail("date", typed, edit, dateEditText(back, fs));
}

} // namespace fuzzcheck
