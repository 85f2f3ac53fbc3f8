/*
 * Turns a zipped XML part into handler callbacks while capping how far it may inflate. Bytes come
 * from the zip member through a device that counts them, then into expat's own buffer, and from
 * there to an XmlHandler. The caller drives this by calling proceed(): true means a handler
 * suspended parsing and there is more to come, false means the end, with an empty errorString()
 * for success. parseWholePart() runs that loop to completion for parts read in one go, and small
 * helpers pick names, attributes and integers out of what expat passes.
 */
#include "formats/xlsx/xlsxxmlfeed.h"

#include <expat.h>

#include <algorithm>
#include <climits>

namespace formats::xlsx {

namespace {

// Feeds a zip member to an expat parser chunk by chunk. The handlers may
// suspend the parser (a unit of data is ready) or stop it (nothing more of
// interest); a damaged member, an oversized one or bad XML ends it with a
// reason.
class ExpatFeed : public XmlFeed
{
public:
    // The handler is held by reference, so it must outlive the feed. A failed parser allocation is
    // kept as null and reported by the first proceed().
    ExpatFeed(std::unique_ptr<LimitedMemberDevice> device, XmlHandler& handler)
        : m_device(std::move(device)), m_parser(XML_ParserCreate(nullptr)), m_handler(handler)
    {
        if (!m_parser)
            return;
        XML_SetUserData(m_parser, this);
        XML_SetElementHandler(
            m_parser,
            [](void* data, const XML_Char* name, const XML_Char** attributes) {
                ExpatFeed* feed = static_cast<ExpatFeed*>(data);
                // Each of the three callbacks resets the count, so it measures the bytes fed
                // without any event.
                feed->m_fedSinceEvent = 0;
                feed->m_handler.startElement(localName(name), attributes);
            },
            [](void* data, const XML_Char* name) {
                ExpatFeed* feed = static_cast<ExpatFeed*>(data);
                feed->m_fedSinceEvent = 0;
                feed->m_handler.endElement(localName(name));
            });
        XML_SetCharacterDataHandler(m_parser, [](void* data, const XML_Char* text, int length) {
            ExpatFeed* feed = static_cast<ExpatFeed*>(data);
            feed->m_fedSinceEvent = 0;
            feed->m_handler.characters(text, length);
        });
    }

    ~ExpatFeed() override
    {
        if (m_parser)
            XML_ParserFree(m_parser);
    }

    // The parser is freed in the destructor and holds this object's address as user data, so a
    // copy would free it twice and call back into the wrong feed.
    ExpatFeed(const ExpatFeed&) = delete;
    ExpatFeed& operator=(const ExpatFeed&) = delete;

