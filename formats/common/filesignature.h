#ifndef FILESIGNATURE_H
#define FILESIGNATURE_H

#include <QByteArray>
#include <QString>

namespace formats {

// The first count bytes of a file (fewer when it is shorter); empty when it
// cannot be opened.
QByteArray firstBytesOf(const QString& path, int count);

// True when the path names a regular file, following symbolic links; false
// with the reason for anything else (a FIFO, a device such as /dev/zero, a
// socket, a directory), which is never opened: it could block the reading
// for good or never end.
bool isRegularFile(const QString& path, QString& error);

// True when the file starts with the signature of an OLE2 compound file:
// Excel and Word 97-2003 files, and how office suites store
// password-protected packages.
bool hasCompoundFileSignature(const QString& path);
// The same for the first bytes of a file.
bool isCompoundFileSignature(const QByteArray& head);

// What the first bytes of a file say it holds, whatever its name.
enum class FileContent {
    Unknown,      // nothing that tells (an empty file, other binary data)
    CompoundFile, // OLE2: Excel and Word 97-2003, PowerPoint, encrypted packages
    ZipPackage,   // OOXML and OpenDocument
    RichText,     // "{\rtf"
    Html,         // a web page or a bare HTML table
    Text,         // text without those marks: no zero bytes but after a UTF-16 mark
};

// How many first bytes contentOf() looks at.
constexpr int contentSniffLength = 4096;

FileContent contentOf(const QByteArray& head);

} // namespace formats

#endif
