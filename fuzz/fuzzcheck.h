// Shared pieces of the text parser fuzz targets.
#pragma once

#include "datactl/formatsettings.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace fuzzcheck {

// The fuzzer's bytes as typed text (invalid UTF-8 turns into replacement characters, as a paste
// would).
inline QString textOf(const std::uint8_t* data, std::size_t size) {
    return QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
}

// Stops the run with the texts that broke the round trip.
[[noreturn]] inline void fail(const char* what, const QString& typed, const QString& first,
                              const QString& second) {
    std::fprintf(stderr, "%s: typed '%s', edit text '%s', then '%s'\n", what,
                 typed.toUtf8().constData(), first.toUtf8().constData(),
                 second.toUtf8().constData());
    std::abort();
}

inline const datactl::FormatSettings& pointSettings() {
    static const datactl::FormatSettings fs = datactl::FormatSettings::forPattern(
        QLatin1Char('.'), QLatin1Char('/'), QStringLiteral("m/d/yy"));
    return fs;
}

inline const datactl::FormatSettings& commaSettings() {
    static const datactl::FormatSettings fs = datactl::FormatSettings::forPattern(
        QLatin1Char(','), QLatin1Char('.'), QStringLiteral("dd.mm.yyyy"));
    return fs;
}

} // namespace fuzzcheck
