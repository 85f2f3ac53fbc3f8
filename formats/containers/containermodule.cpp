/*
 * Puts the archive and mail readers behind one table of plain function pointers, so that a program
 * can reach them through a single looked-up symbol. The forwarders pass arguments, error texts and
 * results through unchanged. A caller makes a reader, opens it, steps through its members or
 * messages, and hands it back to the matching delete function.
 */
#include "formats/containers/containermodule.h"

#include "formats/mail/outlookmessage.h"

namespace formats {
namespace {

ArchiveReader* newArchiveReader()
{
    return new ArchiveReader;
}

// Deleting here, beside the matching new, keeps allocation and release in the same module; the
// signature fits the deleter of ModuleReader.
void deleteArchiveReader(ArchiveReader* reader)
{
    delete reader;
}

bool openArchive(ArchiveReader& reader, int fd, const QString& singleName, QString& error)
{
    return reader.open(fd, singleName, error);
}

ArchiveReader::Next nextArchiveMember(ArchiveReader& reader, ArchiveReader::Member& member, QString& error)
{
    return reader.next(member, error);
}

qint64 readArchiveMember(ArchiveReader& reader, char* buffer, qint64 size, QString& error)
{
    return reader.read(buffer, size, error);
}

Mailbox* newMailbox()
{
    return new Mailbox;
}

void deleteMailbox(Mailbox* mailbox)
{
    delete mailbox;
}

bool openMailbox(Mailbox& mailbox, int fd, QString& error)
{
    return mailbox.open(fd, error);
}

bool nextMessage(Mailbox& mailbox, MailMessage& message, QString& error)
{
    return mailbox.next(message, error);
}

PersonalFolders* newPersonalFolders()
{
    return new PersonalFolders;
}

void deletePersonalFolders(PersonalFolders* folders)
{
    delete folders;
}

bool openPersonalFolders(PersonalFolders& folders, const QString& path, QString& error)
{
    return folders.open(path, error);
}

void forEachMessage(PersonalFolders& folders, const PersonalFolders::Visit& visit, PartFailures& failures)
{
    folders.forEachMessage(visit, failures);
}

} // namespace
} // namespace formats

// C linkage keeps the name unmangled, so that it equals kEntrySymbol, and the attribute exports it
// even where the build hides symbols by default.
extern "C" __attribute__((visibility("default"))) const formats::containermodule::Entry* dorvale_containers_module()
{
    using namespace formats;
    // Filled by position, so the order must follow the fields of Entry: a pointer of another type
    // in a slot does not compile, but one left off the end would compile and be null. Being
    // static, the table is built once and each call returns the same address.
    static const containermodule::Entry entry{containermodule::kInterfaceVersion,
                                              &useReadStateOf,
                                              &newArchiveReader,
                                              &deleteArchiveReader,
                                              &openArchive,
                                              &nextArchiveMember,
                                              &readArchiveMember,
                                              &ArchiveReader::isSingleFileExtension,
                                              &ArchiveReader::singleMemberName,
                                              &readMimeMessage,
                                              &readOutlookMessage,
                                              &newMailbox,
                                              &deleteMailbox,
                                              &openMailbox,
                                              &nextMessage,
                                              &newPersonalFolders,
                                              &deletePersonalFolders,
                                              &openPersonalFolders,
                                              &forEachMessage};
    return &entry;
}
