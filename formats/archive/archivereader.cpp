/*
 * Walks through the members of an archive, or the one member of a compressed file, with
 * libarchive, and inflates a zip's Deflate64 members separately when libarchive fails on them.
 * After a successful open(), each next() moves to a member and read() then delivers its bytes
 * until it returns 0, or -1 on failure. What read() notes about unread or failed data decides
 * whether the following next() may go on. The descriptor stays the caller's and must remain open
 * throughout, since the Deflate64 path reads from it too.
 */
#include "formats/archive/archivereader.h"

#include "formats/archive/deflate64inflater.h"
#include "formats/common/zippackage.h"

#include <QFile>
#include <QStringList>

#include <archive.h>
#include <archive_entry.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <unistd.h>

namespace formats {

namespace {

constexpr quint16 kDeflate64 = 9;

const QStringList& singleFileExtensions()
{
    static const QStringList list{".gz", ".bz2", ".xz", ".zst"};
    return list;
}

// libarchive says so in its messages; no password is ever asked for.
bool speaksOfEncryption(const QString& message)
{
    return message.contains(QLatin1String("encrypt"), Qt::CaseInsensitive)
        || message.contains(QLatin1String("passphrase"), Qt::CaseInsensitive)
        || message.contains(QLatin1String("password"), Qt::CaseInsensitive);
}

} // namespace

// A Deflate64 member, inflated from its compressed bytes in the file and
// checked against its size and CRC at its end.
struct ArchiveReader::Deflate64Member {
    // The callback keeps this pointer, so the object must stay at the address where it was built.
    Deflate64Member(int fd, const ZipPackage::StoredBytes& stored)
        : expected(stored)
        , inflater([this, fd](char* data, qint64 size) {
            // Stops at the end of this member's data: with 100 compressed bytes and 96 taken, a
            // request for 4096 reads 4.
            const qint64 wanted = std::min(size, expected.compressedSize - taken);
            if (wanted <= 0)
                return qint64(0);
            ssize_t got;
            // pread leaves the descriptor's offset alone, which libarchive's own reads depend on;
            // a read interrupted by a signal is repeated.
            do
                got = ::pread(fd, data, std::size_t(wanted), off_t(expected.offset + taken));
            while (got < 0 && errno == EINTR);
            // A read error ends the input just as the end of the file does.
            if (got <= 0)
                return qint64(0);
            taken += got;
            return qint64(got);
        })
    {
    }

    // Returns 0 only once the size and CRC of everything inflated match the zip's record, so
    // damage may show only after all bytes were handed out.
    qint64 read(char* buffer, qint64 size, QString& error)
    {
        const qint64 count = inflater.read(buffer, size, error);
        if (count > 0) {
            inflated += count;
            crc = ::crc32_z(crc, reinterpret_cast<const Bytef*>(buffer), z_size_t(count));
        } else if (count == 0 && (inflated != expected.size || crc != expected.crc)) {
            error = QStringLiteral("the Deflate64 data is damaged (its size or CRC does not match)");
            return -1;
        }
        return count;
    }

