#ifndef FILENAME_H
#define FILENAME_H

#include <QByteArray>
#include <QString>
#include <QUrl>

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

// A file URL for a local path, by the bytes of its name: a name that is not
// valid UTF-8 keeps them percent-encoded, where QUrl::fromLocalFile would put
// replacement characters in their place.
QUrl localFileUrl(const QString& path);

// How many bytes at the end of data begin a UTF-8 sequence that more bytes
// could still complete (0 to 3); for decoding a stream piece by piece.
int unfinishedSequenceAtEnd(const char* data, int length);

// Makes Qt's conversions between file names and QString (QFile::encodeName
// and decodeName, QFileInfo, QDir, the program's arguments) use decode() and
// encode(), so that every part of the program opens a name that is not
// valid UTF-8 by the bytes it is. Does nothing unless the locale's encoding
// is UTF-8 (or ASCII). prepareProcess() calls it at the start of every
// program.
void useForLocalEncoding();

} // namespace filename

#endif
