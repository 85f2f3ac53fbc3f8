#include "formats/common/xmlpullreader.h"

#include "formats/common/utf8validator.h"

#include <QTextCodec>
#include <QTextDecoder>

#if __has_include(<expat_config.h>)
#include <expat_config.h> // says whether the library has the DTD functions
#endif
#include <expat.h>

#include <cstring>
#include <random>
#include <vector>

namespace formats {

namespace {

// A device is read in pieces as small as QXmlStreamReader's, each parsed
// before the next is read: a source that fails part way (a member past its
// budget, or damaged) gives the same bytes before its failure, and an XML
// error is found before damage further on.
constexpr int devicePieceSize = 16 * 1024;
// Events are handed out in batches; a batch this large (a reference to a
// large entity, say) pauses the parser until it is taken.
constexpr std::size_t batchBytes = 1 << 20;
constexpr std::size_t batchEvents = 16 * 1024;
// Names come as "namespace\1local".
constexpr char namespaceSeparator = '\x01';

// Each thread keeps the parsers it has made, reset for every part.
class ParserPool
{
public:
    ~ParserPool()
    {
        for (XML_Parser parser : m_free)
            XML_ParserFree(parser);
    }
    XML_Parser take(const char* encoding)
    {
        if (!m_free.empty()) {
            XML_Parser parser = m_free.back();
            m_free.pop_back();
            if (XML_ParserReset(parser, encoding))
                return parser;
            XML_ParserFree(parser);
        }
        return XML_ParserCreateNS(encoding, namespaceSeparator);
    }
    void give(XML_Parser parser)
    {
        if (m_free.size() < 4)
            m_free.push_back(parser);
        else
            XML_ParserFree(parser);
    }

private:
    std::vector<XML_Parser> m_free;
};

ParserPool& parserPool()
{
    thread_local ParserPool pool;
    return pool;
}

// The salt of expat's hash tables (against collisions forced by crafted
// names): random, drawn once per thread rather than by a system call for
// every part.
unsigned long hashSalt()
{
    thread_local const unsigned long salt = [] {
        std::random_device device;
        const unsigned long drawn = (static_cast<unsigned long>(device()) << 32) ^ device();
        return drawn ? drawn : 1;
    }();
    return salt;
}

bool startsWith(const QByteArray& data, const char* prefix, int length)
{
    return data.size() >= length && std::memcmp(data.constData(), prefix, std::size_t(length)) == 0;
}

// The encoding that the XML declaration at the start of byte-oriented data
// names; empty when there is none.
QByteArray declaredEncoding(const QByteArray& head)
{
    int at = startsWith(head, "\xEF\xBB\xBF", 3) ? 3 : 0;
    if (head.mid(at, 5) != "<?xml")
        return QByteArray();
    const int end = head.indexOf("?>", at);
    const QByteArray declaration = head.mid(at, end < 0 ? -1 : end - at);
    at = declaration.indexOf("encoding");
    if (at < 0)
        return QByteArray();
    at += 8;
    const auto skipSpace = [&] {
        while (at < declaration.size() && (declaration[at] == ' ' || declaration[at] == '\t'
                                           || declaration[at] == '\r' || declaration[at] == '\n'))
            ++at;
    };
    skipSpace();
    if (at >= declaration.size() || declaration[at] != '=')
        return QByteArray();
    ++at;
    skipSpace();
    if (at >= declaration.size() || (declaration[at] != '"' && declaration[at] != '\''))
        return QByteArray();
    const char quote = declaration[at++];
    const int close = declaration.indexOf(quote, at);
    return close < 0 ? QByteArray() : declaration.mid(at, close - at);
}

bool isContinuation(unsigned char c)
{
    return (c & 0xC0) == 0x80;
}

// Bytes at the end of data that begin a UTF-8 sequence not complete in it.
int incompleteTail(const char* data, int length)
{
    for (int back = 1; back <= 3 && back <= length; ++back) {
        const auto c = static_cast<unsigned char>(data[length - back]);
        if (isContinuation(c))
            continue;
        int continuations = 0;
        unsigned char low, high;
        if (utf8SequenceStart(c, continuations, low, high) && continuations >= back)
            return back;
        return 0;
    }
    return 0;
}

} // namespace

struct XmlPullReader::Parse {
    struct Event {
        TokenType type;
        quint32 nameAt = 0, nameSize = 0;
        quint32 textAt = 0, textSize = 0;
        int attributeFirst = 0, attributeCount = 0;
    };
    struct Attribute {
        quint32 nameAt, nameSize, valueAt, valueSize;
    };

