/*
 * Reads mail through GMime from a file descriptor, either one message or a mailbox message by
 * message. parserOver() sets up the parser, and collect() copies the headers of a parsed message
 * and has GMime call collectPart() for its parts. That callback sorts them into body text,
 * attachments and failures, and calls collect() again for an attached message, one level deeper. A
 * part that is over a limit is recorded as a failure and the rest of the message is still read.
 */
#include "formats/mail/mimemessage.h"

#include "formats/common/readbudget.h"
#include "formats/common/textdecoding.h"
#include "formats/html/htmlpage.h"

#include <QSet>
#include <QTextCodec>

#include <gmime/gmime.h>

#include <mutex>
#include <unistd.h>

namespace formats {

namespace {

// GMime must be set up before its first use; parserOver() sees to that, and later calls do
// nothing.
void initialize()
{
    static std::once_flag once;
    std::call_once(once, [] { g_mime_init(); });
}

QString fromUtf8(const char* text)
{
    return text ? QString::fromUtf8(text) : QString();
}

QString addresses(InternetAddressList* list)
{
    if (!list || internet_address_list_length(list) == 0)
        return QString();
    // GMime allocates this string for the caller, so it is copied and then freed.
    char* text = internet_address_list_to_string(list, nullptr, FALSE);
    const QString shown = fromUtf8(text);
    g_free(text);
    return shown;
}

// The content of a leaf part, its transfer encoding undone.
QByteArray partBytes(GMimePart* part)
{
    GMimeDataWrapper* content = g_mime_part_get_content(part);
    if (!content)
        return QByteArray();
    GMimeStream* memory = g_mime_stream_mem_new();
    // Writing the wrapper out is what undoes the transfer encoding; its own stream holds the
    // encoded bytes.
    g_mime_data_wrapper_write_to_stream(content, memory);
    GByteArray* array = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(memory));
    // The array belongs to the memory stream, so its bytes are copied before the stream is
    // released.
    QByteArray bytes(reinterpret_cast<const char*>(array->data), int(array->len));
    g_object_unref(memory);
    return bytes;
}

// Text in the charset its part names, else as a text file is decoded.
QString decodedText(GMimeObject* part, const QByteArray& bytes)
{
    // Only names Qt knows are asked for: it warns on standard error of every
    // other one a message may give.
    static const QSet<QByteArray> known = [] {
        // Charset names ignore case, so both sides are compared in lower case.
        QSet<QByteArray> names;
        for (const QByteArray& name : QTextCodec::availableCodecs())
            names.insert(name.toLower());
        return names;
    }();
    const char* charset = g_mime_object_get_content_type_parameter(part, "charset");
    if (charset && known.contains(QByteArray(charset).toLower())) {
        if (QTextCodec* codec = QTextCodec::codecForName(charset))
            return codec->toUnicode(bytes);
    }
    return decodeText(bytes);
}

bool isType(GMimeObject* part, const char* type, const char* subtype)
{
    GMimeContentType* contentType = g_mime_object_get_content_type(part);
    return contentType && g_mime_content_type_is_type(contentType, type, subtype);
}

// An HTML alternative to a plain text body says the same: only the plain one
// is kept.
bool hasPlainAlternative(GMimeObject* parent)
{
    // Looks at the direct children of the HTML part's own parent, and only if that is
    // multipart/alternative.
    if (!parent || !GMIME_IS_MULTIPART(parent) || !isType(parent, "multipart", "alternative"))
        return false;
    GMimeMultipart* multipart = GMIME_MULTIPART(parent);
    for (int i = 0; i < g_mime_multipart_get_count(multipart); ++i) {
        if (isType(g_mime_multipart_get_part(multipart, i), "text", "plain"))
            return true;
    }
    return false;
}

void collect(GMimeMessage* source, MailMessage& message, int depth);

// What collectPart() needs from one call to the next, passed through GMime's untyped pointer. The
// depth is 0 for the outermost message.
struct Collector {
    MailMessage& message;
    int depth;
    int position = 0;
};

void collectPart(GMimeObject* parent, GMimeObject* part, gpointer data)
{
    Collector& collector = *static_cast<Collector*>(data);
    MailMessage& message = collector.message;
    // GMime walks into a multipart by itself, so the container is neither counted nor read here.
    if (GMIME_IS_MULTIPART(part))
        return;
    // Body parts count too: in a message with a text body and then a nameless PDF, the PDF becomes
    // "attachment 2.pdf".
    ++collector.position;
    GMimeContentDisposition* disposition = g_mime_object_get_content_disposition(part);
    const char* fileName = g_mime_object_get_content_disposition_parameter(part, "filename");
    if (!fileName)
        fileName = g_mime_object_get_content_type_parameter(part, "name");
    QString name = fromUtf8(fileName);
    GMimeContentType* contentType = g_mime_object_get_content_type(part);
    char* mimeType = contentType ? g_mime_content_type_get_mime_type(contentType) : nullptr;
    const QString type = fromUtf8(mimeType);
    g_free(mimeType);
    if (name.isEmpty())
        name = unnamedAttachment(collector.position, type);

    if (GMIME_IS_MESSAGE_PART(part)) {
        GMimeMessage* attached = g_mime_message_part_get_message(GMIME_MESSAGE_PART(part));
        if (!attached)
            return;
        // With a containerDepth of 3, attached messages are read at depths 1 and 2 and refused at
        // 3, which bounds the recursion.
        if (collector.depth + 1 >= readLimits().containerDepth) {
            message.failures.push_back(PartFailure{name, budgetreason::containerTooDeep()});
            return;
        }
        MailAttachment attachment;
        attachment.message = std::make_unique<MailMessage>();
        collect(attached, *attachment.message, collector.depth + 1);
        // The subject says more than the made-up name. simplified() turns line breaks and runs of
        // blanks in it into single spaces.
        if (!fileName) {
            const QString subject = attachment.message->subject.simplified();
            name = (subject.isEmpty() ? QStringLiteral("attached message %1").arg(collector.position) : subject)
                + QStringLiteral(".eml");
        }
        attachment.name = name;
        message.attachments.push_back(std::move(attachment));
        return;
    }
    if (!GMIME_IS_PART(part))
        return;
    // A file name is enough to make a part an attachment, so a named text file is not mixed into
    // the body.
    const bool attached = (disposition && g_mime_content_disposition_is_attachment(disposition)) || fileName;
    if (!attached && isType(part, "text", "plain")) {
        message.body += decodedText(part, partBytes(GMIME_PART(part))) + QLatin1Char('\n');
        return;
    }
    if (!attached && isType(part, "text", "html")) {
        if (hasPlainAlternative(parent))
            return;
        QString text = parseHtml(decodedText(part, partBytes(GMIME_PART(part)))).text;
        // parseHtml() ends paragraphs with "\r", while the lines of a body end with "\n".
        text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
        message.body += text;
        return;
    }
    // Its encoded size tells beforehand whether it fits the member budget
    // (base64 takes 4 bytes for 3, quoted-printable up to 3 for 1).
    GMimeDataWrapper* content = g_mime_part_get_content(GMIME_PART(part));
    GMimeStream* encoded = content ? g_mime_data_wrapper_get_stream(content) : nullptr;
    // Dividing by 3 takes the quoted-printable case, where 30 encoded bytes may hold just 10. An
    // unknown length of -1 gives 0 and passes, to be caught by the check after decoding.
    if (encoded && g_mime_stream_length(encoded) / 3 > readLimits().containerMemberBytes) {
        message.failures.push_back(PartFailure{name, budgetreason::containerMemberBytes()});
        return;
    }
    MailAttachment attachment;
    attachment.name = name;
    attachment.data = partBytes(GMIME_PART(part));
    if (attachment.data.size() > readLimits().containerMemberBytes) {
        message.failures.push_back(PartFailure{name, budgetreason::containerMemberBytes()});
        return;
    }
    message.attachments.push_back(std::move(attachment));
}

// Adds to the body, the attachments and the failures without clearing them, so the message has to
// come in fresh. The date stays as the header's text and is not parsed.
void collect(GMimeMessage* source, MailMessage& message, int depth)
{
    message.subject = fromUtf8(g_mime_message_get_subject(source));
    message.from = addresses(g_mime_message_get_from(source));
    message.to = addresses(g_mime_message_get_to(source));
    message.cc = addresses(g_mime_message_get_cc(source));
    message.date = fromUtf8(g_mime_object_get_header(GMIME_OBJECT(source), "Date")).trimmed();
    Collector collector{message, depth};
    g_mime_message_foreach(source, &collectPart, &collector);
}

GMimeParser* parserOver(int fd, GMimeFormat format, QString& error)
{
    initialize();
    // Parsing starts at the beginning, wherever the caller left the descriptor.
    if (::lseek(fd, 0, SEEK_SET) != 0) {
        error = QStringLiteral("cannot read from the start");
        return nullptr;
    }
    // The stream closes its descriptor when it is released, so it gets a duplicate and the
    // caller's stays open. Both share one file offset, so the caller's position moves as the
    // parser reads.
    const int own = ::dup(fd);
    if (own < 0) {
        error = QStringLiteral("cannot read the file");
        return nullptr;
    }
    GMimeStream* stream = g_mime_stream_fs_new(own);
    GMimeParser* parser = g_mime_parser_new_with_stream(stream);
    // The parser holds its own reference to the stream. The parser itself is the caller's to
    // release.
    g_object_unref(stream);
    g_mime_parser_set_format(parser, format);
    return parser;
}

} // namespace

