/*
 * Opens a spreadsheet package and serves its worksheets as streams of cells in row-major order.
 * openXlsxWorkbook() reads the workbook part, its relationships, the shared strings and the styles
 * into a context that stays fixed afterwards. A sheet is parsed when its used range or its stream
 * is asked for: bytes pass from a size-limited member device through an XML feed into
 * SheetRowReader, which suspends the feed after a row with cells. Asking for the used range first
 * can save a parse, as a small sheet's cells are kept for its stream.
 */
#include "ooxmlworkbook.h"

#include "cellvalueformat.h"
#include "formatreaders.h"
#include "zippackage.h"

#include <QDateTime>
#include <QFile>
#include <QHash>
#include <QUrl>
#include <QVector>

#include <expat.h>

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstring>
#include <optional>
#include <string>

// Every part is streamed through expat: on cell data it runs several times
// faster than QXmlStreamReader, and it never holds a whole part.
namespace automation::native {

namespace {

// The grid of a worksheet; cells outside it are not part of the sheet.
constexpr int maxRows = 1048576;
// The last column is XFD: 24 * 676 + 6 * 26 + 4 = 16384. A row that gathers more than four times
// this many cells is compacted before it ends.
constexpr int maxColumns = 16384;
// The most that both feeds ask of a member at a time, so the input buffer grows with the longest
// token and not with the size of the part.
constexpr int feedSize = 64 * 1024;
// expat 2.5 rescans an unfinished token from its start on every feed, so a
// huge tag or comment costs quadratic time; no real part has a token this long.
constexpr qint64 maxTokenSize = 2 * 1024 * 1024;

QString encryptedOrNotOoxml()
{
    return QStringLiteral("the file is encrypted or is not an OOXML package");
}

// An encrypted OOXML file is an OLE2 compound file (EncryptionInfo and
// EncryptedPackage streams), not a zip package.
bool hasCompoundFileSignature(const QString& path)
{
    static const char signature[8] = {'\xD0', '\xCF', '\x11', '\xE0', '\xA1', '\xB1', '\x1A', '\xE1'};
    QFile file(path);
    // A file that cannot be opened counts as no match; the caller then reports the package
    // reader's own message.
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray head = file.read(8);
    // The size is compared first because std::equal over zero bytes is true: an empty file would
    // otherwise match.
    return head.size() == 8 && std::equal(head.begin(), head.end(), signature);
}

// Passes a zip member through and fails once more than `limit` bytes have
// been inflated, or when the member's data is damaged.
class LimitedMemberDevice : public QIODevice
{
public:
    LimitedMemberDevice(std::unique_ptr<QIODevice> member, QString name, qint64 limit)
        : m_member(std::move(member)), m_name(std::move(name)), m_limit(limit)
    {
        // Unbuffered keeps QIODevice from reading ahead into a buffer of its own, so the limit
        // counts just the bytes that a feed has asked for.
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }

    bool isSequential() const override { return true; }
    bool failed() const { return m_failed; }
    QString name() const { return m_name; }

protected:
    qint64 readData(char* data, qint64 maxSize) override
    {
        // Both states are final: after a failure or the end of the member, no further read reaches
        // the wrapped device.
        if (m_failed || m_ended)
            return -1;
        const qint64 got = m_member->read(data, maxSize);
        if (got <= 0) {
            m_ended = true;
            // The cast relies on the member being a ZipMemberDevice, as openLimitedMember() passes
            // it from the package. A device of another type here would be undefined behaviour.
            if (static_cast<ZipMemberDevice*>(m_member.get())->failed())
                fail(QStringLiteral("%1: %2").arg(m_name, m_member->errorString()));
            return -1;
        }
        m_total += got;
        // Exactly `limit` bytes still pass; one more fails, and the chunk that crosses the limit
        // is not handed on.
        if (m_total > m_limit) {
            fail(QStringLiteral("%1 inflates to more than %2 bytes").arg(m_name).arg(m_limit));
            return -1;
        }
        return got;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    void fail(const QString& reason)
    {
        // Both feeds clamp a negative read to zero, so this flag, not the return value, is what
        // tells them a failure from the plain end of the member.
        m_failed = true;
        setErrorString(reason);
    }

    std::unique_ptr<QIODevice> m_member;
    QString m_name;
    qint64 m_limit;
    qint64 m_total = 0;
    bool m_failed = false;
    bool m_ended = false;
};

std::unique_ptr<LimitedMemberDevice> openLimitedMember(ZipPackage& zip, const QString& member,
                                                       qint64 limit, QString& error)
{
    // The member is opened here but read later: a null result covers a member that cannot be
    // opened, while damaged or oversized data shows up as failed() on the device during parsing.
    std::unique_ptr<QIODevice> device = zip.openMember(member);
    if (!device) {
        error = zip.errorString();
        return nullptr;
    }
    return std::make_unique<LimitedMemberDevice>(std::move(device), member, limit);
}

// Strings of spreadsheet XML escape characters that XML cannot hold as
// "_xHHHH_" (and a literal "_x" as "_x005F_x").
void decodeCharacterEscapes(QString& text)
{
    // Leaves strings without the marker untouched, so they cost one search and no second
    // allocation.
    if (!text.contains(QLatin1String("_x")))
        return;
    QString decoded;
    decoded.reserve(text.size());
    const int size = text.size();
    for (int i = 0; i < size; ++i) {
        // An escape takes seven characters, i to i + 6. "_x000D_" becomes one carriage return.
        // "_x005F_x000D_" becomes the literal "_x000D_": the first seven characters give "_", and
        // reading goes on at "x000D_", which no longer starts with an underscore.
        if (text[i] == QLatin1Char('_') && i + 6 < size && text[i + 1] == QLatin1Char('x')
            && text[i + 6] == QLatin1Char('_')) {
            bool ok = false;
            const ushort code = text.midRef(i + 2, 4).toUShort(&ok, 16);
            if (ok) {
                decoded += QChar(code);
                // The loop's own ++i takes the seventh character. When the four characters are not
                // a hexadecimal number, the underscore is copied like other text instead and the
                // scan goes on right behind it.
                i += 6;
                continue;
            }
        }
        decoded += text[i];
    }
    text = decoded;
}

// Takes the raw bytes gathered from character events. They are converted in one piece because an
// event may end in the middle of a string.
QString stringFromUtf8(const std::string& text)
{
    QString decoded = QString::fromUtf8(text.data(), int(text.size()));
    if (text.find("_x") != std::string::npos)
        decodeCharacterEscapes(decoded);
    return decoded;
}

// --- streaming XML through expat -------------------------------------------

// An element name without its namespace prefix ("x:c" -> "c"): spreadsheet
// parts come with and without prefixes.
const char* localName(const XML_Char* name)
{
    const char* colon = std::strrchr(name, ':');
    return colon ? colon + 1 : name;
}

bool named(const char* local, const char* wanted)
{
    return std::strcmp(local, wanted) == 0;
}

const char* attributeValue(const XML_Char** attributes, const char* wanted)
{
    // The array alternates names and values and ends with a null name. Names are compared with
    // their prefix, since the feeds strip it from element names but not from attribute names.
    for (; attributes[0]; attributes += 2) {
        if (std::strcmp(attributes[0], wanted) == 0)
            return attributes[1];
    }
    return nullptr;
}

template <typename Number>
bool parseInteger(const char* begin, const char* end, Number& value)
{
    // std::from_chars skips no white space and accepts no plus sign, and the pointer test rejects
    // trailing characters. On false, value may already hold a leading part: "12x" stores 12 before
    // the test fails.
    const std::from_chars_result result = std::from_chars(begin, end, value);
    return result.ec == std::errc() && result.ptr == end;
}

// A whole NUL-terminated attribute value as a non-negative decimal number.
bool parseInteger(const char* text, int& value)
{
    // An absent attribute arrives as null and is refused like an empty one. On false, value keeps
    // what it had; startCell() and StylesHandler rely on that for their defaults.
    if (!text || !*text)
        return false;
    qint64 number = 0;
    for (; *text; ++text) {
        // INT_MAX / 10 is 214748364. "2147483648" passes this test at its last digit and is
        // refused after the loop; longer numbers stop here, so the 64-bit sum cannot overflow
        // however many digits follow.
        if (*text < '0' || *text > '9' || number > INT_MAX / 10)
            return false;
        number = number * 10 + (*text - '0');
    }
    if (number > INT_MAX)
        return false;
    value = int(number);
    return true;
}

// Hands the XML events of a zip member to a handler (startElement with the
// local name and the attribute name/value array, endElement, characters),
// until the handler suspends it (a unit of data is ready) or finishes it
// (nothing more of interest).
class XmlFeed
{
public:
    virtual ~XmlFeed() = default;
    // Parses on; true when the handler suspended the feed, false at the end
    // of the data or on an error (error() is then set).
    virtual bool proceed() = 0;
    // For handlers: pause after this event.
    virtual void suspend() = 0;
    // For handlers: the rest of the member is not needed.
    virtual void finish() = 0;
    // Empty when parsing ended normally, which includes an end through finish(). It is what tells
    // the two meanings of a false proceed() apart.
    virtual QString error() const = 0;
};

// Feeds a zip member to an expat parser chunk by chunk. The handlers may
// suspend the parser (a unit of data is ready) or stop it (nothing more of
// interest); a damaged member, an oversized one or bad XML ends it with a
// reason.
class ExpatFeed : public XmlFeed
{
public:
    template <typename Handler>
    ExpatFeed(std::unique_ptr<LimitedMemberDevice> device, Handler* handler)
        : m_device(std::move(device)), m_parser(XML_ParserCreate("UTF-8")), m_handler(handler)
    {
        // A constructor cannot return a reason; a null parser is kept and reported by the first
        // proceed().
        if (!m_parser)
            return;
        XML_SetUserData(m_parser, this);
        XML_SetElementHandler(
            m_parser,
            [](void* data, const XML_Char* name, const XML_Char** attributes) {
                ExpatFeed* feed = static_cast<ExpatFeed*>(data);
                // An event proves that a token was completed, so the count towards the token limit
                // starts again. The end-tag and text callbacks do the same.
                feed->m_fedSinceEvent = 0;
                static_cast<Handler*>(feed->m_handler)->startElement(localName(name), attributes);
            },
            [](void* data, const XML_Char* name) {
                ExpatFeed* feed = static_cast<ExpatFeed*>(data);
                feed->m_fedSinceEvent = 0;
                static_cast<Handler*>(feed->m_handler)->endElement(localName(name));
            });
        XML_SetCharacterDataHandler(m_parser, [](void* data, const XML_Char* text, int length) {
            ExpatFeed* feed = static_cast<ExpatFeed*>(data);
            feed->m_fedSinceEvent = 0;
            static_cast<Handler*>(feed->m_handler)->characters(text, length);
        });
    }

