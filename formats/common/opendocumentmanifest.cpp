/*
 * Scans the manifest for an encryption-data element in the OpenDocument manifest namespace; the
 * first one found settles the answer, whichever entry it belongs to.
 */
#include "formats/common/opendocumentmanifest.h"

#include "formats/common/packagexml.h"
#include "formats/common/zippackage.h"
#include "formats/common/xmlmarkupguard.h"
#include "formats/common/xmlpullreader.h"

namespace formats {

namespace {
constexpr std::string_view manifestNamespace("urn:oasis:names:tc:opendocument:xmlns:manifest:1.0");
constexpr qint64 maxManifestSize = 16 * 1024 * 1024;
} // namespace

bool manifestDeclaresEncryption(ZipPackage& package, QString& error)
{
    const QString member = findPackageMember(package, QStringLiteral("META-INF/manifest.xml"));
    // A package without a manifest counts as not encrypted, and error is left as the caller passed
    // it.
    if (member.isEmpty())
        return false;
    QByteArray data;
    if (!package.read(member, data, maxManifestSize)) {
        error = package.errorString();
        return false;
    }
    // The check runs on the raw bytes before the parser sees them, and an empty result also clears
    // an older reason in error.
    error = xmlMarkupProblem(data, member);
    if (!error.isEmpty())
        return false;
    XmlPullReader xml;
    xml.setData(data);
    while (!xml.atEnd()) {
        if (xml.readNext() == XmlPullReader::StartElement && xml.namespaceUri() == manifestNamespace
            && xml.name() == "encryption-data")
            return true;
    }
    return false;
}

} // namespace formats
