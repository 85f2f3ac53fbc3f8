#ifndef PLAINTEXTDOCUMENT_H
#define PLAINTEXTDOCUMENT_H

#include "formats/document.h"

// A plain text file opened as a word-processor document (a .doc that is
// really text, as Word opens it): its characters by decodeText()
// (textdecoding.h), each line ended by "\r".
namespace formats {

// Files larger than this are not read as documents.
constexpr qint64 plainTextMaxFileSize = qint64(256) << 20;

bool readPlainText(const QString& path, DocumentText& document, QString& error);

} // namespace formats

#endif
