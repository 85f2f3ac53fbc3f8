/*
 * Opens a shared library, calls its entry function and hands back the result only if its leading
 * int matches the expected version.
 */
#include "formats/common/formatmodule.h"

#include <dlfcn.h>

namespace formats {

const void* loadFormatModule(const char* fileName, const char* buildPath, const char* entrySymbol,
                             int interfaceVersion, QString& error)
{
    void* module = ::dlopen(fileName, RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        // Read before the second dlopen, so the reason reported is that of the first attempt.
        error = QString::fromLocal8Bit(::dlerror());
        if (buildPath)
            module = ::dlopen(buildPath, RTLD_NOW | RTLD_LOCAL);
        if (!module)
            return nullptr;
    }
    using EntryFunction = const void* (*)();
    const auto entryFunction = reinterpret_cast<EntryFunction>(::dlsym(module, entrySymbol));
    const void* entry = entryFunction ? entryFunction() : nullptr;
    if (!entry || *static_cast<const int*>(entry) != interfaceVersion) {
        error = QStringLiteral("%1 is not the module of this program's build").arg(QLatin1String(fileName));
        ::dlclose(module);
        return nullptr;
    }
    // Clears what a failed first attempt left when the build path worked.
    error.clear();
    return entry;
}

} // namespace formats
