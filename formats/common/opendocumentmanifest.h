#ifndef OPENDOCUMENTMANIFEST_H
#define OPENDOCUMENTMANIFEST_H

#include <QString>

namespace formats {

class ZipPackage;

// True when an OpenDocument package's manifest says that parts of it are
// encrypted (the package was saved with a password). A manifest that cannot
// be read leaves a reason in error and answers false.
bool manifestDeclaresEncryption(ZipPackage& package, QString& error);

} // namespace formats

#endif
