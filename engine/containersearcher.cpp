/*
 * Searches files that hold other files: archives, mail messages, mailboxes and personal folder
 * stores, nested down to a depth limit. search opens the outermost file and searchIn picks a
 * routine by extension; members with bytes of their own go through searchMember, which unpacks
 * each into a memory file. Containers inside are searched by recursion on the same thread, while
 * other members go to a FileSearcher, on this thread or on a MemberPool helper. A Walk carries the
 * shared state: the outcomes, the stop flag, the pool and the budgets of inflated bytes. The pool
 * must be gone before the outcomes are moved out, since its helpers write into them.
 */
#include "engine/containersearcher.h"

#include "engine/filedescriptor.h"

#include "formats/common/readbudget.h"
#include "formats/containers/loadedcontainerreaders.h"
#include "formats/formatregistry.h"

#include <QFile>

#include <condition_variable>
#include <limits>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace filesearch {

namespace {

// The most an archive member is read by at a time. The budgets are checked after each piece, so a
// member can pass a limit by at most one piece before it is stopped.
constexpr qint64 kPiece = 256 * 1024;

// Bytes inflated by all containers of a search together, whichever threads read them;
// resetSearchBudget sets it back for the next search.
std::atomic<qint64> g_searchInflated{0};
// Threads that may help the searchers of containers, all of them together.
std::atomic<int> g_freeHelpers{0};
// A container's members are handed to helpers from this one on: fewer are
// searched at once by the reader that opened the container.
constexpr int kMembersBeforeHelpers = 4;

bool writeAll(int fd, const char* data, qint64 size)
{
    // write may take fewer bytes than offered, so the rest is offered again, and a call
    // interrupted by a signal is repeated. A result of 0 counts as failure, since retrying it
    // could loop for ever.
    while (size > 0) {
        const ssize_t count = ::write(fd, data, std::size_t(size));
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return false;
        data += count;
        size -= count;
    }
    return true;
}

// The last name of a member's path, which decides its kind.
QString leafName(const QString& name)
{
    // Without a slash lastIndexOf gives -1, so mid(0) returns the whole name; "docs/a.txt" gives
    // "a.txt".
    return name.mid(name.lastIndexOf(QLatin1Char('/')) + 1);
}

bool isArchiveName(const QString& extension)
{
    // An extension the registry does not know gives null and counts as no archive.
    const formats::Format* format = formats::formatOfExtension(extension);
    return format && qstrcmp(format->family, "archive") == 0;
}

// One member to search, in its memory file (closed when searched), and
// where its outcome goes.
struct MemberTask
{
    // A plain number, so copies of a task share one descriptor. The copy that reaches runTask
    // closes it; when submit refuses a task, that is still the caller's.
    int memory = -1;
    FileToSearch file; // the memory file by its /proc name; its reader says how
    FileOutcome* target = nullptr;
    qint64 bytes = 0; // the member's size, held in memory until it is searched
};

// The members waiting for a helper hold at most this much memory together
// (one member of any size may always wait).
constexpr qint64 kQueuedBytes = qint64(256) << 20;

void runTask(FileSearcher& searcher, MemberTask& task, const std::atomic<bool>& stop)
{
    // An exception leaving a helper thread would end the whole program. Running out of memory
    // therefore becomes this member's error, and the descriptor is still closed below.
    try {
        // Text is searched through the open descriptor from offset 0. Other kinds are opened by
        // their /proc/self/fd name, which is valid only while the descriptor is open, so it is
        // closed after the search.
        if (task.file.reader == formats::Reader::Text) {
            if (::lseek(task.memory, 0, SEEK_SET) == 0)
                *task.target = searcher.searchOpenedText(task.memory, stop);
            else
                task.target->error = systemReason(errno);
        } else {
            *task.target = searcher.search(task.file, stop);
        }
    } catch (const std::bad_alloc&) {
        task.target->error = formats::budgetreason::outOfMemory();
    }
    ::close(task.memory);
}

// Helper threads that search the members one reader takes out of a
// container, each with a searcher of its own; the reader goes on inflating
// the next members meanwhile. A full queue is not waited for: the reader
// searches the member itself.
class MemberPool
{
public:
    // threads must be the number takeHelpers returned, since the destructor gives back exactly
    // that many. With 4 threads up to 8 members may wait. The stop flag is kept by reference and
    // must outlive the pool.
    MemberPool(const FileSearcher& prototype, int threads, const std::atomic<bool>& stop)
        : m_stop(stop)
        , m_capacity(std::size_t(threads) * 2)
        , m_helpers(threads)
    {
        // The sibling searcher is made on the constructing thread, before the helper starts, so
        // the helpers never touch the prototype.
        for (int i = 0; i < threads; ++i)
            m_threads.emplace_back([this, searcher = std::shared_ptr<FileSearcher>(prototype.sibling())] {
                run(*searcher);
            });
    }
    ~MemberPool()
    {
        finish();
        // Returned only after the threads have been joined, so that other containers cannot take
        // these helpers while they still work.
        g_freeHelpers.fetch_add(m_helpers);
    }
    MemberPool(const MemberPool&) = delete;
    MemberPool& operator=(const MemberPool&) = delete;

