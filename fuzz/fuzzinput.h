#ifndef FUZZINPUT_H
#define FUZZINPUT_H

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace formats {
class WorkbookSource;
}

// What the fuzz targets share: turning one input into the file a reader
// opens, and reading a whole workbook as the search would.
namespace fuzzing {

// Inputs that stand for several parts of a package (or streams of a compound
// file) hold them one after the other, split by this marker.
constexpr char partSeparator[] = "@@DORVALE-PART@@";

// The parts of an input, in order; at most maxParts (the last one keeps the
// rest of the input, markers and all).
std::vector<QByteArray> splitParts(const std::uint8_t* data, std::size_t size, int maxParts);

// A file of this process, under $TMPDIR (else /dev/shm or /tmp), named with
// the given suffix (".xlsx"), written over by each input.
QString scratchPath(const char* suffix);

// Writes bytes to the scratch file of that suffix; its path.
QString writeScratchFile(const std::uint8_t* data, std::size_t size, const char* suffix);

using NamedBytes = std::vector<std::pair<QString, QByteArray>>;

// Zips parts[i] as member names[i] (stored, not deflated), for as many parts
// as there are; the package's path.
QString writeStoredZip(const std::vector<QByteArray>& parts, const QStringList& names, const char* suffix);

// A compound file with one stream per entry, in the root storage.
QString writeCompoundFile(const NamedBytes& streams, const char* suffix);

// Reads every sheet of a workbook: its used range, then its cells.
void drainWorkbook(formats::WorkbookSource& workbook);

} // namespace fuzzing

#endif
