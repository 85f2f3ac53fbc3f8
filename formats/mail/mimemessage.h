#ifndef MIMEMESSAGE_H
#define MIMEMESSAGE_H

#include "formats/mail/mailmessage.h"

#include <QString>

struct _GMimeParser;

// MIME messages (.eml) and mailboxes of them (.mbox, the "From " lines
// between messages), through GMime. Headers are decoded (RFC 2047), bodies
// by their transfer encoding and charset, HTML bodies by the text they show.
namespace formats {

// The message in the file open as fd (read from its start; fd stays the
// caller's). False with the reason when it is not one.
bool readMimeMessage(int fd, MailMessage& message, QString& error);

// The messages of a mailbox, in turn.
class Mailbox
{
public:
    Mailbox();
    ~Mailbox();
    Mailbox(const Mailbox&) = delete;
    Mailbox& operator=(const Mailbox&) = delete;

    bool open(int fd, QString& error);
    // The next message; false at the end (error empty) or when the rest
    // cannot be read (error says why).
    bool next(MailMessage& message, QString& error);

private:
    _GMimeParser* m_parser = nullptr;
};

} // namespace formats

#endif
