#ifndef FILENAME_H
#define FILENAME_H

#include <QByteArray>
#include <QString>

// File names as the file system holds them (bytes) and as the program shows
// them (QString), without loss either way. Bytes that are valid UTF-8 decode
// as UTF-8; every byte of a sequence that is not becomes one lone low
// surrogate, U+DC80 to U+DCFF, which valid UTF-8 never yields. Encoding turns
// those back into their bytes, so a name that is not valid UTF-8 (a Latin-1
// "résumé.txt") can be shown, passed around as a QString and opened again.
namespace filename {

QString decode(const QByteArray& nativeName);
QByteArray encode(const QString& name);

// True when decode() had to stand in for bytes that are not valid UTF-8.
bool holdsUndecodableBytes(const QString& name);

} // namespace filename

#endif
