// The blank characters of the texts the field rules read, typed text and the system's format
// patterns alike: a space or a tab. Every parser and pattern reader asks this one function, so
// that what counts as blank is the same everywhere.
#pragma once

#include <QChar>

namespace datactl {

inline bool isBlank(QChar c) {
    return c == QLatin1Char(' ') || c == QLatin1Char('\t');
}

} // namespace datactl
