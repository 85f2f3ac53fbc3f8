#ifndef CONTAINERMODULE_H
#define CONTAINERMODULE_H

#include "formats/archive/archivereader.h"
#include "formats/common/readbudget.h"
#include "formats/mail/mimemessage.h"
#include "formats/mail/personalfolders.h"

#include <QString>

// The readers of archives and mail as a module of their own,
// dorvale-containers.so, which the programs load the first time they read an
// archive or a mail file: libarchive, GMime and libpff and the twenty
// libraries they bring (GLib, GIO, GPGME, libxml2, ...) then cost nothing to a
// search that meets none. What the module and the program that loads it
// share: the readers' classes, made and destroyed by the module and called
// through it.
namespace formats {
namespace containermodule {

// Raised whenever Entry changes, so that a module of another build is refused.
constexpr int kInterfaceVersion = 1;
constexpr const char* kFileName = "dorvale-containers.so";
// The one symbol the module exports: a function returning its Entry.
constexpr const char* kEntrySymbol = "dorvale_containers_module";

struct Entry {
    int interfaceVersion;
    // Called once, before the first read: the program's read limits and
    // interruption, which the module's readers then follow.
    void (*start)(const ReadStateSource& source);

    // ArchiveReader (archivereader.h).
    ArchiveReader* (*newArchiveReader)();
    void (*deleteArchiveReader)(ArchiveReader* reader);
    bool (*openArchive)(ArchiveReader& reader, int fd, const QString& singleName, QString& error);
    ArchiveReader::Next (*nextArchiveMember)(ArchiveReader& reader, ArchiveReader::Member& member, QString& error);
    qint64 (*readArchiveMember)(ArchiveReader& reader, char* buffer, qint64 size, QString& error);
    bool (*isSingleFileExtension)(const QString& extension);
    QString (*singleMemberName)(const QString& fileName);

    // readMimeMessage and Mailbox (mimemessage.h), readOutlookMessage
    // (outlookmessage.h).
    bool (*readMimeMessage)(int fd, MailMessage& message, QString& error);
    bool (*readOutlookMessage)(const QString& path, MailMessage& message, QString& error);
    Mailbox* (*newMailbox)();
    void (*deleteMailbox)(Mailbox* mailbox);
    bool (*openMailbox)(Mailbox& mailbox, int fd, QString& error);
    bool (*nextMessage)(Mailbox& mailbox, MailMessage& message, QString& error);

    // PersonalFolders (personalfolders.h).
    PersonalFolders* (*newPersonalFolders)();
    void (*deletePersonalFolders)(PersonalFolders* folders);
    bool (*openPersonalFolders)(PersonalFolders& folders, const QString& path, QString& error);
    void (*forEachMessage)(PersonalFolders& folders, const PersonalFolders::Visit& visit, PartFailures& failures);
};
using EntryFunction = const Entry* (*)();

} // namespace containermodule
} // namespace formats

#endif
