// Display text, edit text and parse rules of the field kinds: integer, decimal (fixed point with
// four decimals), float, date and string. Every parser takes the text as typed or pasted, refuses
// anything outside its grammar with the framework's message and never changes a value itself.
#pragma once

#include "datactl/fieldvalue.h"
#include "datactl/formatsettings.h"

#include <QString>

#include <cstdint>

namespace datactl {

// ---- Numbers in messages ----

// The general float format with 15 significant digits and the locale's decimal separator: the
// "%g" of the framework's messages (so -2147483648 and 2147483647 print in full).
QString formatG(double value, const FormatSettings& fs);

// Raises EDatabaseError "%g is not a valid value for field '%s'. The allowed range is %g to %g"
// when value lies outside minValue..maxValue.
void checkRange(double value, double minValue, double maxValue, const QString& displayName,
                const FormatSettings& fs);

// The range check of an integer field: MinValue = MaxValue = 0 means the type's own limits.
void checkIntegerRange(std::int32_t value, std::int32_t minValue, std::int32_t maxValue,
                       const QString& displayName, const FormatSettings& fs);

// The range check of a float or decimal field: made only when MinValue or MaxValue is non-zero.
void checkFloatRange(double value, double minValue, double maxValue, const QString& displayName,
                     const FormatSettings& fs);

// ---- Integer ----

QString integerText(std::int32_t value);
// Leading blanks, then a sign and decimal digits, or (without a sign) a "$", "x", "X", "0x" or
// "0X" prefix and up to eight hexadecimal digits taken as a signed 32-bit value. Raises
// EDatabaseError "'%s' is not a valid integer value for field '%s'".
std::int32_t parseIntegerText(const QString& text, const QString& displayName);
bool isValidIntegerChar(QChar c);

// ---- Decimal (fixed point, four decimals) ----

// As few digits as needed, no trailing zeros: 72.3, 113, 70, -0.0001.
QString bcdText(Bcd value, const FormatSettings& fs);
// The float grammar (see parseFloatText), scaled to four decimals exactly (on the digits, never
// through a double), half to even; then rounded to `decimals` (0..4) the same way. A number
// beyond the fixed-point range raises EDatabaseError
// "'%s' is not a valid floating point value for field '%s'".
Bcd parseBcdText(const QString& text, const QString& displayName, const FormatSettings& fs,
                 int decimals = 4);
// Rounds to `decimals` (0..4) decimals, exactly half to the even neighbour. A value so close to
// the end of the range that rounding up would leave it is rounded toward zero instead.
Bcd roundBcd(Bcd value, int decimals);
bool isValidBcdChar(QChar c, const FormatSettings& fs);
// The value as a double (a float read of a decimal field).
double bcdToDouble(Bcd value);

// ---- Float ----

// The general format: up to `precision` (2..15) significant digits, no trailing zeros, the
// exponent form ("1.5E20", "1E-7") only where the plain form would need more digits.
QString floatText(double value, int precision, const FormatSettings& fs);
// Optional blanks, optional sign, digits with at most one decimal separator, an optional exponent
// ("E" or "e", optional sign, digits), optional blanks. A sign alone, grouping separators and
// numbers beyond the double range are refused with EDatabaseError
// "'%s' is not a valid floating point value for field '%s'".
double parseFloatText(const QString& text, const QString& displayName, const FormatSettings& fs);
bool isValidFloatChar(QChar c, const FormatSettings& fs);

// ---- Date ----

inline constexpr int kMinYear = 1;
inline constexpr int kMaxYear = 9999;

bool isValidYmd(int year, int month, int day);
// The day number of a valid calendar date (day 1 = 1 January 0001); the zero date otherwise.
Date dateFromYmd(int year, int month, int day);
// The calendar date of a day number from 1 January 0001 to 31 December 9999; 0/0/0 otherwise.
void ymdFromDate(Date date, int& year, int& month, int& day);
bool isValidDate(Date date);

// The short date pattern applied (3/15/97 under "m/d/yy"); empty for a date outside 1..9999.
QString dateText(Date date, const FormatSettings& fs);
// The text put into an editor: the pattern's order, separator and padding of day and month, but
// always the full year (3/15/1997 under "m/d/yy"), so that an edit that leaves the year alone
// keeps it. Empty for a date outside 1..9999.
QString dateEditText(Date date, const FormatSettings& fs);
// The date rules: two or three numbers split by the date separator, read in the pattern's order;
// a year of one or two digits falls in the current century. Raises EConvertError
// "'%s' is not a valid date".
Date parseDateText(const QString& text, const FormatSettings& fs, int currentYear);
// As above, in the current year of the system clock.
Date parseDateText(const QString& text, const FormatSettings& fs);

// ---- String ----

// At most `size` UTF-16 units, never splitting a surrogate pair.
QString cutToSize(const QString& text, int size);

} // namespace datactl
