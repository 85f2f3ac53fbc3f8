/*
 * Turns a code page number into the name of a codec and looks that name up, with Windows-1252
 * standing in for numbers without a name and names without a codec.
 */
#include "formats/common/codepage.h"

#include <QTextCodec>

namespace formats {

QTextCodec* codecForCodePage(int codePage)
{
    // Looking a codec up by name costs more than reading a small workbook.
    static QTextCodec* const windows1252 = QTextCodec::codecForName("windows-1252");
    if (codePage == 1252 || codePage == 32769 || codePage == 1200 || codePage == 0)
        return windows1252;
    // The order of the tests matters: 858 lies within 437 to 869, so it must be named before that
    // range, or it would become IBM858. 1251 becomes windows-1251.
    QByteArray name;
    if (codePage == 874 || (codePage >= 1250 && codePage <= 1258))
        name = "windows-" + QByteArray::number(codePage);
    else if (codePage == 932)
        name = "Shift_JIS";
    else if (codePage == 936)
        name = "GBK";
    else if (codePage == 949)
        name = "windows-949";
    else if (codePage == 950)
        name = "Big5";
    else if (codePage == 858)
        name = "IBM00858";
    else if (codePage >= 437 && codePage <= 869)
        name = "IBM" + QByteArray::number(codePage);
    else if (codePage == 10000 || codePage == 32768)
        name = "macintosh";
    else if (codePage == 367)
        name = "US-ASCII";
    QTextCodec* codec = name.isEmpty() ? nullptr : QTextCodec::codecForName(name);
    return codec ? codec : windows1252;
}

} // namespace formats