    ~Parse()
    {
        if (parser)
            parserPool().give(parser);
    }

    // Where the bytes come from.
    QIODevice* device = nullptr;
    QByteArray data;
    bool sourceEnded = false;
    bool pieceWaiting = false; // read to tell the encoding, not yet fed

    // How they reach expat.
    enum class Decoding { Unknown, Native, CheckedUtf8, Transcoded };
    Decoding decoding = Decoding::Unknown;
    std::unique_ptr<QTextDecoder> decoder;
    QByteArray raw;     // bytes read and not yet fed
    QByteArray feed;    // what the last parse call was given
    bool feedFinal = false;

    XML_Parser parser = nullptr;
    bool suspended = false;
    bool stopping = false;
    bool ended = false;
    QString error;
    qint64 errorLine = 0;

    std::vector<Event> events;
    std::vector<Attribute> attributes;
    std::string bytes;
    std::size_t next = 0;
    bool textBroken = false;

    quint32 store(const char* text, std::size_t size)
    {
        const auto at = quint32(bytes.size());
        bytes.append(text, size);
        return at;
    }
    // A text still open at the end of a batch is held back (see parseMore),
    // so it alone never pauses the parser: its size is bounded by the
    // markup guard.
    void pauseWhenFull()
    {
        if (!stopping && events.size() > 1 && (bytes.size() > batchBytes || events.size() > batchEvents)) {
            stopping = true;
            XML_StopParser(parser, XML_TRUE);
        }
    }

    static void onStart(void* user, const XML_Char* name, const XML_Char** attributeList)
    {
        auto* parse = static_cast<Parse*>(user);
        Event event{StartElement};
        event.nameSize = quint32(std::strlen(name));
        event.nameAt = parse->store(name, event.nameSize);
        event.attributeFirst = int(parse->attributes.size());
        for (; attributeList[0]; attributeList += 2) {
            Attribute attribute;
            attribute.nameSize = quint32(std::strlen(attributeList[0]));
            attribute.nameAt = parse->store(attributeList[0], attribute.nameSize);
            attribute.valueSize = quint32(std::strlen(attributeList[1]));
            attribute.valueAt = parse->store(attributeList[1], attribute.valueSize);
            parse->attributes.push_back(attribute);
            ++event.attributeCount;
        }
        parse->events.push_back(event);
        parse->pauseWhenFull();
    }
    static void onEnd(void* user, const XML_Char* name)
    {
        auto* parse = static_cast<Parse*>(user);
        Event event{EndElement};
        event.nameSize = quint32(std::strlen(name));
        event.nameAt = parse->store(name, event.nameSize);
        parse->events.push_back(event);
        parse->pauseWhenFull();
    }
    static void onCharacters(void* user, const XML_Char* text, int length)
    {
        auto* parse = static_cast<Parse*>(user);
        if (!parse->textBroken && !parse->events.empty() && parse->events.back().type == Characters
            && parse->events.back().textAt + parse->events.back().textSize == parse->bytes.size()) {
            parse->bytes.append(text, std::size_t(length));
            parse->events.back().textSize += quint32(length);
        } else {
            Event event{Characters};
            event.textSize = quint32(length);
            event.textAt = parse->store(text, std::size_t(length));
            parse->events.push_back(event);
            parse->textBroken = false;
        }
        parse->pauseWhenFull();
    }
    // Markup inside a text (a comment, a processing instruction, the bounds
    // of a CDATA section) ends the text before it: a text cut short after
    // it is dropped alone (see parseMore).
    static void breakText(void* user) { static_cast<Parse*>(user)->textBroken = true; }
    static void onMarkup(void* user, const XML_Char*) { breakText(user); }
    static void onInstruction(void* user, const XML_Char*, const XML_Char*) { breakText(user); }

