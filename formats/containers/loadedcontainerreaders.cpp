#include "formats/containers/loadedcontainerreaders.h"

#include <QtGlobal>

#include <mutex>

#if defined(Q_OS_UNIX)
#include "formats/common/formatmodule.h"
#else
#include "formats/mail/outlookmessage.h"
#endif

namespace formats {

#if defined(Q_OS_UNIX)

namespace {

const containermodule::Entry* g_entry = nullptr;
QString g_loadError;

void loadModule()
{
#ifdef DORVALE_CONTAINERS_MODULE_BUILD_PATH
    const char* buildPath = DORVALE_CONTAINERS_MODULE_BUILD_PATH;
#else
    const char* buildPath = nullptr;
#endif
    const auto* entry = static_cast<const containermodule::Entry*>(
        loadFormatModule(containermodule::kFileName, buildPath, containermodule::kEntrySymbol,
                         containermodule::kInterfaceVersion, g_loadError));
    if (!entry)
        return;
    entry->start(ReadStateSource{&readLimits, &readInterrupted});
    g_entry = entry;
}

} // namespace

const containermodule::Entry* loadedContainerReaders(QString& error)
{
    static std::once_flag once;
    std::call_once(once, loadModule);
    if (!g_entry)
        error = QStringLiteral("the archive and mail readers cannot be loaded: %1").arg(g_loadError);
    return g_entry;
}

#else

// Where modules are not built, the readers are linked into the program.
extern "C" const containermodule::Entry* dorvale_containers_module();

const containermodule::Entry* loadedContainerReaders(QString&)
{
    return dorvale_containers_module();
}

#endif

} // namespace formats
