#include "formats/common/filesignature.h"

#include <QFile>

namespace automation::native {

QByteArray firstBytesOf(const QString& path, int count)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.read(count);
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
