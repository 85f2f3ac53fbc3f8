#ifndef LOADEDPDFREADER_H
#define LOADEDPDFREADER_H

#include "formats/document.h"

#include <QString>

namespace formats {

// readPdfText (pdfdocument.h) through the PDF module (pdfmodule.h), loaded
// on the first call from any thread: by the program's run path (installed,
// next to the logging library) or else where the build tree made it. False
// with the loader's reason when the module cannot be loaded; the file is then
// reported as unreadable like any other.
bool readPdfTextLoaded(const QString& path, DocumentText& document, QString& error);

} // namespace formats

#endif