    bool submit(MemberTask task)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // With 200 MiB waiting, a member of 100 MiB is refused, as 300 is over 256. An empty queue
        // takes any size, or a member above the limit could never be handed over. A refusal also
        // slows the reader down, because it searches the member before it inflates more.
        if (m_queue.size() >= m_capacity
            || (!m_queue.empty() && m_queuedBytes + task.bytes > kQueuedBytes))
            return false;
        m_queuedBytes += task.bytes;
        m_queue.push_back(task);
        m_ready.notify_one();
        return true;
    }

    // Waits until every member handed over is searched; the threads end.
    void finish()
    {
        {
            // Set under the lock: a helper that has just found the queue empty but does not wait
            // yet would otherwise miss the wake-up and never end.
            std::lock_guard<std::mutex> lock(m_mutex);
            m_closing = true;
        }
        m_ready.notify_all();
        for (std::thread& thread : m_threads)
            thread.join();
        // With the list empty, a second call joins nothing.
        m_threads.clear();
    }

    // Takes up to wanted of the helpers free now; none when none is.
    static int takeHelpers(int wanted)
    {
        int free = g_freeHelpers.load();
        while (free > 0) {
            // When another thread changed the count meanwhile, the exchange fails and loads the
            // new value into free, so the next round decides by the current number. With 6 free
            // and 4 wanted, 4 are taken and 2 remain.
            const int taken = std::min(free, wanted);
            if (g_freeHelpers.compare_exchange_weak(free, free - taken))
                return taken;
        }
        return 0;
    }

private:
    void run(FileSearcher& searcher)
    {
        const formats::ReadInterruptScope interruptible(&m_stop);
        for (;;) {
            MemberTask task;
            {
                std::unique_lock<std::mutex> lock(m_mutex);
                m_ready.wait(lock, [this] { return !m_queue.empty() || m_closing; });
                // The wait ends with an empty queue only when the pool is closing. A closing pool
                // with members still queued goes on until all are taken, which is what finish
                // promises.
                if (m_queue.empty())
                    return;
                task = m_queue.front();
                m_queue.pop_front();
                m_queuedBytes -= task.bytes;
            }
            // Run outside the lock, so the reader can submit and other helpers can take members
            // during a long search.
            runTask(searcher, task, m_stop);
        }
    }

    const std::atomic<bool>& m_stop;
    const std::size_t m_capacity;
    const int m_helpers;
    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::deque<MemberTask> m_queue;
    qint64 m_queuedBytes = 0; // of the members waiting in m_queue
    bool m_closing = false;
    std::vector<std::thread> m_threads;
};

} // namespace

// One outermost container being searched: where the members' outcomes go
// and what it has cost so far.
struct ContainerSearcher::Walk
{
    Walk(const formats::containermodule::Entry& containerReaders, const std::atomic<bool>& stopFlag,
         std::deque<MemberOutcome>& outcomes)
        : readers(containerReaders)
        , stop(stopFlag)
        , members(outcomes)
    {
    }

