#include "formats/common/zippackage.h"

#include "formats/common/readbudget.h"

#include <QFile>
#include <QFileInfo>

#include <zip.h>

namespace formats {

namespace {

QString libzipError(int code)
{
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    const QString text = QString::fromUtf8(zip_error_strerror(&error));
    zip_error_fini(&error);
    return text;
}

QString archiveError(zip* archive)
{
    return QString::fromUtf8(zip_error_strerror(zip_get_error(archive)));
}

} // namespace

ZipPackage::ZipPackage() = default;

ZipPackage::~ZipPackage()
{
    if (m_archive)
        zip_discard(m_archive);
}

bool ZipPackage::open(const QString& path)
{
    int code = 0;
    m_archive = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &code);
    if (!m_archive) {
        m_error = code == ZIP_ER_NOZIP ? QStringLiteral("not a zip package")
                                       : libzipError(code);
        return false;
    }
    m_fileSize = QFileInfo(path).size();
    return true;
}

qint64 ZipPackage::indexOf(const QString& member) const
{
    if (!m_archive)
        return -1;
    return zip_name_locate(m_archive, member.toUtf8().constData(), 0);
}

bool ZipPackage::contains(const QString& member) const
{
    return indexOf(member) >= 0;
}

bool ZipPackage::isEncrypted(const QString& member) const
{
    const qint64 index = indexOf(member);
    zip_stat_t stat;
    if (index < 0 || zip_stat_index(m_archive, zip_uint64_t(index), 0, &stat) != 0)
        return false;
    return (stat.valid & ZIP_STAT_ENCRYPTION_METHOD) && stat.encryption_method != ZIP_EM_NONE;
}

QStringList ZipPackage::memberNames() const
{
    QStringList names;
    if (!m_archive)
        return names;
    const zip_int64_t count = zip_get_num_entries(m_archive, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        if (const char* name = zip_get_name(m_archive, zip_uint64_t(i), 0))
            names.append(QString::fromUtf8(name));
    }
    return names;
}

bool ZipPackage::read(const QString& member, QByteArray& data, qint64 maxSize)
{
    data.clear();
    std::unique_ptr<QIODevice> device = openMember(member);
    if (!device)
        return false;
    char buffer[64 * 1024];
    for (;;) {
        const qint64 got = device->read(buffer, sizeof buffer);
        if (got <= 0)
            break;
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
    const qint64 index = indexOf(member);
    if (index < 0) {
        m_error = QStringLiteral("%1 is missing").arg(member);
        return nullptr;
    }
    if (isEncrypted(member)) {
        m_error = QStringLiteral("%1 is encrypted").arg(member);
        return nullptr;
    }
    zip_file* file = zip_fopen_index(m_archive, zip_uint64_t(index), 0);
    if (!file) {
        m_error = QStringLiteral("%1: %2").arg(member, archiveError(m_archive));
        return nullptr;
    }
    zip_stat_t stat;
    qint64 compressedSize = 0;
    if (zip_stat_index(m_archive, zip_uint64_t(index), 0, &stat) == 0 && (stat.valid & ZIP_STAT_COMP_SIZE))
        compressedSize = qint64(stat.comp_size);
    auto device = std::make_unique<ZipMemberDevice>(file, *this, member, compressedSize);
    device->open(QIODevice::ReadOnly);
    return device;
}

ZipMemberDevice::ZipMemberDevice(zip_file* file, ZipPackage& package, QString member,
                                 qint64 compressedSize)
    : m_file(file)
    , m_package(package)
    , m_member(std::move(member))
    , m_compressedSize(compressedSize)
{
}

QString ZipMemberDevice::overBudget(qint64 more) const
{
    if (readInterrupted())
        return budgetreason::interrupted();
    const ReadLimits& limits = readLimits();
    const qint64 member = m_inflated + more;
    const qint64 package = m_package.m_inflated + more;
    if (package > limits.packageBytes
        || (package > limits.ratioFloorBytes && package / limits.inflationRatio > m_package.m_fileSize))
        return budgetreason::packageInflates();
    if (member > limits.memberBytes
        || (member > limits.ratioFloorBytes && member / limits.inflationRatio > m_compressedSize))
        return budgetreason::memberInflates();
    return QString();
}

ZipMemberDevice::~ZipMemberDevice()
{
    zip_fclose(m_file);
}

qint64 ZipMemberDevice::readData(char* data, qint64 maxSize)
{
    if (m_atEnd || maxSize <= 0)
        return m_atEnd ? -1 : 0;
    // Inflated a chunk at a time, so that an interrupt or a bomb is seen soon.
    constexpr qint64 chunk = 256 * 1024;
    const zip_int64_t got = zip_fread(m_file, data, zip_uint64_t(qMin(maxSize, chunk)));
    if (got < 0) {
        m_failed = true;
        m_atEnd = true;
        setErrorString(QString::fromUtf8(zip_error_strerror(zip_file_get_error(m_file))));
        return -1;
    }
    if (got == 0) {
        m_atEnd = true;
        return -1;
    }
    const QString reason = overBudget(got);
    if (!reason.isEmpty()) {
        m_failed = true;
        m_atEnd = true;
        setErrorString(reason);
        return -1;
    }
    m_inflated += got;
    m_package.m_inflated += got;
    return got;
}

} // namespace formats
