/*
 * Reads the members of a zip file by positioned reads on one open descriptor. Opening turns the
 * end record and the central directory into a list of entries and an index by name; a later
 * request goes through that index and then the member's local header to find where its data
 * starts. A deflated member within the limits is inflated in one libdeflate call, and other
 * readable members come in chunks through a device. Both routes add to the package's running
 * totals of inflated and consumed bytes, which the budgets and the ratio rule test, so what one
 * member inflates counts against the next. A member device refers back to its package, even in its
 * destructor, so the package must outlive it.
 */
#include "formats/common/zippackage.h"

#include "formats/common/readbudget.h"

#include <QFileInfo>
#include <QtEndian>

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

#include <unistd.h>

namespace formats {

namespace {

// Signatures are compared after a little-endian read: 0x06054b50 is the bytes 50 4B 05 06 in the
// file.
constexpr quint32 endOfDirectorySignature = 0x06054b50;
constexpr quint32 zip64LocatorSignature = 0x07064b50;
constexpr quint32 zip64EndSignature = 0x06064b50;
constexpr quint32 directoryEntrySignature = 0x02014b50;
constexpr quint32 localHeaderSignature = 0x04034b50;
// These are the fixed parts of the records; names, extra fields and comments of variable length
// follow them and are measured separately.
constexpr qint64 endOfDirectorySize = 22;
constexpr qint64 directoryEntrySize = 46;
constexpr qint64 localHeaderSize = 30;
constexpr quint16 stored = 0;
constexpr quint16 deflated = 8;

// The little-endian fields of the zip records.
quint16 u16(const char* p)
{
    // Variable-length names put records at odd addresses; this overload accepts an unaligned
    // pointer. The caller must have checked that the bytes are there.
    return qFromLittleEndian<quint16>(p);
}

quint32 u32(const char* p)
{
    return qFromLittleEndian<quint32>(p);
}

quint64 u64(const char* p)
{
    return qFromLittleEndian<quint64>(p);
}

QString damaged()
{
    return QStringLiteral("the zip package's central directory is damaged");
}

QString crcMismatch()
{
    return QStringLiteral("the member is damaged: its data does not match its CRC");
}

QString memberDamaged()
{
    return QStringLiteral("the member is damaged: its compressed data cannot be inflated");
}

// Whether the stretch of inflation that began at stretch[tier] is past a
// ratio limit: from memberRatioFloorBytes inflated at more than inflationRatio
// per compressed byte taken, and (steep) from steepRatioFloorBytes at more
// than steepInflationRatio. Each stretch that passes starts the next, so
// that compressible data in front does not hide a bomb behind it.
bool pastInflationRatio(qint64 inflated, qint64 consumed, qint64 (&stretch)[2][2])
{
    const ReadLimits& limits = readLimits();
    // Tier 0 is the steep limit and tier 1 the plain one; the same order holds in ratios and
    // stretch.
    const qint64 floors[2] = {limits.steepRatioFloorBytes, limits.memberRatioFloorBytes};
    // The maximum keeps the steep tier from being stricter than the plain one if the limits are
    // configured the other way round.
    const qint64 ratios[2] = {std::max(limits.steepInflationRatio, limits.inflationRatio), limits.inflationRatio};
    for (int tier = 0; tier < 2; ++tier) {
        const qint64 grown = inflated - stretch[tier][0];
        // Too little output to judge. The start stays where it is, so small steps add up over
        // calls until they reach the floor.
        if (grown < floors[tier])
            continue;
        // Dividing the output avoids the overflow that multiplying the input could bring. With a
        // ratio of 100, 1,000,000 bytes grown from 9,999 consumed is past the limit (10,000 >
        // 9,999), while 10,000 consumed passes.
        if (grown / ratios[tier] > consumed - stretch[tier][1])
            return true;
        stretch[tier][0] = inflated;
        stretch[tier][1] = consumed;
    }
    return false;
}

// A libdeflate decompressor must not be used by two threads at once, so each thread gets its own,
// allocated on first use and freed when the thread ends.
libdeflate_decompressor* threadDecompressor()
{
    struct Holder {
        libdeflate_decompressor* decompressor = libdeflate_alloc_decompressor();
        ~Holder() { libdeflate_free_decompressor(decompressor); }
    };
    static thread_local Holder holder;
    return holder.decompressor;
}

// Members up to this size that a reader streams are inflated whole when
// opened (libdeflate is several times faster than zlib's stream) and handed
// out from memory.
constexpr qint64 wholeStreamedMemberBytes = 4 * 1024 * 1024;

} // namespace

// False means that the member was not delivered here, not that it is bad: the caller can still
// stream it. The damaged flag is set only when libdeflate finds the deflated data itself invalid.
// The package's totals change only on success, so a stream that starts over does not count the
// member twice.
bool ZipPackage::inflateWhole(const Entry& entry, qint64 offset, qint64 maxSize, QByteArray& data,
                              bool& damaged)
{
    data.clear();
    damaged = false;
    // The budgets and the ratio rule as the stream applies them, taken
    // from the size the member declares: at most that much is inflated here.
    const ReadLimits& limits = readLimits();
    // Starts from zero, since this judges the member alone by its declared sizes; the package's
    // own stretches are checked after inflation.
    qint64 stretch[2][2] = {{0, 0}, {0, 0}};
    // Deflated data is at most a little larger than what it inflates to; a
    // member that says otherwise is streamed.
    if (entry.method != deflated || entry.size > maxSize || entry.size > limits.memberBytes
        || entry.size > std::numeric_limits<int>::max() / 2
        || entry.compressedSize > entry.size + entry.size / 8 + 1024
        || m_inflated + entry.size > limits.packageBytes
        || pastInflationRatio(entry.size, entry.compressedSize, stretch) || readInterrupted())
        return false;
    // The cast fits: size is at most half of the int range, and the compressed size exceeds it by
    // no more than an eighth and 1024 bytes.
    QByteArray compressed(int(entry.compressedSize), Qt::Uninitialized);
    if (!readAt(offset, compressed.data(), entry.compressedSize))
        return false;
    data.resize(int(entry.size));
    size_t actual = 0;
    const libdeflate_result result = libdeflate_deflate_decompress(
        threadDecompressor(), compressed.constData(), size_t(compressed.size()), data.data(), size_t(data.size()),
        &actual);
    // Data that inflates to more than the declared size ends here as well, but with damaged left
    // false, so that streaming can go on to deliver it or name the reason.
    if (result != LIBDEFLATE_SUCCESS && result != LIBDEFLATE_SHORT_OUTPUT) {
        // Damaged, or more than it declares: the stream tells which, and
        // where.
        damaged = result == LIBDEFLATE_BAD_DATA;
        data.clear();
        return false;
    }
    // Because a place for the actual length was passed, libdeflate succeeds on data shorter than
    // declared; the unused tail of the buffer is cut off before the CRC is taken.
    data.resize(int(actual));
    // The package's ratio, over the stretches the stream would have checked.
    qint64 packageStretch[2][2];
    // Worked on as a copy, because the ratio check moves the starts as it goes and a refusal must
    // leave the package's state as it was.
    std::memcpy(packageStretch, m_stretchStart, sizeof packageStretch);
    // A wrong CRC or ratio is not explained here; the caller streams the member again and gets the
    // reason from there.
    if (libdeflate_crc32(0, data.constData(), size_t(data.size())) != entry.crc
        || pastInflationRatio(m_inflated + qint64(actual), m_consumed + entry.compressedSize, packageStretch)) {
        data.clear();
        return false;
    }
    std::memcpy(m_stretchStart, packageStretch, sizeof packageStretch);
    m_inflated += qint64(actual);
    m_consumed += entry.compressedSize;
    return true;
}

ZipPackage::ZipPackage() = default;
ZipPackage::~ZipPackage() = default;

bool ZipPackage::open(const QString& path)
{
    m_file.setFileName(path);
    // Unbuffered, as the data is read through the descriptor and QFile's own buffer would serve
    // nothing.
    if (!m_file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        m_error = m_file.errorString();
        return false;
    }
    m_fileSize = m_file.size();
    if (!readCentralDirectory()) {
        // Entries parsed before the damage are dropped, so lookups after a failed open find
        // nothing. The reason is already in m_error.
        m_entries.clear();
        m_byName.clear();
        m_file.close();
        return false;
    }
    return true;
}

bool ZipPackage::readAt(qint64 offset, char* data, qint64 size)
{
    // Subtracting instead of adding offset and size avoids overflow. In a file of 100 bytes, 20
    // bytes at 90 are refused since 90 > 80; a size above the file's makes the right side negative
    // and is refused too.
    if (offset < 0 || size < 0 || offset > m_fileSize - size) {
        m_readError = QStringLiteral("the member runs past the end of the file");
        return false;
    }
    // One positioned read, not a seek and a read: two system calls a member.
    const int descriptor = m_file.handle();
    qint64 done = 0;
    while (done < size) {
        // pread leaves the file position alone, so several member devices can read in turn without
        // disturbing one another. It may return fewer bytes than asked, hence the loop.
        const ssize_t got = ::pread(descriptor, data + done, std::size_t(size - done), off_t(offset + done));
        if (got < 0 && errno == EINTR)
            continue;
        // Zero bytes inside the checked range means that the file has become shorter since its
        // size was taken at opening.
        if (got <= 0) {
            m_readError = got < 0 ? QString::fromLocal8Bit(std::strerror(errno))
                                  : QStringLiteral("the file ends before the member does");
            return false;
        }
        done += got;
    }
    return true;
}

bool ZipPackage::readCentralDirectory()
{
    // The end record is in the last 22 bytes and the comment after it.
    const qint64 tailSize = std::min(m_fileSize, endOfDirectorySize + 0xFFFF);
    // At most 22 + 65535 = 65557 bytes, as the comment's length is a 16-bit field.
    QByteArray tail(int(tailSize), Qt::Uninitialized);
    if (tailSize < endOfDirectorySize || !readAt(m_fileSize - tailSize, tail.data(), tailSize)) {
        m_error = QStringLiteral("not a zip package");
        return false;
    }
    // The record whose comment ends the file; else (bytes appended after
    // the package) the last one whose comment fits.
    qint64 end = -1;
    // Scans backwards because the signature's bytes can also occur earlier or inside the comment.
    // In a tail of 122 bytes, a record at 90 with a comment of 10 ends at 90 + 22 + 10 = 122 and
    // is taken at once.
    for (qint64 at = tailSize - endOfDirectorySize; at >= 0; --at) {
        if (u32(tail.constData() + at) != endOfDirectorySignature)
            continue;
        const qint64 commentEnd = at + endOfDirectorySize + u16(tail.constData() + at + 20);
        if (commentEnd == tailSize) {
            end = at;
            break;
        }
        // The first fit met going backwards is the last in the file; later finds do not replace
        // it, though an exact one still does.
        if (end < 0 && commentEnd <= tailSize)
            end = at;
    }
    if (end < 0) {
        m_error = QStringLiteral("not a zip package");
        return false;
    }
    const char* record = tail.constData() + end;
    quint64 count = u16(record + 10);
    quint64 directorySize = u32(record + 12);
    quint64 directoryOffset = u32(record + 16);
    // Turns the position in the tail into one in the file: with 100000 bytes, a tail of 65557 and
    // the record at 65535 in it, this gives 99978, which is 22 before the end.
    const qint64 endOffset = m_fileSize - tailSize + end;
    char locator[20];
    // The zip64 locator stands directly before the end record. Without one the 16-bit and 32-bit
    // values above stand; once one is found, a bad zip64 record is an error and there is no
    // falling back.
    if (endOffset >= 20 && readAt(endOffset - 20, locator, 20) && u32(locator) == zip64LocatorSignature) {
        char zip64[56];
        const quint64 at = u64(locator + 8);
        // Compared unsigned before the cast, since a value above the signed range would turn into
        // a negative offset.
        if (at > quint64(m_fileSize) || !readAt(qint64(at), zip64, 56) || u32(zip64) != zip64EndSignature) {
            m_error = damaged();
            return false;
        }
        count = u64(zip64 + 32);
        directorySize = u64(zip64 + 40);
        directoryOffset = u64(zip64 + 48);
    }
    // The offset is tested first so that the subtraction cannot wrap. The last test bounds the
    // count by what the directory can hold: 460 bytes allow at most 10 entries, which also bounds
    // the reservation below.
    if (directoryOffset > quint64(m_fileSize) || directorySize > quint64(m_fileSize) - directoryOffset
        || count > directorySize / directoryEntrySize) {
        m_error = damaged();
        return false;
    }
    QByteArray directory(int(directorySize), Qt::Uninitialized);
    if (directorySize > quint64(std::numeric_limits<int>::max())
        || !readAt(qint64(directoryOffset), directory.data(), qint64(directorySize))) {
        m_error = damaged();
        return false;
    }
    m_entries.reserve(std::size_t(count));
    const char* p = directory.constData();
    const char* const limit = p + directory.size();
    for (quint64 i = 0; i < count; ++i) {
        // The fixed part must be inside the directory before its length fields are read; the
        // second check then covers the name, extra field and comment.
        if (limit - p < directoryEntrySize || u32(p) != directoryEntrySignature) {
            m_error = damaged();
            return false;
        }
        const int nameLength = u16(p + 28);
        const int extraLength = u16(p + 30);
        const int commentLength = u16(p + 32);
        if (limit - p < directoryEntrySize + nameLength + extraLength + commentLength) {
            m_error = damaged();
            return false;
        }
        // Sizes and CRC come from the central directory, as a local header may leave them zero
        // when the writer did not know them in advance.
        Entry entry;
        entry.flags = u16(p + 8);
        entry.method = u16(p + 10);
        entry.crc = u32(p + 16);
        quint64 compressedSize = u32(p + 20);
        quint64 size = u32(p + 24);
        quint64 offset = u32(p + 42);
        entry.name = QString::fromUtf8(p + directoryEntrySize, nameLength);
        // Sizes and offset that do not fit 32 bits are in the zip64 extra
        // field, in this order, each only where its field says 0xFFFFFFFF.
        const char* extra = p + directoryEntrySize + nameLength;
        const char* const extraEnd = extra + extraLength;
        while (extraEnd - extra >= 4) {
            const quint16 id = u16(extra);
            const quint16 length = u16(extra + 2);
            const char* field = extra + 4;
            if (extraEnd - field < length)
                break;
            if (id == 0x0001) {
                const char* value = field;
                // The loop writes through the pointers, so a value is replaced in place. If size
                // and offset say 0xFFFFFFFF and the compressed size does not, the first 8 bytes
                // are the size and the next 8 the offset.
                for (quint64* target : {&size, &compressedSize, &offset}) {
                    if (*target != 0xFFFFFFFF)
                        continue;
                    if (field + length - value < 8)
                        break;
                    *target = u64(value);
                    value += 8;
                }
            }
            extra = field + length;
        }
        // Compressed size and offset cannot exceed the file, but the inflated size can, so that
        // one need only fit a qint64. The casts below rely on this.
        if (compressedSize > quint64(m_fileSize) || offset > quint64(m_fileSize)
            || size > quint64(std::numeric_limits<qint64>::max())) {
            m_error = damaged();
            return false;
        }
        entry.compressedSize = qint64(compressedSize);
        entry.size = qint64(size);
        entry.localHeaderOffset = qint64(offset);
        // A name repeated several times is listed once as a duplicate. The insert replaces the
        // index, so the last entry wins, while earlier ones remain in m_entries without being
        // reachable by name.
        const auto known = m_byName.constFind(entry.name);
        if (known != m_byName.constEnd() && !m_duplicates.contains(entry.name))
            m_duplicates.append(entry.name);
        m_byName.insert(entry.name, int(m_entries.size()));
        m_entries.push_back(std::move(entry));
        p += directoryEntrySize + nameLength + extraLength + commentLength;
    }
    return true;
}

const ZipPackage::Entry* ZipPackage::entryOf(const QString& member) const
{
    const auto found = m_byName.constFind(member);
    // Points into m_entries, so it holds only while that vector is unchanged; the vector is filled
    // during open.
    return found == m_byName.constEnd() ? nullptr : &m_entries[std::size_t(*found)];
}

bool ZipPackage::contains(const QString& member) const
{
    return entryOf(member) != nullptr;
}

qint64 ZipPackage::declaredSize(const QString& member) const
{
    const Entry* entry = entryOf(member);
    // -1 tells a member that is missing from one that is empty.
    return entry ? entry->size : -1;
}

bool ZipPackage::isEncrypted(const QString& member) const
{
    const Entry* entry = entryOf(member);
    // Bit 0 of the flags marks encryption. A missing member gives false.
    return entry && (entry->flags & 0x0001);
}

QStringList ZipPackage::memberNames() const
{
    QStringList names;
    names.reserve(m_byName.size());
    for (std::size_t i = 0; i < m_entries.size(); ++i) {
        // Names come in directory order; an entry that a later one of the same name replaced is
        // passed over, so no name appears twice.
        if (m_byName.value(m_entries[i].name) == int(i))
            names.append(m_entries[i].name);
    }
    return names;
}

PartFailures ZipPackage::failures() const
{
    PartFailures failures;
    for (const QString& name : m_duplicates)
        failures.append({name, QStringLiteral("the package holds more than one member of this name; the last is read")});
    // Damage is added when a member device is destroyed, so a call made while a device is still
    // open cannot include what its destructor would find.
    failures += m_damaged;
    return failures;
}

PartFailures ZipPackage::failuresBeside(const PartFailures& named) const
{
    PartFailures result;
    for (const PartFailure& failure : failures()) {
        // A failure counts as named if the other list has the same part or mentions this part in
        // the text of a reason.
        const bool alreadyNamed = std::any_of(named.begin(), named.end(), [&](const PartFailure& other) {
            return other.part == failure.part || other.reason.contains(failure.part);
        });
        if (!alreadyNamed)
            result.append(failure);
    }
    return result;
}

bool ZipPackage::canRead(const Entry& entry)
{
    if (entry.flags & 0x0001) {
        m_error = QStringLiteral("%1 is encrypted").arg(entry.name);
        return false;
    }
    if (entry.method != stored && entry.method != deflated) {
        m_error = QStringLiteral("%1: compressed with a method not read here (%2)").arg(entry.name).arg(entry.method);
        return false;
    }
    return true;
}

qint64 ZipPackage::dataOffset(const Entry& entry)
{
    char header[localHeaderSize];
    // The local header must be read because its name and extra lengths can differ from those in
    // the central directory.
    if (!readAt(entry.localHeaderOffset, header, localHeaderSize) || u32(header) != localHeaderSignature) {
        m_error = QStringLiteral("%1: the member's local header is damaged").arg(entry.name);
        return -1;
    }
    // A header at 1000 with a name of 10 bytes and an extra field of 4 puts the data at 1000 + 30
    // + 10 + 4 = 1044.
    const qint64 offset = entry.localHeaderOffset + localHeaderSize + u16(header + 26) + u16(header + 28);
    // The compressed size was held to the file's size when the directory was read, so the
    // subtraction cannot go negative.
    if (offset > m_fileSize - entry.compressedSize) {
        m_error = QStringLiteral("%1: the member runs past the end of the file").arg(entry.name);
        return -1;
    }
    return offset;
}

bool ZipPackage::storedBytes(const QString& member, StoredBytes& stored)
{
    const Entry* entry = entryOf(member);
    if (!entry) {
        m_error = QStringLiteral("%1 is missing").arg(member);
        return false;
    }
    // canRead is not asked here: an encrypted member or one of another method is described as
    // well, and the caller has the method and flags to decide by.
    const qint64 offset = dataOffset(*entry);
    if (offset < 0)
        return false;
    stored = {entry->method, entry->flags, entry->crc, offset, entry->compressedSize, entry->size};
    return true;
}

bool ZipPackage::read(const QString& member, QByteArray& data, qint64 maxSize)
{
    data.clear();
    const Entry* entry = entryOf(member);
    if (!entry) {
        m_error = QStringLiteral("%1 is missing").arg(member);
        return false;
    }
    if (!canRead(*entry))
        return false;
    // A deflated member whose size is known and allowed is inflated whole,
    // in one call; otherwise (and where its recorded size turns out to be
    // wrong, or the whole fails a check) it is streamed, which finds and
    // names what is wrong.
    if (entry->method == deflated) {
        const qint64 offset = dataOffset(*entry);
        if (offset < 0)
            return false;
        bool damaged = false;
        if (inflateWhole(*entry, offset, maxSize, data, damaged))
            return true;
        // Invalid deflated data would fail in the stream too, so the member is refused without
        // inflating it again.
        if (damaged) {
            m_error = QStringLiteral("%1: %2").arg(member, memberDamaged());
            return false;
        }
    }
    std::unique_ptr<QIODevice> device = openMember(member);
    if (!device)
        return false;
    char buffer[64 * 1024];
    for (;;) {
        const qint64 got = device->read(buffer, sizeof buffer);
        // The device gives -1 both at the end and on failure; failed() after the loop tells them
        // apart.
        if (got <= 0)
            break;
        // Tests the bytes really delivered, before they are appended, so a member that declares
        // too small a size is still held to maxSize.
        if (data.size() + got > maxSize) {
            m_error = QStringLiteral("%1 is larger than %2 bytes").arg(member).arg(maxSize);
            data.clear();
            return false;
        }
        data.append(buffer, int(got));
    }
    if (static_cast<ZipMemberDevice*>(device.get())->failed()) {
        m_error = QStringLiteral("%1: %2").arg(member, device->errorString());
        data.clear();
        return false;
    }
    return true;
}

std::unique_ptr<QIODevice> ZipPackage::openMember(const QString& member)
{
    const Entry* entry = entryOf(member);
    if (!entry) {
        m_error = QStringLiteral("%1 is missing").arg(member);
        return nullptr;
    }
    if (!canRead(*entry))
        return nullptr;
    const qint64 offset = dataOffset(*entry);
    if (offset < 0)
        return nullptr;
    std::unique_ptr<ZipMemberDevice> device(new ZipMemberDevice(*this, *entry, offset));
    // start() has to come before any read, as it prepares either the whole data or the zlib stream
    // that reading draws on.
    if (!device->start()) {
        m_error = QStringLiteral("%1: %2").arg(member, device->errorString());
        return nullptr;
    }
    device->open(QIODevice::ReadOnly);
    return device;
}

struct ZipMemberDevice::Inflater {
    z_stream stream{};
    bool ready = false;
    // inflateEnd is due only after a successful inflateInit2, which ready records.
    ~Inflater()
    {
        if (ready)
            inflateEnd(&stream);
    }
};

ZipMemberDevice::ZipMemberDevice(ZipPackage& package, const ZipPackage::Entry& entry, qint64 dataOffset)
    : m_package(package)
    , m_entry(entry)
    , m_dataOffset(dataOffset)
{
}

bool ZipMemberDevice::start()
{
    m_crc = quint32(crc32(0, nullptr, 0));
    // A stored member needs no inflater, so m_inflater stays null; produce allows for that.
    if (m_entry.method != deflated)
        return true;
    bool damaged = false;
    // The damaged flag is not looked at: the stream below hands out what precedes the damage and
    // then names it.
    if (m_entry.size <= wholeStreamedMemberBytes
        && m_package.inflateWhole(m_entry, m_dataOffset, wholeStreamedMemberBytes, m_whole, damaged)) {
        m_inflatedWhole = true;
        m_inflated = m_whole.size();
        // Set as if the whole had been streamed. Its CRC and budgets were checked in inflateWhole,
        // so reading has only to copy.
        m_read = m_entry.compressedSize;
        return true;
    }
    m_inflater = std::make_unique<Inflater>();
    // Negative window bits select raw deflate data without a zlib header and checksum, which is
    // how zip holds it.
    if (inflateInit2(&m_inflater->stream, -MAX_WBITS) != Z_OK) {
        setErrorString(budgetreason::outOfMemory());
        return false;
    }
    m_inflater->ready = true;
    return true;
}

ZipMemberDevice::~ZipMemberDevice()
{
    // Left before its end but near it (a reader stops at the end of the XML
    // it wants): the rest is inflated, within the budget, to check the member
    // against its CRC. Damage found is named by the package.
    constexpr qint64 verifiedRest = 4 * 1024 * 1024;
    if (m_atEnd || m_failed || m_inflatedWhole || readInterrupted() || m_entry.compressedSize - m_read > verifiedRest)
        return;
    char scratch[64 * 1024];
    for (;;) {
        // Goes through produce like any read, so the rest also counts towards the package's
        // totals.
        const qint64 got = produce(scratch, sizeof scratch);
        if (got == 0)
            return;
        if (got < 0)
            break;
    }
    // An interrupt or a spent budget says nothing about the member's data, so it is not recorded
    // as damage.
    if (m_reason != budgetreason::interrupted() && m_reason != budgetreason::memberInflates()
        && m_reason != budgetreason::packageInflates())
        m_package.m_damaged.append({m_entry.name, m_reason});
}

// An empty string means that the bytes may be taken. They are passed in because the totals do not
// include them yet.
QString ZipMemberDevice::overBudget(qint64 more) const
{
    if (readInterrupted())
        return budgetreason::interrupted();
    const ReadLimits& limits = readLimits();
    if (m_package.m_inflated + more > limits.packageBytes)
        return budgetreason::packageInflates();
    if (m_inflated + more > limits.memberBytes)
        return budgetreason::memberInflates();
    return QString();
}

void ZipMemberDevice::fail(const QString& reason)
{
    m_failed = true;
    m_reason = reason;
}

// Gives the number of bytes produced, 0 at the end once the CRC has matched, or -1 with the reason
// in m_reason. maxSize must be positive, since for a stored member zero would look like the end;
// readData filters that out beforehand.
qint64 ZipMemberDevice::produce(char* data, qint64 maxSize)
{
    const qint64 remainingInput = m_entry.compressedSize - m_read;
    qint64 got = 0;
    qint64 consumed = 0;
    if (m_entry.method == stored) {
        got = std::min(maxSize, remainingInput);
        if (got == 0) {
            if (m_crc != m_entry.crc) {
                fail(crcMismatch());
                return -1;
            }
            return 0;
        }
        if (!m_package.readAt(m_dataOffset + m_read, data, got)) {
            fail(QStringLiteral("the member cannot be read: %1").arg(m_package.m_readError));
            return -1;
        }
        m_read += got;
        consumed = got;
    } else {
        z_stream& stream = m_inflater->stream;
        stream.next_out = reinterpret_cast<Bytef*>(data);
        stream.avail_out = uInt(maxSize);
        int status = Z_OK;
        while (stream.avail_out > 0) {
            // More input is fetched only when zlib has used up the last piece, because next_in
            // points into m_input and resizing it earlier would lose unread bytes.
            if (stream.avail_in == 0 && m_read < m_entry.compressedSize) {
                const qint64 take = std::min<qint64>(64 * 1024, m_entry.compressedSize - m_read);
                m_input.resize(int(take));
                if (!m_package.readAt(m_dataOffset + m_read, m_input.data(), take)) {
                    fail(QStringLiteral("the member cannot be read: %1").arg(m_package.m_readError));
                    return -1;
                }
                m_read += take;
                stream.next_in = reinterpret_cast<Bytef*>(m_input.data());
                stream.avail_in = uInt(take);
            }
            const uInt before = stream.avail_in;
            status = inflate(&stream, Z_NO_FLUSH);
            // Counts what zlib took in this call, not what was fetched from the file.
            consumed += before - stream.avail_in;
            // Output may have been made together with the end. It is returned first, and the next
            // call, where inflate reports the end again without output, compares the CRC.
            if (status == Z_STREAM_END)
                break;
            if (status == Z_BUF_ERROR && stream.avail_in == 0 && m_read >= m_entry.compressedSize) {
                // Out of input before the end of the deflated stream.
                fail(QStringLiteral("the member is cut short"));
                return -1;
            }
            if (status != Z_OK && status != Z_BUF_ERROR) {
                fail(memberDamaged());
                return -1;
            }
        }
        got = maxSize - qint64(stream.avail_out);
        if (got == 0 && status == Z_STREAM_END) {
            if (m_crc != m_entry.crc) {
                fail(crcMismatch());
                return -1;
            }
            return 0;
        }
    }
    // Tested after inflation but before the bytes are handed over, so the overshoot is at most one
    // call's buffer.
    const QString reason = overBudget(got);
    if (!reason.isEmpty()) {
        fail(reason);
        return -1;
    }
    m_crc = quint32(libdeflate_crc32(m_crc, data, size_t(got)));
    m_inflated += got;
    m_package.m_inflated += got;
    m_package.m_consumed += consumed;
    // Input fetched but not yet used must not count, or the ratio would look better than it is:
    // with 65536 read and 60000 still waiting, 5536 were taken.
    const qint64 taken = m_read - (m_inflater ? qint64(m_inflater->stream.avail_in) : 0);
    if (pastInflationRatio(m_inflated, taken, m_stretchStart)) {
        fail(budgetreason::memberInflates());
        return -1;
    }
    // The package is tested besides the member, so that many members each under the floor still
    // add up to one stretch.
    if (pastInflationRatio(m_package.m_inflated, m_package.m_consumed, m_package.m_stretchStart)) {
        fail(budgetreason::packageInflates());
        return -1;
    }
    return got;
}

qint64 ZipMemberDevice::readData(char* data, qint64 maxSize)
{
    // -1 rather than 0, since QIODevice takes 0 to mean that more data may come later.
    if (m_atEnd || m_failed)
        return -1;
    if (maxSize <= 0)
        return 0;
    if (m_inflatedWhole) {
        // The data is in memory already, but an interrupt must stop the reader here as it does
        // when streaming.
        if (readInterrupted()) {
            fail(budgetreason::interrupted());
            m_atEnd = true;
            setErrorString(m_reason);
            return -1;
        }
        const qint64 got = std::min<qint64>(maxSize, m_whole.size() - m_served);
        if (got == 0) {
            m_atEnd = true;
            return -1;
        }
        std::memcpy(data, m_whole.constData() + m_served, std::size_t(got));
        m_served += got;
        return got;
    }
    // Inflated a chunk at a time, so that an interrupt or a bomb is seen soon.
    constexpr qint64 chunk = 256 * 1024;
    // May return less than was asked for; QIODevice allows that and the reader calls again.
    const qint64 got = produce(data, std::min(maxSize, chunk));
    if (got == 0) {
        m_atEnd = true;
        return -1;
    }
    if (got < 0) {
        m_atEnd = true;
        // fail keeps the reason for the package; errorString needs it set here as well, and
        // openMember's callers read it there.
        setErrorString(m_reason);
        return -1;
    }
    return got;
}

} // namespace formats