    const formats::containermodule::Entry& readers; // the module's
    const std::atomic<bool>& stop;
    // A deque: a helper fills in a member's outcome by its address while
    // more members are added.
    std::deque<MemberOutcome>& members;
    std::unique_ptr<MemberPool> pool; // once enough members are searched
    int searched = 0;                 // members handed to a searcher so far
    // The ratio is measured against the outermost file even for bytes from nested containers, so
    // nesting does not reset it.
    qint64 ownSize = 0;  // of the outermost container, for the inflation ratio
    qint64 inflated = 0; // from it and all it holds
    bool ended = false;  // a budget of the whole container ran out

    // Counts count more bytes inflated for a member of memberBytes so far;
    // false with the reason when a budget is past.
    bool account(qint64 count, qint64 memberBytes, QString& error)
    {
        const formats::ReadLimits& limits = formats::readLimits();
        // A member that is too large ends only itself: ended stays false and the walk goes on with
        // the next member. The checks below concern the whole container or the whole search, and
        // they set ended.
        if (memberBytes > limits.containerMemberBytes) {
            error = formats::budgetreason::containerMemberBytes();
            return false;
        }
        // A plain number is enough here, as only the thread that walks the container calls
        // account. The total of the search is atomic because several containers can be read at
        // once.
        inflated += count;
        // The ratio is a whole-number division and is judged only above ratioFloorBytes. If the
        // limit were 100, a file of 1000 bytes could give 100999 bytes (100) but not 101000 (101).
        // The lower bound of 1 keeps an empty file from dividing by zero. fetch_add returns the
        // old total, so count is added again before comparing.
        if (inflated > limits.containerBytes)
            error = formats::budgetreason::containerInflates();
        else if (inflated > limits.ratioFloorBytes && inflated / std::max<qint64>(ownSize, 1) > limits.inflationRatio)
            error = formats::budgetreason::containerRatio();
        else if (g_searchInflated.fetch_add(count, std::memory_order_relaxed) + count > limits.searchContainerBytes)
            error = formats::budgetreason::searchContainerBytes();
        else
            return true;
        // Loops at every level of nesting test this flag, so the whole walk unwinds from here.
        ended = true;
        return false;
    }
};

ContainerSearcher::ContainerSearcher(FileSearcher& files)
    : m_files(files)
{
}

void ContainerSearcher::resetSearchBudget()
{
    // Meant for the time between searches: during one, it would forget what has been inflated so
    // far.
    g_searchInflated.store(0);
}

void ContainerSearcher::setHelperThreads(int threads)
{
    // With 0 or less no pool is ever made, and each member is searched by the thread that reads
    // the container. Set this while no pool is alive, because a live one adds its helpers back on
    // top of the stored number.
    g_freeHelpers.store(std::max(0, threads));
}

QString ContainerSearcher::memberName(const QString& stored)
{
    // Brings the spellings of a path to one form: "/./docs//a/" becomes "docs/a". A name of only
    // "/" or "./" comes out empty, and searchArchive passes such a member over.
    QString name = stored;
    for (;;) {
        if (name.startsWith(QLatin1Char('/')))
            name.remove(0, 1);
        else if (name.startsWith(QLatin1String("./")))
            name.remove(0, 2);
        else
            break;
    }
    // One replace pass halves a run of slashes, so "////" needs a second pass to become "/".
    while (name.contains(QLatin1String("//")))
        name.replace(QLatin1String("//"), QLatin1String("/"));
    if (name.endsWith(QLatin1Char('/')))
        name.chop(1);
    return name;
}

