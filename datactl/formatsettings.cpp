/*
 * Reads the number and date settings out of a POSIX locale through nl_langinfo_l, leaving at the
 * struct's defaults whatever the locale does not give. tryPosixLocale loads the locale and takes
 * the separators from its radix and grouping characters. It turns the strftime date format into
 * the pattern language of FormatSettings with fromStrftime and takes the time separator from the
 * time format. fromPosixLocale falls back to the defaults when loading fails, and system() keeps
 * the process locale's result from its first call on. dateOrder reads the field order back out of
 * a finished pattern.
 */
#include "datactl/formatsettings.h"

#include "datactl/blank.h"

#include <QStringList>

#include <langinfo.h>
#include <locale.h>

#include <cstring>
#include <memory>
#include <type_traits>
#include <vector>

namespace datactl {

namespace {

// A locale object freed on every path.
struct LocaleDeleter {
    void operator()(locale_t loc) const { freelocale(loc); }
};
using LocaleHandle = std::unique_ptr<std::remove_pointer_t<locale_t>, LocaleDeleter>;

// The locale's text for one item, decoded as UTF-8 when the locale's codeset is UTF-8 and as
// Latin-1 otherwise; a null answer gives an empty string.
QString langinfo(nl_item item, locale_t loc, bool utf8) {
    const char* text = nl_langinfo_l(item, loc);
    if (text == nullptr)
        return {};
    return utf8 ? QString::fromUtf8(text) : QString::fromLatin1(text);
}

// One piece of a date pattern being built: a field token or a literal character.
struct Segment {
    QString token; // "d", "dd", "m", "mm", "yy", "yyyy"; empty for a literal
    QChar literal;
};

// The first separator-like character after the first of `time`'s fields ("%H:%M" gives ':').
std::optional<QChar> timeSeparatorOf(const QString& format) {
    // Characters before the first conversion are never taken, so "%H.%M" gives '.' and a leading
    // literal is skipped; %T, %R and %r carry colons of their own.
    bool afterField = false;
    for (qsizetype i = 0; i < format.size(); ++i) {
        const QChar c = format.at(i);
        if (c == QLatin1Char('%') && i + 1 < format.size()) {
            const QChar conv = format.at(++i);
            if (conv == QLatin1Char('T') || conv == QLatin1Char('R') || conv == QLatin1Char('r'))
                return QLatin1Char(':');
            afterField = true;
        } else if (afterField && !c.isLetter() && !isBlank(c) && c != QLatin1Char('%')) {
            return c;
        }
    }
    return std::nullopt;
}

} // namespace

// A literal becomes the separator only when a field follows it. Under "%d.%m.%Y" the '.' after %d
// is pending until %m commits it, giving "dd.mm.yyyy" with '.'; a literal after the last field
// never counts.
std::optional<FormatSettings::DatePattern> FormatSettings::fromStrftime(const QString& format) {
    std::vector<Segment> segments;
    std::optional<QChar> separator;
    std::optional<QChar> pending; // first candidate seen since the last field token
    bool sawField = false;

    auto addField = [&](const QString& token) {
        if (sawField && !separator && pending)
            separator = pending;
        pending.reset();
        sawField = true;
        segments.push_back({token, {}});
    };
    auto addLiteral = [&](QChar c) {
        if (sawField && !pending && !c.isLetter() && !isBlank(c) && c != QLatin1Char('%'))
            pending = c;
        segments.push_back({{}, c});
    };
    auto addComposite = [&](const char* tokens, QChar sep) {
        // %D and %F: three fields with a separator of their own.
        const QStringList parts = QString::fromLatin1(tokens).split(QLatin1Char(' '));
        for (qsizetype k = 0; k < parts.size(); ++k) {
            if (k > 0)
                addLiteral(sep);
            addField(parts.at(k));
        }
    };

    for (qsizetype i = 0; i < format.size(); ++i) {
        const QChar c = format.at(i);
        // A lone '%' at the end of the format is kept as a literal character.
        if (c != QLatin1Char('%') || i + 1 >= format.size()) {
            addLiteral(c);
            continue;
        }
        // Flags and width are skipped; '-' or '_' asks for no padding, so "%-d" gives "d" where
        // "%d" gives "dd".
        ++i;
        bool unpadded = false;
        // glibc flags and field width, then the E and O modifiers.
        while (i < format.size() &&
               (QStringLiteral("-_0^#").contains(format.at(i)) || format.at(i).isDigit())) {
            if (format.at(i) == QLatin1Char('-') || format.at(i) == QLatin1Char('_'))
                unpadded = true;
            ++i;
        }
        while (i < format.size() &&
               (format.at(i) == QLatin1Char('E') || format.at(i) == QLatin1Char('O')))
            ++i;
        // A format ending in flags or modifiers with no conversion letter ends the scan there.
        if (i >= format.size())
            break;
        switch (format.at(i).toLatin1()) {
        case 'd':
            addField(unpadded ? QStringLiteral("d") : QStringLiteral("dd"));
            break;
        case 'e':
            addField(QStringLiteral("d"));
            break;
        case 'm':
            addField(unpadded ? QStringLiteral("m") : QStringLiteral("mm"));
            break;
        case 'y':
            addField(QStringLiteral("yy"));
            break;
        case 'Y':
            addField(QStringLiteral("yyyy"));
            break;
        case 'D':
            addComposite("mm dd yy", QLatin1Char('/'));
            break;
        case 'F':
            addComposite("yyyy mm dd", QLatin1Char('-'));
            break;
        case '%':
            addLiteral(QLatin1Char('%'));
            break;
        default:
            break; // names, weekdays and the like have no place in a short date
        }
    }
    if (!sawField)
        return std::nullopt;

    // Without a separator, '/' is only what literals are compared against; the returned separator
    // stays empty, so tryPosixLocale keeps its default.
    const QChar sep = separator.value_or(QLatin1Char('/'));
    QString pattern;
    for (const Segment& s : segments) {
        if (!s.token.isEmpty()) {
            pattern += s.token;
        } else if (s.literal == sep) {
            pattern += s.literal; // shows as the separator either way
        } else if (s.literal.isLetter() || s.literal == QLatin1Char('/') ||
                   s.literal == QLatin1Char('\'')) {
            pattern += QLatin1Char('"') + s.literal + QLatin1Char('"');
        } else if (s.literal == QLatin1Char('"')) {
            pattern += QLatin1Char('\'') + s.literal + QLatin1Char('\'');
        } else {
            pattern += s.literal;
        }
    }
    return DatePattern{pattern, separator};
}

std::optional<FormatSettings> FormatSettings::tryPosixLocale(const char* name) {
    LocaleHandle loc(newlocale(LC_ALL_MASK, name, static_cast<locale_t>(nullptr)));
    if (!loc)
        return std::nullopt;
    // The codeset decides how every later langinfo text is decoded.
    const bool utf8 = std::strcmp(nl_langinfo_l(CODESET, loc.get()), "UTF-8") == 0;

    FormatSettings fs;
    // Only the first UTF-16 unit of the radix or grouping text is kept.
    if (const QString radix = langinfo(RADIXCHAR, loc.get(), utf8); !radix.isEmpty())
        fs.decimalSeparator = radix.at(0);
    if (const QString group = langinfo(THOUSEP, loc.get(), utf8); !group.isEmpty())
        fs.thousandSeparator = group.at(0);
    if (auto date = fromStrftime(langinfo(D_FMT, loc.get(), utf8))) {
        fs.shortDateFormat = date->pattern;
        if (date->separator)
            fs.dateSeparator = *date->separator;
    }
    if (auto sep = timeSeparatorOf(langinfo(T_FMT, loc.get(), utf8)))
        fs.timeSeparator = *sep;
    return fs;
}

FormatSettings FormatSettings::fromPosixLocale(const char* name) {
    return tryPosixLocale(name).value_or(FormatSettings{});
}

FormatSettings FormatSettings::forPattern(QChar decimal, QChar dateSep, QString pattern) {
    FormatSettings fs;
    fs.decimalSeparator = decimal;
    fs.dateSeparator = dateSep;
    fs.shortDateFormat = std::move(pattern);
    return fs;
}

// A function-local static: the locale is read on the first call and later changes to the
// environment are not seen.
const FormatSettings& FormatSettings::system() {
    static const FormatSettings settings = fromPosixLocale("");
    return settings;
}

// The first of d, m, y decides: "dd.mm.yyyy" gives DMY and "yyyy-mm-dd" gives YMD.
DateOrder dateOrder(const QString& pattern) {
    for (const QChar c : pattern) {
        switch (c.toLower().toLatin1()) {
        case 'd':
            return DateOrder::DMY;
        case 'y':
            return DateOrder::YMD;
        case 'm':
            return DateOrder::MDY;
        default:
            break;
        }
    }
    return DateOrder::MDY;
}

} // namespace datactl
