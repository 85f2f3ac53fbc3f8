/*
 * Turns the numbers stored in spreadsheet cells into text. Number format ids and codes are first
 * sorted into plain number, date, or date with time; formatCellNumber() then writes the value
 * accordingly and falls back to formatNumber() for values that cannot be a date.
 * styledNumberText() joins the two by looking up the kind of a cell's style. Beside this, stored
 * number texts are parsed, packed RK numbers unpacked and error codes named.
 */
#include "formats/common/cellvalueformat.h"

#include <QDate>

#include <charconv>
#include <cmath>
#include <cstring>

namespace formats {

namespace {

constexpr qint64 secondsPerDay = 86400;
// 9999-12-31 in the 1900 system; 1904 serials are 1462 days smaller.
constexpr qint64 lastSerial1900 = 2958465;

QString charsToString(const char* begin, const char* end)
{
    return QString::fromLatin1(begin, int(end - begin));
}

// True for one letter repeated, as in "h", "mm" or "SS"; false for "Red" or "h:mm".
bool isElapsedTimeCode(QStringView bracketed)
{
    if (bracketed.isEmpty())
        return false;
    const QChar first = bracketed.front().toLower();
    if (first != QLatin1Char('h') && first != QLatin1Char('m') && first != QLatin1Char('s'))
        return false;
    for (QChar c : bracketed) {
        if (c.toLower() != first)
            return false;
    }
    return true;
}

bool startsWithCaseless(QStringView text, qsizetype at, QLatin1String word)
{
    return text.mid(at).startsWith(word, Qt::CaseInsensitive);
}

// Writes from the right, padded with zeros (7 in two places is "07"), and adds no terminator.
void putDigits(char* out, int value, int count)
{
    for (int i = count - 1; i >= 0; --i) {
        out[i] = char('0' + value % 10);
        value /= 10;
    }
}

// Writes "2024-01-01" or "2024-01-01T12:00:00". seconds must be below one day, and the year must
// fit four digits, which formatCellNumber() ensures by its limit on the serial.
QString formatSerial(qint64 days, qint64 seconds, bool withTime, qint64 julianBase)
{
    int year = 0, month = 0, day = 0;
    QDate::fromJulianDay(julianBase + days).getDate(&year, &month, &day);
    char text[19] = {0, 0, 0, 0, '-', 0, 0, '-', 0, 0, 'T', 0, 0, ':', 0, 0, ':', 0, 0};
    putDigits(text, year, 4);
    putDigits(text + 5, month, 2);
    putDigits(text + 8, day, 2);
    if (!withTime)
        return QString::fromLatin1(text, 10);
    putDigits(text + 11, int(seconds / 3600), 2);
    putDigits(text + 14, int(seconds / 60 % 60), 2);
    putDigits(text + 17, int(seconds % 60), 2);
    return QString::fromLatin1(text, 19);
}

} // namespace

NumberFormatKind builtInNumberFormatKind(int id)
{
    if ((id >= 14 && id <= 17) || (id >= 27 && id <= 31) || (id >= 34 && id <= 36) || (id >= 50 && id <= 58))
        return NumberFormatKind::Date;
    if ((id >= 18 && id <= 22) || id == 32 || id == 33 || (id >= 45 && id <= 47))
        return NumberFormatKind::DateTime;
    return NumberFormatKind::Number;
}

// Looks for date and time letters outside literal text. Quoted text and brackets are skipped
// because their letters mean nothing here: the "d" of [Red] would otherwise make a date.
NumberFormatKind numberFormatCodeKind(QStringView code)
{
    bool date = false;
    bool time = false;
    const qsizetype size = code.size();
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t c = code[i].toLower().unicode();
        switch (c) {
        case u'"': { // quoted literal text
            const qsizetype close = code.indexOf(QLatin1Char('"'), i + 1);
            // Without a closing quote the rest of the code is literal, and the scan ends.
            i = close < 0 ? size : close;
            break;
        }
        case u'\\': // escaped character
        case u'_':  // space as wide as the next character
        case u'*':  // fill with the next character
            ++i;
            break;
        case u'[': { // colour, condition, locale or elapsed time
            const qsizetype close = code.indexOf(QLatin1Char(']'), i + 1);
            const qsizetype end = close < 0 ? size : close;
            if (isElapsedTimeCode(code.mid(i + 1, end - i - 1)))
                time = true;
            i = end;
            break;
        }
        case u'd':
        case u'y':
        case u'm':
            // This may be months or minutes. Minutes beside hours or seconds need no telling
            // apart, because time wins at the end: "mm:ss" is DateTime, "mm" alone is Date.
            date = true;
            break;
        case u'h':
        case u's':
            time = true;
            break;
        case u'a':
            if (startsWithCaseless(code, i, QLatin1String("am/pm")) || startsWithCaseless(code, i, QLatin1String("a/p")))
                time = true;
            break;
        default:
            break;
        }
    }
    if (time)
        return NumberFormatKind::DateTime;
    return date ? NumberFormatKind::Date : NumberFormatKind::Number;
}

QString formatNumber(double value)
{
    // Also catches -0.0, which would be written with a sign.
    if (value == 0.0)
        return QStringLiteral("0");
    char buffer[400];
    const double magnitude = std::fabs(value);
    // Fixed notation where a person would write the number out, exponent
    // notation for the very large and the very small.
    const std::chars_format notation = magnitude >= 1e-5 && magnitude < 1e15
        ? std::chars_format::fixed
        : std::chars_format::scientific;
    // Without a precision this gives the shortest digits that read back as the same double: 0.1
    // stays "0.1".
    const std::to_chars_result result = std::to_chars(buffer, buffer + sizeof buffer, value, notation);
    if (result.ec != std::errc())
        return QString::number(value, 'g', 17);
    return charsToString(buffer, result.ptr);
}