FileOutcome ContainerSearcher::search(const FileToSearch& file, const std::atomic<bool>& stop)
{
    FileOutcome outcome;
    const int fd = openFileToSearch(file);
    if (fd < 0) {
        outcome.error = systemReason(errno);
        return outcome;
    }
    // Closes the descriptor on every way out of this method. The checks below look at the open
    // descriptor and not at the path, so they concern the file that is then read.
    const FileDescriptor owned(fd);
    struct stat status;
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        outcome.error = QStringLiteral("not a regular file");
        return outcome;
    }
    // Loaded with the first container read.
    const formats::containermodule::Entry* readers = formats::loadedContainerReaders(outcome.error);
    if (!readers)
        return outcome;
    // Declared before walk so that it is destroyed after it: if an exception leaves this method,
    // the pool is joined while the outcomes its helpers write to still exist.
    std::deque<MemberOutcome> members;
    Walk walk(*readers, stop, members);
    walk.ownSize = status.st_size;
    const QString name = QFile::decodeName(file.path.mid(file.path.lastIndexOf('/') + 1));
    // The outermost container starts at depth 0 with an empty path, and its own result goes to
    // outcome, not to the list of members.
    searchIn(fd, name, QStringList(), 0, outcome, walk);
    // The reader may be done while helpers still fill in outcomes by address. Moving those out
    // before the threads are joined would race with them.
    walk.pool.reset(); // every member searched
    outcome.members.reserve(members.size());
    for (MemberOutcome& member : members)
        outcome.members.push_back(std::move(member));
    outcome.bytes = status.st_size;
    outcome.interrupted = stop.load(std::memory_order_relaxed);
    return outcome;
}

void ContainerSearcher::searchIn(int fd, const QString& fileName, const QStringList& path, int depth,
                                 FileOutcome& own, Walk& walk)
{
    // The name alone decides the kind, and lower case makes "A.ZIP" equal to "a.zip". Archives,
    // mailboxes and stores are marked textless as they have no text of their own; a message has
    // its headers and body.
    const QString extension = fileextension::extensionOf(fileName).toLower();
    if (isArchiveName(extension)) {
        own.textless = true;
        searchArchive(fd, fileName, path, depth, own, walk);
        return;
    }
    if (extension == QLatin1String(".eml")) {
        formats::MailMessage message;
        QString error;
        if (!walk.readers.readMimeMessage(fd, message, error)) {
            own.error = error;
            return;
        }
        searchMessage(message, path, depth, own, walk);
        return;
    }
    if (extension == QLatin1String(".msg")) {
        formats::MailMessage message;
        QString error;
        // This reader wants a path and not a descriptor. The /proc name gives one even for a
        // member that exists only in memory, as long as fd stays open.
        if (!walk.readers.readOutlookMessage(QStringLiteral("/proc/self/fd/%1").arg(fd), message, error)) {
            own.error = error;
            return;
        }
        searchMessage(message, path, depth, own, walk);
        return;
    }
    if (extension == QLatin1String(".pst") || extension == QLatin1String(".ost")) {
        own.textless = true;
        searchPersonalFolders(fd, path, depth, own, walk);
        return;
    }
    if (extension == QLatin1String(".mbox")) {
        own.textless = true;
        searchMailbox(fd, path, depth, own, walk);
        return;
    }
    // Reached by an extension that is sent here as a container but has no branch above.
    own.error = QStringLiteral("the %1 format is not read on this platform").arg(extension);
}

QString ContainerSearcher::messageName(int position, const QString& subject)
{
    // The position keeps messages with the same subject apart. Position 3 with the subject " Re:
    // plan " gives "#3 Re: plan", and without a subject just "#3".
    QString name = QStringLiteral("#%1").arg(position);
    const QString shown = memberName(subject.simplified());
    if (!shown.isEmpty())
        name += QLatin1Char(' ') + shown;
    return name;
}

formats::DocumentText ContainerSearcher::messageText(const formats::MailMessage& message)
{
    formats::DocumentText document;
    const auto add = [&document](const char* part, QString text) {
        if (text.isEmpty())
            return;
        // The start is noted before the text is added. With "Ann" as sender the text becomes "Ann"
        // and a carriage return, so the "to" story starts at 4. An empty part gets no story at
        // all.
        document.stories.append({int(document.text.size()), QLatin1String(part)});
        // The order matters: turning line feeds into carriage returns first would make two line
        // ends out of each "\r\n".
        text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
        text.replace(QLatin1Char('\n'), QLatin1Char('\r'));
        document.text += text;
        // Each part ends with a line end, so that the next one does not run on from its last word.
        if (!document.text.endsWith(QLatin1Char('\r')))
            document.text += QLatin1Char('\r');
    };
    add("from", message.from);
    add("to", message.to);
    add("cc", message.cc);
    add("subject", message.subject);
    add("date", message.date);
    add("body", message.body);
    return document;
}

