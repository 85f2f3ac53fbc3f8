/*
 * Helpers around reading XML members of a zip package: one maps a requested member name to the
 * stored one, one tells after parsing whether the member was read and parsed without error, and
 * the others look at a file's leading bytes to explain why it did not open.
 */
#include "packagexml.h"

#include <QFile>

namespace automation::native {

QString findPackageMember(const ZipPackage& package, const QString& name)
{
    if (name.isEmpty())
        return QString();
    if (package.contains(name))
        return name;
    // Reached only when the exact name is absent, so a member differing just in case never wins
    // over an exact match; among several such members the first listed is taken.
    const QStringList names = package.memberNames();
    for (const QString& candidate : names) {
        if (candidate.compare(name, Qt::CaseInsensitive) == 0)
            return candidate;
    }
    return QString();
}

bool memberParsedCleanly(const QXmlStreamReader& xml, const QIODevice& device,
                         const QString& member, QString& error)
{
    // The device is asked before the parser: a failed read also cuts the XML short, and the
    // parser's complaint would hide the real cause. For other device types the cast gives null and
    // only the parser is checked.
    const auto* zipDevice = dynamic_cast<const ZipMemberDevice*>(&device);
    if (zipDevice && zipDevice->failed()) {
        error = QStringLiteral("%1 cannot be read: %2").arg(member, device.errorString());
        return false;
    }
    if (xml.hasError()) {
        error = QStringLiteral("%1 is not well-formed XML: %2 (line %3)")
                    .arg(member, xml.errorString())
                    .arg(xml.lineNumber());
        return false;
    }
    return true;
}

namespace {

QByteArray firstBytes(const QString& path, int count)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.read(count);
}

} // namespace

bool hasCompoundFileSignature(const QString& path)
{
    return firstBytes(path, 8) == QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
}

QString packageOpenFailure(const QString& path, const QString& zipError)
{
    if (firstBytes(path, 4) == QByteArray("PK\x03\x04", 4))
        return QStringLiteral("the package is truncated or damaged (%1)").arg(zipError);
    return QStringLiteral("the file is not a zip package");
}

} // namespace automation::native
