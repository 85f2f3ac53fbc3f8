#ifndef TEXTDECODING_H
#define TEXTDECODING_H

#include <QByteArray>
#include <QString>

namespace formats {

// A whole text file as a user's editor would show it, in the encoding that
// TextEncodingDecision (textencoding.h) tells; the byte-order mark dropped.
QString decodeText(const QByteArray& bytes);

// True when the bytes are valid UTF-8 (a sequence cut at the end is not).
bool isValidUtf8(const QByteArray& bytes);

} // namespace formats

#endif
