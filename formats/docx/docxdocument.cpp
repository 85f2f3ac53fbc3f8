#include "formats/docx/docxdocument.h"

#include "formats/common/documenttextbuilder.h"
#include "formats/common/ooxmlnamespaces.h"
#include "formats/common/opcpackage.h"
#include "formats/common/packagexml.h"
#include "formats/common/readbudget.h"
#include "formats/common/zippackage.h"
#include "formats/common/xmlmarkupguard.h"
#include "formats/common/xmlpullreader.h"

#include <QSet>

#include <functional>
#include <optional>
#include <string_view>
#include <vector>

namespace formats {

namespace {

using namespace std::string_view_literals;
using namespace ooxml;

constexpr std::string_view wordNamespace("http://schemas.openxmlformats.org/wordprocessingml/2006/main");
constexpr std::string_view wordStrictNamespace("http://purl.oclc.org/ooxml/wordprocessingml/main");
constexpr std::string_view mathNamespace("http://schemas.openxmlformats.org/officeDocument/2006/math");
constexpr std::string_view mathStrictNamespace("http://purl.oclc.org/ooxml/officeDocument/math");

constexpr qint64 maxRelationshipsSize = 16 * 1024 * 1024;
constexpr qint64 maxDiagramDataSize = 16 * 1024 * 1024;

using opc::Relationship;

// What an open element means to the text walk.
enum class Node : quint8 {
    Other,
    Run,
    Text,
    Paragraph,
    TextBox,
    AlternateContent,
};

enum class Namespace : quint8 { Other, Word, Math, Compatibility };

Namespace namespaceOf(std::string_view uri)
{
    if (uri == wordNamespace || uri == wordStrictNamespace)
        return Namespace::Word;
    if (uri == mathNamespace || uri == mathStrictNamespace)
        return Namespace::Math;
    if (uri == compatibilityNamespace)
        return Namespace::Compatibility;
    return Namespace::Other;
}

bool isSeparatorNote(const XmlAttributes& attributes)
{
    for (int i = 0; i < attributes.size(); ++i) {
        const XmlAttribute attribute = attributes.at(i);
        if (attribute.name != "type"sv)
            continue;
        return attribute.value == "separator"sv || attribute.value == "continuationSeparator"sv
               || attribute.value == "continuationNotice"sv;
    }
    return false;
}

// Streams the text of one WordprocessingML part (document, header, footer,
// notes, comments) into the builder.
class WordPartWalker
{
public:
    explicit WordPartWalker(DocumentTextBuilder& builder)
        : m_builder(builder)
    {
    }

    bool walk(QIODevice& device, const QString& member, QString& error);

    // Called with the relationship id of a diagram's (SmartArt's) data part
    // where the diagram stands.
    void onDiagram(std::function<void(const QString&)> diagram) { m_diagram = std::move(diagram); }

    // The r:id values of the header and footer references met, in order.
    const QStringList& headerReferences() const { return m_headerReferences; }
    const QStringList& footerReferences() const { return m_footerReferences; }

private:
    void startElement();
    void endElement();
    void startWordElement(std::string_view name);
    void startAlternative();
    void push(Node node) { m_open.push_back(node); }
    Node parent() const { return m_open.empty() ? Node::Other : m_open.back(); }

