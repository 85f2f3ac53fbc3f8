/*
 * Gives the program the table of archive and mail readers: on Unix from a module loaded at run
 * time, elsewhere from the same entry function linked in. Callers use the table alike in both
 * cases.
 */
#include "formats/containers/loadedcontainerreaders.h"

#include <QtGlobal>

#if defined(Q_OS_UNIX)
#include "formats/common/formatmodule.h"
#else
#include "formats/mail/outlookmessage.h"
#endif

namespace formats {

#if defined(Q_OS_UNIX)

const containermodule::Entry* loadedContainerReaders(QString& error)
{
#ifdef DORVALE_CONTAINERS_MODULE_BUILD_PATH
    const char* buildPath = DORVALE_CONTAINERS_MODULE_BUILD_PATH;
#else
    const char* buildPath = nullptr;
#endif
    QString loadError;
    const auto* entry = startedFormatModule<containermodule::Entry>(containermodule::kFileName, buildPath,
                                                                    containermodule::kEntrySymbol,
                                                                    containermodule::kInterfaceVersion, loadError);
    // The caller's error is written only on failure, so success is told by the returned pointer
    // and not by the text.
    if (!entry)
        error = QStringLiteral("the archive and mail readers cannot be loaded: %1").arg(loadError);
    return entry;
}

#else

// Where modules are not built, the readers are linked into the program.
extern "C" const containermodule::Entry* dorvale_containers_module();

// Nothing is loaded here, so the error parameter stays unnamed and untouched.
const containermodule::Entry* loadedContainerReaders(QString&)
{
    return dorvale_containers_module();
}

#endif

} // namespace formats
