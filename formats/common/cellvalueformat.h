#ifndef CELLVALUEFORMAT_H
#define CELLVALUEFORMAT_H

#include <QString>
#include <QStringView>
#include <QVector>

// Turns spreadsheet cell numbers into the text a cell's "Value" gives:
// numbers in their shortest round-trip form, date-formatted numbers as ISO
// dates. Shared by the readers of every spreadsheet format.
namespace formats {

// How a number format shows a number.
enum class NumberFormatKind {
    Number,   // plain number (General, 0.00, percent, currency, ...)
    Date,     // a date without time of day
    DateTime, // a time of day, with or without a date (also elapsed time)
};

// The kind of a built-in number format id (0-163): 14-17 dates, 18-21 and
// 45-47 times, 22 date and time, 27-36 and 50-58 the East Asian date forms.
NumberFormatKind builtInNumberFormatKind(int id);

// The kind of a format code such as "yyyy-mm-dd", "[h]:mm", "0.00%":
// a date or time when a date/time code (d, m, y, h, s, AM/PM, elapsed [h])
// stands outside quoted text, escapes and bracketed colours or locales.
NumberFormatKind numberFormatCodeKind(QStringView code);

// The shortest text that reads back as the same double ("0.1", "3",
// "1.5e-07", "2.5e+20"); -0 shows as "0".
QString formatNumber(double value);

// Which day a date serial number counts from.
enum class DateSystem {
    Date1900, // 1 = 1900-01-01, with the 1900-02-29 that the 1900 system counts
    Date1904, // 0 = 1904-01-01
};

// A serial date number as "yyyy-MM-dd" (Date) or "yyyy-MM-ddTHH:mm:ss"
// (DateTime), rounded to the second; a number outside the calendar (negative,
// after 9999-12-31, not finite) as formatNumber gives it, and so does
// NumberFormatKind::Number.
QString formatCellNumber(double value, NumberFormatKind kind, DateSystem system);

// Parses a number as spreadsheet files store it ("42", "-1.5E-07", " 3.0 ");
// false on anything else.
bool parseStoredNumber(QStringView text, double& value);
bool parseStoredNumber(const char* begin, const char* end, double& value);

// The binary spreadsheet formats (.xls BIFF records, .xlsb records) store
// cells alike; what their readers share:

// An RK number: a 30-bit integer or the high 30 bits of a double, maybe
// divided by 100.
double rkNumberValue(quint32 rk);

// The text of a cell error code ("#DIV/0!", ...); an unknown code as "#N/A".
QString cellErrorText(quint8 code);

// What a positions-only read (finding the used range) puts in place of a
// number's text.
const QString& numberPlaceholder();

// The text of a number in a cell whose style (cell format) index is style:
// formatted by that style's kind in styleKinds, as a plain number when the
// index is out of range; numberPlaceholder() without withText.
QString styledNumberText(const QVector<NumberFormatKind>& styleKinds, quint32 style, double value,
                         DateSystem system, bool withText);

} // namespace formats

#endif