void ContainerSearcher::searchMailbox(int fd, const QStringList& path, int depth, FileOutcome& own, Walk& walk)
{
    // The module's own functions make and delete the mailbox, as a pair.
    const formats::ModuleReader<formats::Mailbox> mailbox(walk.readers.newMailbox(), walk.readers.deleteMailbox);
    QString error;
    if (!walk.readers.openMailbox(*mailbox, fd, error)) {
        own.error = error;
        return;
    }
    formats::MailMessage message;
    for (int position = 1;; ++position) {
        if (walk.stop.load(std::memory_order_relaxed) || walk.ended)
            return;
        // False means either the end or a failure, and only the error text tells them apart.
        // Messages searched before a failure keep their outcomes.
        if (!walk.readers.nextMessage(*mailbox, message, error)) {
            if (!error.isEmpty())
                own.error = error;
            return;
        }
        // With a limit of 1000, message 1000 is still searched and the 1001st ends the loop. It is
        // noted as a part failure and not as an error, since the outcomes so far stand.
        if (position > formats::readLimits().containerMembers) {
            own.partFailures.append(formats::PartFailure{QString(), formats::budgetreason::containerMembers()});
            return;
        }
        const QStringList messagePath = path + QStringList{messageName(position, message.subject)};
        // The entry is added before the search, so a message stands before its attachments in the
        // list. Its own outcome is built in a local and moved in afterwards; helpers write only to
        // the entries of attachments.
        const std::size_t index = walk.members.size();
        walk.members.push_back(MemberOutcome{messagePath, FileOutcome()});
        FileOutcome outcome;
        searchMessage(message, messagePath, depth, outcome, walk);
        walk.members[index].outcome = std::move(outcome);
    }
}

void ContainerSearcher::searchPersonalFolders(int fd, const QStringList& path, int depth, FileOutcome& own,
                                              Walk& walk)
{
    const formats::ModuleReader<formats::PersonalFolders> folders(walk.readers.newPersonalFolders(),
                                                                  walk.readers.deletePersonalFolders);
    QString error;
    if (!walk.readers.openPersonalFolders(*folders, QStringLiteral("/proc/self/fd/%1").arg(fd), error)) {
        own.error = error;
        return;
    }
    qint64 count = 0;
    formats::PartFailures failures;
    walk.readers.forEachMessage(
        *folders,
        [&](const QString& folder, int position, formats::MailMessage& message) {
            if (walk.stop.load(std::memory_order_relaxed) || walk.ended)
                return false;
            // Counts the messages of all folders together, whatever position the reader reports
            // for each.
            if (++count > formats::readLimits().containerMembers) {
                own.partFailures.append(formats::PartFailure{QString(), formats::budgetreason::containerMembers()});
                return false;
            }
            // Folder "Inbox", position 2 and subject "Plan" give "Inbox/#2 Plan". With an empty
            // folder name, memberName removes the leading slash.
            const QString name = memberName(folder + QLatin1Char('/') + messageName(position, message.subject));
            const QStringList messagePath = path + QStringList{name};
            const std::size_t index = walk.members.size();
            walk.members.push_back(MemberOutcome{messagePath, FileOutcome()});
            FileOutcome outcome;
            searchMessage(message, messagePath, depth, outcome, walk);
            walk.members[index].outcome = std::move(outcome);
            return true;
        },
        failures);
    own.partFailures += failures;
}

