#ifndef MAILMESSAGE_H
#define MAILMESSAGE_H

#include "formats/common/partfailure.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <vector>

// One mail message as it is searched, whatever it was read from (a MIME
// message, an Outlook .msg, a message of a .pst): its headers as a reader
// shows them, its text, and its attachments with their names and data.
namespace formats {

struct MailMessage;

struct MailAttachment {
    QString name;       // its file name, or one made from its kind
    QByteArray data;    // its content, transfer encoding undone
    // An attached message (message/rfc822, an embedded Outlook message),
    // read already; data is then empty.
    std::unique_ptr<MailMessage> message;
};

struct MailMessage {
    QString from, to, cc, subject, date;
    // The text of the plain-text body, then the text the HTML body shows,
    // lines ending with "\n".
    QString body;
    std::vector<MailAttachment> attachments;
    // Parts that could not be read, with why ("attachment 2", reason).
    PartFailures failures;
};

// The name of an attachment that has none, from its MIME type
// ("attachment 2.pdf"; no ending for a type not known here).
QString unnamedAttachment(int position, const QString& mimeType);

} // namespace formats

#endif
