// Turning an engine result into the framework's engine exception.
#pragma once

#include "datactl/exceptions.h"
#include "store/dbi.h"

#include <QString>

#include <vector>

namespace datactl {

// Folds every run of blanks and control characters into one blank, drops trailing ones and one
// final ".".
QString cleanEngineText(const QString& text);
QString cleanEngineText(const char* text);

// The message of an engine error: the cleaned text of the code (or "BDE error $xxxx" when it is
// empty), then "%s. %s" with each cleaned entry text of the error stack that is not empty and
// differs from the text read before it.
QString composeEngineMessage(DBIResult code, const QString& codeText,
                             const std::vector<TDBError>& entries);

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
