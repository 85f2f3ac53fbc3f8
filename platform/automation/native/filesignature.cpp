/*
 * Recognises an OLE compound file by its first eight bytes; a file that cannot be opened or is
 * shorter does not match.
 */
#include "filesignature.h"

#include <QFile>

namespace automation::native {

QByteArray firstBytesOf(const QString& path, int count)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.read(count);
}

bool hasCompoundFileSignature(const QString& path)
{
    return firstBytesOf(path, 8) == QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
}

} // namespace automation::native
