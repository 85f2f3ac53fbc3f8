/*
 * Counts XML markup byte by byte in a small state machine and cuts a stream off where a count
 * passes its limit. The guard keeps its state between calls to feed(), so a tag, value or closing
 * mark may be split between buffers, which must come in document order. The first excess is final:
 * it fixes both the reason that problem() words and the end of the accepted bytes. The device
 * feeds each block it reads to its guard, hands out the accepted bytes, and reports the reason on
 * the read after them.
 */
#include "formats/common/xmlmarkupguard.h"

#include "formats/common/readbudget.h"
#include "formats/common/zippackage.h"

#include <cstring>

namespace formats {

XmlMarkupGuard::XmlMarkupGuard()
    : m_maxDepth(readLimits().xmlDepth)
    , m_maxAttributes(readLimits().xmlAttributes)
    , m_maxValueBytes(readLimits().xmlAttributeBytes)
    , m_maxTextBytes(readLimits().xmlTextBytes)
{
}

qint64 XmlMarkupGuard::feed(const char* data, qint64 length)
{
    // An excess is never cleared, so a guard serves one part and accepts nothing more after
    // failing.
    if (m_excess != Excess::None)
        return 0;
    for (qint64 i = 0; i < length; ++i) {
        const char c = data[i];
        switch (m_state) {
        case State::Text:
            if (c != '<') {
                // The run of text up to the next tag at once.
                const char* open = static_cast<const char*>(std::memchr(data + i, '<', std::size_t(length - i)));
                // The run stops before the '<', or at the end of the buffer, in which case the
                // next call goes on adding to m_textBytes.
                const qint64 run = (open ? open - data : length) - i;
                // Comparing with the room left avoids a sum that could overflow. With a limit of
                // 10, 8 bytes counted and a run of 5 at i = 20, the room is 2 and 22 is returned.
                if (run > m_maxTextBytes - m_textBytes) {
                    fail(Excess::Text);
                    return i + (m_maxTextBytes - m_textBytes);
                }
                m_textBytes += run;
                // This stops on the last byte of the run, since the loop's own increment moves on
                // to the '<'. The continue skips the update at the bottom, so m_previous is set
                // here.
                i += run - 1;
                m_previous = data[i];
                continue;
            }
            m_state = State::TagOpen;
            // Each '<' restarts the count, so the limit holds for one run of text and not for an
            // element's whole content.
            m_textBytes = 0;
            break;
        case State::TagOpen:
            if (c == '/') {
                m_state = State::EndTag;
            } else if (c == '!') {
                m_state = State::Bang;
                m_bangLength = 0;
            } else if (c == '?') {
                m_state = State::Instruction;
                m_endMatched = 0;
            } else {
                m_state = State::StartTag;
                m_attributes = 0;
            }
            break;
        case State::Bang:
            // "<!--" opens a comment, "<![CDATA[" a CDATA section, anything
            // else a declaration.
            ++m_bangLength;
            if (m_bangLength == 1 && c == '-') {
                break;
            } else if (m_bangLength == 2 && m_previous == '-' && c == '-') {
                m_state = State::Comment;
                m_endMatched = 0;
            } else if (m_bangLength == 1 && c == '[') {
                break;
            } else if (m_bangLength > 1 && m_bangLength < 8 && "[CDATA["[m_bangLength - 1] == c) {
                // m_bangLength 2 compares 'C' at index 1 and 7 compares the last '[' at index 6,
                // which completes the opening.
                if (m_bangLength == 7) {
                    m_state = State::CData;
                    m_endMatched = 0;
                    m_textBytes = 0;
                }
            } else {
                m_state = c == '>' ? State::Text : State::Declaration;
            }
            break;
        case State::StartTag:
            if (c != '"' && c != '\'' && c != '=' && c != '>') {
                // Names and spaces up to the next byte that counts.
                qint64 end = i + 1;
                while (end < length && data[end] != '"' && data[end] != '\'' && data[end] != '=' && data[end] != '>')
                    ++end;
                i = end - 1;
                // A '/' that ends this run must be remembered, as it marks an empty element when
                // '>' follows, even in the next buffer.
                m_previous = data[i];
                continue;
            }
            if (c == '"' || c == '\'') {
                m_state = State::Quoted;
                m_quote = c;
                m_valueBytes = 0;
            } else if (c == '=') {
                // Attributes are counted by their '='. One inside a value is not seen here,
                // because State::Quoted consumes it.
                if (++m_attributes > m_maxAttributes)
                    {
                    fail(Excess::Attributes);
                    return i;
                }
            } else if (c == '>') {
                m_state = State::Text;
                // "<a/>" opens no level. In <a b="x/"> the previous byte is the closing quote, so
                // the element counts as open.
                if (m_previous != '/' && ++m_depth > m_maxDepth)
                    {
                    fail(Excess::Depth);
                    return i;
                }
            }
            break;
        case State::Quoted:
            if (c != m_quote) {
                // The rest of the value up to its closing quote at once.
                const char* close = static_cast<const char*>(std::memchr(data + i, m_quote, std::size_t(length - i)));
                const qint64 run = (close ? close - data : length) - i;
                if (run > m_maxValueBytes - m_valueBytes) {
                    fail(Excess::AttributeValue);
                    return i + (m_maxValueBytes - m_valueBytes);
                }
                m_valueBytes += run;
                i += run - 1;
                m_previous = data[i];
                continue;
            }
            m_state = State::StartTag;
            break;
        case State::EndTag:
            if (c != '>') {
                const char* close = static_cast<const char*>(std::memchr(data + i, '>', std::size_t(length - i)));
                i = (close ? close - data : length) - 1;
                m_previous = data[i];
                continue;
            }
            if (c == '>') {
                m_state = State::Text;
                // A stray end tag leaves the depth at zero; a negative depth would let later
                // elements nest past the limit.
                if (m_depth > 0)
                    --m_depth;
            }
            break;
        case State::Comment:
            // Dashes are capped at 2, so "--->" goes 1, 2, 2, 3 and closes; any other byte starts
            // the match again. The dashes of "<!--" do not count towards it.
            m_endMatched = c == '-' ? qMin(m_endMatched + 1, 2) : (c == '>' && m_endMatched == 2 ? 3 : 0);
            if (m_endMatched == 3)
                m_state = State::Text;
            break;
        case State::CData:
            m_endMatched = c == ']' ? qMin(m_endMatched + 1, 2) : (c == '>' && m_endMatched == 2 ? 3 : 0);
            // The count is not reset on leaving, so text directly after the section adds to the
            // section's bytes.
            if (m_endMatched == 3)
                m_state = State::Text;
            else if (++m_textBytes > m_maxTextBytes)
                {
                    fail(Excess::Text);
                    return i;
                }
            break;
        case State::Instruction:
            if (c == '>' && m_previous == '?')
                m_state = State::Text;
            break;
        case State::Declaration:
            if (c == '>')
                m_state = State::Text;
            break;
        }
        m_previous = c;
    }
    return length;
}

QString XmlMarkupGuard::problem(const QString& part) const
{
    switch (m_excess) {
    case Excess::None:
        return QString();
    case Excess::Depth:
        return QStringLiteral("%1 nests its XML elements deeper than its budget").arg(part);
    case Excess::Attributes:
        return QStringLiteral("%1 has an XML element with more attributes than its budget").arg(part);
    case Excess::AttributeValue:
        return QStringLiteral("%1 has an XML attribute value longer than its budget").arg(part);
    case Excess::Text:
        return QStringLiteral("%1 has an XML text longer than its budget").arg(part);
    }
    return QString();
}

QString xmlMarkupProblem(const QByteArray& data, const QString& part)
{
    XmlMarkupGuard guard;
    // The returned length can be ignored, since the guard keeps the excess for problem().
    guard.feed(data.constData(), data.size());
    return guard.problem(part);
}

GuardedXmlDevice::GuardedXmlDevice(std::unique_ptr<QIODevice> source, QString part)
    : m_source(std::move(source))
    , m_part(std::move(part))
{
    // Only this device is opened here; the source must already be readable.
    open(QIODevice::ReadOnly | QIODevice::Unbuffered);
}

qint64 GuardedXmlDevice::readData(char* data, qint64 maxSize)
{
    if (m_failed)
        return -1;
    // The error waits for this call so that the bytes accepted before it reach the reader first.
    if (m_failsNext) {
        m_failed = true;
        setErrorString(m_guard.problem(m_part));
        return -1;
    }
    const qint64 got = m_source->read(data, maxSize);
    if (got <= 0) {
        const auto* zipDevice = dynamic_cast<const ZipMemberDevice*>(m_source.get());
        if (got < 0 && zipDevice && zipDevice->failed()) {
            m_failed = true;
            setErrorString(QStringLiteral("%1 cannot be read: %2").arg(m_part, m_source->errorString()));
        }
        return -1;
    }
    // The bytes before an excess are parsed; the data ends after them.
    const qint64 within = m_guard.feed(data, got);
    // If 4096 bytes were read and 1000 are within the budget, this call returns 1000 and the next
    // one fails.
    if (within < got) {
        m_failsNext = true;
        // With no byte to hand out, the error is raised at once; the nested call stops at
        // m_failsNext without reading the source again.
        if (within == 0)
            return readData(data, maxSize);
    }
    return within;
}

} // namespace formats