QString formatCellNumber(double value, NumberFormatKind kind, DateSystem system)
{
    if (kind == NumberFormatKind::Number || !std::isfinite(value) || value < 0)
        return formatNumber(value);
    const qint64 lastSerial = system == DateSystem::Date1900 ? lastSerial1900 : lastSerial1900 - 1462;
    // Comes before the multiplication, so that a huge value cannot overflow the rounding to
    // qint64.
    if (value >= double(lastSerial + 1))
        return formatNumber(value);
    // Rounded to whole seconds before the split, so that the carry reaches the day: 1.999999
    // becomes 172800 seconds, day 2 at 00:00:00, not 24:00:00 of day 1.
    const qint64 total = std::llround(value * double(secondsPerDay));
    const qint64 days = total / secondsPerDay;
    const qint64 seconds = total % secondsPerDay;
    // That carry can lift a value in the last second of the last day past the limit.
    if (days > lastSerial)
        return formatNumber(value);
    const bool withTime = kind == NumberFormatKind::DateTime;

    if (system == DateSystem::Date1904)
        return formatSerial(days, seconds, withTime, QDate(1904, 1, 1).toJulianDay());
    // The 1900 system counts a 29 February 1900 (serial 60) that the calendar
    // lacks; serials before it are one day later than an OLE date, and a pure
    // time (serial below 1) is a time on 1899-12-30, as OLE dates have it.
    if (days == 60) {
        QString text = QStringLiteral("1900-02-29");
        // Only the "Thh:mm:ss" part is kept; the date it is cut from does not matter.
        if (withTime)
            text += formatSerial(0, seconds, true, QDate(1899, 12, 30).toJulianDay()).mid(10);
        return text;
    }
    // Serial 1 is 1900-01-01 and 59 is 1900-02-28, counted from 31 December; 61 is 1900-03-01,
    // counted from the 30th.
    const qint64 base = days >= 1 && days < 60 ? QDate(1899, 12, 31).toJulianDay()
                                               : QDate(1899, 12, 30).toJulianDay();
    return formatSerial(days, seconds, withTime, base);
}

// The whole text, apart from white space around it, must be one finite number. value may be
// changed even when this returns false: "12abc" stores 12 before the rest is found.
bool parseStoredNumber(const char* begin, const char* end, double& value)
{
    while (begin < end && (*begin == ' ' || *begin == '\t' || *begin == '\r' || *begin == '\n'))
        ++begin;
    while (end > begin && (end[-1] == ' ' || end[-1] == '\t' || end[-1] == '\r' || end[-1] == '\n'))
        --end;
    // std::from_chars takes no leading plus sign.
    if (begin < end && *begin == '+')
        ++begin;
    // Keeps out "inf" and "nan", which std::from_chars would read; "-inf" gets through here and is
    // stopped by isfinite().
    if (begin == end || !(*begin == '-' || *begin == '.' || (*begin >= '0' && *begin <= '9')))
        return false;
    const std::from_chars_result result = std::from_chars(begin, end, value);
    return result.ec == std::errc() && result.ptr == end && std::isfinite(value);
}

bool parseStoredNumber(QStringView text, double& value)
{
    char buffer[128];
    if (text.size() >= qsizetype(sizeof buffer))
        return false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        // Must precede the narrowing, which would turn U+0131 into the digit 1.
        if (c > 0x7f)
            return false;
        buffer[i] = char(c);
    }
    return parseStoredNumber(buffer, buffer + text.size(), value);
}

// Bit 1 marks a signed 30-bit integer, otherwise the upper 30 bits are the top of a double whose
// other bits are 0; bit 0 divides by 100. So 0xC0E7 is 12345 / 100 = 123.45, and 0x3FF00000 is
// 1.0.
double rkNumberValue(quint32 rk)
{
    double value;
    if (rk & 0x02) {
        value = double(qint32(rk) >> 2);
    } else {
        const quint64 bits = quint64(rk & 0xFFFFFFFCu) << 32;
        std::memcpy(&value, &bits, sizeof value);
    }
    return (rk & 0x01) ? value / 100.0 : value;
}

QString cellErrorText(quint8 code)
{
    switch (code) {
    case 0x00: return QStringLiteral("#NULL!");
    case 0x07: return QStringLiteral("#DIV/0!");
    case 0x0F: return QStringLiteral("#VALUE!");
    case 0x17: return QStringLiteral("#REF!");
    case 0x1D: return QStringLiteral("#NAME?");
    case 0x24: return QStringLiteral("#NUM!");
    case 0x2A: return QStringLiteral("#N/A");
    case 0x2B: return QStringLiteral("#GETTING_DATA");
    default: return QStringLiteral("#N/A");
    }
}

const QString& numberPlaceholder()
{
    static const QString mark = QStringLiteral("#");
    return mark;
}

QString styledNumberText(const QVector<NumberFormatKind>& styleKinds, quint32 style, double value,
                         DateSystem system, bool withText)
{
    if (!withText)
        return numberPlaceholder();
    // A style beyond the table is shown as a plain number.
    const NumberFormatKind kind =
        style < quint32(styleKinds.size()) ? styleKinds.at(int(style)) : NumberFormatKind::Number;
    return formatCellNumber(value, kind, system);
}

} // namespace formats