    const ZipPackage::StoredBytes expected;
    qint64 taken = 0; // compressed bytes read
    qint64 inflated = 0;
    uLong crc = ::crc32_z(0, nullptr, 0);
    Deflate64Inflater inflater;
};

ArchiveReader::ArchiveReader() = default;

ArchiveReader::~ArchiveReader()
{
    if (m_archive)
        archive_read_free(m_archive);
}

// Expects the dot, in any letter case: ".GZ" matches, "gz" does not.
bool ArchiveReader::isSingleFileExtension(const QString& extension)
{
    return singleFileExtensions().contains(extension.toLower());
}

// "notes.txt.gz" gives "notes.txt"; ".gz" and a name without a dot stay whole, so only an empty
// name gives an empty result.
QString ArchiveReader::singleMemberName(const QString& fileName)
{
    const int dot = fileName.lastIndexOf(QLatin1Char('.'));
    if (dot <= 0)
        return fileName;
    return fileName.left(dot);
}

// Folds libarchive's various encryption messages into the single word "encrypted".
QString ArchiveReader::reason() const
{
    const char* message = m_archive ? archive_error_string(m_archive) : nullptr;
    const QString text = message ? QString::fromUtf8(message) : QStringLiteral("the archive cannot be read");
    if (speaksOfEncryption(text))
        return QStringLiteral("encrypted");
    return text;
}

// A non-empty singleName selects single-file mode and becomes the member's name.
bool ArchiveReader::open(int fd, const QString& singleName, QString& error)
{
    // libarchive reads from the current offset, so a descriptor that cannot seek is refused.
    if (::lseek(fd, 0, SEEK_SET) != 0) {
        error = QStringLiteral("cannot read from the start");
        return false;
    }
    m_fd = fd;
    m_singleName = singleName;
    m_singleFile = !singleName.isEmpty();
    m_archive = archive_read_new();
    if (!m_archive) {
        error = QStringLiteral("the file needs more memory than there is");
        return false;
    }
    archive_read_support_filter_all(m_archive);
    archive_read_support_format_all(m_archive);
    // The raw format takes anything: only where the name says that the file
    // is one compressed file (a tar inside still reads as a tar, which bids
    // higher).
    if (m_singleFile)
        archive_read_support_format_raw(m_archive);
    if (archive_read_open_fd(m_archive, fd, 64 * 1024) != ARCHIVE_OK) {
        error = reason();
        return false;
    }
    return true;
}

ArchiveReader::Next ArchiveReader::next(Member& member, QString& error)
{
    // Past a member whose data failed, only the zip reader (which finds
    // each member by the central directory) goes on soundly; libarchive's
    // CAB reader, for one, crashes skipping what is left of it.
    if (m_dataFailed && (archive_format(m_archive) & ARCHIVE_FORMAT_BASE_MASK) != ARCHIVE_FORMAT_ZIP) {
        error = QStringLiteral("the archive cannot be read past a damaged member");
        return Next::Failed;
    }
    // The same reader's skip over a member's data is not to be trusted
    // either: what was not read of it is read and dropped.
    if (m_dataPending && archive_format(m_archive) == ARCHIVE_FORMAT_CAB) {
        // Static to keep 64 KiB off the stack, and one per thread so that parallel readers do not
        // share it.
        static thread_local char scratch[64 * 1024];
        qint64 count;
        while ((count = read(scratch, sizeof scratch, error)) > 0) {
        }
        if (count < 0) {
            error = QStringLiteral("the archive cannot be read past a damaged member");
            return Next::Failed;
        }
    }
    // Cleared only here, as the checks above need the previous member's state.
    m_dataFailed = false;
    m_deflate64.reset();
    m_memberRead = 0;
    archive_entry* entry = nullptr;
    const int status = archive_read_next_header(m_archive, &entry);
    if (status == ARCHIVE_EOF)
        return Next::End;
    // A warning still comes with a usable header, so the member is kept.
    if (status != ARCHIVE_OK && status != ARCHIVE_WARN) {
        error = reason();
        return Next::Failed;
    }
    member = Member();
    m_dataPending = true;
    if (archive_format(m_archive) == ARCHIVE_FORMAT_RAW) {
        // One compressed file: it must have been compressed.
        if (archive_filter_count(m_archive) < 2) {
            // libarchive counts its pass-through filter too: plain bytes give 1, a gzip file 2.
            error = QStringLiteral("not a compressed file");
            return Next::Failed;
        }
        member.name = m_singleName;
    } else if (const char* utf8 = archive_entry_pathname_utf8(entry)) {
        member.name = QString::fromUtf8(utf8);
    } else if (const char* raw = archive_entry_pathname(entry)) {
        // Reached when the name has no UTF-8 form; its raw bytes are then decoded as a local file
        // name.
        member.name = QFile::decodeName(QByteArray(raw));
    }
    m_memberName = member.name;
    // -1 means that the header states no size.
    member.size = archive_entry_size_is_set(entry) ? qint64(archive_entry_size(entry)) : -1;
    member.regular = archive_entry_filetype(entry) == AE_IFREG || archive_format(m_archive) == ARCHIVE_FORMAT_RAW;
    member.encrypted = archive_entry_is_encrypted(entry) != 0;
    return Next::Member;
}

// The error text counts only when -1 is returned: a successful switch to Deflate64 leaves
// libarchive's message in it.
qint64 ArchiveReader::read(char* buffer, qint64 size, QString& error)
{
    if (m_deflate64) {
        const qint64 count = m_deflate64->read(buffer, size, error);
        if (count < 0)
            m_deflate64.reset();
        return count;
    }
    const la_ssize_t count = archive_read_data(m_archive, buffer, size_t(size));
    if (count == 0)
        m_dataPending = false;
    if (count < 0) {
        m_dataFailed = true;
        m_dataPending = false;
        error = reason();
        // Deflate64 inflation starts at the member's first byte, so it may step in only while none
        // has been delivered; later it would repeat data. The nested call takes the branch at the
        // top, so it goes one level deep.
        if (m_memberRead == 0 && startDeflate64()) {
            m_dataFailed = false;
            return read(buffer, size, error);
        }
        return -1;
    }
    m_memberRead += count;
    return qint64(count);
}

// Returns false, leaving libarchive's error to stand, unless the current member is an unencrypted
// Deflate64 one.
bool ArchiveReader::startDeflate64()
{
    if ((archive_format(m_archive) & ARCHIVE_FORMAT_BASE_MASK) != ARCHIVE_FORMAT_ZIP || m_zipUnreadable)
        return false;
    if (!m_zip) {
        m_zip = std::make_unique<ZipPackage>();
        // Reopens the file through its descriptor, as no path is known here; descriptor 7 becomes
        // "/proc/self/fd/7". The package is kept for later members, and a failed open is
        // remembered and not tried again.
        if (!m_zip->open(QStringLiteral("/proc/self/fd/%1").arg(m_fd))) {
            m_zip.reset();
            m_zipUnreadable = true;
            return false;
        }
    }
    ZipPackage::StoredBytes stored;
    // In zip, flag bit 0 marks an encrypted member.
    if (!m_zip->storedBytes(m_memberName, stored) || stored.method != kDeflate64 || (stored.flags & 0x0001))
        return false;
    m_deflate64 = std::make_unique<Deflate64Member>(m_fd, stored);
    return true;
}

} // namespace formats
