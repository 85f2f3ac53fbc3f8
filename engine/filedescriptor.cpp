#include "engine/filedescriptor.h"

#include <QFile>

#include <climits>
#include <cstring>
#include <unistd.h>

FileDescriptor::~FileDescriptor()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

QString systemReason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

QString readerPathFor(const QByteArray& path, int fd, bool& byDescriptor)
{
    const QString decoded = QFile::decodeName(path);
    byDescriptor = QFile::encodeName(decoded) != path || path.size() >= PATH_MAX;
    if (!byDescriptor)
        return decoded;
    // The calling thread's own table, which a reader may have (see
    // walk::useOwnDescriptorTable); the same as /proc/self otherwise.
    return QStringLiteral("/proc/thread-self/fd/%1").arg(fd);
}

QString readerPathFor(const QByteArray& path, int fd)
{
    bool byDescriptor = false;
    return readerPathFor(path, fd, byDescriptor);
}
