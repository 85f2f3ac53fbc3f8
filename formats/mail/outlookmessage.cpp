/*
 * Fills a MailMessage from an OLE2 compound file in which each text or binary property is a stream
 * named after its tag. readOutlookMessage opens the file, makes sure the root has a properties
 * stream and hands the root to MessageReader. The reader addresses everything by a path prefix, so
 * an attached message is read by the same code with a longer prefix and a greater depth. Parts
 * that are too large, damaged or nested too deep are listed in the failures of the message they
 * belong to, and the rest is still delivered.
 */
#include "formats/mail/outlookmessage.h"

#include "formats/common/olecompound.h"
#include "formats/common/readbudget.h"
#include "formats/html/htmlpage.h"
#include "formats/mail/compressedrtf.h"
#include "formats/rtf/rtftextdecoder.h"

#include <QDateTime>
#include <QTextCodec>
#include <QtEndian>

namespace formats {

namespace {

// Property identifiers, as the message format names them.
constexpr quint16 kSubject = 0x0037;
constexpr quint16 kClientSubmitTime = 0x0039;
constexpr quint16 kSenderName = 0x0C1A;
constexpr quint16 kSenderEmail = 0x0C1F;
constexpr quint16 kSenderSmtp = 0x5D01;
constexpr quint16 kDisplayCc = 0x0E03;
constexpr quint16 kDisplayTo = 0x0E04;
constexpr quint16 kBody = 0x1000;
constexpr quint16 kRtfCompressed = 0x1009;
constexpr quint16 kHtmlBody = 0x1013;
constexpr quint16 kRecipientType = 0x0C15;
constexpr quint16 kDisplayName = 0x3001;
constexpr quint16 kEmailAddress = 0x3003;
constexpr quint16 kSmtpAddress = 0x39FE;
constexpr quint16 kAttachData = 0x3701;
constexpr quint16 kAttachFileName = 0x3704;
constexpr quint16 kAttachLongFileName = 0x3707;

// Property types.
constexpr quint16 kUnicode = 0x001F;
constexpr quint16 kString8 = 0x001E;
constexpr quint16 kBinary = 0x0102;
constexpr quint16 kObject = 0x000D;
constexpr quint16 kLong = 0x0003;
constexpr quint16 kTime = 0x0040;

// The identifier and type become eight hexadecimal digits: kSubject as kUnicode gives
// "__SUBSTG1.0_0037001F". toUpper covers the whole stream name but not storage, so finding the
// stream depends on names being matched without regard to case.
QString streamName(const QString& storage, quint16 id, quint16 type)
{
    return storage + QStringLiteral("__substg1.0_%1%2")
                         .arg(id, 4, 16, QLatin1Char('0'))
                         .arg(type, 4, 16, QLatin1Char('0'))
                         .toUpper();
}

// Reads one message and, by recursion, the messages attached to it, all from the same open file,
// which has to outlive the reader.
class MessageReader
{
public:
    explicit MessageReader(OleCompoundFile& file) : m_file(file) {}

    // storage: "" for the message at the root, else the path of an attached
    // message's storage ending with "/". headerSize: where the fixed-size
    // properties begin in its properties stream.
    void read(const QString& storage, int headerSize, MailMessage& message, int depth)
    {
        // A property that is absent reads as an empty string, so it leaves its field empty and is
        // not a failure.
        message.subject = text(storage, kSubject);
        const QString senderName = text(storage, kSenderName);
        // The SMTP property goes first because the plain address property can hold a directory
        // name instead of an internet address for senders within an Exchange organisation.
        QString senderAddress = text(storage, kSenderSmtp);
        if (senderAddress.isEmpty())
            senderAddress = text(storage, kSenderEmail);
        message.from = senderAddress.isEmpty() || senderAddress == senderName
                           ? senderName
                           : (senderName.isEmpty() ? senderAddress
                                                   : QStringLiteral("%1 <%2>").arg(senderName, senderAddress));
        const QHash<quint16, QByteArray> fixed = fixedProperties(storage, headerSize);
        if (fixed.contains(kClientSubmitTime))
            message.date = dateOf(fixed.value(kClientSubmitTime));
        // readRecipients assigns both lists even when it finds nobody, so the display strings can
        // stand in only after it has run.
        readRecipients(storage, message);
        if (message.to.isEmpty())
            message.to = text(storage, kDisplayTo);
        if (message.cc.isEmpty())
            message.cc = text(storage, kDisplayCc);
        message.body = text(storage, kBody);
        // The body falls back from plain text to HTML to rich text, and a body of nothing but
        // white space counts as missing. HTML stored as bytes goes through decodeHtml first, while
        // HTML stored as a string property already is characters.
        if (message.body.trimmed().isEmpty()) {
            QByteArray html;
            if (bytes(streamName(storage, kHtmlBody, kBinary), html))
                message.body = parseHtml(decodeHtml(html)).text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
            else
                message.body = parseHtml(text(storage, kHtmlBody)).text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
        }
        if (message.body.trimmed().isEmpty())
            message.body = rtfBody(storage, message);
        readAttachments(storage, message, depth);
    }

private:
    // The text of the rich-text body, the only one some messages have; a
    // damaged one is named among the message's failures.
    QString rtfBody(const QString& storage, MailMessage& message)
    {
        QByteArray stored;
        // Earlier lookups through bytes may have left the flag set, for example by an HTML body
        // over the limit, and that would be reported here as a fault of the rich text.
        m_tooLarge = false;
        if (!bytes(streamName(storage, kRtfCompressed, kBinary), stored)) {
            // No rich-text stream at all is normal and goes unreported; one refused for its size
            // is named.
            if (m_tooLarge)
                message.failures.push_back(PartFailure{QStringLiteral("body"), budgetreason::containerMemberBytes()});
            return QString();
        }
        QByteArray rtf;
        QString error;
        // The unpacked text is held to the same limit as the stored stream, since a small stream
        // can expand to a much larger one.
        if (!decompressRtf(stored, readLimits().containerMemberBytes, rtf, error)) {
            message.failures.push_back(PartFailure{QStringLiteral("body"), error});
            return QString();
        }
        // Drops the compressed copy before decoding, so that both are not held while the text is
        // built.
        stored.clear();
        return RtfTextDecoder::visibleText(rtf);
    }

