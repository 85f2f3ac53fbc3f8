#ifndef TESTFILES_H
#define TESTFILES_H

#include <QByteArray>
#include <QDir>
#include <QFile>

#include <fcntl.h>
#include <unistd.h>

// Files for tests that reach past Qt's name conversion.
namespace testfiles {

// Writes content to a file named by raw bytes, its folders made first.
inline bool writeRawName(const QByteArray& path, const QByteArray& content)
{
    const int slash = path.lastIndexOf('/');
    if (slash > 0)
        QDir().mkpath(QFile::decodeName(path.left(slash)));
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const bool written = ::write(fd, content.constData(), size_t(content.size())) == content.size();
    return ::close(fd) == 0 && written;
}

// The bytes of a fixture below tests/data; empty when it cannot be read.
inline QByteArray fixture(const char* relative)
{
    QFile file(QStringLiteral(DORVALE_TEST_DATA "/") + QLatin1String(relative));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace testfiles

#endif
