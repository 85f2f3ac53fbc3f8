#ifndef COMPOUNDDIRECTORY_H
#define COMPOUNDDIRECTORY_H

#include <QString>

#include <functional>

namespace formats {

// Reads length bytes at offset of a file into data; false when they are not
// all there.
using ReadAt = std::function<bool(qint64 offset, qint64 length, char* data)>;

// Checks the directory of an OLE2 compound file before a library walks it:
// follows the directory's sector chain through the allocation table (a chain
// that loops is damage) and walks the tree of entries iteratively. Empty when
// the directory is sound or cannot be read here (the library then gives its
// own reason); otherwise why it must not be opened: an entry reached twice
// (a loop) or a tree deeper than maxDepth, which a recursive reader would
// follow until its stack runs out.
QString compoundDirectoryProblem(const ReadAt& read, qint64 fileSize, qint64 maxDepth);

} // namespace formats

#endif
