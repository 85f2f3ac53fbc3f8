#include "formats/odt/odtdocument.h"

#include "formats/common/documenttextbuilder.h"
#include "formats/common/opendocumentmanifest.h"
#include "formats/common/packagexml.h"
#include "formats/common/readbudget.h"
#include "formats/common/zippackage.h"
#include "formats/common/xmlmarkupguard.h"
#include "formats/common/xmlpullreader.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QStringList>
#include <string_view>
#include <vector>

namespace formats {

namespace {

using namespace std::string_view_literals;

constexpr std::string_view textNamespace("urn:oasis:names:tc:opendocument:xmlns:text:1.0");
constexpr std::string_view officeNamespace("urn:oasis:names:tc:opendocument:xmlns:office:1.0");
constexpr std::string_view styleNamespace("urn:oasis:names:tc:opendocument:xmlns:style:1.0");
constexpr std::string_view drawNamespace("urn:oasis:names:tc:opendocument:xmlns:drawing:1.0");
constexpr std::string_view svgNamespace("urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0");
constexpr std::string_view metaNamespace("urn:oasis:names:tc:opendocument:xmlns:meta:1.0");
constexpr std::string_view dublinCoreNamespace("http://purl.org/dc/elements/1.1/");

// styles.xml is read whole up to this size, streamed beyond it.
constexpr qint64 maxStylesSize = 16 * 1024 * 1024;
// A run of spaces written as <text:s text:c="n"/>; larger counts are clamped.
constexpr int maxSpaceRun = 1024;

const QString encryptedMessage = QStringLiteral("the file is encrypted");

enum class Node : quint8 {
    Container, // character data inside is layout whitespace
    Paragraph,
    Inline, // spans, links, fields: their character data is text
    Page,   // a slide of a presentation (draw:page), ended with "\f"
};

bool isOdfWhitespace(char c)
{
    return c == 0x20 || c == 0x09 || c == 0x0A || c == 0x0D;
}

bool startsWith(std::string_view text, std::string_view start)
{
    return text.substr(0, start.size()) == start;
}

bool endsWith(std::string_view text, std::string_view end)
{
    return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

// A whole attribute value as an int, as QString::toInt reads it.
int toInt(std::string_view value, bool* ok)
{
    return toQString(value).toInt(ok);
}

// Text-namespace elements that hold paragraphs or markup rather than text.
bool isTextContainer(std::string_view name)
{
    static const char* const containers[] = {
        "note", "note-body", "list", "list-item", "list-header", "section", "index-body",
        "index-title", "table-of-content", "illustration-index", "table-index", "object-index",
        "user-index", "alphabetical-index", "bibliography", "changed-region",
        "sequence-decls", "variable-decls", "user-field-decls", "dde-connection-decls",
    };
    for (const char* container : containers) {
        if (name == container)
            return true;
    }
    return false;
}

// Text-namespace elements whose content is not document text: the citation
// mark of a note, a list label and the templates of generated indexes.
bool isSkippedTextElement(std::string_view name)
{
    return name == "note-citation"sv || name == "number"sv || endsWith(name, "-source"sv);
}

// Streams the paragraphs below one top-level element of an OpenDocument part
// (office:body in content.xml, office:master-styles in styles.xml).
class OdfPartWalker
{
public:
    OdfPartWalker(DocumentTextBuilder& builder, std::string_view scope)
        : m_builder(builder)
        , m_scope(scope)
    {
    }

    bool walk(QIODevice& device, const QString& member, QString& error);

private:
    // A story: the body, or a text box or note nested in an open paragraph.
    struct Level {
        int owner = -1; // index in m_open of the element that holds the story
        bool paragraphOpen = false;
        bool afterSpace = false; // whitespace collapses into the space before it
    };

    void startElement();
    void startTextElement(std::string_view name);
    void startParagraph();
    void endElement();
    void appendCharacters(std::string_view characters);
    void appendLiteral(QChar character, int count);
    void readTrackedChanges();
    void placeDeletion(const QString& id);
    void appendDeletedParagraphs(const QStringList& paragraphs);
    Node parent() const { return m_open.empty() ? Node::Container : m_open.back(); }

    DocumentTextBuilder& m_builder;
    std::string_view m_scope;
    XmlPullReader m_xml;
    std::vector<Node> m_open;
    std::vector<Level> m_levels;
    // The text of tracked deletions by change id, each a list of
    // paragraphs, until the mark of the change places it; in the order of
    // the record, for those no mark places.
    QHash<QString, QStringList> m_deletions;
    QStringList m_deletionOrder;
    qint64 m_deletedCharacters = 0;
};

bool OdfPartWalker::walk(QIODevice& device, const QString& member, QString& error)
{
    m_xml.setDevice(&device);
    m_open.clear();
    m_levels.assign(1, Level());
    while (!m_xml.atEnd() && !m_builder.full()) {
        switch (m_xml.readNext()) {
        case XmlPullReader::StartElement:
            startElement();
            break;
        case XmlPullReader::EndElement:
            endElement();
            break;
        case XmlPullReader::Characters:
            if (parent() != Node::Container && m_levels.back().paragraphOpen)
                appendCharacters(m_xml.text());
            break;
        default:
            break;
        }
    }
    // Deletions that no mark in the text places follow the part's text.
    for (const QString& id : qAsConst(m_deletionOrder)) {
        if (m_deletions.contains(id))
            appendDeletedParagraphs(m_deletions.take(id));
    }
    return partWalkEndedCleanly(m_builder, m_xml, device, member, error);
}

// The record of tracked changes (text:tracked-changes), read at its start
// tag to its end: the paragraphs of each deletion, kept by the id of its
// changed region. Who made a change and when (office:change-info) is not
// document text.
void OdfPartWalker::readTrackedChanges()
{
    QString id;
    int depth = 0;
    int deletionDepth = -1;
    struct Open {
        int depth;
        int index; // in m_deletions[id]
        bool afterSpace;
    };
    std::vector<Open> paragraphs;
    const auto append = [&](const QString& text) {
        if (paragraphs.empty() || m_deletedCharacters + text.size() > maxDocumentCharacters)
            return;
        m_deletedCharacters += text.size();
        m_deletions[id][paragraphs.back().index] += text;
    };
    while (!m_xml.atEnd()) {
        const XmlPullReader::TokenType token = m_xml.readNext();
        if (token == XmlPullReader::EndElement) {
            if (depth == 0)
                return;
            if (!paragraphs.empty() && paragraphs.back().depth == depth)
                paragraphs.pop_back();
            if (deletionDepth == depth)
                deletionDepth = -1;
            --depth;
            continue;
        }
        if (token == XmlPullReader::Characters && !paragraphs.empty()) {
            std::string text;
            bool& afterSpace = paragraphs.back().afterSpace;
            for (const char c : m_xml.text()) {
                if (!isOdfWhitespace(c)) {
                    text += c;
                    afterSpace = false;
                } else if (!afterSpace) {
                    text += ' ';
                    afterSpace = true;
                }
            }
            append(QString::fromStdString(text));
            continue;
        }
        if (token != XmlPullReader::StartElement)
            continue;
        const std::string_view uri = m_xml.namespaceUri();
        const std::string_view name = m_xml.name();
        if (uri == officeNamespace && name == "change-info"sv) {
            m_xml.skipCurrentElement();
            continue;
        }
        ++depth;
        if (uri != textNamespace)
            continue;
        if (name == "changed-region"sv) {
            const XmlAttributes attributes = m_xml.attributes();
            id = toQString(attributes.value(textNamespace, "id"sv));
            if (id.isEmpty())
                id = toQString(attributes.value("http://www.w3.org/XML/1998/namespace"sv, "id"sv));
        } else if (name == "deletion"sv) {
            deletionDepth = depth;
            if (!m_deletions.contains(id))
                m_deletionOrder.append(id);
        } else if (deletionDepth >= 0 && (name == "p"sv || name == "h"sv)) {
            QStringList& kept = m_deletions[id];
            kept.append(QString());
            paragraphs.push_back({depth, int(kept.size()) - 1, true});
        } else if (!paragraphs.empty() && name == "s"sv) {
            bool ok = false;
            const int count = toInt(m_xml.attributes().value(textNamespace, "c"sv), &ok);
            append(QString(ok ? qBound(0, count, maxSpaceRun) : 1, QLatin1Char(' ')));
            paragraphs.back().afterSpace = false;
        } else if (!paragraphs.empty() && (name == "tab"sv || name == "line-break"sv)) {
            append(QString(name == "tab"sv ? QLatin1Char('\t') : QLatin1Char('\n')));
            paragraphs.back().afterSpace = false;
        } else if (isSkippedTextElement(name)) {
            m_xml.skipCurrentElement();
            --depth;
        }
    }
}

// The mark of a tracked deletion (text:change) places the deleted text
// where it stood: its first paragraph runs on in the paragraph that holds
// the mark, each further one after a paragraph end, as the application
// shows them with the changes.
void OdfPartWalker::placeDeletion(const QString& id)
{
    if (!m_deletions.contains(id))
        return;
    const QStringList paragraphs = m_deletions.take(id);
    Level& level = m_levels.back();
    if (!level.paragraphOpen) {
        appendDeletedParagraphs(paragraphs);
        return;
    }
    for (int i = 0; i < paragraphs.size(); ++i) {
        if (i > 0)
            m_builder.endParagraph();
        m_builder.append(QStringRef(&paragraphs.at(i)));
    }
    level.afterSpace = false;
}

void OdfPartWalker::appendDeletedParagraphs(const QStringList& paragraphs)
{
    for (const QString& paragraph : paragraphs) {
        m_builder.append(QStringRef(&paragraph));
        m_builder.endParagraph();
    }
}

void OdfPartWalker::startElement()
{
    const std::string_view uri = m_xml.namespaceUri();
    const std::string_view name = m_xml.name();
    if (m_open.size() == 1 && !(uri == officeNamespace && name == m_scope)) {
        m_xml.skipCurrentElement(); // styles, fonts, scripts, settings
        return;
    }
    if (uri == textNamespace) {
        startTextElement(name);
    } else if ((uri == dublinCoreNamespace && (name == "creator"sv || name == "date"sv))
               || (uri == metaNamespace && name == "date-string"sv)
               || (uri == svgNamespace && (name == "title"sv || name == "desc"sv))) {
        m_xml.skipCurrentElement(); // annotation author and date, alternative text of frames
    } else if (uri == styleNamespace
               && (startsWith(name, "header"sv) || startsWith(name, "footer"sv))
               && m_xml.attributes().value(styleNamespace, "display"sv) == "false"sv) {
        m_xml.skipCurrentElement(); // a header or footer switched off
    } else if (uri == drawNamespace && name == "page"sv) {
        m_open.push_back(Node::Page);
    } else {
        m_open.push_back(Node::Container);
    }
}

void OdfPartWalker::startTextElement(std::string_view name)
{
    if (name == "p"sv || name == "h"sv) {
        startParagraph();
    } else if (name == "s"sv) {
        bool ok = false;
        const int count = toInt(m_xml.attributes().value(textNamespace, "c"sv), &ok);
        appendLiteral(QLatin1Char(' '), ok ? qBound(0, count, maxSpaceRun) : 1);
        m_xml.skipCurrentElement();
    } else if (name == "tab"sv) {
        appendLiteral(QLatin1Char('\t'), 1);
        m_xml.skipCurrentElement();
    } else if (name == "line-break"sv) {
        appendLiteral(QLatin1Char('\n'), 1);
        m_xml.skipCurrentElement();
    } else if (name == "tracked-changes"sv) {
        readTrackedChanges();
    } else if (name == "change"sv) {
        placeDeletion(toQString(m_xml.attributes().value(textNamespace, "change-id"sv)));
        m_xml.skipCurrentElement();
    } else if (isSkippedTextElement(name)) {
        m_xml.skipCurrentElement();
    } else {
        m_open.push_back(isTextContainer(name) ? Node::Container : Node::Inline);
    }
}

void OdfPartWalker::startParagraph()
{
    if (m_levels.back().paragraphOpen) {
        // A paragraph inside a paragraph: a text box, note or annotation.
        m_builder.beginNestedStory();
        Level level;
        level.owner = int(m_open.size()) - 1;
        m_levels.push_back(level);
    }
    Level& level = m_levels.back();
    level.paragraphOpen = true;
    level.afterSpace = true; // leading whitespace of a paragraph is dropped
    m_open.push_back(Node::Paragraph);
}

void OdfPartWalker::endElement()
{
    if (m_open.empty())
        return;
    const Node node = m_open.back();
    m_open.pop_back();
    const int index = int(m_open.size());
    while (m_levels.size() > 1 && m_levels.back().owner >= index) {
        m_levels.pop_back();
        m_builder.endNestedStory();
    }
    if (node == Node::Paragraph) {
        m_levels.back().paragraphOpen = false;
        m_builder.endParagraph();
    } else if (node == Node::Page) {
        m_builder.append(QLatin1Char('\f'));
    }
}

// Character data as the format defines it: each run of spaces, tabs and line
// ends counts as one space, and none at the start of a paragraph.
void OdfPartWalker::appendCharacters(std::string_view characters)
{
    Level& level = m_levels.back();
    const std::size_t size = characters.size();
    std::size_t start = 0;
    for (std::size_t i = 0; i < size; ++i) {
        if (!isOdfWhitespace(characters[i]))
            continue;
        if (i > start) {
            m_builder.appendUtf8(characters.substr(start, i - start));
            level.afterSpace = false;
        }
        if (!level.afterSpace) {
            m_builder.append(QLatin1Char(' '));
            level.afterSpace = true;
        }
        start = i + 1;
    }
    if (size > start) {
        m_builder.appendUtf8(characters.substr(start));
        level.afterSpace = false;
    }
}

void OdfPartWalker::appendLiteral(QChar character, int count)
{
    Level& level = m_levels.back();
    if (!level.paragraphOpen)
        return;
    m_builder.appendRepeated(character, count);
    level.afterSpace = false;
}

bool walkPart(ZipPackage& package, const QString& member, DocumentTextBuilder& builder,
              std::string_view scope, QString& error)
{
    std::unique_ptr<QIODevice> device = package.openMember(member);
    if (!device) {
        error = package.isEncrypted(member) ? encryptedMessage : package.errorString();
        return false;
    }
    GuardedXmlDevice guarded(std::move(device), member);
    OdfPartWalker walker(builder, scope);
    return walker.walk(guarded, member, error);
}

// A byte of an XML name in UTF-8 (any byte of a multi-byte character counts).
bool isNameByte(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-'
           || c == '_' || c == '.' || static_cast<unsigned char>(c) >= 0x80;
}

// The offset of the first start tag whose local name is localName (with any
// namespace prefix), from offset from on; -1 when there is none.
int findStartTag(const QByteArray& xml, const QByteArray& localName, int from)
{
    for (int at = xml.indexOf(localName, from); at > 0; at = xml.indexOf(localName, at + 1)) {
        const int end = at + localName.size();
        if (end < xml.size() && isNameByte(xml.at(end)))
            continue;
        int start = at - 1;
        if (xml.at(start) == ':') {
            while (start > 0 && isNameByte(xml.at(start - 1)))
                --start;
            --start;
        }
        if (start >= 0 && xml.at(start) == '<')
            return start;
    }
    return -1;
}

// styles.xml is mostly style definitions; only its master pages can hold
// text (headers and footers), and most documents have none. A cheap look at
// the bytes spares walking the whole part then.
bool masterPagesMayHoldText(const QByteArray& styles)
{
    const int masterStyles = findStartTag(styles, QByteArrayLiteral("master-styles"), 0);
    if (masterStyles < 0)
        return false;
    return findStartTag(styles, QByteArrayLiteral("p"), masterStyles) >= 0
           || findStartTag(styles, QByteArrayLiteral("h"), masterStyles) >= 0;
}

// Whether the bytes are in an encoding whose tag names cannot be found as
// ASCII (UTF-16 or UTF-32, with or without a byte-order mark).
bool mayBeWideEncoding(const QByteArray& xml)
{
    return xml.size() >= 2 && (xml.at(0) == '\0' || xml.at(1) == '\0' || xml.startsWith("\xFF\xFE")
                               || xml.startsWith("\xFE\xFF"));
}

bool readMasterPages(ZipPackage& package, const QString& member, DocumentTextBuilder& builder,
                     QString& error)
{
    QByteArray styles;
    if (!package.read(member, styles, maxStylesSize)) {
        if (package.isEncrypted(member)) {
            error = encryptedMessage;
            return false;
        }
        return walkPart(package, member, builder, "master-styles"sv, error);
    }
    if (!mayBeWideEncoding(styles) && !masterPagesMayHoldText(styles))
        return true;
    error = xmlMarkupProblem(styles, member);
    if (!error.isEmpty())
        return false;
    QBuffer device(&styles);
    device.open(QIODevice::ReadOnly);
    OdfPartWalker walker(builder, "master-styles"sv);
    return walker.walk(device, member, error);
}

bool readPackage(const QString& path, DocumentText& document, QString& error)
{
    ZipPackage package;
    if (!package.open(path)) {
        error = packageOpenFailure(path, package.errorString());
        return false;
    }
    if (manifestDeclaresEncryption(package, error)) {
        error = encryptedMessage;
        return false;
    }
    if (!error.isEmpty())
        return false;
    const QString content = findPackageMember(package, QStringLiteral("content.xml"));
    if (content.isEmpty()) {
        error = QStringLiteral("the package has no content.xml");
        return false;
    }
    DocumentTextBuilder builder(document.text, maxDocumentCharacters);
    builder.expect(package.declaredSize(content));
    // A body or master pages that fail (damaged, or past their budget) are
    // failures of those parts: the text read before the failure is kept and
    // the other part is read. A damaged body with no text read from either
    // part fails the file.
    QString bodyError;
    const bool bodyRead = walkPart(package, content, builder, "body"sv, bodyError);
    if (!bodyRead && (builder.full() || readInterrupted() || bodyError == encryptedMessage)) {
        error = bodyError;
        return false;
    }
    const QString styles = findPackageMember(package, QStringLiteral("styles.xml"));
    QString stylesError;
    const bool stylesRead = styles.isEmpty() || readMasterPages(package, styles, builder, stylesError);
    if (!stylesRead && (builder.full() || readInterrupted() || stylesError == encryptedMessage)) {
        error = stylesError;
        return false;
    }
    if (!bodyRead && builder.taken() == 0) {
        error = bodyError;
        return false;
    }
    if (!bodyRead)
        document.failures.append({QStringLiteral("body"), bodyError});
    if (!stylesRead)
        document.failures.append({QStringLiteral("headers and footers"), stylesError});
    document.failures += package.failuresBeside(document.failures);
    return true;
}

// A flat OpenDocument file (.fodt): one XML document that holds the body and
// the master pages that a package keeps in content.xml and styles.xml.
bool readFlatDocument(const QString& path, QString& text, QString& error)
{
    DocumentTextBuilder builder(text, maxDocumentCharacters);
    for (const std::string_view scope : {"body"sv, "master-styles"sv}) {
        auto file = std::make_unique<QFile>(path);
        if (!file->open(QIODevice::ReadOnly)) {
            error = file->errorString();
            return false;
        }
        const QString name = QFileInfo(path).fileName();
        GuardedXmlDevice guarded(std::move(file), name);
        OdfPartWalker walker(builder, scope);
        if (!walker.walk(guarded, name, error))
            return false;
    }
    return true;
}

bool isFlatDocument(const QString& path)
{
    const QByteArray head = firstBytesOf(path, 512);
    return head.startsWith("<?xml") || head.startsWith("\xEF\xBB\xBF<?xml") || head.startsWith("<office:document");
}

} // namespace

bool readOdtText(const QString& path, DocumentText& document, QString& error)
{
    document = DocumentText();
    error.clear();
    if (isFlatDocument(path) ? readFlatDocument(path, document.text, error)
                             : readPackage(path, document, error))
        return true;
    document = DocumentText();
    return false;
}

bool readOdpText(const QString& path, DocumentText& document, QString& error)
{
    if (!readOdtText(path, document, error))
        return false;
    document.pageName = QStringLiteral("slide");
    return true;
}

} // namespace formats