bool readMimeMessage(int fd, MailMessage& message, QString& error)
{
    GMimeParser* parser = parserOver(fd, GMIME_FORMAT_MESSAGE, error);
    if (!parser)
        return false;
    GMimeMessage* parsed = g_mime_parser_construct_message(parser, nullptr);
    g_object_unref(parser);
    if (!parsed) {
        error = QStringLiteral("not a mail message");
        return false;
    }
    // Reset only once parsing has succeeded, so a failure leaves the caller's message as it was.
    message = MailMessage();
    collect(parsed, message, 0);
    g_object_unref(parsed);
    return true;
}

Mailbox::Mailbox() = default;

Mailbox::~Mailbox()
{
    // Null after an open() that failed.
    if (m_parser)
        g_object_unref(m_parser);
}

// Must have returned true before next() is called, which uses the parser without testing it.
bool Mailbox::open(int fd, QString& error)
{
    m_parser = parserOver(fd, GMIME_FORMAT_MBOX, error);
    return m_parser != nullptr;
}

// False means either the end of the mailbox or a failure, and just the failure sets the error. A
// clean end does not clear it, so the caller should pass an empty string to tell the two apart.
bool Mailbox::next(MailMessage& message, QString& error)
{
    if (g_mime_parser_eos(m_parser))
        return false;
    GMimeMessage* parsed = g_mime_parser_construct_message(m_parser, nullptr);
    if (!parsed) {
        if (!g_mime_parser_eos(m_parser))
            error = QStringLiteral("the mailbox cannot be read on from here");
        return false;
    }
    message = MailMessage();
    collect(parsed, message, 0);
    g_object_unref(parsed);
    return true;
}

} // namespace formats
