// Number and date format settings, read once from the system's default locale.
#pragma once

#include <QChar>
#include <QString>

#include <optional>

namespace datactl {

// The separators and the short date pattern that display and parse the field values.
//
// Date pattern letters (either case): "d" day, "dd" day with two digits, "m" month, "mm" month with
// two digits, "yy" the last two digits of the year, "yyyy" the year with four digits. A "/" stands
// for the date separator; text in single or double quotes and every other character is copied as
// it is.
struct FormatSettings {
    QChar decimalSeparator = QLatin1Char('.');
    QChar thousandSeparator = QLatin1Char(',');
    QChar dateSeparator = QLatin1Char('/');
    QChar timeSeparator = QLatin1Char(':');
    QString shortDateFormat = QStringLiteral("m/d/yy");

    friend bool operator==(const FormatSettings&, const FormatSettings&) = default;

    // The settings of a POSIX locale ("" is the process's default locale from the environment).
    // Whatever the locale does not give keeps its default; a locale that cannot be loaded gives the
    // defaults throughout.
    static FormatSettings fromPosixLocale(const char* name);
    // As fromPosixLocale, but nothing when the locale cannot be loaded.
    static std::optional<FormatSettings> tryPosixLocale(const char* name);
    // Settings given outright, for tests and tools.
    static FormatSettings forPattern(QChar decimal, QChar dateSep, QString pattern);
    // The default locale's settings, read on first use and never changed afterwards.
    static const FormatSettings& system();

    // Turns a strftime date format ("%d.%m.%Y") into a pattern of ours ("dd.mm.yyyy") and the
    // date separator it uses; nothing when the format has no day, month or year in it.
    struct DatePattern {
        QString pattern;
        std::optional<QChar> separator;
    };
    static std::optional<DatePattern> fromStrftime(const QString& format);
};

// The order in which a date's three numbers are written and read.
enum class DateOrder { MDY, DMY, YMD };

// Decided by the first of the letters d, m, y (either case) in the pattern; none gives MDY.
DateOrder dateOrder(const QString& pattern);

} // namespace datactl