    ~ExpatFeed() override
    {
        if (m_parser)
            XML_ParserFree(m_parser);
    }

    // The parser holds this object's address as its user data. A copy would send its events to the
    // first object and free the same parser twice.
    ExpatFeed(const ExpatFeed&) = delete;
    ExpatFeed& operator=(const ExpatFeed&) = delete;

    // To be called from within a callback. XML_TRUE makes the stop resumable: expat keeps the
    // unparsed rest of the buffer, and proceed() then returns true.
    void suspend() override { XML_StopParser(m_parser, XML_TRUE); }
    void finish() override
    {
        // Expat reports this stop as an error with the code "aborted". The flag lets proceed()
        // recognise it as a normal end.
        m_finishedEarly = true;
        XML_StopParser(m_parser, XML_FALSE);
    }

    bool proceed() override
    {
        if (!m_parser) {
            m_error = QStringLiteral("%1: cannot create an XML parser").arg(m_device->name());
            return false;
        }
        while (!m_ended) {
            XML_Status status;
            // The rest of the current buffer has to be parsed before a new one is requested, so a
            // suspended parser is resumed and not fed.
            if (m_suspended) {
                m_suspended = false;
                status = XML_ResumeParser(m_parser);
                // When the suspending event lay in the last feed, a completed resume is also the
                // end of the document; without this the loop would feed a finished parser.
                if (status == XML_STATUS_OK && m_fedLast)
                    m_ended = true;
            } else {
                void* buffer = XML_GetBuffer(m_parser, feedSize);
                if (!buffer) {
                    m_error = QStringLiteral("%1: out of memory").arg(m_device->name());
                    m_ended = true;
                    return false;
                }
                // A sequential device returns -1 at its end. Clamped to zero, it becomes the empty
                // final feed that lets expat check that the document is complete.
                const qint64 got = std::max<qint64>(0, m_device->read(static_cast<char*>(buffer), feedSize));
                // Tested before parsing, so that a damaged or oversized member is reported by its
                // own reason and not as XML that breaks off.
                if (m_device->failed()) {
                    m_error = m_device->errorString();
                    m_ended = true;
                    return false;
                }
                m_fedLast = got == 0;
                m_fedSinceEvent += got;
                status = XML_ParseBuffer(m_parser, int(got), m_fedLast);
                // The count was raised before parsing and a callback would have reset it.
                // Thirty-two full chunks of 64 KiB add up to exactly 2 MiB and still pass; a
                // thirty-third without an event ends the parse.
                if (status == XML_STATUS_OK && m_fedSinceEvent > maxTokenSize) {
                    m_error = QStringLiteral("%1: an XML token longer than %2 bytes").arg(m_device->name()).arg(maxTokenSize);
                    m_ended = true;
                    return false;
                }
                if (status == XML_STATUS_OK && m_fedLast)
                    m_ended = true;
            }
            if (status == XML_STATUS_SUSPENDED) {
                m_suspended = true;
                return true;
            }
            if (status == XML_STATUS_ERROR) {
                m_ended = true;
                // An abort is forgiven just when finish() asked for it. Either way the feed has
                // ended, and later calls of proceed() return false at once.
                if (!(m_finishedEarly && XML_GetErrorCode(m_parser) == XML_ERROR_ABORTED)) {
                    m_error = QStringLiteral("%1: XML error at line %2, column %3: %4")
                                  .arg(m_device->name())
                                  .arg(XML_GetCurrentLineNumber(m_parser))
                                  .arg(XML_GetCurrentColumnNumber(m_parser))
                                  .arg(QString::fromUtf8(XML_ErrorString(XML_GetErrorCode(m_parser))));
                }
                return false;
            }
        }
        return false;
    }

    QString error() const override { return m_error; }

private:
    std::unique_ptr<LimitedMemberDevice> m_device;
    XML_Parser m_parser;
    void* m_handler;
    qint64 m_fedSinceEvent = 0;
    bool m_suspended = false;
    bool m_fedLast = false;
    bool m_ended = false;
    bool m_finishedEarly = false;
    QString m_error;
};

// A pull scanner for the XML that spreadsheet applications write for
// worksheets, several times faster than a general parser on cell data: UTF-8
// text, elements with attributes, the predefined and numeric entity
// references, comments, processing instructions and CDATA sections. It
// reads the data in place and hands the same events to the same handler as
// ExpatFeed. A part outside that subset (a DOCTYPE, another encoding) is
// left to expat (needsGeneralParser()); that is decided before the first
// element, so no event has been handed over yet.
template <typename Handler>
class SheetXmlScanner : public XmlFeed
{
public:
    SheetXmlScanner(std::unique_ptr<LimitedMemberDevice> device, Handler* handler)
        : m_device(std::move(device)), m_handler(handler)
    {
        // Leaves room for an unread rest plus a new chunk, so that refills within ordinary rows do
        // not reallocate.
        m_buffer.reserve(feedSize * 2);
    }

    // Just sets a flag: the event being handled runs to its end and the loop in proceed() stops
    // afterwards. The position has already been moved past the markup, so the next proceed() goes
    // on with what follows.
    void suspend() override { m_suspended = true; }
    void finish() override { m_ended = true; }
    QString error() const override { return m_error; }
    bool needsGeneralParser() const { return m_needsGeneralParser; }

    bool proceed() override
    {
        m_suspended = false;
        while (!m_ended && !m_suspended) {
            if (m_position == m_buffer.size() && !refill()) {
                // Data may end only between tokens, with the root closed. When refill() itself
                // failed, its reason is already set and fail() keeps it.
                if (m_depth > 0 || !m_sawRoot)
                    fail("the data ends inside the document");
                m_ended = true;
                break;
            }
            if (m_buffer[m_position] == '<')
                markup();
            else
                text();
        }
        // An error in the same step wins over a suspension, so the reader does not take a unit
        // from a feed that has failed.
        return m_suspended && m_error.isEmpty();
    }

private:
    // Keeps the unread bytes, appends the next chunk; false at the end of the
    // data or on a read error (then failed).
    bool refill()
    {
        if (m_atEndOfData)
            return false;
        // The handled bytes are dropped and the rest moves to the front, so offsets into the
        // buffer shrink by the old m_position and pointers into it become invalid. Callers hold
        // offsets across this call, or compute their pointers again.
        m_consumed += qint64(m_position);
        m_buffer.erase(m_buffer.begin(), m_buffer.begin() + qsizetype(m_position));
        m_position = 0;
        // What is left after dropping the handled bytes is one unfinished token. Refusing it here
        // bounds the buffer at the token limit plus one chunk.
        if (qint64(m_buffer.size()) > maxTokenSize) {
            fail("an XML token longer than the limit");
            return false;
        }
        const size_t kept = m_buffer.size();
        m_buffer.resize(kept + feedSize);
        const qint64 got = std::max<qint64>(0, m_device->read(m_buffer.data() + kept, feedSize));
        // The buffer was enlarged for the read; it is cut back to what arrived, since its size
        // marks the end of valid data throughout the scanner.
        m_buffer.resize(kept + size_t(got));
        if (m_device->failed()) {
            // Taken over as it is, without a byte position, because the device's message already
            // names the member.
            m_error = m_device->errorString();
            m_ended = true;
            return false;
        }
        if (got == 0)
            m_atEndOfData = true;
        // Runs on the first bytes, before markup() or text() interprets them. With fewer than
        // three bytes it puts the decision off to the next refill.
        if (!m_checkedStart && !m_buffer.empty())
            checkStart();
        return got > 0;
    }

