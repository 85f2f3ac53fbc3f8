#ifndef TEXTDECODING_H
#define TEXTDECODING_H

#include <QByteArray>
#include <QString>

namespace formats {

// A whole text file as a user's editor would show it: UTF-8 or UTF-16 after a
// byte-order mark; without one, UTF-8 when the bytes are valid UTF-8, else
// the legacy encoding uchardet tells, else Windows-1252.
QString decodeText(const QByteArray& bytes);

// True when the bytes are valid UTF-8 (a sequence cut at the end is not).
bool isValidUtf8(const QByteArray& bytes);

} // namespace formats

#endif
