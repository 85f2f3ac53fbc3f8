/*
 * Looks up and reads members of zip-based documents, and turns the ways this can fail into one
 * reason to report. A member is either read whole and checked before parsing, or parsed from a
 * device and judged afterwards. That later judgement goes in a fixed order: text limit, device
 * failure, then XML error. When a package did not open at all, the file's leading bytes decide how
 * the failure is worded.
 */
#include "formats/common/packagexml.h"

#include "formats/common/documenttextbuilder.h"
#include "formats/common/olecompound.h"
#include "formats/common/xmlmarkupguard.h"
#include "formats/common/xmlpullreader.h"

namespace formats {

QString findPackageMember(const ZipPackage& package, const QString& name)
{
    if (name.isEmpty())
        return QString();
    // An exact match is tried first, so it wins over an earlier member whose name differs only in
    // case.
    if (package.contains(name))
        return name;
    const QStringList names = package.memberNames();
    for (const QString& candidate : names) {
        if (candidate.compare(name, Qt::CaseInsensitive) == 0)
            return candidate;
    }
    return QString();
}

namespace {

// A failure of the source device (its guard, or the zip member) comes before
// what the parser made of the data that ended early.
bool deviceFailed(const QIODevice& device, const QString& member, QString& error)
{
    // The casts give null for other kinds of device, which then count as not failed. The guard's
    // message is passed on as it stands, while the zip message gets the member's name in front.
    if (const auto* guarded = dynamic_cast<const GuardedXmlDevice*>(&device); guarded && guarded->failed()) {
        error = device.errorString();
        return true;
    }
    const auto* zipDevice = dynamic_cast<const ZipMemberDevice*>(&device);
    if (zipDevice && zipDevice->failed()) {
        error = QStringLiteral("%1 cannot be read: %2").arg(member, device.errorString());
        return true;
    }
    return false;
}

} // namespace

bool readCheckedMember(ZipPackage& package, const QString& member, qint64 maxSize, QByteArray& data,
                       QString& error)
{
    if (!package.read(member, data, maxSize)) {
        error = QStringLiteral("%1 cannot be read: %2").arg(member, package.errorString());
        return false;
    }
    // When the markup is refused, data still holds the bytes read, so callers must go by the
    // return value.
    error = xmlMarkupProblem(data, member);
    return error.isEmpty();
}

bool memberParsedCleanly(const XmlPullReader& xml, const QIODevice& device, const QString& member,
                         QString& error)
{
    if (deviceFailed(device, member, error))
        return false;
    if (xml.hasError()) {
        error = QStringLiteral("%1 is not well-formed XML: %2 (line %3)")
                    .arg(member, xml.errorString())
                    .arg(xml.lineNumber());
        return false;
    }
    return true;
}

bool partWalkEndedCleanly(DocumentTextBuilder& builder, const XmlPullReader& xml, const QIODevice& device,
                          const QString& member, QString& error)
{
    builder.finish();
    if (builder.full()) {
        error = QStringLiteral("the document text is longer than %1 characters").arg(maxDocumentCharacters);
        return false;
    }
    return memberParsedCleanly(xml, device, member, error);
}

QString packageOpenFailure(const QString& path, const QString& zipError)
{
    // These four bytes are the signature of a zip local file header. A file that starts with them
    // is reported as a damaged package, not as another format.
    if (firstBytesOf(path, 4) == QByteArray("PK\x03\x04", 4))
        return QStringLiteral("the package is truncated or damaged (%1)").arg(zipError);
    return QStringLiteral("the file is not a zip package");
}

QString ooxmlOpenFailure(const QString& path, const QString& zipError)
{
    if (!hasCompoundFileSignature(path))
        return packageOpenFailure(path, zipError);
    OleCompoundFile compound;
    // A password-protected OOXML document is a compound file with the zip encrypted in its
    // "EncryptedPackage" stream. The stream is a temporary that is gone before compound is
    // destroyed, as OleStream requires. A compound file that fails to open gets the general
    // message below.
    if (compound.open(path) && compound.openStream(QStringLiteral("EncryptedPackage")))
        return encryptedFileReason();
    return QStringLiteral("not an OOXML package: an OLE2 compound file, such as an Office 97-2003 document");
}

} // namespace formats
