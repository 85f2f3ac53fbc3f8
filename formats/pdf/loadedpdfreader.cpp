#include "formats/pdf/loadedpdfreader.h"

#include "formats/pdf/pdfmodule.h"

#include <QtGlobal>

#include <mutex>

#if defined(Q_OS_UNIX)
#include "formats/common/formatmodule.h"
#else
#include "formats/pdf/pdfdocument.h"
#endif

namespace formats {

#if defined(Q_OS_UNIX)

namespace {

const pdfmodule::Entry* g_entry = nullptr;
QString g_loadError;

void loadModule()
{
#ifdef DORVALE_PDF_MODULE_BUILD_PATH
    const char* buildPath = DORVALE_PDF_MODULE_BUILD_PATH;
#else
    const char* buildPath = nullptr;
#endif
    const auto* entry = static_cast<const pdfmodule::Entry*>(loadFormatModule(
        pdfmodule::kFileName, buildPath, pdfmodule::kEntrySymbol, pdfmodule::kInterfaceVersion, g_loadError));
    if (!entry)
        return;
    entry->start(ReadStateSource{&readLimits, &readInterrupted});
    g_entry = entry;
}

} // namespace

bool readPdfTextLoaded(const QString& path, DocumentText& document, QString& error)
{
    static std::once_flag once;
    std::call_once(once, loadModule);
    if (!g_entry) {
        error = QStringLiteral("the PDF reader cannot be loaded: %1").arg(g_loadError);
        return false;
    }
    return g_entry->readText(path, document, error);
}

#else

bool readPdfTextLoaded(const QString& path, DocumentText& document, QString& error)
{
    return readPdfText(path, document, error);
}

#endif

} // namespace formats
