// The XML walkers of the WordprocessingML reader: the input's parts become the
// members of a package (main document first), which is then read as a .docx.
#include "formats/formatregistry.h"
#include "fuzz/fuzzinput.h"

using namespace formats;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const QStringList members = {
        QStringLiteral("word/document.xml"),   QStringLiteral("word/_rels/document.xml.rels"),
        QStringLiteral("_rels/.rels"),         QStringLiteral("word/footnotes.xml"),
        QStringLiteral("word/endnotes.xml"),   QStringLiteral("word/comments.xml"),
        QStringLiteral("word/header1.xml"),    QStringLiteral("word/footer1.xml"),
        QStringLiteral("[Content_Types].xml"),
    };
    const std::vector<QByteArray> parts = fuzzing::splitParts(data, size, members.size());
    const QString path = fuzzing::writeStoredZip(parts, members, ".docx");
    DocumentText document;
    QString error;
    readDocumentText(path, document, error);
    return 0;
}
