#ifndef PERSONALFOLDERS_H
#define PERSONALFOLDERS_H

#include "formats/mail/mailmessage.h"

#include <QString>
#include <QStringList>

#include <functional>

// Outlook data files (.pst, .ost) through libpff: every message of every
// folder, with its recipients and attachments, attached messages included.
namespace formats {

class PersonalFolders
{
public:
    PersonalFolders();
    ~PersonalFolders();
    PersonalFolders(const PersonalFolders&) = delete;
    PersonalFolders& operator=(const PersonalFolders&) = delete;

    bool open(const QString& path, QString& error);

    // Calls visit with each folder's path ("Top of Personal Folders/Inbox"),
    // the message's position in it (from 1) and the message, folders depth
    // first; visit returns false to end early. A folder or message that
    // cannot be read is named in failures and the rest are read.
    using Visit = std::function<bool(const QString& folder, int position, MailMessage& message)>;
    void forEachMessage(const Visit& visit, PartFailures& failures);

private:
    void* m_file = nullptr; // libpff_file_t*
};

} // namespace formats

#endif