    // The offset of `wanted` at or after `from`, reading more data as
    // needed; npos at the end of the data.
    size_t find(const char* wanted, size_t from)
    {
        // The result is an offset into the buffer as it is after the call. A refill on the way
        // moves m_position to 0, so callers read m_position again before they combine the two.
        const size_t length = std::strlen(wanted);
        for (;;) {
            if (from + length <= m_buffer.size()) {
                const char* begin = m_buffer.data() + from;
                const char* end = m_buffer.data() + m_buffer.size();
                const char* found = std::search(begin, end, wanted, wanted + length);
                if (found != end)
                    return size_t(found - m_buffer.data());
                // Resumes where a match could still straddle the chunks. For "-->" the last two
                // bytes are searched again, everything before them is not, so the search stays
                // linear over many refills.
                from = m_buffer.size() - std::min(m_buffer.size() - from, length - 1);
            }
            const size_t start = m_position;
            if (!refill())
                return std::string::npos;
            // Shifts the offset by the number of bytes that refill() has just dropped from the
            // front.
            from -= start;
        }
    }

    // A UTF-8 byte-order mark is skipped; UTF-16 is left to expat.
    void checkStart()
    {
        // Three bytes are needed to recognise the mark, unless the whole part is shorter than
        // that.
        if (m_buffer.size() < 3 && !m_atEndOfData)
            return;
        m_checkedStart = true;
        const auto* bytes = reinterpret_cast<const uchar*>(m_buffer.data());
        const size_t size = m_buffer.size();
        if (size >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF)
            m_position = 3;
        else if (size >= 2 && ((bytes[0] == 0xFF && bytes[1] == 0xFE) || (bytes[0] == 0xFE && bytes[1] == 0xFF)))
            m_needsGeneralParser = m_ended = true;
        else if (size >= 2 && (bytes[0] == 0 || bytes[1] == 0)) // UTF-16 without a mark
            m_needsGeneralParser = m_ended = true;
    }

    void fail(const char* reason)
    {
        // The first reason is kept. Callers may therefore report "unterminated" after a failed
        // refill without hiding the read error behind it.
        if (m_error.isEmpty())
            m_error = QStringLiteral("%1: XML error near byte %2: %3")
                          .arg(m_device->name())
                          .arg(m_consumed + qint64(m_position))
                          .arg(QLatin1String(reason));
        m_ended = true;
    }

    void markup()
    {
        // Enough bytes to tell "<![CDATA[" from the rest.
        if (m_buffer.size() - m_position < 9 && !m_atEndOfData && !refill() && m_ended)
            return;
        const char* at = m_buffer.data() + m_position;
        const size_t available = m_buffer.size() - m_position;
        // A lone '<' at the end of the data; the tests below read the second character.
        if (available < 2) {
            fail("the data ends inside markup");
        } else if (available >= 4 && std::memcmp(at, "<!--", 4) == 0) {
            // The search starts behind the four opening characters, so that their dashes are not
            // taken for part of the terminator: "<!-->" does not close itself.
            skipPast("-->", 4);
        } else if (available >= 9 && std::memcmp(at, "<![CDATA[", 9) == 0) {
            cdata();
        } else if (at[1] == '!') {
            // A DOCTYPE may declare entities: expat's business.
            if (m_sawRoot)
                fail("a declaration inside the document");
            else
                m_needsGeneralParser = true;
            m_ended = true;
        } else if (at[1] == '?') {
            processingInstruction();
        } else {
            tag();
        }
    }

    void skipPast(const char* terminator, size_t offset)
    {
        const size_t found = find(terminator, m_position + offset);
        if (found == std::string::npos) {
            // Also reached when the token limit or a read error stopped the search; fail() then
            // leaves the earlier reason in place.
            fail("unterminated markup");
            return;
        }
        advanceTo(found + std::strlen(terminator));
    }

    void advanceTo(size_t position) { m_position = position; }

    void processingInstruction()
    {
        const size_t found = find("?>", m_position + 2);
        if (found == std::string::npos) {
            fail("unterminated processing instruction");
            return;
        }
        // Built after find(), from the current m_position, because a refill may have moved the
        // data. It covers what lies between the opening and the closing question mark.
        const std::string_view body(m_buffer.data() + m_position + 2, found - m_position - 2);
        // "xml" has to be followed by white space or by nothing: a target such as "xml-stylesheet"
        // is an ordinary instruction and is skipped. Behind the root's start no declaration is
        // looked for.
        if (!m_sawRoot && body.substr(0, 3) == "xml" && (body.size() == 3 || isSpace(body[3]))) {
            // Only UTF-8 (or its subset ASCII) is read here.
            const size_t encoding = body.find("encoding");
            if (encoding != std::string_view::npos) {
                // Either quote character may open the value, and the same one has to close it. An
                // absent quote leaves the name empty, which matches neither encoding below and so
                // ends in the hand-over to expat.
                const size_t quote = body.find_first_of("\"'", encoding);
                const size_t close = quote == std::string_view::npos ? quote : body.find(body[quote], quote + 1);
                const std::string_view name = close == std::string_view::npos
                    ? std::string_view()
                    : body.substr(quote + 1, close - quote - 1);
                if (!equalsCaseless(name, "utf-8") && !equalsCaseless(name, "us-ascii")) {
                    m_needsGeneralParser = true;
                    m_ended = true;
                    return;
                }
            }
        }
        advanceTo(found + 2);
    }

    static bool equalsCaseless(std::string_view text, const char* word)
    {
        const size_t length = std::strlen(word);
        if (text.size() != length)
            return false;
        for (size_t i = 0; i < length; ++i) {
            // The word must be given in lower case, because just the text's side is folded. The
            // cast to uchar keeps bytes above 127 out of the negative range, for which
            // std::tolower is undefined.
            if (std::tolower(uchar(text[i])) != word[i])
                return false;
        }
        return true;
    }

    void cdata()
    {
        const size_t found = find("]]>", m_position + 9);
        if (found == std::string::npos) {
            fail("unterminated CDATA section");
            return;
        }
        if (m_depth > 0)
            deliverText(m_buffer.data() + m_position + 9, found - m_position - 9);
        advanceTo(found + 3);
    }

    // Finds the '>' that ends a tag, outside quoted attribute values.
    size_t tagEnd()
    {
        // i and quote survive a refill, so a tag that spans chunks is scanned once. In a tag with
        // v="a>b" the first '>' lies between quotes and is passed over.
        size_t i = m_position + 1;
        char quote = 0;
        for (;;) {
            for (; i < m_buffer.size(); ++i) {
                const char c = m_buffer[i];
                if (quote) {
                    if (c == quote)
                        quote = 0;
                } else if (c == '"' || c == '\'') {
                    quote = c;
                } else if (c == '>') {
                    return i;
                } else if (c == '<') {
                    // A '<' outside quotes means that the tag was never closed. Stopping here
                    // reports it at once instead of reading on to some later '>'.
                    return std::string::npos;
                }
            }
            const size_t start = m_position;
            if (!refill())
                return std::string::npos;
            // The bytes in front of the tag were dropped, so the scan position moves back by as
            // many.
            i -= start;
        }
    }

    static bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

    static bool isNameEnd(char c) { return isSpace(c) || c == '/' || c == '>' || c == '=' || c == '\0'; }

