#ifndef CODEPAGE_H
#define CODEPAGE_H

class QTextCodec;

namespace formats {

// The codec of a Windows code page number as the binary Office formats
// store it (a BIFF CODEPAGE record, a property set's code page); Windows-1252
// for 0 or a code page this platform lacks.
QTextCodec* codecForCodePage(int codePage);

} // namespace formats

#endif
