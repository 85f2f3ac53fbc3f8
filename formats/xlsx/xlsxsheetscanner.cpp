/*
 * Turns the bytes of a packaged XML part into start, end and text events for one handler, in a
 * single pass over a sliding buffer. proceed() is the loop: it looks at the next unread byte and
 * calls markup() or text(), which take one token and move the read position past it. When a token
 * is cut off at the end of the buffer, refill() drops the bytes already read and appends a chunk,
 * so offsets kept across it must be shifted and pointers fetched again. fail() and finish() both
 * end the loop; only the error text tells them apart. scanWholePart() drives the loop to its end
 * and starts over with the general parser when the scanner declines the part.
 */
#include "formats/xlsx/xlsxsheetscanner.h"

#include "formats/common/byteordermark.h"

#include <algorithm>
#include <charconv>
#include <string>
#include <string_view>
#include <vector>

namespace formats::xlsx {

namespace {

// Names, values and text reach the handler as pointers into m_buffer or m_decoded, which later
// tokens overwrite, so a handler must copy what it wants to keep.
class Scanner : public SheetXmlScanner
{
public:
    Scanner(std::unique_ptr<LimitedMemberDevice> device, XmlHandler& handler)
        : m_device(std::move(device)), m_handler(handler)
    {
        // Room for an unread remainder of up to one chunk plus the next chunk, so that ordinary
        // refills do not reallocate.
        m_buffer.reserve(feedSize * 2);
    }

    // Only sets a flag that proceed() reads between tokens: the end event of an empty element
    // still arrives after its start event asked for the pause.
    void suspend() override { m_suspended = true; }
    // Stops without an error, so the rest of the part is neither read nor checked for
    // well-formedness.
    void finish() override { m_ended = true; }
    QString errorString() const override { return m_error; }
    bool needsGeneralParser() const override { return m_needsGeneralParser; }

