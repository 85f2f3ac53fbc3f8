/*
 * Reads the named streams of an OLE2 compound file. open picks memory or the file as the source,
 * checks the directory's links, then loads the allocation tables and, with their help, the
 * directory entries. openStream turns a path into an entry, and the entry's start and size into a
 * list of sectors; OleStream::read maps offsets through that list with locate and fetches the
 * bytes with readFile. Streams share the tables and the source of their file object, so they must
 * not outlive it or be used after it is closed.
 */
#include "formats/common/olecompound.h"

#include "formats/common/compounddirectory.h"
#include "formats/common/filesignature.h"
#include "formats/common/readbudget.h"

#include <QFile>
#include <QtEndian>

#include <algorithm>
#include <cstring>
#include <limits>

namespace formats {

namespace {

constexpr quint32 lastRegularSector = 0xFFFFFFFA;
constexpr quint32 noEntry = 0xFFFFFFFF;
constexpr int headerSize = 512;
constexpr int headerDifatEntries = 109;
constexpr int entrySize = 128;
constexpr quint8 storageEntry = 1;
constexpr quint8 streamEntry = 2;
constexpr quint8 rootEntry = 5;

quint16 u16At(const char* bytes)
{
    return qFromLittleEndian<quint16>(bytes);
}

quint32 u32At(const char* bytes)
{
    return qFromLittleEndian<quint32>(bytes);
}

} // namespace

OleStream::OleStream(OleCompoundFile& file, std::vector<quint32> sectors, bool inMiniStream, qint64 size)
    : m_file(file), m_sectors(std::move(sectors)), m_inMiniStream(inMiniStream), m_size(size)
{
}

OleStream::~OleStream() = default;

bool OleStream::read(qint64 offset, qint64 length, char* data)
{
    // Comparing with m_size - offset avoids the overflow that offset + length could have. Reading
    // zero bytes at the very end succeeds.
    if (offset < 0 || length < 0 || offset > m_size || length > m_size - offset)
        return false;
    // Sectors that follow each other in the file are read in one go.
    while (length > 0) {
        qint64 start = 0, run = 0;
        if (!m_file.locate(*this, offset, start, run))
            return false;
        run = std::min(run, length);
        // Extends the run while the next sector starts where the run ends. With 512-byte sectors
        // 5, 6 and 9, the first starts at 3072 and the second at 3584, so they join into 1024
        // bytes; the third, at 5120 instead of 4096, takes another round of the outer loop.
        for (qint64 next = 0, more = 0; run < length && m_file.locate(*this, offset + run, next, more)
                                        && next == start + run;)
            run = std::min(run + more, length);
        if (!m_file.readFile(start, run, data))
            return false;
        data += run;
        offset += run;
        length -= run;
    }
    return true;
}

bool OleStream::read(qint64 offset, qint64 length, QByteArray& data)
{
    // The range is tested before the resize, so a length beyond the stream allocates nothing.
    // QByteArray sizes are int, hence the upper bound.
    if (offset < 0 || length < 0 || offset > m_size || length > m_size - offset
        || length > std::numeric_limits<int>::max()) {
        data.clear();
        return false;
    }
    data.resize(static_cast<int>(length));
    if (!read(offset, length, data.data())) {
        data.clear();
        return false;
    }
    return true;
}

OleCompoundFile::OleCompoundFile() = default;

OleCompoundFile::~OleCompoundFile()
{
    close();
}

void OleCompoundFile::close()
{
    // open relies on this to start afresh. m_error and m_openFailure are left alone, so the reason
    // survives the close after a failed open.
    m_file.reset();
    m_bytes = QByteArray();
    m_fileSize = 0;
    m_fat.clear();
    m_miniFat.clear();
    m_miniStream.clear();
    m_miniStreamSound = false;
    m_entries.clear();
    m_rootChildren.clear();
}

bool OleCompoundFile::fail(OpenFailure failure, const QString& error)
{
    m_openFailure = failure;
    m_error = error;
    return false;
}

// A compound file up to inMemoryFileSize is read whole and parsed from
// memory: the many small reads of its sectors then cost no system calls.
// Larger files, and files that are not compound files (whose first bytes
// are all that is read of them), are read where they lie.
bool OleCompoundFile::openSource(const QString& path)
{
    auto file = std::make_unique<QFile>(path);
    if (!file->open(QIODevice::ReadOnly))
        return fail(OpenFailure::Unreadable, QStringLiteral("cannot open the file: %1").arg(file->errorString()));
    m_fileSize = file->size();
    // peek leaves the position at 0, so the read below gets the file from its start.
    if (!isCompoundFileSignature(file->peek(8)))
        return fail(OpenFailure::NotCompoundFile, QStringLiteral("not an OLE2 compound file"));
    if (m_fileSize <= inMemoryFileSize) {
        m_bytes = file->read(m_fileSize);
        // m_file stays null here, which is how readFile knows to copy from m_bytes.
        if (m_bytes.size() == m_fileSize)
            return true;
        m_bytes = QByteArray(); // the file changed while it was read: it is read where it lies
        m_fileSize = file->size();
    }
    m_file = std::move(file);
    return true;
}

bool OleCompoundFile::readFile(qint64 offset, qint64 length, char* data)
{
    if (offset < 0 || length < 0 || offset > m_fileSize || length > m_fileSize - offset)
        return false;
    if (!m_file) {
        std::memcpy(data, m_bytes.constData() + offset, size_t(length));
        return true;
    }
    return m_file->seek(offset) && m_file->read(data, length) == length;
}

// A sector of the file; the last one may be cut short by the end of the
// file, and what it lacks reads as zeros.
bool OleCompoundFile::readSector(quint32 sector, char* data)
{
    const qint64 offset = (qint64(sector) + 1) * m_sectorSize;
    if (sector >= m_sectorCount || offset >= m_fileSize)
        return false;
    const qint64 length = std::min(m_sectorSize, m_fileSize - offset);
    // With 1100 bytes and 512-byte sectors, sector 1 starts at 1024 and has 76 bytes, so the other
    // 436 are zeroed. The caller's buffer must hold a whole sector even then.
    std::memset(data + length, 0, size_t(m_sectorSize - length));
    return readFile(offset, length, data);
}

// Follows table from start for as many units as size needs, and fails when the chain leaves the
// table or the limit or comes back to a sector. The size decides the length, not an end marker:
// 1000 bytes in 512-byte units take 2 sectors, and the link of the second is not followed. Size
// zero succeeds with an empty chain, whatever start is.
bool OleCompoundFile::chainOf(const std::vector<quint32>& table, quint32 start, quint64 size, qint64 unitSize,
                              qint64 limit, std::vector<quint32>& chain) const
{
    chain.clear();
    const quint64 needed = (size + quint64(unitSize) - 1) / quint64(unitSize);
    // Checked before the allocations, so a size with more units than the limit claims no memory.
    if (needed > quint64(limit))
        return false;
    chain.reserve(size_t(needed));
    std::vector<bool> seen(size_t(needed == 0 ? 0 : limit), false);
    quint32 sector = start;
    for (quint64 i = 0; i < needed; ++i) {
        if (sector >= quint64(limit) || sector >= table.size() || seen[sector])
            return false;
        seen[sector] = true;
        chain.push_back(sector);
        sector = table[sector];
    }
    return true;
}

bool OleCompoundFile::readHeaderAndTables()
{
    const auto damaged = [this](const char* why) {
        return fail(OpenFailure::Damaged, QStringLiteral("the compound file is damaged or truncated (%1)")
                                              .arg(QLatin1String(why)));
    };
    char header[headerSize];
    if (!readFile(0, headerSize, header))
        return damaged("its header is cut short");
    const int sectorShift = u16At(header + 30);
    const int miniShift = u16At(header + 32);
    // The mini sector size is a smaller power of two, so a sector holds a whole number of mini
    // sectors and none crosses a sector border; locate relies on that.
    if ((sectorShift != 9 && sectorShift != 12) || miniShift < 1 || miniShift >= sectorShift)
        return damaged("its sector size is not one of the format's");
    m_sectorSize = qint64(1) << sectorShift;
    m_miniSectorSize = qint64(1) << miniShift;
    m_wideSizes = sectorShift == 12;
    m_miniCutoff = u32At(header + 56);
    // The header takes the first sector-sized block and is not counted, while a partial last
    // sector is. A file no longer than that block has 0 sectors.
    m_sectorCount = std::max<qint64>(0, (m_fileSize - m_sectorSize + m_sectorSize - 1) / m_sectorSize);
    const int perSector = int(m_sectorSize / 4);

    // The sectors of the allocation table: the first ones in the header,
    // the others in a chain of further sectors, followed no further than
    // the file has sectors.
    const quint32 fatSectorCount = u32At(header + 44);
    std::vector<quint32> fatSectors;
    for (int i = 0; i < headerDifatEntries && fatSectors.size() < fatSectorCount; ++i) {
        const quint32 sector = u32At(header + 76 + 4 * i);
        if (sector <= lastRegularSector)
            fatSectors.push_back(sector);
    }
    QByteArray sector(int(m_sectorSize), '\0');
    quint32 difat = u32At(header + 68);
    for (qint64 steps = 0; difat <= lastRegularSector && fatSectors.size() < fatSectorCount; ++steps) {
        if (steps > m_sectorCount || !readSector(difat, sector.data()))
            return damaged("its allocation table cannot be found");
        for (int i = 0; i + 1 < perSector && fatSectors.size() < fatSectorCount; ++i) {
            const quint32 at = u32At(sector.constData() + 4 * i);
            if (at <= lastRegularSector)
                fatSectors.push_back(at);
        }
        difat = u32At(sector.constData() + 4 * (perSector - 1));
    }
    // There cannot be more table sectors than sectors in the file; the test also bounds the
    // reserve below.
    if (fatSectors.empty() || qint64(fatSectors.size()) > m_sectorCount)
        return damaged("its allocation table cannot be found");
    m_fat.reserve(fatSectors.size() * size_t(perSector));
    for (const quint32 at : fatSectors) {
        if (!readSector(at, sector.data()))
            return damaged("its allocation table lies past the end of the file");
        for (int i = 0; i < perSector; ++i)
            m_fat.push_back(u32At(sector.constData() + 4 * i));
    }

    // The small streams' table, in a chain of its own. One that cannot be
    // read leaves the small streams unreadable, not the others.
    const quint32 miniFatStart = u32At(header + 60);
    const quint32 miniFatSectors = u32At(header + 64);
    std::vector<quint32> chain;
    // When this is skipped, m_miniFat stays empty and chainOf fails for any small stream that has
    // bytes, while the file still opens.
    if (miniFatStart <= lastRegularSector
        && chainOf(m_fat, miniFatStart, quint64(miniFatSectors) * quint64(m_sectorSize), m_sectorSize,
                   m_sectorCount, chain)) {
        m_miniFat.reserve(chain.size() * size_t(perSector));
        for (const quint32 at : chain) {
            if (!readSector(at, sector.data())) {
                m_miniFat.clear();
                break;
            }
            for (int i = 0; i < perSector; ++i)
                m_miniFat.push_back(u32At(sector.constData() + 4 * i));
        }
    }
    m_directoryStart = u32At(header + 48);
    return true;
}

bool OleCompoundFile::readDirectory()
{
    const auto damaged = [this](const char* why) {
        return fail(OpenFailure::Damaged, QStringLiteral("the compound file is damaged or truncated (%1)")
                                              .arg(QLatin1String(why)));
    };
    // The directory's chain, read whole; it ends where the table says or
    // where a sector cannot be read.
    QByteArray directory;
    QByteArray sector(int(m_sectorSize), '\0');
    std::vector<bool> seen(size_t(m_sectorCount), false);
    for (quint32 at = m_directoryStart; at <= lastRegularSector && at < m_fat.size(); at = m_fat[at]) {
        // Stops instead of failing, so the entries read so far stay usable. at is compared with
        // m_sectorCount first because seen has that many elements.
        if (at >= m_sectorCount || seen[at] || !readSector(at, sector.data()))
            break;
        seen[at] = true;
        directory += sector;
    }
    const qint64 count = directory.size() / entrySize;
    if (count == 0)
        return damaged("its directory cannot be read");
    m_entries.resize(size_t(count));
    for (qint64 i = 0; i < count; ++i) {
        const char* bytes = directory.constData() + i * entrySize;
        Entry& entry = m_entries[size_t(i)];
        // The stored length counts bytes with the closing null and is capped at the 64-byte field:
        // 10 gives 4 characters, and 0 gives none instead of -1.
        const int nameBytes = std::min<int>(u16At(bytes + 64), 64);
        const int characters = std::max(0, nameBytes / 2 - 1); // without the closing null
        QString name(characters, Qt::Uninitialized);
        qFromLittleEndian<quint16>(bytes, characters, name.data());
        entry.name = name.left(name.indexOf(QChar(0)) < 0 ? characters : name.indexOf(QChar(0)));
        entry.type = quint8(bytes[66]);
        entry.left = u32At(bytes + 68);
        entry.right = u32At(bytes + 72);
        entry.child = u32At(bytes + 76);
        entry.start = u32At(bytes + 116);
        // Version 3 files keep sizes in 32 bits; writers leave the high
        // half undefined.
        entry.size = m_wideSizes ? qFromLittleEndian<quint64>(bytes + 120) : u32At(bytes + 120);
    }
    if (m_entries[0].type != rootEntry)
        return damaged("its directory has no root entry");

    // The small streams live in the root entry's stream.
    const Entry& root = m_entries[0];
    // A failure is only noted: streams at or above the cutoff do not need the mini stream, and
    // openStream checks the flag for the others.
    m_miniStreamSound = chainOf(m_fat, root.start, root.size, m_sectorSize, m_sectorCount, m_miniStream);

    m_rootChildren = childrenOf(0);
    return true;
}

// Lists the entries directly inside a storage by walking the tree of siblings that hangs from its
// child link; the child links of those entries are not followed. A first entry 5 with left 3 and
// right 8 gives 5, 3, 8, so the order is that of the walk, not of the names. storage must be a
// valid index.
std::vector<quint32> OleCompoundFile::childrenOf(quint32 storage) const
{
    std::vector<quint32> children;
    std::vector<bool> reached(m_entries.size(), false);
    std::vector<quint32> pending{m_entries[storage].child};
    while (!pending.empty()) {
        const quint32 at = pending.back();
        pending.pop_back();
        // An absent link is larger than the last index and drops out here; reached ends loops.
        if (at >= m_entries.size() || reached[at])
            continue;
        reached[at] = true;
        children.push_back(at);
        pending.push_back(m_entries[at].right);
        pending.push_back(m_entries[at].left);
    }
    return children;
}

// Returns the index of the entry at a path such as "A/B", 0 for the empty path (the root) and -1
// when nothing matches. Each name is sought among the children of the entry before it, ignoring
// case, and a stream in the middle of a path ends the search.
qint64 OleCompoundFile::entryAt(const QString& path) const
{
    if (m_entries.empty())
        return -1;
    if (path.isEmpty())
        return 0;
    std::vector<quint32> level = m_rootChildren;
    qint64 current = -1;
    for (const QString& name : path.split(QLatin1Char('/'))) {
        if (current >= 0) {
            if (m_entries[size_t(current)].type != storageEntry)
                return -1;
            level = childrenOf(quint32(current));
        }
        const auto found = std::find_if(level.begin(), level.end(), [&](quint32 at) {
            const Entry& entry = m_entries[at];
            return (entry.type == streamEntry || entry.type == storageEntry)
                   && entry.name.compare(name, Qt::CaseInsensitive) == 0;
        });
        if (found == level.end())
            return -1;
        current = *found;
    }
    return current;
}

QStringList OleCompoundFile::childNames(const QString& storage) const
{
    QStringList names;
    const qint64 at = entryAt(storage);
    // The root is let through by its index, since its type is not storageEntry.
    if (at < 0 || (at > 0 && m_entries[size_t(at)].type != storageEntry))
        return names;
    for (const quint32 child : at == 0 ? m_rootChildren : childrenOf(quint32(at)))
        names.append(m_entries[child].name);
    return names;
}

bool OleCompoundFile::open(const QString& path)
{
    close();
    m_error.clear();
    m_openFailure = OpenFailure::None;
    if (!openSource(path))
        return false;

    // The directory's links are checked first: a loop or a tree deeper than
    // the budget is damage of the whole file.
    const ReadAt readAt = [this](qint64 offset, qint64 length, char* data) { return readFile(offset, length, data); };
    // The answer is also empty when the directory could not be read, so the two steps below still
    // make their own checks.
    const QString problem = compoundDirectoryProblem(readAt, m_fileSize, readLimits().compoundDirectoryDepth);
    if (!problem.isEmpty())
        return fail(OpenFailure::Damaged, problem);
    if (!readHeaderAndTables() || !readDirectory()) {
        // Drops half-filled tables, so that openStream finds m_entries empty.
        close();
        return false;
    }
    return true;
}

std::unique_ptr<OleStream> OleCompoundFile::openStream(const QString& name)
{
    m_streamFailure = StreamFailure::Missing;
    if (m_entries.empty()) {
        m_error = QStringLiteral("the compound file is not open");
        return nullptr;
    }
    const qint64 found = entryAt(name);
    // 0 is the root, which an empty name gives and which cannot be opened as a stream.
    if (found <= 0) {
        m_error = QStringLiteral("the stream %1 is missing").arg(name);
        return nullptr;
    }
    const Entry& entry = m_entries[size_t(found)];
    if (entry.type != streamEntry) {
        m_streamFailure = StreamFailure::NotStream;
        m_error = QStringLiteral("%1 is a storage, not a stream").arg(name);
        return nullptr;
    }
    // Streams below the cutoff lie in the small streams' stream, in sectors
    // of their own.
    const bool small = entry.size < m_miniCutoff;
    std::vector<quint32> chain;
    // The limit for a small stream counts mini sectors: a mini stream of 3 sectors of 512 bytes,
    // with 64-byte mini sectors, has 3 * 8 = 24. m_miniStreamSound is tested first because that
    // count rests on it.
    const bool sound = small ? m_miniStreamSound
                                   && chainOf(m_miniFat, entry.start, entry.size, m_miniSectorSize,
                                              qint64(m_miniStream.size()) * (m_sectorSize / m_miniSectorSize),
                                              chain)
                             : chainOf(m_fat, entry.start, entry.size, m_sectorSize, m_sectorCount, chain);
    // The size test also catches sizes near 2^64, whose rounding up in chainOf wraps to a small
    // count that a short or empty chain would satisfy.
    if (!sound || entry.size > quint64(std::numeric_limits<qint64>::max())) {
        m_streamFailure = StreamFailure::Damaged;
        m_error = QStringLiteral("the stream %1 is damaged: its size or its sectors lie outside the file").arg(name);
        return nullptr;
    }
    m_streamFailure = StreamFailure::None;
    return std::unique_ptr<OleStream>(new OleStream(*this, std::move(chain), small, qint64(entry.size)));
}

// Maps a stream offset to a file offset and gives in run the bytes left in that sector or mini
// sector. False past the end of the chain.
bool OleCompoundFile::locate(const OleStream& stream, qint64 offset, qint64& fileOffset, qint64& run) const
{
    const qint64 unit = stream.m_inMiniStream ? m_miniSectorSize : m_sectorSize;
    const qint64 index = offset / unit;
    if (index >= qint64(stream.m_sectors.size()))
        return false;
    const qint64 within = offset % unit;
    run = unit - within;
    if (!stream.m_inMiniStream) {
        fileOffset = (qint64(stream.m_sectors[size_t(index)]) + 1) * m_sectorSize + within;
        return true;
    }
    // Goes from the mini sector to a place in the mini stream, and from there to the file. With
    // 64-byte mini sectors and 512-byte sectors, byte 10 of mini sector 9 is at 9 * 64 + 10 = 586,
    // which is 74 bytes into the mini stream's second sector; run is then 54.
    const qint64 miniOffset = qint64(stream.m_sectors[size_t(index)]) * m_miniSectorSize + within;
    const qint64 bigIndex = miniOffset / m_sectorSize;
    if (bigIndex >= qint64(m_miniStream.size()))
        return false;
    fileOffset = (qint64(m_miniStream[size_t(bigIndex)]) + 1) * m_sectorSize + miniOffset % m_sectorSize;
    return true;
}

} // namespace formats