    DocumentTextBuilder& m_builder;
    XmlPullReader m_xml;
    std::vector<Node> m_open;
    // For each open mc:AlternateContent, the characters taken before it: once
    // one branch has given text, the other branches repeat it and are skipped.
    std::vector<qint64> m_alternativeStarts;
    QStringList m_headerReferences;
    QStringList m_footerReferences;
    std::function<void(const QString&)> m_diagram;
};

bool WordPartWalker::walk(QIODevice& device, const QString& member, QString& error)
{
    m_xml.setDevice(&device);
    m_open.clear();
    m_alternativeStarts.clear();
    while (!m_xml.atEnd() && !m_builder.full()) {
        switch (m_xml.readNext()) {
        case XmlPullReader::StartElement:
            startElement();
            break;
        case XmlPullReader::EndElement:
            endElement();
            break;
        case XmlPullReader::Characters:
            if (parent() == Node::Text)
                m_builder.appendUtf8(m_xml.text());
            break;
        default:
            break;
        }
    }
    return partWalkEndedCleanly(m_builder, m_xml, device, member, error);
}

void WordPartWalker::startElement()
{
    switch (namespaceOf(m_xml.namespaceUri())) {
    case Namespace::Word:
        startWordElement(m_xml.name());
        return;
    case Namespace::Math:
        push(m_xml.name() == "t"sv ? Node::Text : Node::Other);
        return;
    case Namespace::Compatibility:
        if (m_xml.name() == "AlternateContent"sv) {
            m_alternativeStarts.push_back(m_builder.taken());
            push(Node::AlternateContent);
        } else if (m_xml.name() == "Choice"sv || m_xml.name() == "Fallback"sv) {
            startAlternative();
        } else {
            push(Node::Other);
        }
        return;
    case Namespace::Other:
        if (m_diagram && m_xml.name() == "relIds"sv
            && (m_xml.namespaceUri() == diagramNamespace || m_xml.namespaceUri() == diagramStrictNamespace)) {
            const XmlAttributes attributes = m_xml.attributes();
            for (int i = 0; i < attributes.size(); ++i) {
                const XmlAttribute attribute = attributes.at(i);
                if (attribute.name == "dm"sv && opc::isRelationshipsNamespace(attribute.namespaceUri))
                    m_diagram(toQString(attribute.value));
            }
        }
        push(Node::Other);
        return;
    }
}

void WordPartWalker::startAlternative()
{
    if (parent() == Node::AlternateContent && m_builder.taken() > m_alternativeStarts.back()) {
        m_xml.skipCurrentElement();
        return;
    }
    push(Node::Other);
}

void WordPartWalker::startWordElement(std::string_view name)
{
    const bool inRun = parent() == Node::Run;
    if (name == "t"sv || name == "delText"sv) {
        // Deleted text that Word keeps as a tracked change is searched too.
        push(Node::Text);
    } else if (name == "r"sv) {
        push(Node::Run);
    } else if (name == "p"sv) {
        push(Node::Paragraph);
    } else if (inRun && name == "tab"sv) {
        m_builder.append(QLatin1Char('\t'));
        m_xml.skipCurrentElement();
    } else if (inRun && (name == "br"sv || name == "cr"sv)) {
        m_builder.append(QLatin1Char('\n'));
        m_xml.skipCurrentElement();
    } else if (inRun && name == "noBreakHyphen"sv) {
        m_builder.append(QLatin1Char('-'));
        m_xml.skipCurrentElement();
    } else if (inRun && name == "ptab"sv) {
        m_builder.append(QLatin1Char('\t'));
        m_xml.skipCurrentElement();
    } else if (name == "txbxContent"sv) {
        m_builder.beginNestedStory();
        push(Node::TextBox);
    } else if (name == "rPr"sv || name == "instrText"sv
               || name == "delInstrText"sv || name == "moveFrom"sv
               || name == "tblPr"sv || name == "trPr"sv
               || name == "tcPr"sv || name == "tblGrid"sv
               || name == "sdtPr"sv || name == "numPr"sv) {
        // Formatting, field codes and the source of a move (its text stands
        // again where it was moved to): nothing a reader sees twice.
        m_xml.skipCurrentElement();
    } else if ((name == "footnote"sv || name == "endnote"sv)
               && isSeparatorNote(m_xml.attributes())) {
        m_xml.skipCurrentElement();
    } else if (name == "headerReference"sv) {
        m_headerReferences.append(opc::relationshipAttribute(m_xml.attributes(), "id"sv));
        m_xml.skipCurrentElement();
    } else if (name == "footerReference"sv) {
        m_footerReferences.append(opc::relationshipAttribute(m_xml.attributes(), "id"sv));
        m_xml.skipCurrentElement();
    } else {
        push(Node::Other);
    }
}

void WordPartWalker::endElement()
{
    if (m_open.empty())
        return;
    const Node node = m_open.back();
    m_open.pop_back();
    switch (node) {
    case Node::Paragraph:
        m_builder.endParagraph();
        break;
    case Node::TextBox:
        m_builder.endNestedStory();
        break;
    case Node::AlternateContent:
        m_alternativeStarts.pop_back();
        break;
    default:
        break;
    }
}

// One WordprocessingML package being read.
class WordPackageReader
{
public:
    WordPackageReader(DocumentText& document, QString& error)
        : m_document(document)
        , m_builder(document.text, maxDocumentCharacters)
        , m_failures(document.failures)
        , m_error(error)
    {
    }

