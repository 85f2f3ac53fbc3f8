#include "formats/pdf/loadedpdfreader.h"

#include "formats/pdf/pdfmodule.h"

#include <QtGlobal>

#include <mutex>

#if defined(Q_OS_UNIX)
#include <dlfcn.h>
#else
#include "formats/pdf/pdfdocument.h"
#endif

namespace formats {

#if defined(Q_OS_UNIX)

namespace {

const pdfmodule::Entry* g_entry = nullptr;
QString g_loadError;

void* openModule()
{
    // The run path first: an installed program takes the module installed
    // with it, never one left in a build tree.
    void* module = ::dlopen(pdfmodule::kFileName, RTLD_NOW | RTLD_LOCAL);
    if (module)
        return module;
    const QString byRunPath = QString::fromLocal8Bit(::dlerror());
#ifdef DORVALE_PDF_MODULE_BUILD_PATH
    module = ::dlopen(DORVALE_PDF_MODULE_BUILD_PATH, RTLD_NOW | RTLD_LOCAL);
    if (module)
        return module;
#endif
    g_loadError = byRunPath;
    return nullptr;
}

void loadModule()
{
    void* module = openModule();
    if (!module)
        return;
    const auto entryFunction = reinterpret_cast<pdfmodule::EntryFunction>(::dlsym(module, pdfmodule::kEntrySymbol));
    const pdfmodule::Entry* entry = entryFunction ? entryFunction() : nullptr;
    if (!entry || entry->interfaceVersion != pdfmodule::kInterfaceVersion) {
        g_loadError = QStringLiteral("%1 is not the module of this program's build")
                          .arg(QLatin1String(pdfmodule::kFileName));
        ::dlclose(module);
        return;
    }
    entry->start(ReadStateSource{&readLimits, &readInterrupted});
    // Kept loaded for the life of the process.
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