    void tag()
    {
        // From here on the whole tag lies in the buffer, and nothing below refills it until the
        // handler has been called. The tag is therefore taken apart in place: NUL characters are
        // written over delimiters, and names and values are handed over as pointers.
        const size_t end = tagEnd();
        if (end == std::string::npos) {
            fail("unterminated or malformed tag");
            return;
        }
        char* text = m_buffer.data() + m_position;
        char* const last = m_buffer.data() + end; // the '>'
        *last = '\0';
        // Noted before the tag is cut up: the character at `end` has become a NUL, which also
        // stops the scans below without a bounds check.
        const size_t next = end + 1;
        if (text[1] == '/') {
            char* name = text + 2;
            char* nameEnd = name;
            while (!isNameEnd(*nameEnd))
                ++nameEnd;
            // Only white space may stand between the name and the '>', as in "</row >".
            for (char* rest = nameEnd; *rest; ++rest) {
                if (!isSpace(*rest)) {
                    fail("malformed end tag");
                    return;
                }
            }
            *nameEnd = '\0';
            const size_t length = size_t(nameEnd - name);
            // Names are compared with their prefix, so "x:c" is not closed by "c". The depth is
            // tested first because back() on an empty vector is undefined.
            if (m_depth == 0 || m_nameLengths.back() != length
                || std::memcmp(m_names.data() + m_names.size() - length, name, length) != 0) {
                fail("end tag does not match its start tag");
                return;
            }
            m_names.resize(m_names.size() - length);
            m_nameLengths.pop_back();
            --m_depth;
            // The position and the open-element state are brought up to date before the handler
            // runs, because the handler may suspend or finish the scan from inside the call.
            advanceTo(next);
            m_handler->endElement(localName(name));
            return;
        }
        if (m_sawRoot && m_depth == 0) {
            fail("content after the root element");
            return;
        }
        bool empty = false;
        // The slash is cut off as well, so that the attribute loop ends in front of it. The
        // comparison with text + 1 keeps the tag "<>" from looking at its own '<'.
        if (last > text + 1 && last[-1] == '/') {
            empty = true;
            last[-1] = '\0';
        }
        char* name = text + 1;
        char* cursor = name;
        while (!isNameEnd(*cursor))
            ++cursor;
        // The length is taken before the name is cut off; it is what the end tag is compared with
        // later.
        const size_t nameLength = size_t(cursor - name);
        if (nameLength == 0) {
            fail("malformed start tag");
            return;
        }
        m_attributes.clear();
        while (*cursor) {
            // Each turn starts at the white space in front of an attribute. In the first turn the
            // NUL written here also ends the element name.
            if (!isSpace(*cursor)) {
                fail("malformed start tag");
                return;
            }
            *cursor++ = '\0';
            while (isSpace(*cursor))
                ++cursor;
            // White space before the end of the tag is allowed and starts no further attribute.
            if (!*cursor)
                break;
            char* attributeName = cursor;
            while (!isNameEnd(*cursor))
                ++cursor;
            // The name is not cut off yet: in r="B12" this character is the '=' that the test
            // below still has to see.
            char* attributeNameEnd = cursor;
            while (isSpace(*cursor))
                ++cursor;
            if (cursor == attributeName || *cursor != '=') {
                fail("malformed attribute");
                return;
            }
            ++cursor;
            while (isSpace(*cursor))
                ++cursor;
            const char quote = *cursor;
            if (quote != '"' && quote != '\'') {
                fail("unquoted attribute value");
                return;
            }
            char* value = ++cursor;
            // One look for the closing quote and for what needs decoding.
            char* close = value;
            bool plain = true;
            for (; *close && *close != quote; ++close) {
                if (*close == '&' || *close == '\t' || *close == '\n' || *close == '\r')
                    plain = false;
            }
            if (!*close) {
                fail("unterminated attribute value");
                return;
            }
            *attributeNameEnd = '\0';
            *close = '\0';
            // The decoded form is written back into the same bytes. Plain values, such as most
            // cell references, skip this and are neither copied nor scanned again.
            if (!plain && !decodeAttribute(value)) {
                fail("bad reference in an attribute value");
                return;
            }
            // Both pointers lead into m_buffer and hold until the next refill, so a handler has to
            // copy what it wants to keep after the event.
            m_attributes.push_back(attributeName);
            m_attributes.push_back(value);
            cursor = close + 1;
            // Two attributes have to be separated: a="1"b="2" is refused.
            if (*cursor && !isSpace(*cursor)) {
                fail("malformed start tag");
                return;
            }
        }
        // The null that attributeValue() and the handlers' own loops stop at, in the same form as
        // expat's array.
        m_attributes.push_back(nullptr);
        m_sawRoot = true;
        // Done before the events, because a handler may suspend from inside them and the next
        // proceed() must start behind this tag.
        advanceTo(next);
        if (empty) {
            // An empty element gives both events and leaves the open-element stack alone. A
            // suspension or finish raised by the first event does not hold back the second.
            m_handler->startElement(localName(name), m_attributes.data());
            m_handler->endElement(localName(name));
        } else {
            // The name is copied because its bytes in the buffer may be gone by the time the end
            // tag is read.
            m_names.append(name, nameLength);
            m_nameLengths.push_back(nameLength);
            ++m_depth;
            m_handler->startElement(localName(name), m_attributes.data());
        }
    }

