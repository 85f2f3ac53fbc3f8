/*
 * Looks for loops and excessive depth in a compound file's directory, reading through the caller's
 * callback. The stages feed each other: the header gives the sector size and the list of
 * allocation table sectors, that table gives the directory's chain, and the directory's bytes give
 * the tree of entries. A stage that cannot be read ends the check with an empty string, so an
 * empty result does not mean that the file is intact.
 */
#include "formats/common/compounddirectory.h"

#include "formats/common/readbudget.h"

#include <QByteArray>
#include <QtEndian>

#include <utility>
#include <vector>

namespace formats {

namespace {

// Values above this are markers, such as the end of a chain; they end a walk and are skipped in a
// list.
constexpr quint32 lastRegularSector = 0xFFFFFFFA;
constexpr quint32 noStream = 0xFFFFFFFF;
constexpr int headerSize = 512;
constexpr int headerDifatEntries = 109;
constexpr int entrySize = 128;

quint32 u32At(const QByteArray& bytes, qint64 offset)
{
    return qFromLittleEndian<quint32>(bytes.constData() + offset);
}

} // namespace

QString compoundDirectoryProblem(const ReadAt& read, qint64 fileSize, qint64 maxDepth)
{
    QByteArray header(headerSize, '\0');
    if (!read(0, headerSize, header.data()))
        return QString();
    const int sectorShift = qFromLittleEndian<quint16>(header.constData() + 30);
    if (sectorShift != 9 && sectorShift != 12)
        return QString();
    const qint64 sectorSize = qint64(1) << sectorShift;
    // The header fills the first sector-sized block, so sector n starts at (n + 1) * sectorSize. A
    // file of 1100 bytes with 512-byte sectors has 588 bytes after it, which count as 2 sectors,
    // the last one partial.
    const qint64 sectorCount = (fileSize - sectorSize + sectorSize - 1) / sectorSize;
    if (sectorCount <= 0)
        return QString();
    const auto readSector = [&](quint32 sector, QByteArray& into) {
        into.resize(int(sectorSize));
        return sector < sectorCount && read((qint64(sector) + 1) * sectorSize, sectorSize, into.data());
    };

    // The sectors of the allocation table: the first ones in the header,
    // the others in a chain of further sectors, followed no further than
    // the file has sectors.
    const quint32 fatSectorCount = u32At(header, 44);
    std::vector<quint32> fatSectors;
    for (int i = 0; i < headerDifatEntries && fatSectors.size() < fatSectorCount; ++i) {
        const quint32 sector = u32At(header, 76 + 4 * i);
        if (sector <= lastRegularSector)
            fatSectors.push_back(sector);
    }
    quint32 difat = u32At(header, 68);
    QByteArray sectorBytes;
    const int perSector = int(sectorSize / 4);
    for (qint64 steps = 0; difat <= lastRegularSector && fatSectors.size() < fatSectorCount; ++steps) {
        if (steps > sectorCount || !readSector(difat, sectorBytes))
            return QString();
        for (int i = 0; i + 1 < perSector && fatSectors.size() < fatSectorCount; ++i) {
            const quint32 sector = u32At(sectorBytes, 4 * i);
            if (sector <= lastRegularSector)
                fatSectors.push_back(sector);
        }
        // The last number of the sector links to the next one, which is why the loop above stops
        // one short: 127 entries and a link in 512 bytes.
        difat = u32At(sectorBytes, 4 * (perSector - 1));
    }
    std::vector<quint32> fat;
    fat.reserve(fatSectors.size() * size_t(perSector));
    for (const quint32 sector : fatSectors) {
        if (!readSector(sector, sectorBytes))
            return QString();
        for (int i = 0; i < perSector; ++i)
            fat.push_back(u32At(sectorBytes, 4 * i));
    }

    // The directory's chain, read whole; a chain longer than the file has
    // sectors loops.
    QByteArray directory;
    quint32 sector = u32At(header, 48);
    for (qint64 steps = 0; sector <= lastRegularSector; ++steps) {
        // A chain without repeats has at most sectorCount sectors, so going past that proves a
        // loop.
        if (steps > sectorCount)
            return QStringLiteral("the compound file's directory chain loops");
        if (!readSector(sector, sectorBytes) || sector >= fat.size())
            return QString();
        directory += sectorBytes;
        sector = fat[sector];
    }
    const qint64 entries = directory.size() / entrySize;
    if (entries == 0)
        return QString();

    // The tree, from the root entry: its siblings and children, iteratively.
    std::vector<bool> reached(size_t(entries), false);
    // An explicit stack of entry index and depth replaces recursion. Links to siblings add to the
    // depth just as links to children do, so a long run of siblings counts as deep too.
    std::vector<std::pair<quint32, qint64>> pending{{0, 0}};
    while (!pending.empty()) {
        const auto [entry, depth] = pending.back();
        pending.pop_back();
        if (entry == noStream || entry >= quint32(entries))
            continue;
        if (reached[entry])
            return QStringLiteral("the compound file's directory is damaged (an entry is reached twice)");
        reached[entry] = true;
        if (depth > maxDepth)
            return budgetreason::compoundDirectoryTooDeep();
        const qint64 at = qint64(entry) * entrySize;
        for (const int link : {68, 72, 76})
            pending.emplace_back(u32At(directory, at + link), depth + 1);
    }
    return QString();
}

} // namespace formats
