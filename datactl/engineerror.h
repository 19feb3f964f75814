// Turning an engine result into the framework's engine exception.
#pragma once

#include "datactl/exceptions.h"
#include "store/dbi.h"

#include <QString>

namespace datactl {

// Folds every run of blanks and control characters into one blank, drops trailing ones and one
// final ".".
QString cleanEngineText(const char* text);

// The exception for `code`: the engine's text for the code (or "BDE error $xxxx" when it has
// none), followed by each distinct text of the engine's error stack. Must be called right after
// the failing call, before another engine call replaces the record of the last error.
EDBEngineError engineError(DBIResult code);

// The error class of a result: its high byte (ERRCAT_...).
inline int errorCategory(DBIResult code) {
    return code >> 8;
}

// Throws engineError(code) when `code` is not 0.
void checkEngine(DBIResult code);

} // namespace datactl