    // Appends the UTF-8 form of a character reference's code point.
    static bool appendCodePoint(std::string& out, unsigned code)
    {
        // Zero, surrogates and values beyond U+10FFFF have no valid UTF-8 form here, and the whole
        // reference is refused.
        if (code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return false;
        if (code < 0x80) {
            out += char(code);
        } else if (code < 0x800) {
            out += char(0xC0 | (code >> 6));
            out += char(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            // For example U+20AC: 0x20AC >> 12 is 2, giving E2; the middle six bits are 2, giving
            // 82; the low six bits are 0x2C, giving AC.
            out += char(0xE0 | (code >> 12));
            out += char(0x80 | ((code >> 6) & 0x3F));
            out += char(0x80 | (code & 0x3F));
        } else {
            out += char(0xF0 | (code >> 18));
            out += char(0x80 | ((code >> 12) & 0x3F));
            out += char(0x80 | ((code >> 6) & 0x3F));
            out += char(0x80 | (code & 0x3F));
        }
        return true;
    }

    // Decodes the reference in [begin, end) ("amp", "#10", "#x41") onto out.
    static bool decodeReference(const char* begin, const char* end, std::string& out)
    {
        const std::string_view name(begin, size_t(end - begin));
        if (name == "amp")
            out += '&';
        else if (name == "lt")
            out += '<';
        else if (name == "gt")
            out += '>';
        else if (name == "quot")
            out += '"';
        else if (name == "apos")
            out += '\'';
        else if (name.size() > 1 && name[0] == '#') {
            unsigned code = 0;
            // A lower-case x alone marks hexadecimal: "#x41" and "#65" both give "A".
            const bool hex = name[1] == 'x';
            const char* digits = begin + (hex ? 2 : 1);
            const std::from_chars_result result = std::from_chars(digits, end, code, hex ? 16 : 10);
            // Refuses a reference without digits, one too large for unsigned, and trailing
            // characters. A sign is refused too, as std::from_chars takes none for an unsigned
            // number.
            if (digits == end || result.ec != std::errc() || result.ptr != end)
                return false;
            return appendCodePoint(out, code);
        } else {
            return false;
        }
        return true;
    }

    // In place: references decoded, white space normalised to spaces.
    bool decodeAttribute(char* value)
    {
        std::string decoded;
        for (char* c = value; *c; ++c) {
            if (*c == '&') {
                // The value already ends in a NUL, so this search cannot run past it into the next
                // attribute.
                char* semicolon = std::strchr(c, ';');
                if (!semicolon || !decodeReference(c + 1, semicolon, decoded))
                    return false;
                c = semicolon;
            } else {
                // Only white space written literally turns into a space. A tab given as a
                // reference goes through decodeReference() and stays a tab.
                decoded += isSpace(*c) ? ' ' : *c;
            }
        }
        // The shortest reference for a four-byte character, "&#65536;", takes eight bytes, so the
        // result fits where the value was. The extra byte copied is the closing NUL.
        std::memcpy(value, decoded.c_str(), decoded.size() + 1); // never longer
        return true;
    }

    // Character data up to the next '<' or '&', line ends normalised; or
    // one reference, decoded.
    void text()
    {
        const char* begin = m_buffer.data() + m_position;
        const char* end = m_buffer.data() + m_buffer.size();
        // Runs are delivered as far as the buffer reaches and are not completed first: one text
        // may arrive in several events, and handlers append.
        const char* lt = static_cast<const char*>(std::memchr(begin, '<', size_t(end - begin)));
        const char* stop = lt ? lt : end;
        if (*begin == '&') {
            reference(size_t(stop - begin), lt != nullptr);
            return;
        }
        const char* amp = static_cast<const char*>(std::memchr(begin, '&', size_t(stop - begin)));
        const char* runEnd = amp ? amp : stop;
        // A CR at the end of the data read so far may be half of a CRLF.
        if (runEnd == end && runEnd[-1] == '\r' && !m_atEndOfData)
            --runEnd;
        // Nothing but that held-back CR is left. After the refill proceed() calls in here again,
        // with the next byte or with the end of the data known.
        if (runEnd == begin) {
            refill();
            return;
        }
        const size_t length = size_t(runEnd - begin);
        // Outside the root only white space is allowed, such as a line end behind the declaration,
        // and it is not delivered.
        if (m_depth > 0)
            deliverText(begin, length);
        else if (!std::all_of(begin, runEnd, isSpace))
            return fail("text outside the root element");
        m_position += length;
    }

    void reference(size_t available, bool complete)
    {
        constexpr size_t longest = 12; // "&#x10FFFF;" and a little
        const char* begin = m_buffer.data() + m_position;
        // The search stops after a fixed number of bytes, so a stray '&' is reported without
        // scanning the text behind it.
        const char* semicolon = static_cast<const char*>(std::memchr(begin, ';', std::min(available, longest)));
        if (!semicolon) {
            // More data is read just when the reference may continue: no '<' has ended the text,
            // and fewer bytes than the longest form are at hand. The position stays put, so the
            // same '&' is tried again after the refill.
            if (!complete && available < longest && !m_atEndOfData)
                refill();
            else
                fail("bad reference");
            return;
        }
        m_decoded.clear();
        if (!decodeReference(begin + 1, semicolon, m_decoded))
            return fail("bad reference");
        if (m_depth == 0)
            return fail("text outside the root element");
        // Moved before the event, and past the reference alone. Its result is delivered as it is,
        // so a CR given as a reference is not turned into a line feed.
        m_position += size_t(semicolon + 1 - begin);
        m_handler->characters(m_decoded.data(), int(m_decoded.size()));
    }

    void deliverText(const char* text, size_t length)
    {
        // Text without a CR goes to the handler straight from the buffer, without a copy.
        if (!std::memchr(text, '\r', length)) {
            m_handler->characters(text, int(length));
            return;
        }
        m_decoded.clear();
        for (size_t i = 0; i < length; ++i) {
            if (text[i] == '\r') {
                m_decoded += '\n';
                // A CRLF gives one line feed and a lone CR gives one too. A pair cannot be split
                // between two calls, since text() holds back a CR at the end of the data read so
                // far.
                if (i + 1 < length && text[i + 1] == '\n')
                    ++i;
            } else {
                m_decoded += text[i];
            }
        }
        m_handler->characters(m_decoded.data(), int(m_decoded.size()));
    }

    std::unique_ptr<LimitedMemberDevice> m_device;
    Handler* m_handler;
    std::vector<char> m_buffer;
    // Everything in front of this offset has been handled and may be dropped by the next refill.
    size_t m_position = 0;
    // Bytes already dropped from the buffer; with m_position added it gives the offset in the
    // inflated part that error messages name.
    qint64 m_consumed = 0;
    std::string m_names; // the open elements' names, one after the other
    // Length of each open name in m_names, innermost last. With "worksheet", "sheetData" and "row"
    // open it holds 9, 9, 3, and closing "row" cuts the last three bytes off m_names.
    std::vector<size_t> m_nameLengths;
    std::vector<const char*> m_attributes;
    // Scratch for decoded text, reused by the next reference or CR. A handler that needs the
    // characters longer has to copy them.
    std::string m_decoded;
    // Number of open elements; it changes together with m_nameLengths and has the same size.
    int m_depth = 0;
    bool m_sawRoot = false;
    bool m_checkedStart = false;
    bool m_atEndOfData = false;
    bool m_suspended = false;
    bool m_ended = false;
    // Set together with m_ended, so proceed() returns false. The reader has to ask for it before
    // it takes that as the end of the sheet.
    bool m_needsGeneralParser = false;
    QString m_error;
};

// Collects the text of rich-text containers (<si> in the shared strings,
// <is> in a cell): all <t> of the runs, without phonetic guides (<rPh>).
class RichTextCollector
{
public:
    void start(const char* local)
    {
        // A depth and not a flag, so that text stays suppressed until the outermost phonetic
        // element closes.
        if (named(local, "rPh"))
            ++m_phoneticDepth;
        else if (named(local, "t") && m_phoneticDepth == 0)
            m_inText = true;
    }

    void end(const char* local)
    {
        if (named(local, "rPh"))
            m_phoneticDepth = std::max(0, m_phoneticDepth - 1);
        else if (named(local, "t"))
            m_inText = false;
    }

    void characters(const char* text, int length)
    {
        // Appended without a separator: runs holding "Hel" and "lo" give "Hello". White space
        // between the elements is dropped, as it lies outside the text elements.
        if (m_inText)
            m_text.append(text, size_t(length));
    }

    void clear()
    {
        // The flags are reset with the text, so a collector reused for the next cell or item does
        // not start in the middle of a text.
        m_text.clear();
        m_inText = false;
        m_phoneticDepth = 0;
    }

    const std::string& text() const { return m_text; }

private:
    std::string m_text;
    bool m_inText = false;
    int m_phoneticDepth = 0;
};

// Appends one string per item. Cells refer to these strings by their position, so the order of the
// file is kept, and an item without text still takes its place as an empty string.
class SharedStringsHandler
{
public:
    explicit SharedStringsHandler(QVector<QString>& strings)
        : m_strings(strings)
    {
    }

    void startElement(const char* local, const XML_Char** attributes)
    {
        if (m_inItem) {
            m_text.start(local);
        } else if (named(local, "si")) {
            m_inItem = true;
            m_text.clear();
        } else if (named(local, "sst")) {
            // A count from the file is only a hint, and not trusted far.
            int count = 0;
            // The hint is capped at 1048576 entries, which bounds what is allocated before an item
            // has been read. The list still grows past that when the items are really there.
            if (parseInteger(attributeValue(attributes, "uniqueCount"), count))
                m_strings.reserve(qBound(0, count, 1 << 20));
        }
    }

    void endElement(const char* local)
    {
        // Tags outside an item, such as the end of the root element, are of no interest to the
        // collector.
        if (!m_inItem)
            return;
        if (named(local, "si")) {
            m_inItem = false;
            m_strings.append(stringFromUtf8(m_text.text()));
        } else {
            m_text.end(local);
        }
    }

    void characters(const char* text, int length) { m_text.characters(text, length); }

private:
    QVector<QString>& m_strings;
    RichTextCollector m_text;
    bool m_inItem = false;
};

bool readSharedStrings(ZipPackage& zip, const QString& part, qint64 limit, QVector<QString>& strings,
                       QString& error)
{
    std::unique_ptr<LimitedMemberDevice> device = openLimitedMember(zip, part, limit, error);
    if (!device)
        return false;
    SharedStringsHandler handler(strings);
    ExpatFeed feed(std::move(device), &handler);
    // The handler never suspends the feed, so the first call runs through the whole part and
    // returns false; error() then says how it ended.
    while (feed.proceed()) {
    }
    error = feed.error();
    return error.isEmpty();
}

// --- package parts ---------------------------------------------------------

// Parses a whole part with a handler; false with the reason on damaged data,
// an oversized part or bad XML.
template <typename Handler>
bool parsePart(ZipPackage& zip, const QString& part, qint64 limit, Handler& handler, QString& error)
{
    std::unique_ptr<LimitedMemberDevice> device = openLimitedMember(zip, part, limit, error);
    if (!device)
        return false;
    ExpatFeed feed(std::move(device), &handler);
    // The feed is local to this call. A handler may use the pointer inside its callbacks but not
    // after this function has returned.
    handler.feed = &feed;
    while (feed.proceed()) {
    }
    error = feed.error();
    return error.isEmpty();
}

// What a handler that needs no text or end tags leaves out.
struct PartHandler {
    // The defaults here are hidden, not overridden: a feed is created with the concrete handler
    // type and calls that type's own methods where it has them.
    XmlFeed* feed = nullptr;
    void endElement(const char*) {}
    void characters(const char*, int) {}
};

QString attributeText(const XML_Char** attributes, const char* name)
{
    const char* value = attributeValue(attributes, name);
    // An absent attribute gives a null string, and callers treat it like an empty one.
    return value ? QString::fromUtf8(value) : QString();
}

struct Relationship {
    QString type;
    QString target; // the part name inside the package
};

QString directoryOf(const QString& part)
{
    const int slash = part.lastIndexOf(QLatin1Char('/'));
    // The slash stays in the result so that a name can be appended directly; a part in the package
    // root gives an empty string.
    return slash < 0 ? QString() : part.left(slash + 1);
}

QString relationshipsPartOf(const QString& part)
{
    const int slash = part.lastIndexOf(QLatin1Char('/'));
    // "xl/workbook.xml" gives "xl/_rels/workbook.xml.rels". The empty name, which stands for the
    // package itself, gives "_rels/.rels".
    return directoryOf(part) + QStringLiteral("_rels/") + part.mid(slash + 1) + QStringLiteral(".rels");
}

// A relationship target, relative to the source part's directory or
// absolute from the package root, as a zip member name.
QString resolveTarget(const QString& sourcePart, QString target)
{
    // Decoded before the path is split, so an encoded slash or dot segment takes part in the steps
    // below like a literal one.
    if (target.contains(QLatin1Char('%')))
        target = QUrl::fromPercentEncoding(target.toUtf8());
    // For the source "xl/worksheets/sheet1.xml" and the target "../sharedStrings.xml" this joins
    // to "xl/worksheets/../sharedStrings.xml", and the loop reduces it to "xl/sharedStrings.xml".
    const QString joined = target.startsWith(QLatin1Char('/')) ? target.mid(1) : directoryOf(sourcePart) + target;
    QStringList segments;
    for (const QString& segment : joined.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (segment == QLatin1String("."))
            continue;
        if (segment == QLatin1String("..")) {
            // A ".." at the root is dropped, so the result cannot lead above the package.
            if (!segments.isEmpty())
                segments.removeLast();
            continue;
        }
        segments.append(segment);
    }
    return segments.join(QLatin1Char('/'));
}

struct RelationshipsHandler : PartHandler {
    QString sourcePart;
    QHash<QString, Relationship>* relationships = nullptr;

    void startElement(const char* local, const XML_Char** attributes)
    {
        if (!named(local, "Relationship"))
            return;
        const char* mode = attributeValue(attributes, "TargetMode");
        // External targets are addresses outside the package; resolved as part names they would be
        // meaningless.
        if (mode && named(mode, "External"))
            return;
        // A later relationship with the same id replaces the earlier one. Targets are resolved
        // here, so users of the table can look them up in the package directly.
        relationships->insert(attributeText(attributes, "Id"),
                              {attributeText(attributes, "Type"),
                               resolveTarget(sourcePart, attributeText(attributes, "Target"))});
    }
};

// The relationships of a part by id; an absent relationships part is none.
bool readRelationships(ZipPackage& zip, const QString& sourcePart, qint64 limit,
                       QHash<QString, Relationship>& relationships, QString& error)
{
    const QString relsPart = relationshipsPartOf(sourcePart);
    // Not an error: the table stays as it was and callers work with their defaults.
    if (!zip.contains(relsPart))
        return true;
    RelationshipsHandler handler;
    handler.sourcePart = sourcePart;
    handler.relationships = &relationships;
    return parsePart(zip, relsPart, limit, handler, error);
}

// The main part named by the package relationships; xl/workbook.xml when the
// package has none.
QString findWorkbookPart(ZipPackage& zip, qint64 limit, QString& error)
{
    QHash<QString, Relationship> relationships;
    if (!readRelationships(zip, QString(), limit, relationships, error))
        return QString();
    for (const Relationship& relationship : qAsConst(relationships)) {
        // Just the end of the type is compared, because the transitional and the strict form of
        // the format use different namespaces with the same last segment.
        if (relationship.type.endsWith(QLatin1String("/officeDocument")))
            return relationship.target;
    }
    return QStringLiteral("xl/workbook.xml");
}

bool isTrue(const char* value)
{
    return value && (named(value, "1") || named(value, "true"));
}

struct WorkbookHandler : PartHandler {
    bool date1904 = false;
    QStringList sheetRelationshipIds; // every <sheet>, in workbook order

    void startElement(const char* local, const XML_Char** attributes)
    {
        if (named(local, "workbookPr")) {
            // An absent attribute counts as false, which selects the 1900 date system.
            date1904 = isTrue(attributeValue(attributes, "date1904"));
        } else if (named(local, "sheet")) {
            // The relationship id is the "id" attribute in the relationships
            // namespace, whatever its prefix.
            QString id;
            for (; attributes[0]; attributes += 2) {
                // The colon is required, because only a prefixed attribute can belong to the
                // relationships namespace; "sheetId" and "name" are passed over.
                if (std::strchr(attributes[0], ':') && named(localName(attributes[0]), "id"))
                    id = QString::fromUtf8(attributes[1]);
            }
            // Appended even when no id was found. The empty id then matches no relationship, and
            // the sheet keeps its place in the numbering as one that cannot be read.
            sheetRelationshipIds.append(id);
        }
    }

    void endElement(const char* local)
    {
        // The workbook properties come before the sheet list in the schema, so both have been read
        // by now.
        if (named(local, "sheets"))
            feed->finish();
    }
};

// The number format kind of each cell style (<cellXfs><xf>), by style index.
struct StylesHandler : PartHandler {
    QHash<int, NumberFormatKind> customFormats;
    QVector<int> styleFormatIds;
    // Style sheets list the same kind of format records for named styles as well. Cell style
    // numbers count only those inside this element, so the others have to stay out.
    bool inCellXfs = false;

    void startElement(const char* local, const XML_Char** attributes)
    {
        int id = 0;
        if (named(local, "numFmt")) {
            // A format without a readable id is skipped, since no style could refer to it.
            if (parseInteger(attributeValue(attributes, "numFmtId"), id))
                customFormats.insert(id, numberFormatCodeKind(attributeText(attributes, "formatCode")));
        } else if (named(local, "cellXfs")) {
            inCellXfs = true;
        } else if (inCellXfs && named(local, "xf")) {
            // The result is ignored on purpose: a record without a readable id keeps 0. It still
            // has to be appended, or the numbers of the styles behind it would shift.
            parseInteger(attributeValue(attributes, "numFmtId"), id);
            styleFormatIds.append(id);
        }
    }

    void endElement(const char* local)
    {
        if (named(local, "cellXfs"))
            feed->finish();
    }

    QVector<NumberFormatKind> styleKinds() const
    {
        QVector<NumberFormatKind> kinds;
        kinds.reserve(styleFormatIds.size());
        // A format defined in the file wins over the built-in one with the same id. Looking the
        // ids up after the parse leaves one kind per style, at the index that cells use.
        for (int id : styleFormatIds)
            kinds.append(customFormats.value(id, builtInNumberFormatKind(id)));
        return kinds;
    }
};

// --- worksheets ------------------------------------------------------------

// What every sheet of one workbook reads with: fixed once the workbook is open.
struct WorkbookContext {
    // Indexed by the number stored in a cell. Empty when the workbook has no such part; the
    // shared-string cells then count as empty.
    QVector<QString> sharedStrings;
    QVector<NumberFormatKind> styleKinds;
    DateSystem dateSystem = DateSystem::Date1900;
    OoxmlReadOptions options;
};

enum class CellType { Number, SharedString, InlineString, Boolean, Error, FormulaString, IsoDate };

CellType cellTypeOf(const char* t)
{
    // An absent type means a number, which is how most numeric cells are written.
    if (!t || !*t || named(t, "n"))
        return CellType::Number;
    if (named(t, "s"))
        return CellType::SharedString;
    if (named(t, "inlineStr"))
        return CellType::InlineString;
    if (named(t, "b"))
        return CellType::Boolean;
    if (named(t, "e"))
        return CellType::Error;
    if (named(t, "d"))
        return CellType::IsoDate;
    return CellType::FormulaString; // "str", and any other type: the text as stored
}

// A reference such as "B12" as 1-based row and column; false when it is
// malformed or outside the grid.
bool parseCellReference(const char* reference, int& row, int& column)
{
    int col = 0;
    int i = 0;
    // Up to four letters are taken, which keeps the sum small. "XFD" gives 16384 and is accepted;
    // "XFE" gives 16385 and is refused. A fifth letter fails in the number that follows.
    for (; i < 4; ++i) {
        const char c = reference[i];
        if (c >= 'A' && c <= 'Z')
            col = col * 26 + (c - 'A' + 1);
        else if (c >= 'a' && c <= 'z')
            col = col * 26 + (c - 'a' + 1);
        else
            break;
    }
    if (col == 0 || col > maxColumns)
        return false;
    int r = 0;
    // For "B12" i is 1, and "12" gives row 12 with column 2. A reference without digits fails, as
    // an empty text is no number.
    if (!parseInteger(reference + i, r) || r < 1 || r > maxRows)
        return false;
    // Assigned after both halves have passed, so on false the caller's defaults remain complete.
    row = r;
    column = col;
    return true;
}

bool positionBefore(const SheetCell& a, const SheetCell& b)
{
    return a.row != b.row ? a.row < b.row : a.column < b.column;
}

// Reads a worksheet part one <row> at a time. In Presence mode the values
// are not built: a cell only says whether it holds something (for the used
// range). Both modes apply the same order and position rules, so the range
// and the cells always agree.
class SheetRowReader
{
public:
    enum class Mode { Values, Presence };

    SheetRowReader(std::shared_ptr<ZipPackage> zip, std::shared_ptr<const WorkbookContext> context,
                   QString part, Mode mode)
        : m_zip(std::move(zip)), m_context(std::move(context)), m_part(std::move(part)), m_mode(mode)
    {
    }

    // Has to succeed before nextRow() or error() is called, since both use the feed that it
    // creates.
    bool open(QString& error) { return openFeed(m_context->options.generalParserForSheets, error); }

    // The next row that holds values, its cells in column order, each after
    // every cell returned before; false at the end of the sheet or on an
    // error (failed()).
    bool nextRow(QVector<SheetCell>& cells)
    {
        cells.clear();
        m_rowReady = false;
        // Parsing runs inside this call, and the event methods below fill m_rowCells. It comes
        // back at the end of the first row that leaves cells after sorting and filtering.
        bool suspended = m_feed->proceed();
        // The hand-over takes place before the first element, so the reader's state is still
        // untouched and the member can be read again from its start. Whatever error the scanner
        // holds goes away with it.
        if (!suspended && m_scanner && m_scanner->needsGeneralParser()) {
            QString error;
            if (!openFeed(true, error)) {
                m_openError = error;
                return false;
            }
            suspended = m_feed->proceed();
        }
        if (!suspended || !m_rowReady)
            return false;
        // Swapped instead of copied. The old cells list ends up in m_rowCells, where startRow()
        // clears it.
        cells.swap(m_rowCells);
        return true;
    }

    bool failed() const { return !error().isEmpty(); }
    // A failure to reopen the part for expat is kept apart, because the feed that is still in
    // place knows nothing about it.
    QString error() const { return m_openError.isEmpty() ? m_feed->error() : m_openError; }
    // From the next row on.
    void setMode(Mode mode) { m_mode = mode; }

    // expat callbacks
    void startElement(const char* local, const XML_Char** attributes)
    {
        // Everything in front of the cell data, such as column widths and views, is passed over
        // here.
        if (!m_inSheetData) {
            m_inSheetData = named(local, "sheetData");
        } else if (m_inCell) {
            // A formula element sets no flag, so its text reaches characters() with both flags
            // false and is dropped; what counts is the stored result.
            if (named(local, "v")) {
                m_inValue = true;
            } else if (named(local, "is")) {
                m_inInline = true;
                // Set whatever type the cell declares, so that endCell() takes the text from the
                // collector.
                m_type = CellType::InlineString;
                m_inlineText.clear();
            } else if (m_inInline) {
                m_inlineText.start(local);
            }
        } else if (named(local, "c")) {
            startCell(attributes);
        } else if (named(local, "row")) {
            startRow(attributes);
        }
    }

    void endElement(const char* local)
    {
        if (m_inCell) {
            if (named(local, "c")) {
                endCell();
            } else if (named(local, "v")) {
                m_inValue = false;
            } else if (named(local, "is")) {
                m_inInline = false;
            } else if (m_inInline) {
                m_inlineText.end(local);
            }
        } else if (named(local, "row")) {
            keepInOrder(m_rowCells, true);
            // A row without values, or with nothing but positions already passed, does not suspend
            // the feed, and parsing goes on to the next one. Callers may therefore use first() and
            // last() of a returned row.
            if (!m_rowCells.isEmpty()) {
                m_rowReady = true;
                m_feed->suspend();
            }
        } else if (named(local, "sheetData") && m_inSheetData) {
            // Nothing after the cell data holds values.
            m_feed->finish();
        }
    }

    void characters(const char* text, int length)
    {
        if (m_inValue)
            m_stored.append(text, size_t(length));
        else if (m_inInline)
            m_inlineText.characters(text, length);
    }

private:
    bool openFeed(bool generalParser, QString& error)
    {
        std::unique_ptr<LimitedMemberDevice> device =
            openLimitedMember(*m_zip, m_part, m_context->options.maxSheetSize, error);
        if (!device)
            return false;
        // Cleared before m_feed is replaced, since it points to the feed that goes.
        m_scanner = nullptr;
        if (generalParser) {
            m_feed = std::make_unique<ExpatFeed>(std::move(device), this);
        } else {
            auto scanner = std::make_unique<SheetXmlScanner<SheetRowReader>>(std::move(device), this);
            m_scanner = scanner.get();
            m_feed = std::move(scanner);
        }
        return true;
    }

    void startRow(const XML_Char** attributes)
    {
        int number = 0;
        // A row without a usable number follows the one before it: after row 3 it is row 4. With
        // nothing read yet m_rowNumber is 0, so the first such row is row 1.
        m_rowNumber = parseInteger(attributeValue(attributes, "r"), number) && number >= 1 && number <= maxRows
            ? number
            : m_rowNumber + 1;
        m_column = 0;
        m_rowCells.clear();
    }

    void startCell(const XML_Char** attributes)
    {
        m_inCell = true;
        m_cellRow = m_rowNumber;
        // A cell without a reference follows its left neighbour. After "C7" the next such cell is
        // in column 4, and in the row that the row element named.
        m_cellColumn = m_column + 1;
        m_type = CellType::Number;
        m_style = 0;
        for (; attributes[0]; attributes += 2) {
            const char* name = attributes[0];
            const char* value = attributes[1];
            // A malformed reference leaves the defaults in place, because parseCellReference()
            // writes on success alone.
            if (named(name, "r"))
                parseCellReference(value, m_cellRow, m_cellColumn);
            else if (named(name, "t"))
                m_type = cellTypeOf(value);
            else if (named(name, "s"))
                parseInteger(value, m_style);
        }
        // Taken after the attributes, so that a gap made by a reference carries over to the cells
        // behind it.
        m_column = m_cellColumn;
        m_stored.clear();
        m_inlineText.clear();
    }

    void endCell()
    {
        m_inCell = m_inValue = m_inInline = false;
        // A reference to one of the two buffers, not a copy; both stay unchanged until the next
        // cell starts.
        const std::string& stored = m_type == CellType::InlineString ? m_inlineText.text() : m_stored;
        // Cells that carry formatting but no content end here, so they neither appear in the
        // stream nor widen the used range.
        if (m_cellColumn > maxColumns || stored.empty())
            return;
        QString value = m_mode == Mode::Values ? cellValue(stored) : presence(stored);
        // A second test is needed, because a shared-string cell has stored text, its index, even
        // when the string is empty or missing.
        if (!value.isEmpty())
            m_rowCells.append({m_cellRow, m_cellColumn, std::move(value)});
        // More than 65536 cells cannot all have different positions in one row. Compacting drops
        // the repeated ones early, so a row that names its positions over and over does not grow
        // without end.
        if (m_rowCells.size() > 4 * maxColumns)
            keepInOrder(m_rowCells, false);
    }

    const QString* sharedString(const std::string& stored) const
    {
        int index = 0;
        // The signed parser accepts "-1", hence the test for negative numbers. An index out of
        // range gives null, and the cell then counts as empty.
        if (!parseInteger(stored.data(), stored.data() + stored.size(), index) || index < 0
            || index >= m_context->sharedStrings.size())
            return nullptr;
        return &m_context->sharedStrings[index];
    }

    NumberFormatKind formatKind() const
    {
        // A style number beyond the table, or a workbook without styles, falls back to the plain
        // number format.
        return m_style >= 0 && m_style < m_context->styleKinds.size() ? m_context->styleKinds[m_style]
                                                                       : NumberFormatKind::Number;
    }

    // A non-empty marker when the cell holds a value, without building it.
    QString presence(const std::string& stored) const
    {
        // One shared instance, so that marking a cell allocates nothing.
        static const QString present = QStringLiteral("1");
        if (m_type == CellType::SharedString) {
            // A look at the string is unavoidable: an empty one must not count, or the range would
            // cover cells that the stream leaves out.
            const QString* text = sharedString(stored);
            return text && !text->isEmpty() ? present : QString();
        }
        return present;
    }

    QString cellValue(const std::string& stored) const
    {
        switch (m_type) {
        case CellType::SharedString: {
            const QString* text = sharedString(stored);
            // Shares the string's data with the table, so a text that is used in many cells is
            // held once.
            return text ? *text : QString();
        }
        case CellType::Boolean:
            if (stored == "1" || stored == "true")
                return QStringLiteral("TRUE");
            if (stored == "0" || stored == "false")
                return QStringLiteral("FALSE");
            // Another stored text is not forced into a truth value; it leaves the switch and comes
            // out as stored.
            break;
        case CellType::Number: {
            double number = 0;
            // Text that does not parse as a number also falls back to the stored form, so that the
            // cell does not vanish.
            if (parseStoredNumber(stored.data(), stored.data() + stored.size(), number))
                return formatCellNumber(number, formatKind(), m_context->dateSystem);
            break;
        }
        case CellType::IsoDate: {
            const QDateTime moment = QDateTime::fromString(QString::fromLatin1(stored.data(), int(stored.size())),
                                                           Qt::ISODate);
            if (!moment.isValid())
                break;
            // The style decides whether the time of day is shown. Fractions of a second are not
            // written.
            return formatKind() == NumberFormatKind::Date ? moment.date().toString(Qt::ISODate)
                                                          : moment.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
        }
        case CellType::InlineString:
        case CellType::Error:
        case CellType::FormulaString:
            break;
        }
        return stringFromUtf8(stored);
    }

    // Sorts a row's cells by position, keeps the last of cells that share a
    // position, and drops cells at or before the last one already returned
    // (rows written out of order), so that the sheet reads in row-major order.
    // A long row is compacted on the way; only its last call (rowDone)
    // moves the mark of what has been returned.
    void keepInOrder(QVector<SheetCell>& cells, bool rowDone)
    {
        // Most rows are already in order, and the check avoids the sort. The sort has to be
        // stable: of cells with the same position, the one written last must stay last.
        if (!std::is_sorted(cells.begin(), cells.end(), positionBefore))
            std::stable_sort(cells.begin(), cells.end(), positionBefore);
        int kept = 0;
        for (int i = 0; i < cells.size(); ++i) {
            SheetCell& cell = cells[i];
            // The mark is the last cell handed out. For a mark at row 5, column 2, a late cell at
            // row 4 or at row 5, column 2 is dropped, and one at row 5, column 3 is kept.
            if (cell.row < m_lastRow || (cell.row == m_lastRow && cell.column <= m_lastColumn))
                continue;
            // Trace for A1, C1 and a second A1: sorted A1, A1, C1. The second A1 overwrites the
            // first in slot 0 and C1 moves to slot 1, so two cells remain.
            if (kept > 0 && cells[kept - 1].row == cell.row && cells[kept - 1].column == cell.column)
                cells[kept - 1] = std::move(cell);
            else if (kept != i)
                cells[kept++] = std::move(cell);
            else
                ++kept;
        }
        cells.resize(kept);
        // Moving the mark during an early compaction would make the final call drop the cells that
        // are still waiting in this row.
        if (rowDone && !cells.isEmpty()) {
            m_lastRow = cells.last().row;
            m_lastColumn = cells.last().column;
        }
    }

    // Declared first: the feed and its member device go before the package.
    std::shared_ptr<ZipPackage> m_zip;
    std::shared_ptr<const WorkbookContext> m_context;
    QString m_part;
    Mode m_mode;
    std::unique_ptr<XmlFeed> m_feed;
    SheetXmlScanner<SheetRowReader>* m_scanner = nullptr; // m_feed, when it is the scanner
    QString m_openError;

    bool m_inSheetData = false;
    bool m_inCell = false;
    bool m_inValue = false;
    bool m_inInline = false;
    // Set when a row with cells is complete, and cleared at the start of nextRow().
    bool m_rowReady = false;
    int m_rowNumber = 0;
    // Column of the last cell started in this row, 0 at the row's start.
    int m_column = 0;
    int m_cellRow = 0;
    int m_cellColumn = 0;
    CellType m_type = CellType::Number;
    int m_style = 0;
    std::string m_stored;
    RichTextCollector m_inlineText;
    QVector<SheetCell> m_rowCells;
    // Position of the last cell returned. Zero lies before the first cell, as rows and columns
    // count from 1.
    int m_lastRow = 0;
    int m_lastColumn = 0;
};

// Turns the reader's rows into single cells. It shares the package and the context through the
// reader, so it may outlive the workbook that opened it.
class XlsxSheetStream : public SheetStream
{
public:
    explicit XlsxSheetStream(std::unique_ptr<SheetRowReader> reader)
        : m_reader(std::move(reader))
    {
    }

    bool next(SheetCell& cell) override
    {
        // At the end nextRow() leaves the row empty, so a further call asks the reader again and
        // gets false once more.
        while (m_index >= m_row.size()) {
            m_index = 0;
            if (!m_reader->nextRow(m_row))
                return false;
        }
        cell = std::move(m_row[m_index++]);
        return true;
    }

private:
    std::unique_ptr<SheetRowReader> m_reader;
    QVector<SheetCell> m_row;
    int m_index = 0;
};

// Cells kept from the pass that found the used range.
class CachedSheetStream : public SheetStream
{
public:
    // Owns its cells and moves them out one by one, so it can be read once and needs neither the
    // package nor the workbook.
    explicit CachedSheetStream(QVector<SheetCell> cells)
        : m_cells(std::move(cells))
    {
    }

    bool next(SheetCell& cell) override
    {
        if (m_index >= m_cells.size())
            return false;
        cell = std::move(m_cells[m_index++]);
        return true;
    }

private:
    QVector<SheetCell> m_cells;
    int m_index = 0;
};

class XlsxWorkbook : public WorkbookSource
{
public:
    // A sheet with neither range nor rangeError has not been measured yet. An empty part name
    // marks a sheet whose part the package does not have.
    struct Sheet {
        QString part;
        std::optional<CellRange> range;
        QString rangeError;
    };

    XlsxWorkbook(std::shared_ptr<ZipPackage> zip, std::shared_ptr<const WorkbookContext> context,
                 QVector<Sheet> sheets)
        : m_zip(std::move(zip)), m_context(std::move(context)), m_sheets(std::move(sheets))
    {
    }

    int sheetCount() const override { return m_sheets.size(); }

    bool usedRange(int sheet, CellRange& range, QString& error) override
    {
        if (sheet < 0 || sheet >= m_sheets.size()) {
            // Callers count sheets from 0; the message counts from 1.
            error = QStringLiteral("no sheet %1").arg(sheet + 1);
            return false;
        }
        Sheet& entry = m_sheets[sheet];
        // The pass over the sheet is made once. Its outcome is kept either way, so a sheet that
        // failed is not parsed again on each query.
        if (!entry.range && entry.rangeError.isEmpty())
            measure(sheet);
        if (!entry.range) {
            error = entry.rangeError;
            return false;
        }
        range = *entry.range;
        return true;
    }

    std::unique_ptr<SheetStream> openSheet(int sheet, QString& error) override
    {
        if (sheet < 0 || sheet >= m_sheets.size()) {
            error = QStringLiteral("no sheet %1").arg(sheet + 1);
            return nullptr;
        }
        if (m_cachedSheet == sheet) {
            // The kept cells serve one stream and are moved into it. Opening the same sheet a
            // second time parses the part again.
            m_cachedSheet = -1;
            return std::make_unique<CachedSheetStream>(std::move(m_cachedCells));
        }
        auto reader = std::make_unique<SheetRowReader>(m_zip, m_context, m_sheets[sheet].part,
                                                       SheetRowReader::Mode::Values);
        if (!reader->open(error))
            return nullptr;
        return std::make_unique<XlsxSheetStream>(std::move(reader));
    }

private:
    // One pass over the sheet that notes where values are. The cells of a
    // small sheet are kept on the way, so that its stream, which usually
    // follows, need not inflate and parse the sheet again; past the cache
    // size only the positions are noted.
    void measure(int sheet)
    {
        Sheet& entry = m_sheets[sheet];
        // Cells are kept for one sheet at a time. Measuring another sheet drops those that have
        // not been claimed, which costs that sheet a second parse and nothing else.
        m_cachedSheet = -1;
        m_cachedCells = QVector<SheetCell>();
        if (entry.part.isEmpty()) {
            entry.rangeError = QStringLiteral("the workbook names a sheet that the package lacks");
            return;
        }
        const qint64 cacheSize = m_context->options.sheetCacheSize;
        // A cache size of 0 turns the cache off, and the pass then builds no values at all.
        bool caching = cacheSize > 0;
        SheetRowReader reader(m_zip, m_context, entry.part,
                              caching ? SheetRowReader::Mode::Values : SheetRowReader::Mode::Presence);
        if (!reader.open(entry.rangeError))
            return;
        QVector<SheetCell> row;
        QVector<SheetCell> cache;
        qint64 cached = 0;
        int firstRow = 0, lastRow = 0, firstColumn = INT_MAX, lastColumn = 0;
        while (reader.nextRow(row)) {
            // Rows arrive in ascending order, so the first one gives the top and the latest one
            // the bottom. Zero can stand for "none yet" because rows count from 1.
            if (firstRow == 0)
                firstRow = row.first().row;
            lastRow = row.last().row;
            for (const SheetCell& cell : qAsConst(row)) {
                // Columns have to be compared cell by cell, as a later row may start further left
                // or end further right.
                firstColumn = std::min(firstColumn, cell.column);
                lastColumn = std::max(lastColumn, cell.column);
                // An estimate in bytes, with two per character. It counts a shared string for each
                // cell that uses it, so it errs towards giving up the cache early.
                cached += qint64(sizeof(SheetCell)) + 32 + 2 * qint64(cell.value.size());
            }
            if (!caching)
                continue;
            if (cached > cacheSize) {
                caching = false;
                cache = QVector<SheetCell>();
                // Takes effect with the next row; the current one has already been counted. The
                // cells kept so far are freed, since a partial list could not serve as a stream.
                reader.setMode(SheetRowReader::Mode::Presence);
                continue;
            }
            for (SheetCell& cell : row)
                cache.append(std::move(cell));
        }
        // nextRow() returns false for an error as well as for the end, so this has to be asked
        // before the result is used. A range from a damaged sheet is not kept.
        if (reader.failed()) {
            entry.rangeError = reader.error();
            return;
        }
        CellRange range;
        // Cells at B3 and D5 give row 3, column 2, 3 rows (5 - 3 + 1) and 3 columns (4 - 2 + 1). A
        // sheet without values keeps the default range, which is still a valid answer.
        if (firstRow > 0)
            range = {firstRow, firstColumn, lastRow - firstRow + 1, lastColumn - firstColumn + 1};
        entry.range = range;
        // Kept after success alone, so openSheet() cannot hand out the cells of a sheet that broke
        // off.
        if (caching) {
            m_cachedSheet = sheet;
            m_cachedCells = std::move(cache);
        }
    }

    std::shared_ptr<ZipPackage> m_zip;
    std::shared_ptr<const WorkbookContext> m_context;
    QVector<Sheet> m_sheets;
    int m_cachedSheet = -1;
    QVector<SheetCell> m_cachedCells;
};

} // namespace

std::unique_ptr<WorkbookSource> openXlsxWorkbook(const QString& path, QString& error,
                                                 const OoxmlReadOptions& options)
{
    auto zip = std::make_shared<ZipPackage>();
    if (!zip->open(path)) {
        // The signature is looked at after the package has failed to open, so a readable package
        // costs no extra file access.
        error = hasCompoundFileSignature(path) ? encryptedOrNotOoxml()
                                               : QStringLiteral("not an OOXML package: %1").arg(zip->errorString());
        return nullptr;
    }
    const QString workbookPart = findWorkbookPart(*zip, options.maxSmallPartSize, error);
    if (workbookPart.isEmpty())
        return nullptr;
    // Covers the fallback name too: a package of another kind may have no workbook part at all.
    if (!zip->contains(workbookPart)) {
        error = QStringLiteral("not a spreadsheet package: %1 is missing").arg(workbookPart);
        return nullptr;
    }
    WorkbookHandler workbook;
    QHash<QString, Relationship> relationships;
    // The sheet list holds ids alone; the relationships of the workbook part turn them into part
    // names, so both are needed.
    if (!parsePart(*zip, workbookPart, options.maxSmallPartSize, workbook, error)
        || !readRelationships(*zip, workbookPart, options.maxSmallPartSize, relationships, error))
        return nullptr;

    auto context = std::make_shared<WorkbookContext>();
    context->options = options;
    context->dateSystem = workbook.date1904 ? DateSystem::Date1904 : DateSystem::Date1900;
    for (const Relationship& relationship : qAsConst(relationships)) {
        // A missing strings or styles part does not stop the workbook from opening. Cells that
        // refer to it then come out empty or in the plain number format.
        if (!zip->contains(relationship.target))
            continue;
        if (relationship.type.endsWith(QLatin1String("/sharedStrings"))) {
            if (!readSharedStrings(*zip, relationship.target, options.maxSharedStringsSize,
                                   context->sharedStrings, error))
                return nullptr;
        } else if (relationship.type.endsWith(QLatin1String("/styles"))) {
            StylesHandler styles;
            if (!parsePart(*zip, relationship.target, options.maxSmallPartSize, styles, error))
                return nullptr;
            context->styleKinds = styles.styleKinds();
        }
    }

    // Worksheets only: chart sheets, dialog sheets and macro sheets have
    // relationships of their own types.
    QVector<XlsxWorkbook::Sheet> sheets;
    // Follows the workbook's own order, since the relationship table is a hash without one. A
    // sheet's index in this list is the number that usedRange() and openSheet() take.
    for (const QString& id : qAsConst(workbook.sheetRelationshipIds)) {
        const auto found = relationships.constFind(id);
        if (found == relationships.constEnd()) {
            // Keeps the place of a sheet with an unknown id, so that the sheets behind it do not
            // change their numbers. The empty part name makes usedRange() report it.
            sheets.append({QString(), std::nullopt, QString()});
            continue;
        }
        if (!found->type.endsWith(QLatin1String("/worksheet")))
            continue;
        // A relationship whose target is not in the package is treated in the same way: the sheet
        // is listed, and the reason comes when its range is asked for.
        sheets.append({zip->contains(found->target) ? found->target : QString(), std::nullopt, QString()});
    }
    // The context is passed on as a pointer to const: streams share it with the workbook, and
    // nothing may change it from here on.
    return std::make_unique<XlsxWorkbook>(std::move(zip), std::move(context), std::move(sheets));
}

std::unique_ptr<WorkbookSource> openXlsxWorkbook(const QString& path, QString& error)
{
    return openXlsxWorkbook(path, error, OoxmlReadOptions());
}

} // namespace automation::native