    void start(const char* encoding)
    {
        parser = parserPool().take(encoding);
        if (!parser)
            return;
        XML_SetHashSalt(parser, hashSalt());
        XML_SetUserData(parser, this);
        XML_SetElementHandler(parser, &Parse::onStart, &Parse::onEnd);
        XML_SetCharacterDataHandler(parser, &Parse::onCharacters);
        XML_SetCdataSectionHandler(parser, &Parse::breakText, &Parse::breakText);
        XML_SetCommentHandler(parser, &Parse::onMarkup);
        XML_SetProcessingInstructionHandler(parser, &Parse::onInstruction);
#ifdef XML_DTD
        // A billion laughs: entities that expand to many times the input.
        XML_SetBillionLaughsAttackProtectionMaximumAmplification(parser, 100.0f);
        XML_SetBillionLaughsAttackProtectionActivationThreshold(parser, 64 * 1024);
#endif
    }

    // The next piece of the source onto raw: bytes held whole come as one.
    void readRaw()
    {
        const int had = raw.size();
        if (device) {
            raw.resize(had + devicePieceSize);
            const qint64 got = device->read(raw.data() + had, devicePieceSize);
            raw.resize(had + int(qMax<qint64>(0, got)));
            if (got <= 0)
                sourceEnded = true;
        } else {
            if (raw.isEmpty())
                raw = data; // shared, not copied
            else
                raw.append(data);
            data.clear();
            sourceEnded = true;
        }
    }

    // How the data is decoded, from its first bytes, as QXmlStreamReader
    // tells it: a byte-order mark or the pattern of "<" in UTF-32 or
    // UTF-16, else the encoding the XML declaration names (UTF-8 without
    // one). False with the error when the parser cannot be made or the
    // encoding is unknown.
    bool chooseDecoding()
    {
        while (raw.size() < 1024 && !sourceEnded)
            readRaw();
        pieceWaiting = true;
        QTextCodec* codec = nullptr;
        const auto byte = [this](int i) { return i < raw.size() ? static_cast<unsigned char>(raw[i]) : 0x100u; };
        const bool utf16 = (byte(0) == 0xFE && byte(1) == 0xFF) || (byte(0) == 0xFF && byte(1) == 0xFE)
                           || (byte(0) == 0x3C && byte(1) == 0x00) || (byte(0) == 0x00 && byte(1) == 0x3C);
        if ((byte(0) == 0 && byte(1) == 0 && byte(2) == 0xFE && byte(3) == 0xFF)
            || (byte(0) == 0xFF && byte(1) == 0xFE && byte(2) == 0 && byte(3) == 0))
            codec = QTextCodec::codecForMib(1017); // UTF-32 with a byte-order mark
        else if (byte(0) == 0x3C && byte(1) == 0 && byte(2) == 0 && byte(3) == 0)
            codec = QTextCodec::codecForMib(1019); // UTF-32LE
        else if (byte(0) == 0 && byte(1) == 0 && byte(2) == 0 && byte(3) == 0x3C)
            codec = QTextCodec::codecForMib(1018); // UTF-32BE
        if (codec || utf16) {
            decoding = codec ? Decoding::Transcoded : Decoding::Native;
        } else {
            const QByteArray name = declaredEncoding(raw).toUpper();
            if (name.isEmpty() || name == "UTF-8") {
                decoding = Decoding::CheckedUtf8;
            } else if (name == "ISO-8859-1" || name.startsWith("UTF-16")) {
                decoding = Decoding::Native; // expat reads these itself
            } else {
                codec = QTextCodec::codecForName(name);
                if (!codec) {
                    error = QStringLiteral("Encoding %1 is unsupported").arg(QString::fromLatin1(name));
                    return false;
                }
                decoding = Decoding::Transcoded;
            }
        }
        if (codec)
            decoder.reset(codec->makeDecoder());
        start(decoding == Decoding::Transcoded ? "UTF-8" : nullptr);
        if (!parser) {
            error = QStringLiteral("cannot create an XML parser");
            return false;
        }
        return true;
    }

