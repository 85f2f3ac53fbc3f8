// The PowerPoint 2007 reader: the input's parts become the package's
// relationships, the presentation with its relationships, one slide with its
// relationships, and that slide's notes and comments.
#include "formats/pptx/pptxpresentation.h"
#include "fuzz/fuzzinput.h"

using namespace formats;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const QStringList members = {
        QStringLiteral("_rels/.rels"),
        QStringLiteral("ppt/presentation.xml"),
        QStringLiteral("ppt/_rels/presentation.xml.rels"),
        QStringLiteral("ppt/slides/slide1.xml"),
        QStringLiteral("ppt/slides/_rels/slide1.xml.rels"),
        QStringLiteral("ppt/notesSlides/notesSlide1.xml"),
        QStringLiteral("ppt/comments/comment1.xml"),
    };
    const std::vector<QByteArray> parts = fuzzing::splitParts(data, size, members.size());
    const QString path = fuzzing::writeStoredZip(parts, members, ".pptx");
    DocumentText document;
    QString error;
    readPptxText(path, document, error);
    return 0;
}
