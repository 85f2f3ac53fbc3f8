#ifndef LOADEDCONTAINERREADERS_H
#define LOADEDCONTAINERREADERS_H

#include "formats/containers/containermodule.h"

#include <QString>

#include <memory>

namespace formats {

// The readers of archives and mail (containermodule.h), loaded on the first
// call from any thread: by the program's run path (installed, next to the
// logging library) or else where the build tree made it. Null with the
// loader's reason when the module cannot be loaded; the file is then
// reported as unreadable like any other.
const containermodule::Entry* loadedContainerReaders(QString& error);

// A reader made by the module, destroyed by it.
template <typename Reader>
using ModuleReader = std::unique_ptr<Reader, void (*)(Reader*)>;

} // namespace formats

#endif
