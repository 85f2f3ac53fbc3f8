/*
 * Goes through an Outlook data file with libpff and hands its messages one by one to a visitor.
 * open keeps the libpff handle in m_file, and forEachMessage, which needs a successful open,
 * starts walkFolder at the root. Each folder delivers its own messages before its subfolders are
 * entered, and readMessage builds each MailMessage, calling itself through readAttachments for
 * messages within messages. Folders and messages that cannot be read go to the caller's failures,
 * unreadable attachments to those of their message, and the walk goes on. Small scope-bound
 * classes free what libpff hands out.
 */
#include "formats/mail/personalfolders.h"

#include "formats/common/readbudget.h"
#include "formats/html/htmlpage.h"

#include <QDateTime>
#include <QFile>

#include <libpff.h>

#include <vector>

namespace formats {

namespace {

// libpff's error as text, and the error freed.
QString reasonOf(libpff_error_t*& error, const char* otherwise)
{
    // A call can fall short without setting an error, as a read that returns 0 does; the caller's
    // wording is used then.
    if (!error)
        return QString::fromLatin1(otherwise);
    // Zeroed, so that if libpff writes nothing the text is empty and the fallback applies.
    char text[512] = {};
    libpff_error_sprint(error, text, sizeof text);
    // Freeing also sets the caller's pointer to null, so the same variable can serve the next
    // call.
    libpff_error_free(&error);
    QString reason = QString::fromUtf8(text).trimmed();
    // The innermost line says what happened; the others where.
    reason = reason.section(QLatin1Char('\n'), -1).trimmed();
    return reason.isEmpty() ? QString::fromLatin1(otherwise) : reason;
}

// For failures that only mean a value is absent. The error still has to be freed: it would leak,
// and libpff would add the next failure's message to the old one.
void forget(libpff_error_t*& error)
{
    if (error)
        libpff_error_free(&error);
}

// An item freed on scope exit.
class Item
{
public:
    Item() = default;
    ~Item()
    {
        if (m_item)
            libpff_item_free(&m_item, nullptr);
    }
    Item(const Item&) = delete;
    Item& operator=(const Item&) = delete;
    // Handed to libpff calls that store a new item. They expect the pointer to be null beforehand,
    // so each Item is filled once and loops declare a fresh one on every pass.
    libpff_item_t** out() { return &m_item; }
    libpff_item_t* get() const { return m_item; }

private:
    libpff_item_t* m_item = nullptr;
};

// Asks for the size, then for the text. The size includes the closing null byte, at which fromUtf8
// stops. A missing value and a failed read both give an empty string.
QString messageString(libpff_item_t* message, uint32_t type)
{
    libpff_error_t* error = nullptr;
    size_t size = 0;
    if (libpff_message_get_entry_value_utf8_string_size(message, type, &size, &error) != 1 || size == 0) {
        forget(error);
        return QString();
    }
    std::vector<uint8_t> text(size);
    if (libpff_message_get_entry_value_utf8_string(message, type, text.data(), size, &error) != 1) {
        forget(error);
        return QString();
    }
    return QString::fromUtf8(reinterpret_cast<const char*>(text.data()));
}

// One entry of one record set of an item (a recipient, an attachment),
// freed on scope exit; null when it has none of that type.
class RecordEntry
{
public:
    // Fetches the record set first, then the entry of the wanted type within it. When either step
    // fails, get returns null, and users of the class test for that instead of an error.
    RecordEntry(libpff_item_t* item, int recordSet, uint32_t type)
    {
        libpff_error_t* error = nullptr;
        if (libpff_item_get_record_set_by_index(item, recordSet, &m_set, &error) != 1) {
            forget(error);
            return;
        }
        // Matches on the entry type alone, whatever value type it was stored with, so 8-bit and
        // Unicode strings are both found.
        if (libpff_record_set_get_entry_by_type(m_set, type, 0, &m_entry, LIBPFF_ENTRY_VALUE_FLAG_MATCH_ANY_VALUE_TYPE,
                                                &error) != 1) {
            forget(error);
            m_entry = nullptr;
        }
    }
    ~RecordEntry()
    {
        // The entry comes out of the set, so it is freed before the set.
        if (m_entry)
            libpff_record_entry_free(&m_entry, nullptr);
        if (m_set)
            libpff_record_set_free(&m_set, nullptr);
    }
    RecordEntry(const RecordEntry&) = delete;
    RecordEntry& operator=(const RecordEntry&) = delete;
    libpff_record_entry_t* get() const { return m_entry; }

private:
    libpff_record_set_t* m_set = nullptr;
    libpff_record_entry_t* m_entry = nullptr;
};

// Recipients are addressed by their index as the record set; an attachment keeps its properties in
// set 0.
QString itemString(libpff_item_t* item, int recordSet, uint32_t type)
{
    const RecordEntry entry(item, recordSet, type);
    if (!entry.get())
        return QString();
    libpff_error_t* error = nullptr;
    size_t size = 0;
    if (libpff_record_entry_get_data_as_utf8_string_size(entry.get(), &size, &error) != 1 || size == 0) {
        forget(error);
        return QString();
    }
    std::vector<uint8_t> text(size);
    if (libpff_record_entry_get_data_as_utf8_string(entry.get(), text.data(), size, &error) != 1) {
        forget(error);
        return QString();
    }
    return QString::fromUtf8(reinterpret_cast<const char*>(text.data()));
}

// When the entry is missing, the conversion is not tried and value keeps what the caller put
// there, which gives readRecipients its default.
bool itemNumber(libpff_item_t* item, int recordSet, uint32_t type, uint32_t& value)
{
    const RecordEntry entry(item, recordSet, type);
    libpff_error_t* error = nullptr;
    if (!entry.get() || libpff_record_entry_get_data_as_32bit_integer(entry.get(), &value, &error) != 1) {
        forget(error);
        return false;
    }
    return true;
}

QString withAddress(const QString& name, const QString& address)
{
    if (address.isEmpty() || address == name)
        return name;
    return name.isEmpty() ? address : QStringLiteral("%1 <%2>").arg(name, address);
}

QByteArray bodyBytes(libpff_item_t* message, bool html)
{
    libpff_error_t* error = nullptr;
    size_t size = 0;
    const int sized = html ? libpff_message_get_html_body_size(message, &size, &error)
                           : libpff_message_get_plain_text_body_size(message, &size, &error);
    // The size is checked before memory is taken for it. A body over the limit comes back empty,
    // just like one that is absent.
    if (sized != 1 || size == 0 || qint64(size) > readLimits().containerMemberBytes) {
        forget(error);
        return QByteArray();
    }
    std::vector<uint8_t> data(size);
    const int read = html ? libpff_message_get_html_body(message, data.data(), size, &error)
                          : libpff_message_get_plain_text_body(message, data.data(), size, &error);
    if (read != 1) {
        forget(error);
        return QByteArray();
    }
    QByteArray bytes(reinterpret_cast<const char*>(data.data()), int(size));
    // The stored text may end in a null byte that counts towards its size; without the cut it
    // would show up in the body.
    const int end = bytes.indexOf('\0');
    return end < 0 ? bytes : bytes.left(end);
}

// Declared ahead because readAttachments and readMessage call each other.
void readMessage(libpff_item_t* source, MailMessage& message, int depth);

void readRecipients(libpff_item_t* source, MailMessage& message)
{
    libpff_error_t* error = nullptr;
    Item recipients;
    if (libpff_message_get_recipients(source, recipients.out(), &error) != 1) {
        forget(error);
        return;
    }
    // The recipients form a single item with one record set for each person, so the number of sets
    // is the number of recipients.
    int count = 0;
    if (libpff_item_get_number_of_record_sets(recipients.get(), &count, &error) != 1) {
        forget(error);
        return;
    }
    QStringList to, cc;
    for (int i = 0; i < count; ++i) {
        const QString entry = withAddress(itemString(recipients.get(), i, LIBPFF_ENTRY_TYPE_DISPLAY_NAME),
                                          itemString(recipients.get(), i, LIBPFF_ENTRY_TYPE_EMAIL_ADDRESS));
        // Set beforehand, so a recipient without a type is taken as To. Types other than To and
        // Cc, such as blind copies, are in neither list.
        uint32_t type = LIBPFF_RECIPIENT_TYPE_TO;
        itemNumber(recipients.get(), i, LIBPFF_ENTRY_TYPE_RECIPIENT_TYPE, type);
        if (type == LIBPFF_RECIPIENT_TYPE_CC)
            cc.append(entry);
        else if (type == LIBPFF_RECIPIENT_TYPE_TO)
            to.append(entry);
    }
    message.to = to.join(QStringLiteral(", "));
    message.cc = cc.join(QStringLiteral(", "));
}

void readAttachments(libpff_item_t* source, MailMessage& message, int depth)
{
    libpff_error_t* error = nullptr;
    int count = 0;
    if (libpff_message_get_number_of_attachments(source, &count, &error) != 1) {
        forget(error);
        return;
    }
    for (int i = 0; i < count; ++i) {
        // People count from 1 and libpff from 0, hence i + 1 here and in the made-up names.
        const QString where = QStringLiteral("attachment %1").arg(i + 1);
        Item attachment;
        if (libpff_message_get_attachment(source, i, attachment.out(), &error) != 1) {
            message.failures.push_back(PartFailure{where, reasonOf(error, "cannot be read")});
            continue;
        }
        MailAttachment found;
        found.name = itemString(attachment.get(), 0, LIBPFF_ENTRY_TYPE_ATTACHMENT_FILENAME_LONG);
        if (found.name.isEmpty())
            found.name = itemString(attachment.get(), 0, LIBPFF_ENTRY_TYPE_ATTACHMENT_FILENAME_SHORT);
        if (found.name.isEmpty())
            found.name = itemString(attachment.get(), 0, LIBPFF_ENTRY_TYPE_DISPLAY_NAME);
        int type = 0;
        if (libpff_attachment_get_type(attachment.get(), &type, &error) != 1) {
            message.failures.push_back(PartFailure{where, reasonOf(error, "cannot be read")});
            continue;
        }
        if (type == LIBPFF_ATTACHMENT_TYPE_ITEM) {
            // With a limit of 3, messages attached at depths 1 and 2 are read, and one more level
            // is reported instead of entered.
            if (depth + 1 >= readLimits().containerDepth) {
                message.failures.push_back(PartFailure{where, budgetreason::containerTooDeep()});
                continue;
            }
            // Declared after attachment and so freed before it, once readMessage has copied the
            // contents into found.message.
            Item embedded;
            if (libpff_attachment_get_item(attachment.get(), embedded.out(), &error) != 1) {
                message.failures.push_back(PartFailure{where, reasonOf(error, "cannot be read")});
                continue;
            }
            found.message = std::make_unique<MailMessage>();
            readMessage(embedded.get(), *found.message, depth + 1);
            // Without a file name, the attached message is called after its subject, or else by
            // its number. The ".msg" ending is added only where it is missing, so "Report" becomes
            // "Report.msg" and "Report.MSG" stays.
            if (found.name.isEmpty())
                found.name = found.message->subject.simplified();
            if (found.name.isEmpty())
                found.name = QStringLiteral("attached message %1").arg(i + 1);
            if (!found.name.endsWith(QLatin1String(".msg"), Qt::CaseInsensitive))
                found.name += QStringLiteral(".msg");
            message.attachments.push_back(std::move(found));
            continue;
        }
        if (type != LIBPFF_ATTACHMENT_TYPE_DATA)
            continue; // a reference to a file elsewhere holds nothing here
        size64_t size = 0;
        if (libpff_attachment_get_data_size(attachment.get(), &size, &error) != 1) {
            forget(error);
            continue;
        }
        // Has to come before the resize, which takes the size as an int and allocates all of it at
        // once.
        if (qint64(size) > readLimits().containerMemberBytes) {
            message.failures.push_back(PartFailure{where, budgetreason::containerMemberBytes()});
            continue;
        }
        found.data.resize(int(size));
        qint64 done = 0;
        // One call may return fewer bytes than asked for, so reading goes on from where it
        // stopped: of 10000 bytes, a first call giving 8192 leaves 1808 for the next.
        while (done < qint64(size)) {
            const ssize_t got = libpff_attachment_data_read_buffer(
                attachment.get(), reinterpret_cast<uint8_t*>(found.data.data()) + done, size_t(qint64(size) - done),
                &error);
            if (got <= 0)
                break;
            done += got;
        }
        // A short attachment is reported and not delivered in part. A negative result brings
        // libpff's own reason; a plain 0 leaves error null, and the wording given here is used.
        if (done < qint64(size)) {
            message.failures.push_back(PartFailure{where, reasonOf(error, "its data cannot be read to the end")});
            continue;
        }
        if (found.name.isEmpty())
            found.name = unnamedAttachment(i + 1, QString());
        message.attachments.push_back(std::move(found));
    }
}

void readMessage(libpff_item_t* source, MailMessage& message, int depth)
{
    message.subject = messageString(source, LIBPFF_ENTRY_TYPE_MESSAGE_SUBJECT);
    message.from = withAddress(messageString(source, LIBPFF_ENTRY_TYPE_MESSAGE_SENDER_NAME),
                               messageString(source, LIBPFF_ENTRY_TYPE_MESSAGE_SENDER_EMAIL_ADDRESS));
    libpff_error_t* error = nullptr;
    uint64_t fileTime = 0;
    // A time of 0 means none was set; converting it would show a date in 1601.
    if (libpff_message_get_client_submit_time(source, &fileTime, &error) == 1 && fileTime) {
        // Dividing while the value is still unsigned keeps the quotient, at most about 1.8e15,
        // well within qint64. The constant is the number of milliseconds from 1601 to 1970.
        const qint64 msecs = qint64(fileTime / 10000) - Q_INT64_C(11644473600000);
        message.date = QDateTime::fromMSecsSinceEpoch(msecs, Qt::UTC).toString(Qt::RFC2822Date);
    }
    forget(error);
    // Assigns the To list, even if empty, so the display string may only be consulted afterwards.
    readRecipients(source, message);
    if (message.to.isEmpty())
        message.to = messageString(source, LIBPFF_ENTRY_TYPE_MESSAGE_DISPLAY_TO);
    message.body = QString::fromUtf8(bodyBytes(source, false));
    // The HTML body is fetched only when the plain one is missing or blank. The line breaks
    // parseHtml gives as carriage returns become newlines.
    if (message.body.trimmed().isEmpty())
        message.body = parseHtml(decodeHtml(bodyBytes(source, true))).text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    readAttachments(source, message, depth);
}

// Empty when the folder has no name or it cannot be read; walkFolder then makes up a name for a
// subfolder, while the root's path may stay empty.
QString folderName(libpff_item_t* folder)
{
    libpff_error_t* error = nullptr;
    size_t size = 0;
    if (libpff_folder_get_utf8_name_size(folder, &size, &error) != 1 || size == 0) {
        forget(error);
        return QString();
    }
    std::vector<uint8_t> text(size);
    if (libpff_folder_get_utf8_name(folder, text.data(), size, &error) != 1) {
        forget(error);
        return QString();
    }
    return QString::fromUtf8(reinterpret_cast<const char*>(text.data()));
}

// False when visit asked to end.
bool walkFolder(libpff_item_t* folder, const QString& path, int depth, const PersonalFolders::Visit& visit,
                PartFailures& failures)
{
    libpff_error_t* error = nullptr;
    int messages = 0;
    if (libpff_folder_get_number_of_sub_messages(folder, &messages, &error) != 1) {
        failures.append(PartFailure{path, reasonOf(error, "its messages cannot be listed")});
        // Skips the message loop but still lets the subfolders be tried.
        messages = 0;
    }
    for (int i = 0; i < messages; ++i) {
        // Checked before each message, so a long folder can be left early; an interruption ends
        // the whole walk just as the visitor's refusal does.
        if (readInterrupted())
            return false;
        Item item;
        if (libpff_folder_get_sub_message(folder, i, item.out(), &error) != 1) {
            failures.append(PartFailure{QStringLiteral("%1, message %2").arg(path).arg(i + 1),
                                        reasonOf(error, "cannot be read")});
            continue;
        }
        MailMessage message;
        // Depth counts messages within messages and has nothing to do with folder depth, so each
        // message in a folder starts at 0.
        readMessage(item.get(), message, 0);
        if (!visit(path, i + 1, message))
            return false;
    }
    int folders = 0;
    if (libpff_folder_get_number_of_sub_folders(folder, &folders, &error) != 1) {
        failures.append(PartFailure{path, reasonOf(error, "its folders cannot be listed")});
        // True although the list failed: false would stop the folders beside this one as well.
        return true;
    }
    // The root has depth 0, so folders down to depth 63 are visited and anything below is
    // reported. The limit bounds the recursion however deeply the file claims to nest.
    if (folders > 0 && depth + 1 >= 64) {
        failures.append(PartFailure{path, QStringLiteral("its folders nest too deep to be read")});
        return true;
    }
    for (int i = 0; i < folders; ++i) {
        Item sub;
        if (libpff_folder_get_sub_folder(folder, i, sub.out(), &error) != 1) {
            failures.append(PartFailure{QStringLiteral("%1, folder %2").arg(path).arg(i + 1), reasonOf(error, "cannot be read")});
            continue;
        }
        QString name = folderName(sub.get());
        if (name.isEmpty())
            name = QStringLiteral("folder %1").arg(i + 1);
        // The test for an empty path avoids a leading slash under an unnamed root: "Inbox", then
        // "Inbox/Work". False is passed up through every level, so one refusal ends the walk.
        if (!walkFolder(sub.get(), path.isEmpty() ? name : path + QLatin1Char('/') + name, depth + 1, visit,
                        failures))
            return false;
    }
    return true;
}

} // namespace

PersonalFolders::PersonalFolders() = default;

PersonalFolders::~PersonalFolders()
{
    // Null when open was not called or did not succeed, and then there is nothing to close.
    if (!m_file)
        return;
    // A copy, because libpff_file_free takes the address of a pointer of its own type. The file is
    // closed first, then freed; the items taken from it were released when forEachMessage
    // returned.
    auto* file = static_cast<libpff_file_t*>(m_file);
    libpff_file_close(file, nullptr);
    libpff_file_free(&file, nullptr);
}

bool PersonalFolders::open(const QString& path, QString& error)
{
    libpff_error_t* failure = nullptr;
    libpff_file_t* file = nullptr;
    if (libpff_file_initialize(&file, &failure) != 1) {
        error = reasonOf(failure, "libpff cannot be started");
        return false;
    }
    // The encoded path is a temporary that lasts until the call returns. On failure the handle
    // exists already and has to be freed here, since m_file does not hold it yet.
    if (libpff_file_open(file, QFile::encodeName(path).constData(), LIBPFF_OPEN_READ, &failure) != 1) {
        forget(failure);
        error = QStringLiteral("not an Outlook data file, or a damaged one");
        libpff_file_free(&file, nullptr);
        return false;
    }
    // Stored only after success, so the destructor closes nothing but files that were really
    // opened.
    m_file = file;
    return true;
}

// Without a root folder there is nothing to walk, so that failure is recorded with an empty path
// and no message is visited.
void PersonalFolders::forEachMessage(const Visit& visit, PartFailures& failures)
{
    libpff_error_t* error = nullptr;
    Item root;
    if (libpff_file_get_root_folder(static_cast<libpff_file_t*>(m_file), root.out(), &error) != 1) {
        failures.append(PartFailure{QString(), reasonOf(error, "its folders cannot be read")});
        return;
    }
    // The result is not needed: false only says that the walk was ended early, which is no
    // failure.
    walkFolder(root.get(), folderName(root.get()), 0, visit, failures);
}

} // namespace formats