    // False covers a stream that is absent, over the limit or unreadable. Only the size sets
    // m_tooLarge, and nothing here clears it, so a caller that needs the difference resets it
    // first.
    bool bytes(const QString& name, QByteArray& data)
    {
        const std::unique_ptr<OleStream> stream = m_file.openStream(name);
        if (!stream)
            return false;
        if (stream->size() > readLimits().containerMemberBytes) {
            m_tooLarge = true;
            return false;
        }
        return stream->read(0, stream->size(), data);
    }

    // Prefers the UTF-16 stream and turns to the 8-bit one, read as windows-1252, when there is
    // none. Both are cut at the first null character.
    QString text(const QString& storage, quint16 id)
    {
        QByteArray data;
        if (bytes(streamName(storage, id, kUnicode), data)) {
            // Whole 16-bit units only: 7 bytes give 3 characters, and the odd byte is dropped. The
            // conversion writes straight into the string's buffer and keeps the byte order right
            // on big-endian machines.
            QString value(int(data.size() / 2), Qt::Uninitialized);
            qFromLittleEndian<quint16>(data.constData(), value.size(), value.data());
            const int end = value.indexOf(QChar(0));
            return end < 0 ? value : value.left(end);
        }
        if (bytes(streamName(storage, id, kString8), data)) {
            const int end = data.indexOf('\0');
            return QTextCodec::codecForName("windows-1252")->toUnicode(end < 0 ? data : data.left(end));
        }
        return QString();
    }

    // The fixed-size values of a properties stream by property identifier:
    // entries of 16 bytes (tag, flags, eight bytes of value) after its header.
    QHash<quint16, QByteArray> fixedProperties(const QString& storage, int headerSize)
    {
        QHash<quint16, QByteArray> values;
        QByteArray data;
        if (!bytes(storage + QStringLiteral("__properties_version1.0"), data))
            return values;
        // An incomplete last entry is ignored: with a header of 32 and 70 bytes of data, entries
        // are read at 32 and 48, and 64 is refused because 80 is past the end. Every stored value
        // therefore has its full eight bytes, which dateOf and readRecipients count on.
        for (int at = headerSize; at + 16 <= data.size(); at += 16) {
            // The low half of the tag is the type and the high half the identifier: 0x00390040 is
            // kClientSubmitTime as kTime.
            const quint32 tag = qFromLittleEndian<quint32>(data.constData() + at);
            const quint16 type = quint16(tag & 0xFFFF);
            if (type == kLong || type == kTime)
                values.insert(quint16(tag >> 16), data.mid(at + 8, 8));
        }
        return values;
    }

    static QString dateOf(const QByteArray& fileTime)
    {
        // 100-nanosecond intervals since 1601-01-01.
        const qint64 ticks = qFromLittleEndian<qint64>(fileTime.constData());
        // Ticks become milliseconds, then the span from 1601 to 1970 is taken off:
        // 116444736000000000 ticks are 11644473600000 ms, which gives 0, the start of 1970.
        const qint64 msecs = ticks / 10000 - Q_INT64_C(11644473600000);
        return QDateTime::fromMSecsSinceEpoch(msecs, Qt::UTC).toString(Qt::RFC2822Date);
    }

    QStringList storagesNamed(const QString& storage, const char* prefix)
    {
        QStringList found;
        // childNames is given the path without its closing slash; the root's empty path stays as
        // it is.
        const QString parent = storage.endsWith(QLatin1Char('/')) ? storage.chopped(1) : storage;
        for (const QString& name : m_file.childNames(parent)) {
            if (name.startsWith(QLatin1String(prefix), Qt::CaseInsensitive))
                found.append(name);
        }
        // The names end in fixed-width hexadecimal numbers, so sorting them as text restores their
        // numeric order, on which the attachment positions rest.
        found.sort(Qt::CaseInsensitive);
        return found;
    }

