/*
 * Checks how FormatSettings turns a POSIX locale or a strftime date format into the program's date
 * pattern, separators and date order, and how dateText prints a date with them. tryPosixLocale
 * gives nothing for a locale the system lacks, while fromPosixLocale falls back to default-built
 * settings. fromStrftime maps a strftime date format to a pattern plus the separator it found, and
 * dateOrder takes the order from the pattern's first date letter.
 */
#include "datactl/fieldtext.h"
#include "datactl/formatsettings.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

using namespace datactl;

namespace {

// Converts to std::string so that gtest prints both sides of a failed comparison as readable text.
std::string s(const QString& text) {
    return text.toStdString();
}

// Day 15 cannot be a month, so each expected text below shows at once whether day and month were
// placed in the right order; the year 1997 also tells a two-digit year (97) from a four-digit one.
const Date kIdes1997 = dateFromYmd(1997, 3, 15);

} // namespace

// The four system locales the program is tried under. A missing locale fails the test: without it
// nothing here is checked at all.
TEST(FormatSettings, ReadsRealSystemLocales) {
    // One row per locale: the decimal and date separators, the mapped short date pattern, the
    // order read from it, and kIdes1997 printed under it.
    struct Case {
        const char* locale;
        char decimal;
        char dateSeparator;
        const char* pattern;
        DateOrder order;
        const char* ides1997;
    };
    const Case cases[] = {
        {"en_US.UTF-8", '.', '/', "mm/dd/yyyy", DateOrder::MDY, "03/15/1997"},
        {"en_GB.UTF-8", '.', '/', "dd/mm/yy", DateOrder::DMY, "15/03/97"},
        {"de_DE.UTF-8", ',', '.', "dd.mm.yyyy", DateOrder::DMY, "15.03.1997"},
        {"fr_FR.UTF-8", ',', '/', "dd/mm/yyyy", DateOrder::DMY, "15/03/1997"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.locale);
        // tryPosixLocale is used instead of fromPosixLocale so that an uninstalled locale shows
        // here as an empty optional rather than quietly passing as the defaults.
        const std::optional<FormatSettings> fs = FormatSettings::tryPosixLocale(c.locale);
        ASSERT_TRUE(fs.has_value()) << c.locale << " is not installed (scripts/install-deps.sh)";
        EXPECT_EQ(fs->decimalSeparator, QLatin1Char(c.decimal));
        EXPECT_EQ(fs->dateSeparator, QLatin1Char(c.dateSeparator));
        EXPECT_EQ(s(fs->shortDateFormat), c.pattern);
        EXPECT_EQ(dateOrder(fs->shortDateFormat), c.order);
        EXPECT_EQ(s(dateText(kIdes1997, *fs)), c.ides1997);
        EXPECT_EQ(fs->timeSeparator, QLatin1Char(':'));
    }
}

TEST(FormatSettings, UnknownLocaleGivesDefaults) {
    // The same unknown name gives an empty optional from tryPosixLocale and exactly the
    // default-built settings from fromPosixLocale, whose pattern is m/d/yy.
    EXPECT_FALSE(FormatSettings::tryPosixLocale("xx_NOWHERE.UTF-8").has_value());
    const FormatSettings fs = FormatSettings::fromPosixLocale("xx_NOWHERE.UTF-8");
    EXPECT_EQ(fs, FormatSettings{});
    EXPECT_EQ(fs.decimalSeparator, QLatin1Char('.'));
    EXPECT_EQ(fs.dateSeparator, QLatin1Char('/'));
    EXPECT_EQ(s(fs.shortDateFormat), "m/d/yy");
}

TEST(FormatSettings, MapsStrftimeFormats) {
    struct Case {
        const char* format;
        const char* pattern;
        char separator; // 0: none found
    };
    // %d and %m give two-digit day and month, %e and %-m unpadded ones, %Y and %y four and two
    // year digits, and %D and %F stand for whole formats; the O and E modifiers are dropped, and
    // blanks after a separator are kept.
    const Case cases[] = {
        {"%m/%d/%Y", "mm/dd/yyyy", '/'},
        {"%d.%m.%Y", "dd.mm.yyyy", '.'},
        {"%e-%-m-%y", "d-m-yy", '-'},
        {"%d. %m. %Y", "dd. mm. yyyy", '.'},
        {"%D", "mm/dd/yy", '/'},
        {"%F", "yyyy-mm-dd", '-'},
        {"%Od/%Om/%Ey", "dd/mm/yy", '/'},
        // A literal "/" that is not the separator, and letters, are quoted so that they show as
        // they are.
        {"%d.%m/%Y", "dd.mm\"/\"yyyy", '.'},
        {"%Y\u5e74%m\u6708%d\u65e5", "yyyy\"\u5e74\"mm\"\u6708\"dd\"\u65e5\"", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        const auto mapped = FormatSettings::fromStrftime(QString::fromUtf8(c.format));
        ASSERT_TRUE(mapped.has_value());
        EXPECT_EQ(s(mapped->pattern), c.pattern);
        if (c.separator == 0)
            EXPECT_FALSE(mapped->separator.has_value());
        else
            EXPECT_EQ(mapped->separator, QChar(QLatin1Char(c.separator)));
    }
    // An empty format, or one with no date conversion such as the time-only %H:%M, maps to
    // nothing.
    EXPECT_FALSE(FormatSettings::fromStrftime(QString()).has_value());
    EXPECT_FALSE(FormatSettings::fromStrftime(QStringLiteral("%H:%M")).has_value());
}

TEST(FormatSettings, DateOrderFollowsTheFirstDateLetter) {
    // Letter case does not matter (D/M/Y is DMY), and a pattern with no date letter, whether empty
    // or only dashes, falls back to MDY.
    const std::pair<const char*, DateOrder> cases[] = {
        {"m/d/yy", DateOrder::MDY}, {"dd.mm.yyyy", DateOrder::DMY}, {"yyyy-mm-dd", DateOrder::YMD},
        {"D/M/Y", DateOrder::DMY},  {"YY/MM/DD", DateOrder::YMD},   {"", DateOrder::MDY},
        {"--", DateOrder::MDY},
    };
    for (const auto& [pattern, order] : cases)
        EXPECT_EQ(dateOrder(QString::fromLatin1(pattern)), order) << pattern;
}
