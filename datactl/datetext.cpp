// Date text rules: the short date pattern for display, the full-year edit text and the parser.
#include "datactl/blank.h"
#include "datactl/exceptions.h"
#include "datactl/fieldtext.h"

#include <QDate>

#include <array>
#include <optional>

namespace datactl {

namespace {

// QDate's Julian day of 31 December of the year before 1 January 0001 (our day 0).
constexpr qint64 kJulianDayOfDayZero = 1721425;

bool isLeapYear(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int daysInMonth(int year, int month) {
    static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && isLeapYear(year) ? 29 : kDays[month - 1];
}

bool isQuote(QChar c) {
    return c == QLatin1Char('"') || c == QLatin1Char('\'');
}

QString padded(int value, int width) {
    return QString::number(value).rightJustified(width, QLatin1Char('0'));
}

// The width of the first run of `letter` (lower case) outside quotes; 0 when there is none.
int firstRun(const QString& pattern, QChar letter) {
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        const QChar c = pattern.at(i);
        if (isQuote(c)) {
            const qsizetype close = pattern.indexOf(c, i + 1);
            if (close < 0)
                return 0;
            i = close;
        } else if (c.toLower() == letter) {
            int width = 0;
            while (i < pattern.size() && pattern.at(i).toLower() == letter) {
                ++width;
                ++i;
            }
            return width;
        }
    }
    return 0;
}

// Reads the typed date left to right.
class DateScanner {
public:
    DateScanner(const QString& text, QChar separator) : text_(text), separator_(separator) {}

    // Blanks, then digits while the number so far is below 1000.
    bool number(int& value, int& digits) {
        qsizetype i = pos_;
        while (i < text_.size() && isBlank(text_.at(i)))
            ++i;
        value = 0;
        digits = 0;
        while (i < text_.size() && value < 1000) {
            const char16_t u = text_.at(i).unicode();
            if (u < u'0' || u > u'9')
                break;
            value = value * 10 + (u - u'0');
            ++digits;
            ++i;
        }
        if (digits == 0)
            return false;
        pos_ = i;
        return true;
    }

    // Blanks, then the date separator.
    bool separator() {
        qsizetype i = pos_;
        while (i < text_.size() && isBlank(text_.at(i)))
            ++i;
        if (i >= text_.size() || text_.at(i) != separator_)
            return false;
        pos_ = i + 1;
        return true;
    }

    // Only blanks left.
    bool atEnd() {
        while (pos_ < text_.size() && isBlank(text_.at(pos_)))
            ++pos_;
        return pos_ == text_.size();
    }

private:
    const QString& text_;
    QChar separator_;
    qsizetype pos_ = 0;
};

} // namespace

bool isValidYmd(int year, int month, int day) {
    return year >= kMinYear && year <= kMaxYear && month >= 1 && month <= 12 && day >= 1 &&
           day <= daysInMonth(year, month);
}

Date dateFromYmd(int year, int month, int day) {
    if (!isValidYmd(year, month, day))
        return Date{0};
    return Date{
        static_cast<std::int32_t>(QDate(year, month, day).toJulianDay() - kJulianDayOfDayZero)};
}

bool isValidDate(Date date) {
    static const std::int32_t kLastDay = dateFromYmd(kMaxYear, 12, 31).day;
    return date.day >= 1 && date.day <= kLastDay;
}

void ymdFromDate(Date date, int& year, int& month, int& day) {
    year = month = day = 0;
    if (isValidDate(date))
        QDate::fromJulianDay(date.day + kJulianDayOfDayZero).getDate(&year, &month, &day);
}

namespace {

struct Ymd {
    int year, month, day;
};

// The calendar parts of a date; none for an empty or invalid one (which has no text).
std::optional<Ymd> splitDate(Date date) {
    Ymd ymd{0, 0, 0};
    ymdFromDate(date, ymd.year, ymd.month, ymd.day);
    if (ymd.year == 0)
        return std::nullopt;
    return ymd;
}

} // namespace

QString dateText(Date date, const FormatSettings& fs) {
    const std::optional<Ymd> ymd = splitDate(date);
    if (!ymd)
        return {};
    const auto [year, month, day] = *ymd;
    const QString& pattern = fs.shortDateFormat;
    QString text;
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        const QChar c = pattern.at(i);
        const QChar lower = c.toLower();
        if (isQuote(c)) {
            qsizetype close = pattern.indexOf(c, i + 1);
            if (close < 0)
                close = pattern.size();
            text += pattern.mid(i + 1, close - i - 1);
            i = close;
        } else if (lower == QLatin1Char('d') || lower == QLatin1Char('m') ||
                   lower == QLatin1Char('y')) {
            int width = 1;
            while (i + 1 < pattern.size() && pattern.at(i + 1).toLower() == lower) {
                ++width;
                ++i;
            }
            if (lower == QLatin1Char('y'))
                text += width <= 2 ? padded(year % 100, 2) : padded(year, 4);
            else
                text += padded(lower == QLatin1Char('d') ? day : month, width >= 2 ? 2 : 1);
        } else if (c == QLatin1Char('/')) {
            text += fs.dateSeparator;
        } else {
            text += c;
        }
    }
    return text;
}