void ContainerSearcher::searchMessage(const formats::MailMessage& message, const QStringList& path, int depth,
                                      FileOutcome& own, Walk& walk)
{
    // The headers and body are searched here on the calling thread; only attachments can go to
    // helpers.
    FileOutcome text = m_files.searchReadDocument(messageText(message), walk.stop);
    own.found = std::move(text.found);
    own.hits = std::move(text.hits);
    own.partFailures += text.partFailures;
    own.partFailures += message.failures;
    for (const formats::MailAttachment& attachment : message.attachments) {
        if (walk.stop.load(std::memory_order_relaxed) || walk.ended)
            return;
        const QString name = memberName(attachment.name);
        const QStringList attachmentPath = path + QStringList{name};
        // An attached message is already parsed, so it needs no memory file and recurses directly,
        // one level deeper for any container it holds.
        if (attachment.message) {
            const std::size_t index = walk.members.size();
            walk.members.push_back(MemberOutcome{attachmentPath, FileOutcome()});
            FileOutcome outcome;
            searchMessage(*attachment.message, attachmentPath, depth + 1, outcome, walk);
            walk.members[index].outcome = std::move(outcome);
            continue;
        }
        const bool goOn = searchMember(name, attachmentPath, depth, walk, [&](int memory, QString& reason) {
            const qint64 size = attachment.data.size();
            // The attachment's data is already whole in memory, so its size is both the new bytes
            // and the member's total.
            if (!walk.account(size, size, reason))
                return false;
            if (!writeAll(memory, attachment.data.constData(), size)) {
                reason = formats::budgetreason::outOfMemory();
                return false;
            }
            return true;
        });
        if (!goOn)
            return;
    }
}

void ContainerSearcher::searchArchive(int fd, const QString& fileName, const QStringList& path, int depth,
                                      FileOutcome& own, Walk& walk)
{
    using formats::ArchiveReader;
    const QString extension = fileextension::extensionOf(fileName);
    const formats::ModuleReader<ArchiveReader> reader(walk.readers.newArchiveReader(),
                                                      walk.readers.deleteArchiveReader);
    QString error;
    // For a format that holds a single file, the member's name is derived from the container's
    // name; for the others it stays empty.
    const QString single = walk.readers.isSingleFileExtension(extension) ? walk.readers.singleMemberName(fileName)
                                                                         : QString();
    if (!walk.readers.openArchive(*reader, fd, single, error)) {
        own.error = error;
        return;
    }
    // On the heap because nested archives recurse through this method, each level with a buffer of
    // its own.
    const std::unique_ptr<char[]> buffer(new char[kPiece]);
    qint64 count = 0;
    for (;;) {
        if (walk.stop.load(std::memory_order_relaxed) || walk.ended)
            return;
        ArchiveReader::Member member;
        switch (walk.readers.nextArchiveMember(*reader, member, error)) {
        case ArchiveReader::Next::End:
            return;
        case ArchiveReader::Next::Failed:
            own.error = error;
            return;
        case ArchiveReader::Next::Member:
            break;
        }
        // Entries that are not regular files are skipped before the count and do not use up the
        // limit on members.
        if (!member.regular)
            continue;
        if (++count > formats::readLimits().containerMembers) {
            own.partFailures.append(formats::PartFailure{QString(), formats::budgetreason::containerMembers()});
            return;
        }
        const QString name = memberName(member.name);
        if (name.isEmpty())
            continue;
        const bool goOn = searchMember(name, path + QStringList{name}, depth, walk,
                                       [&](int memory, QString& reason) {
            // Tested inside the fill step, so an encrypted member of a kind that is not searched
            // goes unreported. Any other gets "encrypted" as its own error, and the loop goes on
            // to the next.
            if (member.encrypted) {
                reason = QStringLiteral("encrypted");
                return false;
            }
            qint64 written = 0;
            for (;;) {
                // No reason is set: searchMember marks the member as interrupted instead.
                if (walk.stop.load(std::memory_order_relaxed))
                    return false;
                const qint64 got = walk.readers.readArchiveMember(*reader, buffer.get(), kPiece, reason);
                if (got < 0)
                    return false;
                if (got == 0)
                    return true;
                // A member of 600 KiB read in full pieces gives 256, 512 and then 600 KiB as its
                // total. The budget is checked before the piece is written, so the piece that
                // passes it is not stored.
                written += got;
                if (!walk.account(got, written, reason))
                    return false;
                if (!writeAll(memory, buffer.get(), got)) {
                    reason = formats::budgetreason::outOfMemory();
                    return false;
                }
            }
        });
        if (!goOn)
            return;
    }
}

