#include "formats/pdf/loadedpdfreader.h"

#include "formats/pdf/pdfmodule.h"

#include <QtGlobal>

#if defined(Q_OS_UNIX)
#include "formats/common/formatmodule.h"
#else
#include "formats/pdf/pdfdocument.h"
#endif

namespace formats {

#if defined(Q_OS_UNIX)

bool readPdfTextLoaded(const QString& path, DocumentText& document, QString& error)
{
#ifdef DORVALE_PDF_MODULE_BUILD_PATH
    const char* buildPath = DORVALE_PDF_MODULE_BUILD_PATH;
#else
    const char* buildPath = nullptr;
#endif
    QString loadError;
    const auto* entry = startedFormatModule<pdfmodule::Entry>(
        pdfmodule::kFileName, buildPath, pdfmodule::kEntrySymbol, pdfmodule::kInterfaceVersion, loadError);
    if (!entry) {
        error = QStringLiteral("the PDF reader cannot be loaded: %1").arg(loadError);
        return false;
    }
    return entry->readText(path, document, error);
}

#else

bool readPdfTextLoaded(const QString& path, DocumentText& document, QString& error)
{
    return readPdfText(path, document, error);
}

#endif

} // namespace formats
