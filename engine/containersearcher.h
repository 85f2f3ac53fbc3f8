#ifndef CONTAINERSEARCHER_H
#define CONTAINERSEARCHER_H

#include "engine/filesearcher.h"

#include <QString>
#include <QStringList>

#include <atomic>

namespace formats {
struct MailMessage;
struct DocumentText;
}

namespace filesearch {

// Searches archives and mail member by member. Each member that is a file of
// a kind searched here is copied into an anonymous memory file and searched
// by the FileSearcher exactly as a loose file of its name would be; a member
// that is itself a container is opened in turn, down to the nesting budget.
// Nothing is ever written to the file system. The read limits (readbudget.h)
// bound the members, the bytes and the depth. The members are inflated in
// turn by the caller's thread; from the first few on, helper threads (see
// setHelperThreads) search them meanwhile, each outcome in its place.
//
// A member is named by its path inside its container with leading and
// doubled slashes dropped, so that "//" separates the levels of a path
// (bundle.zip//inner.7z//contracts/supply.docx). A message of a mailbox is
// named by its position and subject ("#3 Re: prices"), a message of an
// Outlook data file by its folder's path, position and subject
// ("Top of Personal Folders/Inbox/#3 Re: prices").
class ContainerSearcher
{
public:
    explicit ContainerSearcher(FileSearcher& files);

    FileOutcome search(const FileToSearch& file, const std::atomic<bool>& stop);

    // The bytes inflated from containers by every searcher of this process
    // (the search's budget), back to none.
    static void resetSearchBudget();

    // How many threads, all containers together, may search the members
    // that the readers take out of containers, beside the readers
    // themselves (none unless set: each reader searches its own).
    static void setHelperThreads(int threads);

    // The name a member is shown by: as stored, with "\\" and "/" as they
    // are, leading "/" and "./" and repeated "/" dropped.
    static QString memberName(const QString& stored);
    // The name a message of a mailbox is shown by: "#3 Re: prices".
    static QString messageName(int position, const QString& subject);
    // What is searched of a message: its headers (each its own part of the
    // text, "subject, paragraph 1") and its body ("body, paragraph 4").
    static formats::DocumentText messageText(const formats::MailMessage& message);

private:
    struct Walk;
    void searchIn(int fd, const QString& fileName, const QStringList& path, int depth,
                  FileOutcome& own, Walk& walk);
    void searchArchive(int fd, const QString& fileName, const QStringList& path, int depth,
                       FileOutcome& own, Walk& walk);
    void searchMailbox(int fd, const QStringList& path, int depth, FileOutcome& own, Walk& walk);
    void searchPersonalFolders(int fd, const QStringList& path, int depth, FileOutcome& own, Walk& walk);
    // A message's headers and text as own, its attachments as members.
    void searchMessage(const formats::MailMessage& message, const QStringList& path, int depth,
                       FileOutcome& own, Walk& walk);
    // Searches one member whose bytes fill is called to write into the
    // memory file; false when the container must not be read on.
    template <typename Fill>
    bool searchMember(const QString& name, const QStringList& path, int depth, Walk& walk, Fill&& fill);

    FileSearcher& m_files;
};

} // namespace filesearch

#endif