    // The next bytes for expat, in feed: raw bytes, or their UTF-8 when
    // expat does not know their encoding. False with the error when they
    // are not valid in their encoding: QXmlStreamReader refuses the whole
    // piece it decodes then (bytes held whole are one piece).
    bool prepareFeed()
    {
        if (!pieceWaiting && !sourceEnded)
            readRaw(); // after any bytes held back from the last piece
        pieceWaiting = false;
        feedFinal = sourceEnded;
        feed.clear();
        if (decoding == Decoding::Native) {
            feed.swap(raw);
            return true;
        }
        if (decoding == Decoding::CheckedUtf8) {
            // A sequence cut by the end of the piece waits for the next one.
            const int tail = feedFinal ? 0 : incompleteTail(raw.constData(), raw.size());
            const int whole = raw.size() - tail;
            Utf8Validator validator;
            validator.feed(reinterpret_cast<const unsigned char*>(raw.constData()), std::size_t(whole));
            if (validator.failed() || validator.inSequence())
                return badEncoding();
            if (whole == raw.size()) {
                feed.swap(raw);
                raw.clear();
            } else {
                feed = raw.left(whole);
                raw.remove(0, whole);
            }
            return true;
        }
        feed = decoder->toUnicode(raw).toUtf8();
        raw.clear();
        if (decoder->hasFailure())
            return badEncoding();
        return true;
    }

    bool badEncoding()
    {
        error = QStringLiteral("Encountered incorrectly encoded content.");
        errorLine = qint64(XML_GetCurrentLineNumber(parser));
        return false;
    }

    // Events that may be handed out: all but a text still open at the end
    // of the data parsed so far. Like QXmlStreamReader, text is given once
    // markup ends it, so the text of a part cut short (by damage or its
    // budget) is never given in part.
    std::size_t ready = 0;

