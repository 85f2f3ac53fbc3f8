#ifndef FORMATMODULE_H
#define FORMATMODULE_H

#include "formats/common/readbudget.h"

#include <QString>

#include <mutex>

// Format readers built as modules of their own (dorvale-pdf.so and the like),
// which the programs load the first time they meet a file of theirs, so that
// the libraries those readers bring cost nothing to a search that meets none.
namespace formats {

// Loads the module fileName: by the program's run path first (an installed
// program takes the module installed with it, never one left in a build
// tree), else from buildPath when not null. Calls its entry function
// entrySymbol and returns what it gives, whose first member must be an int
// equal to interfaceVersion (a module of another build is refused). Null
// with the reason otherwise. A loaded module stays for the life of the
// process; the caller loads each once.
const void* loadFormatModule(const char* fileName, const char* buildPath, const char* entrySymbol,
                             int interfaceVersion, QString& error);

// The module of Entry (whose start member takes the program's read state),
// loaded by loadFormatModule the first time any thread asks and started with
// this program's read limits and interruption; later calls give the same
// entry, or null with the same reason.
template <typename Entry>
const Entry* startedFormatModule(const char* fileName, const char* buildPath, const char* entrySymbol,
                                 int interfaceVersion, QString& error)
{
    static std::once_flag once;
    static const Entry* entry = nullptr;
    static QString loadError;
    std::call_once(once, [&] {
        entry = static_cast<const Entry*>(
            loadFormatModule(fileName, buildPath, entrySymbol, interfaceVersion, loadError));
        if (entry)
            entry->start(ReadStateSource{&readLimits, &readInterrupted});
    });
    if (!entry)
        error = loadError;
    return entry;
}

} // namespace formats

#endif
