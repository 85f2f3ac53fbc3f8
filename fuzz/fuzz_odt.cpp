// The XML walkers of the OpenDocument text reader: the input's parts become
// content.xml, styles.xml, the manifest and the mimetype of a package read
// as an .odt.
#include "formats/formatregistry.h"
#include "fuzz/fuzzinput.h"

using namespace formats;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const QStringList members = {
        QStringLiteral("content.xml"),
        QStringLiteral("styles.xml"),
        QStringLiteral("META-INF/manifest.xml"),
        QStringLiteral("mimetype"),
    };
    const std::vector<QByteArray> parts = fuzzing::splitParts(data, size, members.size());
    const QString path = fuzzing::writeStoredZip(parts, members, ".odt");
    DocumentText document;
    QString error;
    readDocumentText(path, document, error);
    return 0;
}