    bool read(const QString& path);

private:
    bool findMainPart(QString& mainPart);
    bool readPart(const QString& part, WordPartWalker* walkerOut = nullptr);
    void readDiagram(const QString& sourcePart, const QString& id, std::optional<opc::Relationships>& relationships);
    bool readDiagramText(const QString& member, QString& error);
    bool readStory(const QString& part, const QString& story);
    bool readReferencedParts(const std::vector<Relationship>& relationships, const QString& type,
                             const QStringList& references);
    bool readPartsOfType(const std::vector<Relationship>& relationships, const QString& type);

    DocumentText& m_document;
    ZipPackage m_package;
    QSet<QString> m_partsRead;
    DocumentTextBuilder m_builder;
    PartFailures& m_failures;
    QString& m_error;
};

bool WordPackageReader::read(const QString& path)
{
    if (!m_package.open(path)) {
        m_error = ooxmlOpenFailure(path, m_package.errorString());
        return false;
    }
    QString mainPart;
    if (!findMainPart(mainPart))
        return false;

    // A body that fails (damaged, or past its budget) keeps the text read
    // before the failure, and the other stories are still read; the file
    // fails only when no part gives any text.
    WordPartWalker body(m_builder);
    QString bodyError;
    if (!readPart(mainPart, &body)) {
        if (m_builder.full() || readInterrupted() || m_error.contains(QLatin1String("encrypted")))
            return false;
        bodyError = m_error;
        m_error.clear();
    }

    opc::Relationships relationships;
    QString relationshipsError;
    opc::readRelationships(m_package, mainPart, maxRelationshipsSize, relationships, relationshipsError);
    const bool read = readReferencedParts(relationships.all, QStringLiteral("header"), body.headerReferences())
                      && readReferencedParts(relationships.all, QStringLiteral("footer"), body.footerReferences())
                      && readPartsOfType(relationships.all, QStringLiteral("footnotes"))
                      && readPartsOfType(relationships.all, QStringLiteral("endnotes"))
                      && readPartsOfType(relationships.all, QStringLiteral("comments"));
    if (!read)
        return false;
    if (!bodyError.isEmpty() && m_builder.taken() == 0) {
        m_error = bodyError;
        return false;
    }
    if (!bodyError.isEmpty())
        m_failures.prepend({QStringLiteral("body"), bodyError});
    // Without its relationships the body's stories beside it are unknown.
    if (!relationshipsError.isEmpty())
        m_failures.append({QStringLiteral("relationships"), relationshipsError});
    // Members of one name, and members found damaged after they were left.
    m_failures += m_package.failuresBeside(m_failures);
    return true;
}

bool WordPackageReader::findMainPart(QString& mainPart)
{
    mainPart = opc::findMainPart(m_package, QStringLiteral("word/document.xml"), maxRelationshipsSize, m_error);
    if (mainPart.isEmpty())
        return false;
    if (!m_package.contains(mainPart)) {
        m_error = QStringLiteral("the main document part %1 is missing").arg(mainPart);
        return false;
    }
    return true;
}

bool WordPackageReader::readPart(const QString& part, WordPartWalker* walkerOut)
{
    const QString member = findPackageMember(m_package, part);
    if (member.isEmpty())
        return true; // a dangling optional part: Word shows nothing for it either
    // A part that many relationships name is read once.
    if (m_partsRead.contains(member))
        return true;
    m_partsRead.insert(member);
    std::unique_ptr<QIODevice> device = m_package.openMember(member);
    if (!device) {
        m_error = m_package.errorString();
        return false;
    }
    GuardedXmlDevice guarded(std::move(device), member);
    if (walkerOut) // the body, which holds most of the text
        m_builder.expect(m_package.declaredSize(member));
    WordPartWalker ownWalker(m_builder);
    WordPartWalker& walker = walkerOut ? *walkerOut : ownWalker;
    std::optional<opc::Relationships> relationships; // read when a diagram needs them
    walker.onDiagram([this, &member, &relationships](const QString& id) { readDiagram(member, id, relationships); });
    return walker.walk(guarded, member, m_error);
}

// A diagram (SmartArt) keeps its text in a data part of its own: read as a
// story nested where the diagram stands, once per part.
void WordPackageReader::readDiagram(const QString& sourcePart, const QString& id,
                                    std::optional<opc::Relationships>& relationships)
{
    if (!relationships) {
        relationships.emplace();
        QString error;
        opc::readRelationships(m_package, sourcePart, maxRelationshipsSize, *relationships, error);
    }
    const Relationship* data = relationships->withId(id);
    if (!data || data->type != QLatin1String("diagramData") || m_partsRead.contains(data->part))
        return;
    m_partsRead.insert(data->part);
    m_builder.beginNestedStory();
    QString error;
    if (!readDiagramText(data->part, error))
        m_failures.append({QStringLiteral("diagram"), error});
    m_builder.endNestedStory();
}

// The DrawingML paragraphs (a:p, a:t) of a diagram's data part; paragraphs
// without text (those of the connections) are left out.
bool WordPackageReader::readDiagramText(const QString& member, QString& error)
{
    QByteArray data;
    if (!readCheckedMember(m_package, member, maxDiagramDataSize, data, error))
        return false;
    XmlPullReader xml;
    xml.setData(data);
    int textDepth = 0;
    bool paragraphHasText = false;
    while (!xml.atEnd() && !m_builder.full()) {
        const XmlPullReader::TokenType token = xml.readNext();
        const bool drawing = (token == XmlPullReader::StartElement || token == XmlPullReader::EndElement)
                             && (xml.namespaceUri() == drawingNamespace || xml.namespaceUri() == drawingStrictNamespace);
        if (token == XmlPullReader::StartElement && drawing) {
            if (xml.name() == "t"sv)
                ++textDepth;
            else if (xml.name() == "br"sv)
                m_builder.append(QLatin1Char('\n'));
        } else if (token == XmlPullReader::EndElement && drawing) {
            if (xml.name() == "t"sv) {
                textDepth = std::max(0, textDepth - 1);
            } else if (xml.name() == "p"sv && paragraphHasText) {
                m_builder.endParagraph();
                paragraphHasText = false;
            }
        } else if (token == XmlPullReader::Characters && textDepth > 0) {
            m_builder.appendUtf8(xml.text());
            paragraphHasText = true;
        }
    }
    if (xml.hasError()) {
        error = QStringLiteral("%1 is not well-formed XML: %2").arg(member, xml.errorString());
        return false;
    }
    return true;
}

// A story beside the body (a header, the footnotes): one that cannot be read
// is a failure of that part, and the others are still read. A document whose
// text outgrows the limit is refused whole.
bool WordPackageReader::readStory(const QString& part, const QString& story)
{
    // Where the story's text begins, kept when it gave any.
    const int start = m_document.text.size();
    const auto noteStart = [this, start, &story] {
        if (m_document.text.size() > start)
            m_document.stories.append({start, story});
    };
    if (readPart(part)) {
        noteStart();
        return true;
    }
    noteStart();
    if (m_builder.full())
        return false;
    m_failures.append({story, m_error});
    m_error.clear();
    return true;
}

// Headers and footers in the order the sections refer to them, each once;
// those no section refers to follow, so that no text of the package is lost.
bool WordPackageReader::readReferencedParts(const std::vector<Relationship>& relationships,
                                            const QString& type, const QStringList& references)
{
    QStringList parts;
    for (const QString& id : references) {
        for (const Relationship& relationship : relationships) {
            if (relationship.id == id && relationship.type == type && !parts.contains(relationship.part))
                parts.append(relationship.part);
        }
    }
    for (const Relationship& relationship : relationships) {
        if (relationship.type == type && !parts.contains(relationship.part))
            parts.append(relationship.part);
    }
    for (const QString& part : parts) {
        if (!readStory(part, type))
            return false;
    }
    return true;
}

bool WordPackageReader::readPartsOfType(const std::vector<Relationship>& relationships, const QString& type)
{
    for (const Relationship& relationship : relationships) {
        if (relationship.type == type && !readStory(relationship.part, type))
            return false;
    }
    return true;
}

} // namespace

bool readDocxText(const QString& path, DocumentText& document, QString& error)
{
    document = DocumentText();
    error.clear();
    WordPackageReader reader(document, error);
    if (reader.read(path))
        return true;
    document = DocumentText();
    return false;
}

} // namespace formats
