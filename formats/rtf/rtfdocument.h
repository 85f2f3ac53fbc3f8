#ifndef RTFDOCUMENT_H
#define RTFDOCUMENT_H

#include "formats/document.h"

// A rich-text file opened as a word-processor document (a .doc that is
// really RTF, as Word opens it): the text it shows (rtftextdecoder.h), each
// paragraph ended by "\r".
namespace formats {

// Files larger than this are not read as documents.
constexpr qint64 rtfMaxFileSize = qint64(256) << 20;

bool readRtfText(const QString& path, DocumentText& document, QString& error);

} // namespace formats

#endif