    // Meant to be called from within a handler. Expat may still deliver a callback after it, such
    // as the end of an empty element, so handlers must cope with one more event.
    void suspend() override { XML_StopParser(m_parser, XML_TRUE); }
    void finish() override
    {
        // Expat reports a final stop as an error; this flag lets proceed() tell it from a real
        // one.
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
            // A suspended parser still holds unparsed bytes from the last chunk, so these are
            // resumed before more are read.
            if (m_suspended) {
                m_suspended = false;
                status = XML_ResumeParser(m_parser);
                if (status == XML_STATUS_OK && m_fedLast)
                    m_ended = true;
            } else {
                void* buffer = XML_GetBuffer(m_parser, feedSize);
                if (!buffer) {
                    m_error = QStringLiteral("%1: out of memory").arg(m_device->name());
                    m_ended = true;
                    return false;
                }
                // End of data and failure both come out as zero here, so failed() must be checked
                // before the empty read is taken as the end.
                const qint64 got = std::max<qint64>(0, m_device->read(static_cast<char*>(buffer), feedSize));
                if (m_device->failed()) {
                    m_error = m_device->errorString();
                    m_ended = true;
                    return false;
                }
                // An empty read becomes the final, zero-length parse call, which is where expat
                // notices a document cut short.
                m_fedLast = got == 0;
                // Added before parsing, so that an event within this chunk clears it. What remains
                // grows only over chunks without events, which stops one endless token from
                // filling memory.
                m_fedSinceEvent += got;
                status = XML_ParseBuffer(m_parser, int(got), m_fedLast);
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

    QString errorString() const override { return m_error; }

private:
    std::unique_ptr<LimitedMemberDevice> m_device;
    XML_Parser m_parser;
    XmlHandler& m_handler;
    qint64 m_fedSinceEvent = 0;
    bool m_suspended = false;
    bool m_fedLast = false;
    bool m_ended = false;
    bool m_finishedEarly = false;
    QString m_error;
};

} // namespace

LimitedMemberDevice::LimitedMemberDevice(std::unique_ptr<QIODevice> member, QString name, qint64 limit)
    : m_member(std::move(member)), m_name(std::move(name)), m_limit(limit)
{
    // Unbuffered, so QIODevice keeps no second copy of the data.
    open(QIODevice::ReadOnly | QIODevice::Unbuffered);
}

qint64 LimitedMemberDevice::readData(char* data, qint64 maxSize)
{
    if (m_failed || m_ended)
        return -1;
    const qint64 got = m_member->read(data, maxSize);
    if (got <= 0) {
        m_ended = true;
        const auto* zipMember = dynamic_cast<const ZipMemberDevice*>(m_member.get());
        if (zipMember && zipMember->failed())
            fail(QStringLiteral("%1: %2").arg(m_name, m_member->errorString()));
        return -1;
    }
    m_total += got;
    // Exactly the limit is allowed: with a limit of 100, a total of 100 passes and 101 fails, and
    // the chunk that crosses it is dropped.
    if (m_total > m_limit) {
        fail(QStringLiteral("%1 inflates to more than %2 bytes").arg(m_name).arg(m_limit));
        return -1;
    }
    return got;
}

void LimitedMemberDevice::fail(const QString& reason)
{
    m_failed = true;
    setErrorString(reason);
}

std::unique_ptr<LimitedMemberDevice> openLimitedMember(ZipPackage& zip, const QString& member,
                                                       qint64 limit, QString& error)
{
    std::unique_ptr<QIODevice> device = zip.openMember(member);
    if (!device) {
        error = zip.errorString();
        return nullptr;
    }
    return std::make_unique<LimitedMemberDevice>(std::move(device), member, limit);
}

XmlHandler::~XmlHandler() = default;
XmlFeed::~XmlFeed() = default;

const char* localName(const char* name)
{
    // "x:row" gives "row". The result points into the given name, so it lives no longer than that.
    const char* colon = std::strrchr(name, ':');
    return colon ? colon + 1 : name;
}

// Expects name and value pairs ended by a null name. Names are compared whole, so a prefixed
// attribute must be asked for with its prefix.
const char* attributeValue(const char** attributes, const char* wanted)
{
    for (; attributes[0]; attributes += 2) {
        if (std::strcmp(attributes[0], wanted) == 0)
            return attributes[1];
    }
    return nullptr;
}

// Accepts plain decimal digits, without sign or spaces, and leaves value untouched on failure.
bool parseInteger(const char* text, int& value)
{
    if (!text || !*text)
        return false;
    qint64 number = 0;
    for (; *text; ++text) {
        // Checked before multiplying, so the 64-bit number cannot overflow. For 2147483648 the
        // first nine digits give 214748364, which passes, and the check after the loop rejects the
        // result.
        if (*text < '0' || *text > '9' || number > INT_MAX / 10)
            return false;
        number = number * 10 + (*text - '0');
    }
    if (number > INT_MAX)
        return false;
    value = int(number);
    return true;
}

std::unique_ptr<XmlFeed> openExpatFeed(std::unique_ptr<LimitedMemberDevice> device, XmlHandler& handler)
{
    return std::make_unique<ExpatFeed>(std::move(device), handler);
}

bool parseWholePart(ZipPackage& zip, const QString& part, qint64 limit, XmlHandler& handler,
                    QString& error, XmlFeed** feed)
{
    std::unique_ptr<LimitedMemberDevice> device = openLimitedMember(zip, part, limit, error);
    if (!device)
        return false;
    std::unique_ptr<XmlFeed> parser = openExpatFeed(std::move(device), handler);
    // Set before parsing starts so that the handler can call finish() on it. The feed dies when
    // this function returns, so the pointer must not be used afterwards.
    if (feed)
        *feed = parser.get();
    while (parser->proceed()) {
    }
    error = parser->errorString();
    return error.isEmpty();
}

} // namespace formats::xlsx
