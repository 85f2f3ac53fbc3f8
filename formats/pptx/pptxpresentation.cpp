/*
 * Reads a presentation's text by following the package's relationships: main part, slide list,
 * then each slide with its notes, comments and diagrams. All of it is appended to one string,
 * document.text, so the order of the calls is the order of the text. A failure before the slide
 * list is complete fails the whole read; a later one is recorded in document.failures under the
 * slide's name, and reading goes on.
 */
#include "formats/pptx/pptxpresentation.h"

#include "formats/common/ooxmlnamespaces.h"
#include "formats/common/opcpackage.h"
#include "formats/common/packagexml.h"
#include "formats/common/xmlmarkupguard.h"
#include "formats/common/xmlpullreader.h"
#include "formats/common/zippackage.h"

#include <QSet>
#include <functional>
#include <string_view>

namespace formats {

namespace {

using namespace std::string_view_literals;
using namespace ooxml;

constexpr std::string_view presentationNamespace("http://schemas.openxmlformats.org/presentationml/2006/main");
constexpr std::string_view presentationStrictNamespace("http://purl.oclc.org/ooxml/presentationml/main");

constexpr qint64 maxPresentationCharacters = qint64(1) << 27;
constexpr qint64 maxRelationshipsSize = 16 * 1024 * 1024;

// A file uses either the transitional or the strict namespace, so both are accepted wherever an
// element is matched.
bool isDrawing(std::string_view uri)
{
    return uri == drawingNamespace || uri == drawingStrictNamespace;
}

bool isPresentation(std::string_view uri)
{
    return uri == presentationNamespace || uri == presentationStrictNamespace;
}

// Appends the text of one slide, notes, comments or diagram data part: the
// character data of DrawingML text runs (a:t) and of legacy comments
// (p:text), a paragraph (a:p, a comment) ended with "\r". Of
// markup-compatibility alternatives only the first choice is read, as the
// others repeat it. Where a diagram stands, diagram(id) appends its text.
bool appendPartText(QIODevice& device, const QString& member, QString& text, QString& error,
                    const std::function<void(const QString&)>& diagram = {})
{
    XmlPullReader xml;
    xml.setDevice(&device);
    // Character data counts only while this is above zero, which keeps the white space between
    // elements out of the text.
    int textDepth = 0;
    while (!xml.atEnd()) {
        switch (xml.readNext()) {
        case XmlPullReader::StartElement: {
            const std::string_view uri = xml.namespaceUri();
            const std::string_view name = xml.name();
            // Skipping consumes the end tag too, so nothing inside a Fallback reaches the cases
            // below.
            if (uri == compatibilityNamespace && name == "Fallback"sv) {
                xml.skipCurrentElement();
            } else if ((isDrawing(uri) && name == "t"sv)
                       || (isPresentation(uri) && name == "text"sv)) {
                ++textDepth;
            } else if (isDrawing(uri) && name == "br"sv) {
                // A break inside a paragraph is "\n", to stay distinct from the "\r" that ends the
                // paragraph.
                text += QLatin1Char('\n');
            } else if (diagram && (uri == diagramNamespace || uri == diagramStrictNamespace)
                       && name == "relIds"sv) {
                // The callback appends to the same string while this part is still being parsed,
                // which puts the diagram's text between the slide's text before and after its
                // frame.
                diagram(opc::relationshipAttribute(xml.attributes(), "dm"sv));
            }
            break;
        }
        case XmlPullReader::EndElement: {
            const std::string_view uri = xml.namespaceUri();
            const std::string_view name = xml.name();
            if ((isDrawing(uri) && name == "t"sv)
                || (isPresentation(uri) && name == "text"sv)) {
                textDepth = std::max(0, textDepth - 1);
                // A legacy comment's text has no a:p around it to end the paragraph, so its own
                // end tag does.
                if (isPresentation(uri))
                    text += QLatin1Char('\r');
            } else if (isDrawing(uri) && name == "p"sv) {
                text += QLatin1Char('\r');
            }
            break;
        }
        case XmlPullReader::Characters:
            if (textDepth > 0)
                appendUtf8(text, xml.text());
            break;
        default:
            break;
        }
        // The callers pass document.text, so the limit of 2^27 characters holds for the
        // presentation as a whole, not for one part. The text gathered so far stays. Checking
        // after every event means one run of characters can pass the limit before the read stops.
        if (text.size() > maxPresentationCharacters) {
            error = QStringLiteral("the presentation text is longer than %1 characters").arg(maxPresentationCharacters);
            return false;
        }
    }
    // The loop also ends at malformed XML, so only this check tells a complete part from a broken
    // one. Text appended before the error is not taken back.
    return memberParsedCleanly(xml, device, member, error);
}

// Returns null with error set when the part is not in the package or its member cannot be opened.
std::unique_ptr<QIODevice> openPart(ZipPackage& package, const QString& part, QString& error)
{
    const QString member = findPackageMember(package, part);
    if (member.isEmpty()) {
        error = QStringLiteral("the package has no part %1").arg(part);
        return nullptr;
    }
    std::unique_ptr<QIODevice> device = package.openMember(member);
    if (!device) {
        error = package.errorString();
        return nullptr;
    }
    // The part's markup is checked against the read budget as it streams.
    return std::make_unique<GuardedXmlDevice>(std::move(device), member);
}

bool appendPart(ZipPackage& package, const QString& part, QString& text, QString& error,
                const std::function<void(const QString&)>& diagram = {})
{
    std::unique_ptr<QIODevice> device = openPart(package, part, error);
    // Without a diagram callback, diagram frames in the part are passed over.
    return device && appendPartText(*device, part, text, error, diagram);
}

// The slides' parts in the presentation's order (p:sldIdLst).
bool slideParts(ZipPackage& package, const QString& presentation, QStringList& slides, QString& error)
{
    // The slide list names slides only by relationship id, so the relationships must be read first
    // to turn the ids into parts.
    opc::Relationships relationships;
    if (!opc::readRelationships(package, presentation, maxRelationshipsSize, relationships, error))
        return false;
    std::unique_ptr<QIODevice> device = openPart(package, presentation, error);
    if (!device)
        return false;
    XmlPullReader xml;
    xml.setDevice(device.get());
    while (!xml.atEnd()) {
        if (xml.readNext() != XmlPullReader::StartElement || !isPresentation(xml.namespaceUri())
            || xml.name() != "sldId"sv)
            continue;
        const opc::Relationship* slide = relationships.withId(opc::relationshipAttribute(xml.attributes(), "id"sv));
        // An id without a relationship is skipped, and a part listed again keeps its first place:
        // entries A, B, A give A and B. The slide numbers in failures count this list, not the
        // entries in the file.
        if (slide && !slides.contains(slide->part))
            slides.append(slide->part);
    }
    return memberParsedCleanly(xml, *device, presentation, error);
}

} // namespace

bool readPptxText(const QString& path, DocumentText& document, QString& error)
{
    document = DocumentText();
    error.clear();
    ZipPackage package;
    if (!package.open(path)) {
        error = ooxmlOpenFailure(path, package.errorString());
        return false;
    }
    const QString presentation =
        opc::findMainPart(package, QStringLiteral("ppt/presentation.xml"), maxRelationshipsSize, error);
    if (presentation.isEmpty())
        return false;
    QStringList slides;
    // The last failure that ends the read. A presentation that lists no slides passes and gives
    // empty text.
    if (!slideParts(package, presentation, slides, error))
        return false;
    document.pageName = QStringLiteral("slide");
    QSet<QString> diagramsRead; // a diagram's data that several slides show is read once
    for (int index = 0; index < slides.size(); ++index) {
        const QString& slide = slides.at(index);
        const QString slideName = QStringLiteral("slide %1").arg(index + 1);
        QString partError;
        // Without its relationships the slide is read without its notes,
        // comments and diagrams.
        opc::Relationships relationships;
        if (!opc::readRelationships(package, slide, maxRelationshipsSize, relationships, partError)) {
            document.failures.append({slideName, partError});
            relationships.all.clear();
        }
        // A diagram's text (SmartArt) is kept in a part of its own, read
        // where its frame stands on the slide.
        const auto diagram = [&](const QString& id) {
            const opc::Relationship* data = relationships.withId(id);
            // A frame whose id is unknown, or leads to another type of part, is passed over
            // without a failure.
            if (!data || data->type != QLatin1String("diagramData") || diagramsRead.contains(data->part))
                return;
            // Marked before the read, so a damaged diagram shown on three slides is reported once,
            // under the first of them.
            diagramsRead.insert(data->part);
            QString diagramError;
            // Called without a callback of its own, so a diagram inside a diagram's data is not
            // followed and the nesting stops at one level.
            if (!appendPart(package, data->part, document.text, diagramError))
                document.failures.append({slideName + QStringLiteral(" diagram"), diagramError});
        };
        if (!appendPart(package, slide, document.text, partError, diagram)) {
            document.failures.append({slideName, partError});
            continue;
        }
        for (const opc::Relationship& relationship : relationships.all) {
            const bool notes = relationship.type == QLatin1String("notesSlide");
            const bool comments = relationship.type == QLatin1String("comments");
            if (!notes && !comments)
                continue;
            // A failure here leaves the slide's text in place and the loop goes on to its other
            // notes and comments.
            if (!appendPart(package, relationship.part, document.text, partError))
                document.failures.append({slideName + (notes ? QStringLiteral(" notes") : QStringLiteral(" comments")),
                                          partError});
        }
        // Written after the notes and comments, so that they fall on the slide's own page.
        document.text += QLatin1Char('\f');
    }
    // Members of one name, and members found damaged after they were left.
    document.failures += package.failuresBeside(document.failures);
    // True even where slides failed, so a caller must look at document.failures to know whether
    // the text is whole.
    return true;
}

} // namespace formats
