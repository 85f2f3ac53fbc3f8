#include "formats/common/filesignature.h"

#include <QFile>
#include <QFileInfo>

#ifdef Q_OS_UNIX
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#endif

namespace automation::native {

QByteArray firstBytesOf(const QString& path, int count)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.read(count);
}

bool isRegularFile(const QString& path, QString& error)
{
#ifdef Q_OS_UNIX
    struct stat status;
    if (::stat(QFile::encodeName(path).constData(), &status) != 0) {
        error = QStringLiteral("cannot open the file: %1").arg(QString::fromLocal8Bit(strerror(errno)));
        return false;
    }
    if (S_ISREG(status.st_mode))
        return true;
#else
    if (QFileInfo(path).isFile())
        return true;
#endif
    error = QStringLiteral("not a regular file");
    return false;
}

bool isCompoundFileSignature(const QByteArray& head)
{
    return head.startsWith(QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8));
}

bool hasCompoundFileSignature(const QString& path)
{
    return isCompoundFileSignature(firstBytesOf(path, 8));
}

} // namespace automation::native
