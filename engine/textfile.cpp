/*
 * Opens a file, makes sure that it is a regular one and reads it piece by piece, through a POSIX
 * descriptor on Unix and through QFile elsewhere. On Unix both ways of opening meet in openAt,
 * which checks the type at once or, for a file known to be regular, leaves that to the first read.
 * Open an object once: only the destructor closes its descriptor.
 */
#include "engine/textfile.h"

#include "engine/directorywalker.h"
#include "engine/filename.h"

#ifdef Q_OS_UNIX
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#else
#include <QFileInfo>
#endif

namespace {

const QString kNotRegular = QStringLiteral("not a regular file");

} // namespace

#ifdef Q_OS_UNIX

namespace {

QString systemReason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace

TextFile::~TextFile()
{
    if (m_descriptor >= 0)
        ::close(m_descriptor);
}

bool TextFile::open(const walk::FileEntry& entry)
{
    const int directory = entry.directory ? entry.directory->descriptor() : -1;
    // Without a directory handle the full path is used, and the type is then checked on opening.
    if (directory < 0)
        return open(entry.filePath());
    return openAt(directory, entry.nativeName.constData(), entry.knownRegular);
}

bool TextFile::open(const QString& path)
{
    return openAt(AT_FDCWD, filename::encode(path).constData(), false);
}

bool TextFile::openAt(int directory, const char* name, bool knownRegular)
{
    do {
        // O_NONBLOCK lets a FIFO without a writer open at once; reads of regular files are
        // unaffected.
        m_descriptor = ::openat(directory, name, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    } while (m_descriptor < 0 && errno == EINTR);
    if (m_descriptor < 0) {
        m_error = systemReason(errno);
        return false;
    }
    return knownRegular || checkRegular();
}

bool TextFile::checkRegular()
{
    // Set even if the check fails, so that read does not repeat it. The descriptor stays open
    // until the destructor.
    m_typeChecked = true;
    struct stat status;
    if (::fstat(m_descriptor, &status) != 0) {
        m_error = systemReason(errno);
        return false;
    }
    if (!S_ISREG(status.st_mode)) {
        m_error = kNotRegular;
        return false;
    }
    return true;
}

qint64 TextFile::read(char* buffer, qint64 maximum)
{
    ssize_t count;
    do {
        count = ::read(m_descriptor, buffer, static_cast<size_t>(maximum));
    } while (count < 0 && errno == EINTR);
    // Saved now, as the fstat in checkRegular may overwrite errno.
    const int error = errno;
    // The first read tells: a regular file's brings data short of the end of
    // a full buffer, or reaches its end; anything else is checked.
    if (!m_typeChecked) {
        m_typeChecked = true;
        // 300 bytes read into a 4096-byte buffer need no check. An empty file costs one fstat and
        // still returns 0, while a directory's failed read is reported as not a regular file.
        if ((count <= 0 || count == maximum) && !checkRegular())
            return -1;
    }
    if (count < 0)
        m_error = QStringLiteral("read error: ") + systemReason(error);
    return static_cast<qint64>(count);
}

qint64 TextFile::size()
{
    struct stat status;
    if (::fstat(m_descriptor, &status) != 0) {
        m_error = QStringLiteral("read error: ") + systemReason(errno);
        return -1;
    }
    return static_cast<qint64>(status.st_size);
}

#else

TextFile::~TextFile() = default;

bool TextFile::open(const walk::FileEntry& entry)
{
    return open(entry.filePath());
}

qint64 TextFile::size()
{
    return m_file.size();
}

bool TextFile::open(const QString& path)
{
    // Checked by path before opening, so that nothing but a regular file is opened.
    if (!QFileInfo(path).isFile()) {
        m_error = kNotRegular;
        return false;
    }
    m_file.setFileName(path);
    if (!m_file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        m_error = m_file.errorString();
        return false;
    }
    return true;
}

qint64 TextFile::read(char* buffer, qint64 maximum)
{
    const qint64 count = m_file.read(buffer, maximum);
    if (count < 0)
        m_error = QStringLiteral("read error: ") + m_file.errorString();
    return count;
}

#endif