// Takes one member from its name to its outcome. fill writes the member's bytes to the descriptor
// it is given, or returns false with a reason. The result tells the caller whether to go on: a
// failure of this member alone gives true, while a spent budget of the whole container or a stop
// gives false.
template <typename Fill>
bool ContainerSearcher::searchMember(const QString& name, const QStringList& path, int depth, Walk& walk,
                                     Fill&& fill)
{
    // The kind comes from the last name only, so that a dot in a folder's name does not count, as
    // in "v1.2/readme".
    const QString leaf = leafName(name);
    const QString extension = fileextension::extensionOf(leaf);
    const formats::Reader reader = formats::readerOfExtension(extension);
    // A member of a kind not searched is passed over, as a loose file is.
    if (reader == formats::Reader::None)
        return true;
    const std::size_t index = walk.members.size();
    walk.members.push_back(MemberOutcome{path, FileOutcome()});
    FileOutcome outcome;
    // With a limit of 3, containers at depths 0, 1 and 2 are opened and one inside the last is
    // refused. The test comes before fill, so nothing is inflated for it.
    if (reader == formats::Reader::Container && depth + 1 >= formats::readLimits().containerDepth) {
        walk.members[index].outcome.error = formats::budgetreason::containerTooDeep();
        return true;
    }
    // The file has no name on disk and vanishes when its last descriptor is closed. "member" is
    // only a label, so many can exist at once.
    FileDescriptor memory(::memfd_create("member", MFD_CLOEXEC));
    if (memory.get() < 0) {
        walk.members[index].outcome.error = systemReason(errno);
        return true;
    }
    QString reason;
    if (!fill(memory.get(), reason)) {
        outcome.error = reason;
        outcome.interrupted = walk.stop.load(std::memory_order_relaxed);
        walk.members[index].outcome = std::move(outcome);
        return !walk.ended && !walk.stop.load(std::memory_order_relaxed);
    }
    // Writing left the position at the end, and a reader that uses the descriptor has to begin at
    // the start.
    if (::lseek(memory.get(), 0, SEEK_SET) != 0) {
        walk.members[index].outcome.error = systemReason(errno);
        return true;
    }
    // A container inside is never given to a helper: its members change the Walk's list, counters
    // and pool, which have no lock and belong to this thread.
    if (reader == formats::Reader::Container) {
        searchIn(memory.get(), leaf, path, depth + 1, outcome, walk);
        walk.members[index].outcome = std::move(outcome);
        return !walk.ended && !walk.stop.load(std::memory_order_relaxed);
    }
    MemberTask task;
    task.file.path = QByteArray("/proc/self/fd/") + QByteArray::number(memory.get());
    task.file.reader = reader;
    task.file.extension = extension;
    task.file.knownRegular = true;
    // The address stays valid while later members are added, because push_back on a deque does not
    // move its elements.
    task.target = &walk.members[index].outcome;
    struct stat status;
    // Used only to weigh the waiting queue; a failed fstat makes the member count as 0 there.
    task.bytes = ::fstat(memory.get(), &status) == 0 ? qint64(status.st_size) : 0;
    // From here on runTask closes the descriptor. The path above had to be built first, while
    // memory still held the number.
    task.memory = memory.release();
    // From the first few members on, helpers search while this reader
    // inflates the next ones.
    if (!walk.pool && ++walk.searched >= kMembersBeforeHelpers) {
        if (const int helpers = MemberPool::takeHelpers(std::numeric_limits<int>::max()))
            walk.pool = std::make_unique<MemberPool>(m_files, helpers, walk.stop);
    }
    if (!walk.pool || !walk.pool->submit(task))
        runTask(m_files, task, walk.stop);
    return !walk.ended && !walk.stop.load(std::memory_order_relaxed);
}

} // namespace filesearch