QString dateEditText(Date date, const FormatSettings& fs) {
    const std::optional<Ymd> ymd = splitDate(date);
    if (!ymd)
        return {};
    const auto [year, month, day] = *ymd;
    const QString d = padded(day, firstRun(fs.shortDateFormat, QLatin1Char('d')) >= 2 ? 2 : 1);
    const QString m = padded(month, firstRun(fs.shortDateFormat, QLatin1Char('m')) >= 2 ? 2 : 1);
    const QString y = padded(year, 4);
    const QChar sep = fs.dateSeparator;
    switch (dateOrder(fs.shortDateFormat)) {
    case DateOrder::DMY:
        return d + sep + m + sep + y;
    case DateOrder::YMD:
        return y + sep + m + sep + d;
    case DateOrder::MDY:
        break;
    }
    return m + sep + d + sep + y;
}

Date parseDateText(const QString& text, const FormatSettings& fs, int currentYear) {
    const auto invalid = [&text]() {
        return EConvertError(QStringLiteral("'%1' is not a valid date").arg(text));
    };
    DateScanner scan(text, fs.dateSeparator);
    std::array<int, 3> numbers{};
    std::array<int, 3> digits{};
    if (!scan.number(numbers[0], digits[0]) || !scan.separator() ||
        !scan.number(numbers[1], digits[1]))
        throw invalid();
    bool three = false;
    if (scan.separator()) {
        three = scan.number(numbers[2], digits[2]);
        if (three)
            scan.separator(); // one more separator may end the text
    }
    if (!scan.atEnd())
        throw invalid();

    // Where day, month and year stand among the numbers read.
    const DateOrder order = dateOrder(fs.shortDateFormat);
    std::size_t dayAt = 1;
    std::size_t monthAt = 0;
    std::size_t yearAt = 2;
    if (order == DateOrder::DMY) {
        dayAt = 0;
        monthAt = 1;
    } else if (order == DateOrder::YMD) {
        yearAt = 0;
        monthAt = 1;
        dayAt = 2;
    }
    int year = currentYear;
    int month = 0;
    int day = 0;
    if (three) {
        year = numbers[yearAt];
        month = numbers[monthAt];
        day = numbers[dayAt];
        // A year typed with one or two digits falls in the current century. A year written out
        // with more digits ("0097", as the edit text of a very early date has it) is taken as it
        // stands, so that every edit text reads back as the date it came from.
        if (year < 100 && digits[yearAt] <= 2)
            year += currentYear - currentYear % 100;
    } else if (order == DateOrder::DMY) {
        day = numbers[0];
        month = numbers[1];
    } else {
        month = numbers[0];
        day = numbers[1];
    }
    if (!isValidYmd(year, month, day))
        throw invalid();
    return dateFromYmd(year, month, day);
}

Date parseDateText(const QString& text, const FormatSettings& fs) {
    return parseDateText(text, fs, QDate::currentDate().year());
}

} // namespace datactl
