#ifndef XLSXXMLFEED_H
#define XLSXXMLFEED_H

#include "formats/common/zippackage.h"

#include <QIODevice>
#include <QString>

#include <cstring>
#include <memory>

// Streaming the XML parts of a spreadsheet package: a zip member read with a
// size limit, handed as events to a handler by expat or by the worksheet
// scanner (xlsxsheetscanner.h).
namespace formats::xlsx {

constexpr int feedSize = 64 * 1024;
// expat 2.5 rescans an unfinished token from its start on every feed, so a
// huge tag or comment costs quadratic time; no real part has a token this long.
constexpr qint64 maxTokenSize = 2 * 1024 * 1024;

// Passes a zip member through and fails once more than `limit` bytes have
// been inflated, or when the member's data is damaged.
class LimitedMemberDevice : public QIODevice
{
public:
    LimitedMemberDevice(std::unique_ptr<QIODevice> member, QString name, qint64 limit);

    bool isSequential() const override { return true; }
    bool failed() const { return m_failed; }
    QString name() const { return m_name; }

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    void fail(const QString& reason);

    std::unique_ptr<QIODevice> m_member;
    QString m_name;
    qint64 m_limit;
    qint64 m_total = 0;
    bool m_failed = false;
    bool m_ended = false;
};

// Null with the reason when the member is missing, encrypted or unreadable.
std::unique_ptr<LimitedMemberDevice> openLimitedMember(ZipPackage& zip, const QString& member,
                                                       qint64 limit, QString& error);

// What a part's reader does with the XML: element names come without their
// namespace prefix ("x:c" -> "c"), attributes as a null-terminated array of
// name and value pairs, text in pieces (references decoded). The pointers
// are valid during the call only.
class XmlHandler
{
public:
    virtual ~XmlHandler();
    virtual void startElement(const char* local, const char** attributes) = 0;
    virtual void endElement(const char* local) = 0;
    virtual void characters(const char* text, int length) = 0;
};

// Hands the XML events of a zip member to a handler until the handler
// suspends the feed (a unit of data is ready) or finishes it (nothing more of
// interest); a damaged member, an oversized one or bad XML ends it with a
// reason.
class XmlFeed
{
public:
    virtual ~XmlFeed();
    // Parses on; true when the handler suspended the feed, false at the end
    // of the data or on an error (errorString() is then set).
    virtual bool proceed() = 0;
    // For handlers: pause after this event.
    virtual void suspend() = 0;
    // For handlers: the rest of the member is not needed.
    virtual void finish() = 0;
    virtual QString errorString() const = 0;
};

// The general parser: expat, for any well-formed part.
std::unique_ptr<XmlFeed> openExpatFeed(std::unique_ptr<LimitedMemberDevice> device, XmlHandler& handler);

// Parses a whole part with expat; false with the reason on damaged data, an
// oversized part or bad XML. The handler may reach the feed through *feed.
bool parseWholePart(ZipPackage& zip, const QString& part, qint64 limit, XmlHandler& handler,
                    QString& error, XmlFeed** feed = nullptr);

const char* localName(const char* name);

inline bool named(const char* local, const char* wanted)
{
    return std::strcmp(local, wanted) == 0;
}

// The value of an attribute, null when the element has none of that name.
const char* attributeValue(const char** attributes, const char* wanted);

// A whole attribute value as a non-negative decimal number.
bool parseInteger(const char* text, int& value);

} // namespace formats::xlsx

#endif