    void readRecipients(const QString& storage, MailMessage& message)
    {
        QStringList to, cc;
        for (const QString& name : storagesNamed(storage, "__recip_version1.0_")) {
            const QString recipient = storage + name + QLatin1Char('/');
            const QString shown = text(recipient, kDisplayName);
            QString address = text(recipient, kSmtpAddress);
            if (address.isEmpty())
                address = text(recipient, kEmailAddress);
            const QString entry = address.isEmpty() || address == shown
                                      ? shown
                                      : (shown.isEmpty() ? address : QStringLiteral("%1 <%2>").arg(shown, address));
            const QHash<quint16, QByteArray> fixed = fixedProperties(recipient, 8);
            // A recipient without a type counts as 1, a To recipient. Type 2 goes to Cc, and other
            // types, such as blind copies, are left out.
            const quint32 type = fixed.contains(kRecipientType)
                                     ? qFromLittleEndian<quint32>(fixed.value(kRecipientType).constData())
                                     : 1;
            if (type == 2)
                cc.append(entry);
            else if (type == 1)
                to.append(entry);
        }
        message.to = to.join(QStringLiteral(", "));
        message.cc = cc.join(QStringLiteral(", "));
    }

    void readAttachments(const QString& storage, MailMessage& message, int depth)
    {
        int position = 0;
        for (const QString& name : storagesNamed(storage, "__attach_version1.0_")) {
            // Counts each attachment storage, including those skipped below, so a number in a
            // failure or a made-up name points to the same storage.
            ++position;
            const QString attachment = storage + name + QLatin1Char('/');
            MailAttachment found;
            found.name = text(attachment, kAttachLongFileName);
            if (found.name.isEmpty())
                found.name = text(attachment, kAttachFileName);
            if (found.name.isEmpty())
                found.name = text(attachment, kDisplayName);
            // Attached data is a stream under the binary type but a storage under the object type.
            // Only a storage with a properties stream of its own is a message; other embedded
            // objects fall through to the binary lookup.
            const QString embedded = streamName(attachment, kAttachData, kObject);
            if (m_file.childNames(embedded).contains(QStringLiteral("__properties_version1.0"), Qt::CaseInsensitive)) {
                // With a limit of 3, the outer message has depth 0, attached ones are read at
                // depths 1 and 2, and what is attached at depth 2 is refused.
                if (depth + 1 >= readLimits().containerDepth) {
                    message.failures.push_back(
                        PartFailure{QStringLiteral("attachment %1").arg(position), budgetreason::containerTooDeep()});
                    continue;
                }
                found.message = std::make_unique<MailMessage>();
                // The properties header of an attached message is 24 bytes, against 32 at the root
                // and 8 for a recipient. Failures inside it are recorded in its own MailMessage.
                read(embedded + QLatin1Char('/'), 24, *found.message, depth + 1);
                if (found.name.isEmpty())
                    found.name = found.message->subject.simplified();
                if (found.name.isEmpty())
                    found.name = QStringLiteral("attached message %1").arg(position);
                if (!found.name.endsWith(QLatin1String(".msg"), Qt::CaseInsensitive))
                    found.name += QStringLiteral(".msg");
                message.attachments.push_back(std::move(found));
                continue;
            }
            m_tooLarge = false;
            if (!bytes(streamName(attachment, kAttachData, kBinary), found.data)) {
                if (m_tooLarge)
                    message.failures.push_back(
                        PartFailure{QStringLiteral("attachment %1").arg(position), budgetreason::containerMemberBytes()});
                continue; // an attachment by reference holds no data here
            }
            if (found.name.isEmpty())
                found.name = unnamedAttachment(position, QString());
            message.attachments.push_back(std::move(found));
        }
    }

    OleCompoundFile& m_file;
    // Set by bytes when a stream is over the size limit; it tells that case from a missing stream.
    bool m_tooLarge = false;
};

} // namespace

bool readOutlookMessage(const QString& path, MailMessage& message, QString& error)
{
    OleCompoundFile file;
    if (!file.open(path)) {
        error = file.errorString();
        return false;
    }
    // Other documents are compound files too, so opening one proves little; the properties stream
    // at the root marks a message.
    if (!file.childNames(QString()).contains(QStringLiteral("__properties_version1.0"), Qt::CaseInsensitive)) {
        error = QStringLiteral("not an Outlook message: it has no properties stream");
        return false;
    }
    // Starts from an empty message so that nothing of an earlier one remains. On the failures
    // above, the caller's message is left untouched.
    message = MailMessage();
    MessageReader(file).read(QString(), 32, message, 0);
    return true;
}

} // namespace formats