    // Parses until events are ready, the document ends or an error.
    void parseMore()
    {
        // A held-back text goes on in the next batch.
        if (next < events.size() && events[next].type == Characters) {
            Event held = events[next];
            bytes.erase(0, held.textAt);
            bytes.resize(held.textSize);
            held.textAt = 0;
            events.assign(1, held);
        } else {
            events.clear();
            bytes.clear();
        }
        attributes.clear();
        next = 0;
        ready = 0;
        while (ready == 0 && !ended) {
            if (!parser && !chooseDecoding()) {
                ended = true;
                break;
            }
            XML_Status status;
            stopping = false;
            if (suspended) {
                suspended = false;
                status = XML_ResumeParser(parser);
            } else if (prepareFeed()) {
                status = XML_Parse(parser, feed.constData(), feed.size(), feedFinal);
            } else {
                ended = true;
                if (!events.empty() && events.back().type == Characters)
                    events.pop_back(); // not ended by markup before the bad piece
                ready = events.size();
                break;
            }
            if (status == XML_STATUS_SUSPENDED) {
                suspended = true;
            } else if (status == XML_STATUS_ERROR) {
                const XML_Error code = XML_GetErrorCode(parser);
                error = QString::fromUtf8(XML_ErrorString(code));
                errorLine = qint64(XML_GetCurrentLineNumber(parser));
                ended = true;
                // The data ended inside an element: its last text was not
                // ended by markup.
                if ((code == XML_ERROR_NO_ELEMENTS || code == XML_ERROR_UNCLOSED_CDATA_SECTION) && !events.empty()
                    && events.back().type == Characters)
                    events.pop_back();
            } else if (feedFinal) {
                ended = true;
                events.push_back(Event{EndDocument});
            }
            ready = events.size();
            if (!ended && ready > 0 && events.back().type == Characters)
                --ready;
        }
    }
};

XmlAttribute XmlAttributes::at(int index) const
{
    const auto& parse = *m_reader->m_parse;
    const XmlPullReader::Parse::Attribute& attribute = parse.attributes[std::size_t(m_first + index)];
    const std::string_view name(parse.bytes.data() + attribute.nameAt, attribute.nameSize);
    const std::size_t separator = name.find(namespaceSeparator);
    XmlAttribute result;
    if (separator == std::string_view::npos) {
        result.name = name;
    } else {
        result.namespaceUri = name.substr(0, separator);
        result.name = name.substr(separator + 1);
    }
    result.value = std::string_view(parse.bytes.data() + attribute.valueAt, attribute.valueSize);
    return result;
}

std::string_view XmlAttributes::value(std::string_view namespaceUri, std::string_view name) const
{
    for (int i = 0; i < m_count; ++i) {
        const XmlAttribute attribute = at(i);
        if (attribute.name == name && attribute.namespaceUri == namespaceUri)
            return attribute.value;
    }
    return std::string_view();
}

bool XmlAttributes::contains(std::string_view namespaceUri, std::string_view name) const
{
    for (int i = 0; i < m_count; ++i) {
        const XmlAttribute attribute = at(i);
        if (attribute.name == name && attribute.namespaceUri == namespaceUri)
            return true;
    }
    return false;
}

XmlPullReader::XmlPullReader() = default;
XmlPullReader::~XmlPullReader() = default;

void XmlPullReader::reset()
{
    m_parse = std::make_unique<Parse>();
    m_token = NoToken;
    m_name = m_namespaceUri = m_text = std::string_view();
    m_attributeFirst = m_attributeCount = 0;
    m_error.clear();
    m_errorLine = 0;
}

void XmlPullReader::setDevice(QIODevice* device)
{
    reset();
    m_parse->device = device;
}

void XmlPullReader::setData(const QByteArray& data)
{
    reset();
    m_parse->data = data;
}

XmlPullReader::TokenType XmlPullReader::readNext()
{
    if (!m_parse || atEnd())
        return m_token;
    Parse& parse = *m_parse;
    if (parse.next >= parse.ready)
        parse.parseMore();
    m_name = m_namespaceUri = m_text = std::string_view();
    m_attributeCount = 0;
    if (parse.next >= parse.ready) {
        m_error = parse.error.isEmpty() ? QStringLiteral("Premature end of document") : parse.error;
        m_errorLine = parse.errorLine;
        return m_token = Invalid;
    }
    const Parse::Event& event = parse.events[parse.next++];
    m_token = event.type;
    if (event.type == StartElement || event.type == EndElement) {
        const std::string_view name(parse.bytes.data() + event.nameAt, event.nameSize);
        const std::size_t separator = name.find(namespaceSeparator);
        if (separator == std::string_view::npos) {
            m_name = name;
        } else {
            m_namespaceUri = name.substr(0, separator);
            m_name = name.substr(separator + 1);
        }
        m_attributeFirst = event.attributeFirst;
        m_attributeCount = event.attributeCount;
    } else if (event.type == Characters) {
        m_text = std::string_view(parse.bytes.data() + event.textAt, event.textSize);
    }
    return m_token;
}

bool XmlPullReader::readNextStartElement()
{
    while (readNext() != Invalid) {
        if (m_token == EndElement || m_token == EndDocument)
            return false;
        if (m_token == StartElement)
            return true;
    }
    return false;
}

void XmlPullReader::skipCurrentElement()
{
    int depth = 1;
    while (depth > 0 && readNext() != Invalid && m_token != EndDocument) {
        if (m_token == StartElement)
            ++depth;
        else if (m_token == EndElement)
            --depth;
    }
}

XmlAttributes XmlPullReader::attributes() const
{
    return XmlAttributes(this, m_attributeFirst, m_attributeCount);
}

} // namespace formats
