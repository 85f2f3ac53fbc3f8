#ifndef OUTLOOKMESSAGE_H
#define OUTLOOKMESSAGE_H

#include "formats/mail/mailmessage.h"

#include <QString>

// Outlook messages (.msg): an OLE2 compound file whose streams hold the
// message's properties ("__substg1.0_" with the property's tag), its
// recipients and attachments in storages of their own, and attached
// messages as storages inside their attachment.
namespace formats {

bool readOutlookMessage(const QString& path, MailMessage& message, QString& error);

} // namespace formats

#endif