    // True only when the handler suspended the scan and nothing failed; the next call goes on at
    // the following token. False covers the end, an error and a part for the general parser, which
    // the caller tells apart through errorString() and needsGeneralParser().
    bool proceed() override
    {
        m_suspended = false;
        while (!m_ended && !m_suspended) {
            if (m_position == m_buffer.size() && !refill()) {
                // Running out of data is a regular end only when a root element was seen and every
                // element is closed again.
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
        return m_suspended && m_error.isEmpty();
    }

private:
    // Keeps the unread bytes, appends the next chunk; false at the end of the
    // data or on a read error (then failed).
    bool refill()
    {
        if (m_atEndOfData)
            return false;
        // m_consumed counts the bytes dropped from the front, so m_consumed + m_position stays the
        // offset in the whole part whatever the buffer holds.
        m_consumed += qint64(m_position);
        m_buffer.erase(m_buffer.begin(), m_buffer.begin() + qsizetype(m_position));
        m_position = 0;
        // What is left after the erase belongs to one unfinished token, so this check bounds the
        // memory that an endless tag or comment can take.
        if (qint64(m_buffer.size()) > maxTokenSize) {
            fail("an XML token longer than the limit");
            return false;
        }
        const size_t kept = m_buffer.size();
        m_buffer.resize(kept + feedSize);
        // A negative result of read() counts as no bytes; failed() below tells an error from the
        // plain end of the data.
        const qint64 got = std::max<qint64>(0, m_device->read(m_buffer.data() + kept, feedSize));
        m_buffer.resize(kept + size_t(got));
        if (m_device->failed()) {
            m_error = m_device->errorString();
            m_ended = true;
            return false;
        }
        // The flag also tells text(), reference() and markup() that waiting for more bytes is
        // pointless.
        if (got == 0)
            m_atEndOfData = true;
        if (!m_checkedStart && !m_buffer.empty())
            checkStart();
        return got > 0;
    }

    // The offset of `wanted` at or after `from`, reading more data as
    // needed; npos at the end of the data.
    size_t find(const char* wanted, size_t from)
    {
        const size_t length = std::strlen(wanted);
        for (;;) {
            if (from + length <= m_buffer.size()) {
                const char* begin = m_buffer.data() + from;
                const char* end = m_buffer.data() + m_buffer.size();
                const char* found = std::search(begin, end, wanted, wanted + length);
                if (found != end)
                    return size_t(found - m_buffer.data());
                // Nothing before this point can start a match, but the last length - 1 bytes may
                // be the beginning of one. For "-->" the search resumes two bytes before the old
                // end, so a terminator split as "--" and ">" over two chunks is found.
                from = m_buffer.size() - std::min(m_buffer.size() - from, length - 1);
            }
            // refill() moves the byte at m_position to offset 0, so from shrinks by the old
            // position. The returned offset therefore fits the buffer as it is after the call, not
            // as the caller last saw it.
            const size_t start = m_position;
            if (!refill())
                return std::string::npos;
            from -= start;
        }
    }

    // A UTF-8 byte-order mark is skipped; UTF-16 is left to expat.
    void checkStart()
    {
        if (m_buffer.size() < 3 && !m_atEndOfData)
            return;
        m_checkedStart = true;
        // In UTF-16 the opening '<' is stored as 3C 00 or 00 3C, so a zero among the first two
        // bytes gives that encoding away even without a mark.
        const auto* bytes = reinterpret_cast<const uchar*>(m_buffer.data());
        const size_t size = m_buffer.size();
        const EncodingMark mark = byteOrderMarkOf(m_buffer.data(), size);
        if (mark.mark == ByteOrderMark::Utf8)
            m_position = size_t(mark.length);
        else if (mark.mark != ByteOrderMark::None)
            m_needsGeneralParser = m_ended = true;
        else if (size >= 2 && (bytes[0] == 0 || bytes[1] == 0)) // UTF-16 without a mark
            m_needsGeneralParser = m_ended = true;
    }

    void fail(const char* reason)
    {
        // The first reason is kept: when refill() fails on a read error, its caller goes on to
        // report unterminated markup, and that must not hide the real cause.
        if (m_error.isEmpty())
            m_error = QStringLiteral("%1: XML error near byte %2: %3")
                          .arg(m_device->name())
                          .arg(m_consumed + qint64(m_position))
                          .arg(QLatin1String(reason));
        m_ended = true;
    }

    void markup()
    {
        // An ordinary tag is known by its second byte, so it need not wait for the nine bytes that
        // the other kinds of markup may take to tell apart.
        if (m_buffer.size() - m_position >= 2) {
            const char second = m_buffer[m_position + 1];
            if (second != '!' && second != '?') {
                tag();
                return;
            }
        }
        // Enough bytes to tell "<![CDATA[" from the rest.
        if (m_buffer.size() - m_position < 9 && !m_atEndOfData && !refill() && m_ended)
            return;
        const char* at = m_buffer.data() + m_position;
        const size_t available = m_buffer.size() - m_position;
        if (available < 2) {
            fail("the data ends inside markup");
        } else if (available >= 4 && std::memcmp(at, "<!--", 4) == 0) {
            skipPast("-->", 4);
        } else if (available >= 9 && std::memcmp(at, "<![CDATA[", 9) == 0) {
            cdata();
        } else if (at[1] == '!') {
            // A DOCTYPE may declare entities: expat's business.
            if (m_sawRoot)
                fail("a declaration inside the document");
            else
                m_needsGeneralParser = true;
            // Before the root element this ends the scan without an error and without any event
            // sent, which lets the general parser start the part afresh.
            m_ended = true;
        } else if (at[1] == '?') {
            processingInstruction();
        } else {
            tag();
        }
    }

    void skipPast(const char* terminator, size_t offset)
    {
        // The search begins behind the opening mark, so the dashes of "<!--" cannot count as part
        // of "-->".
        const size_t found = find(terminator, m_position + offset);
        if (found == std::string::npos) {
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
        // The view is taken after find(), whose refills may have moved the buffer, and nothing
        // below reads more data while it is in use.
        const std::string_view body(m_buffer.data() + m_position + 2, found - m_position - 2);
        // The byte after "xml" is checked so that a target such as "xml-stylesheet" is not taken
        // for the XML declaration.
        if (!m_sawRoot && body.substr(0, 3) == "xml" && (body.size() == 3 || isSpace(body[3]))) {
            // Only UTF-8 (or its subset ASCII) is read here.
            const size_t encoding = body.find("encoding");
            if (encoding != std::string_view::npos) {
                const size_t quote = body.find_first_of("\"'", encoding);
                const size_t close = quote == std::string_view::npos ? quote : body.find(body[quote], quote + 1);
                // A declaration without an encoding is read as UTF-8. One whose encoding has no
                // properly quoted name gives an empty name here, which matches neither word and
                // sends the part to the general parser.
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

    // word has to be in lower case, since only text is folded.
    static bool equalsCaseless(std::string_view text, const char* word)
    {
        const size_t length = std::strlen(word);
        if (text.size() != length)
            return false;
        for (size_t i = 0; i < length; ++i) {
            if (std::tolower(uchar(text[i])) != word[i])
                return false;
        }
        return true;
    }

    void cdata()
    {
        // The nine bytes skipped are "<![CDATA["; what follows goes out as it stands, so "&amp;"
        // in a CDATA section stays five characters.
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
        // i and quote survive a refill, so each byte of a long tag is looked at once. In a tag
        // with the attribute t="a>b" the first '>' falls inside the quotes and is passed over.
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
                    return std::string::npos;
                }
            }
            const size_t start = m_position;
            if (!refill())
                return std::string::npos;
            // The same shift as in find(): the tag now starts at offset 0.
            i -= start;
        }
    }

    static bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

    static bool isNameEnd(char c) { return isSpace(c) || c == '/' || c == '>' || c == '=' || c == '\0'; }

    void tag()
    {
        const size_t end = tagEnd();
        if (end == std::string::npos) {
            fail("unterminated or malformed tag");
            return;
        }
        // The pointers are taken after tagEnd(), the last step here that can move the buffer. The
        // '>' becomes a NUL that stops every loop below, so none of them compares against the end
        // of the tag.
        char* text = m_buffer.data() + m_position;
        char* const last = m_buffer.data() + end; // the '>'
        *last = '\0';
        const size_t next = end + 1;
        if (text[1] == '/') {
            char* name = text + 2;
            char* nameEnd = name;
            const char* local = name;
            for (; !isNameEnd(*nameEnd); ++nameEnd) {
                if (*nameEnd == ':')
                    local = nameEnd + 1;
            }
            // Only white space may follow the name: "</row >" passes, "</row a>" does not.
            for (char* rest = nameEnd; *rest; ++rest) {
                if (!isSpace(*rest)) {
                    fail("malformed end tag");
                    return;
                }
            }
            *nameEnd = '\0';
            const size_t length = size_t(nameEnd - name);
            // Names are compared with their prefix, although the handler gets only the part after
            // the colon. With worksheet and row open, m_names holds "worksheetrow" and the lengths
            // are 9 and 3, so "</row>" is checked against the last three bytes. The depth test
            // comes first because back() needs a non-empty vector.
            if (m_depth == 0 || m_nameLengths.back() != length
                || std::memcmp(m_names.data() + m_names.size() - length, name, length) != 0) {
                fail("end tag does not match its start tag");
                return;
            }
            m_names.resize(m_names.size() - length);
            m_nameLengths.pop_back();
            --m_depth;
            // The position moves on before the handler runs, so a scan suspended in the callback
            // resumes behind this tag.
            advanceTo(next);
            m_handler.endElement(local);
            return;
        }
        if (m_sawRoot && m_depth == 0) {
            fail("content after the root element");
            return;
        }
        bool empty = false;
        // The slash of an empty element becomes a NUL too, so the attribute loop ends there
        // instead of meeting a stray character.
        if (last > text + 1 && last[-1] == '/') {
            empty = true;
            last[-1] = '\0';
        }
        char* name = text + 1;
        char* cursor = name;
        const char* local = name;
        for (; !isNameEnd(*cursor); ++cursor) {
            if (*cursor == ':')
                local = cursor + 1;
        }
        const size_t nameLength = size_t(cursor - name);
        if (nameLength == 0) {
            fail("malformed start tag");
            return;
        }
        m_attributes.clear();
        while (*cursor) {
            // On the first pass the white space overwritten here is what ends the element name;
            // later it is the byte after a closing quote.
            if (!isSpace(*cursor)) {
                fail("malformed start tag");
                return;
            }
            *cursor++ = '\0';
            while (isSpace(*cursor))
                ++cursor;
            if (!*cursor)
                break;
            char* attributeName = cursor;
            while (!isNameEnd(*cursor))
                ++cursor;
            // Only remembered for now: in r="B2" this byte is the '=' itself, which still has to
            // be tested before a NUL may replace it.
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
            // A value without references, tabs or line breaks is handed out as it lies in the
            // buffer; only the others pay for decodeAttribute().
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
            if (!plain && !decodeAttribute(value)) {
                fail("bad reference in an attribute value");
                return;
            }
            m_attributes.push_back(attributeName);
            m_attributes.push_back(value);
            cursor = close + 1;
            // Attributes need white space between them, so a="1"b="2" is refused.
            if (*cursor && !isSpace(*cursor)) {
                fail("malformed start tag");
                return;
            }
        }
        // The handler walks name and value pairs until it meets this null.
        m_attributes.push_back(nullptr);
        m_sawRoot = true;
        advanceTo(next);
        if (empty) {
            // Both events are sent at once and the name stack is left alone, so an empty root
            // element leaves the depth at 0 with m_sawRoot set.
            m_handler.startElement(local, m_attributes.data());
            m_handler.endElement(local);
        } else {
            // The name is copied because the bytes in the buffer may be gone by the time the end
            // tag is read.
            m_names.append(name, nameLength);
            m_nameLengths.push_back(nameLength);
            ++m_depth;
            m_handler.startElement(local, m_attributes.data());
        }
    }

    // Appends the UTF-8 form of a character reference's code point.
    static bool appendCodePoint(std::string& out, unsigned code)
    {
        // Zero, surrogate halves and values past the last code point have no valid character here,
        // so the reference is refused rather than replaced.
        if (code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return false;
        if (code < 0x80) {
            out += char(code);
        } else if (code < 0x800) {
            // U+00E9 shows the split: its top bits give C3 and its low six bits A9.
            out += char(0xC0 | (code >> 6));
            out += char(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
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
            const bool hex = name[1] == 'x';
            const char* digits = begin + (hex ? 2 : 1);
            // The whole text up to the semicolon must be digits: "#12z" stops early, "#x" has none
            // and a number too large for code reports a range error, and all three are refused.
            const std::from_chars_result result = std::from_chars(digits, end, code, hex ? 16 : 10);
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
                char* semicolon = std::strchr(c, ';');
                if (!semicolon || !decodeReference(c + 1, semicolon, decoded))
                    return false;
                // A decoded character is not normalised again, so "&#10;" puts a real line feed in
                // the value while a literal line break becomes a space.
                c = semicolon;
            } else {
                decoded += isSpace(*c) ? ' ' : *c;
            }
        }
        // The result fits because a reference is longer than the bytes it stands for: "&#9;" takes
        // four bytes for one, "&#x10000;" nine for four. The extra byte copied is the terminating
        // NUL.
        std::memcpy(value, decoded.c_str(), decoded.size() + 1); // never longer
        return true;
    }

    // Character data up to the next '<' or '&', line ends normalised; or
    // one reference, decoded.
    void text()
    {
        // One text may arrive in several calls: "a&amp;b" gives "a", "&" and "b". A run also ends
        // where the buffer does, even inside a multi-byte character, so handlers have to join the
        // bytes before decoding them.
        const char* begin = m_buffer.data() + m_position;
        const char* end = m_buffer.data() + m_buffer.size();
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
        // Only the held-back CR is left. After the refill proceed() comes here again, and either
        // the next byte or m_atEndOfData settles how it is read.
        if (runEnd == begin) {
            refill();
            return;
        }
        const size_t length = size_t(runEnd - begin);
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
        // available stops at the next '<', so a semicolon beyond the text cannot complete a stray
        // '&'.
        const char* semicolon = static_cast<const char*>(std::memchr(begin, ';', std::min(available, longest)));
        if (!semicolon) {
            // "&am" at the end of a chunk may still become "&amp;", so more data is read and
            // proceed() calls text() again on the same '&'. With a '<' already in sight, or twelve
            // bytes without a semicolon, waiting cannot help.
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
        m_position += size_t(semicolon + 1 - begin);
        // Sent directly and not through deliverText(), so a CR written as "&#13;" is not turned
        // into a line feed.
        m_handler.characters(m_decoded.data(), int(m_decoded.size()));
    }

    void deliverText(const char* text, size_t length)
    {
        // Text without a CR goes out straight from the buffer, without a copy.
        if (!std::memchr(text, '\r', length)) {
            m_handler.characters(text, int(length));
            return;
        }
        m_decoded.clear();
        for (size_t i = 0; i < length; ++i) {
            if (text[i] == '\r') {
                m_decoded += '\n';
                // "a\r\nb\rc" becomes "a\nb\nc". A pair cut by a chunk border does not reach this
                // loop in halves, since text() holds back a CR at the end of its data.
                if (i + 1 < length && text[i + 1] == '\n')
                    ++i;
            } else {
                m_decoded += text[i];
            }
        }
        m_handler.characters(m_decoded.data(), int(m_decoded.size()));
    }

    std::unique_ptr<LimitedMemberDevice> m_device;
    XmlHandler& m_handler;
    std::vector<char> m_buffer;
    size_t m_position = 0;
    // Bytes of the part already dropped from the front of m_buffer.
    qint64 m_consumed = 0;
    std::string m_names; // the open elements' names, one after the other
    // The length of each name in m_names, outermost first; it has m_depth entries.
    std::vector<size_t> m_nameLengths;
    // Kept as a member so that its memory is reused from tag to tag.
    std::vector<const char*> m_attributes;
    std::string m_decoded;
    int m_depth = 0;
    // Set by the first start tag; from then on the scan can no longer be passed to the general
    // parser.
    bool m_sawRoot = false;
    bool m_checkedStart = false;
    bool m_atEndOfData = false;
    bool m_suspended = false;
    bool m_ended = false;
    bool m_needsGeneralParser = false;
    QString m_error;
};

} // namespace

// Nothing is read until the first proceed(). The handler is held by reference and must outlive the
// scanner.
std::unique_ptr<SheetXmlScanner> openSheetXmlScanner(std::unique_ptr<LimitedMemberDevice> device,
                                                      XmlHandler& handler)
{
    return std::make_unique<Scanner>(std::move(device), handler);
}

bool scanWholePart(ZipPackage& zip, const QString& part, qint64 limit, XmlHandler& handler, QString& error,
                   XmlFeed** feed)
{
    std::unique_ptr<LimitedMemberDevice> device = openLimitedMember(zip, part, limit, error);
    if (!device)
        return false;
    std::unique_ptr<SheetXmlScanner> scanner = openSheetXmlScanner(std::move(device), handler);
    // The pointer is good only while this call runs, as the scanner is destroyed on return.
    if (feed)
        *feed = scanner.get();
    // A handler that suspends is resumed at once, so here only finish() stops the reading early.
    while (scanner->proceed()) {
    }
    // Asked before the error text, because a UTF-16 start can leave an error behind as well. The
    // part is then opened a second time and read from its first byte.
    if (scanner->needsGeneralParser())
        return parseWholePart(zip, part, limit, handler, error, feed);
    error = scanner->errorString();
    return error.isEmpty();
}

} // namespace formats::xlsx
