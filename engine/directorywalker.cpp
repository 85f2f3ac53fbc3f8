#include "engine/directorywalker.h"

#include "engine/filename.h"

#include <QtGlobal>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>

#if defined(Q_OS_UNIX)
#define DORVALE_POSIX_WALK 1
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>
#else
#include <QDirIterator>
#include <QFileInfo>
#endif

namespace walk {

namespace {

// Paths up to this long are kept with their directory; longer ones (deep
// trees) are made again from the names when asked for, so that a walk
// 10,000 directories down does not hold 10,000 long paths.
constexpr int kLongestKeptPath = 4096;

QString joinedPath(const QString& directory, const QString& name)
{
    if (directory.isEmpty())
        return name;
    if (directory.endsWith(QLatin1Char('/')))
        return directory + name;
    return directory + QLatin1Char('/') + name;
}

QByteArray joinedPath(const QByteArray& directory, const QByteArray& name)
{
    if (directory.isEmpty())
        return name;
    // Made in one allocation: the walk makes one such path for every file.
    const bool slash = !directory.endsWith('/');
    QByteArray path;
    path.reserve(directory.size() + int(slash) + name.size());
    path.append(directory);
    if (slash)
        path.append('/');
    path.append(name);
    return path;
}

} // namespace

struct PathNode {
    std::shared_ptr<const PathNode> parent; // null for a root
    QByteArray name;       // below the parent; a root's path as given
    bool kept = false;     // the two paths below are the directory's own
    QByteArray nativePath;
    QString path;
    int rootPrefix = 0;    // bytes of the root's path and its "/" in nativePath

    static std::shared_ptr<const PathNode> root(QByteArray native, QString shown)
    {
        auto node = std::make_shared<PathNode>();
        node->name = native;
        node->nativePath = std::move(native);
        node->path = std::move(shown);
        node->kept = true;
        const int size = node->nativePath.size();
        node->rootPrefix = size == 0 ? 0 : node->nativePath.endsWith('/') ? size : size + 1;
        return node;
    }

    static std::shared_ptr<const PathNode> child(std::shared_ptr<const PathNode> parent,
                                                 const QByteArray& name)
    {
        auto node = std::make_shared<PathNode>();
        node->name = name;
        node->rootPrefix = parent->rootPrefix;
        if (parent->kept && parent->nativePath.size() + name.size() < kLongestKeptPath) {
            node->nativePath = joinedPath(parent->nativePath, name);
            node->path = joinedPath(parent->path, filename::decode(name));
            node->kept = true;
        }
        node->parent = std::move(parent);
        return node;
    }

    QByteArray fullNativePath() const
    {
        if (kept)
            return nativePath;
        std::vector<const PathNode*> below;
        const PathNode* node = this;
        for (; !node->kept; node = node->parent.get())
            below.push_back(node);
        QByteArray path = node->nativePath;
        for (auto it = below.rbegin(); it != below.rend(); ++it)
            path = joinedPath(path, (*it)->name);
        return path;
    }

    QString fullPath() const
    {
        if (kept)
            return path;
        std::vector<const PathNode*> below;
        const PathNode* node = this;
        for (; !node->kept; node = node->parent.get())
            below.push_back(node);
        QString shown = node->path;
        for (auto it = below.rbegin(); it != below.rend(); ++it)
            shown = joinedPath(shown, filename::decode((*it)->name));
        return shown;
    }
};

namespace {
std::atomic<int> g_openHandles{0};
std::atomic<quint64> g_nextSerial{1};

// On a thread with a descriptor table of its own: its handle of the last
// directory it asked for.
thread_local bool t_ownTable = false;
thread_local quint64 t_cachedSerial = 0;
thread_local int t_cachedDescriptor = -1;

// Handles of the process's table that threads of their own tables let go.
std::mutex g_deferredMutex;
std::vector<int> g_deferred;
std::atomic<bool> g_anyDeferred{false};
}

int openDirectoryHandles()
{
    return g_openHandles.load(std::memory_order_relaxed);
}

Directory::Directory(std::shared_ptr<const PathNode> node, int descriptor)
    : m_node(std::move(node))
    , m_descriptor(descriptor)
    , m_serial(g_nextSerial.fetch_add(1, std::memory_order_relaxed))
{
    if (m_descriptor >= 0)
        g_openHandles.fetch_add(1, std::memory_order_relaxed);
}

Directory::~Directory()
{
    if (m_descriptor < 0)
        return;
    g_openHandles.fetch_sub(1, std::memory_order_relaxed);
#ifdef DORVALE_POSIX_WALK
    if (t_ownTable) {
        // Not in this thread's table: closed later in the process's.
        std::lock_guard<std::mutex> lock(g_deferredMutex);
        g_deferred.push_back(m_descriptor);
        g_anyDeferred.store(true, std::memory_order_release);
        return;
    }
    ::close(m_descriptor);
#endif
}

int Directory::descriptorHere() const
{
    if (!t_ownTable || m_descriptor < 0)
        return m_descriptor;
#ifdef DORVALE_POSIX_WALK
    if (t_cachedSerial == m_serial)
        return t_cachedDescriptor;
    leaveOwnDescriptorTable();
    // /proc/self is the process's first thread, whose table is the one the
    // walk opened m_descriptor in, open while this directory lives; the link
    // leads to that very directory whatever has been renamed since, however
    // deep.
    char link[48];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", m_descriptor);
    int descriptor;
    do {
        descriptor = ::open(link, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    } while (descriptor < 0 && errno == EINTR);
    if (descriptor >= 0) {
        t_cachedSerial = m_serial;
        t_cachedDescriptor = descriptor;
    }
    return descriptor;
#else
    return m_descriptor;
#endif
}

// ThreadSanitizer keeps one set of descriptor numbers for the process: it
// would take the same number opened and closed in two tables for a race. Its
// builds keep every reader in the process's table.
#if defined(__SANITIZE_THREAD__)
#define DORVALE_ONE_DESCRIPTOR_TABLE 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define DORVALE_ONE_DESCRIPTOR_TABLE 1
#endif
#endif

bool useOwnDescriptorTable()
{
#if defined(DORVALE_POSIX_WALK) && defined(Q_OS_LINUX) && !defined(DORVALE_ONE_DESCRIPTOR_TABLE)
    // The readers name the files they give to format readers through
    // /proc/thread-self (filedescriptor.h), which must be there.
    if (!t_ownTable && ::access("/proc/thread-self/fd", X_OK) == 0 && ::unshare(CLONE_FILES) == 0)
        t_ownTable = true;
#endif
    return t_ownTable;
}

void leaveOwnDescriptorTable()
{
#ifdef DORVALE_POSIX_WALK
    if (t_cachedDescriptor >= 0)
        ::close(t_cachedDescriptor);
#endif
    t_cachedDescriptor = -1;
    t_cachedSerial = 0;
}

void closeDeferredHandles()
{
    if (t_ownTable || !g_anyDeferred.load(std::memory_order_acquire))
        return;
    std::vector<int> deferred;
    {
        std::lock_guard<std::mutex> lock(g_deferredMutex);
        deferred.swap(g_deferred);
        g_anyDeferred.store(false, std::memory_order_relaxed);
    }
#ifdef DORVALE_POSIX_WALK
    for (const int descriptor : deferred)
        ::close(descriptor);
#endif
}

QByteArray Directory::nativePath() const
{
    return m_node->fullNativePath();
}

QString Directory::path() const
{
    return m_node->fullPath();
}

QString FileEntry::fileName() const
{
    return filename::decode(nativeName);
}

QString FileEntry::filePath() const
{
    return joinedPath(directory->path(), fileName());
}

QByteArray FileEntry::nativePath() const
{
    return joinedPath(directory->nativePath(), nativeName);
}

namespace {

struct Root {
    QByteArray native; // empty: the current folder, unnamed
    QString shown;
};

} // namespace

#ifdef DORVALE_POSIX_WALK

namespace {

int openDirectoryAt(int parent, const char* name, bool followLink)
{
    const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (followLink ? 0 : O_NOFOLLOW);
    int descriptor;
    do {
        descriptor = ::openat(parent, name, flags);
    } while (descriptor < 0 && errno == EINTR);
    return descriptor;
}

unsigned char typeOf(mode_t mode)
{
    return S_ISDIR(mode) ? DT_DIR : S_ISREG(mode) ? DT_REG : S_ISLNK(mode) ? DT_LNK : DT_UNKNOWN;
}

} // namespace

struct DirectoryWalker::Walk {
    struct Listed {
        quint32 offset;     // of the name in Frame::names
        unsigned char type; // DT_*
    };
    // A directory being walked: its listing, read whole when it was
    // entered, and its handle unless it is closed for the time being.
    struct Frame {
        std::shared_ptr<const Directory> directory; // null while closed
        std::shared_ptr<const PathNode> node;
        std::vector<char> names;
        std::vector<Listed> entries;
        std::size_t next = 0;
        dev_t device = 0;
        ino_t inode = 0;
        bool identified = false;
        bool enteredByLink = false;
    };

    std::vector<Root> roots;
    WalkOptions options;
    std::function<void(const UnreadableDirectory&)> onUnreadable;
    std::size_t nextRoot = 0;
    std::vector<Frame> frames; // the way down, the innermost last
    std::size_t firstOpen = 0; // frames before it are closed
    quint64 nextSequence = 0;
    std::atomic<quint64> seen{0};
    std::atomic<quint64> excluded{0}; // entries a glob passed over
    std::vector<char> buffer = std::vector<char>(64 * 1024);
    std::shared_ptr<const Directory> rootFiles; // where roots that are files stand

    void report(const PathNode& node, int error, bool isRoot)
    {
        if (onUnreadable)
            onUnreadable({node.fullPath(), node.fullNativePath(),
                          QString::fromLocal8Bit(std::strerror(error)), isRoot});
    }

    void reportReason(const PathNode& node, const QString& reason)
    {
        if (onUnreadable)
            onUnreadable({node.fullPath(), node.fullNativePath(), reason, false});
    }

    bool identify(Frame& frame, int descriptor)
    {
        struct stat status;
        if (::fstat(descriptor, &status) != 0)
            return false;
        frame.device = status.st_dev;
        frame.inode = status.st_ino;
        frame.identified = true;
        return true;
    }

    bool sameAs(const Frame& frame, int descriptor) const
    {
        struct stat status;
        return ::fstat(descriptor, &status) == 0 && status.st_dev == frame.device
            && status.st_ino == frame.inode;
    }

    // Reads the whole listing of an open directory into frame.
    void list(Frame& frame, int descriptor)
    {
        for (;;) {
            const ssize_t count = ::getdents64(descriptor, buffer.data(), buffer.size());
            if (count == 0)
                return;
            if (count < 0) {
                if (errno == EINTR)
                    continue;
                report(*frame.node, errno, frames.empty());
                return;
            }
            for (ssize_t at = 0; at < count;) {
                const auto* item = reinterpret_cast<const struct dirent64*>(buffer.data() + at);
                at += item->d_reclen;
                const char* name = item->d_name;
                if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0')))
                    continue;
                const std::size_t length = std::strlen(name);
                frame.entries.push_back({quint32(frame.names.size()), item->d_type});
                frame.names.insert(frame.names.end(), name, name + length + 1);
            }
        }
    }

    // Opens a directory by its parent's handle (or, for a root, by path),
    // lists it and makes it the innermost one being walked.
    void enter(int parent, const char* name, std::shared_ptr<const PathNode> node, bool isRoot,
               bool byLink)
    {
        closeDeferredHandles();
        const int descriptor = openDirectoryAt(parent, name, isRoot || byLink);
        if (descriptor < 0) {
            // A directory that went away since it was listed, or that a link
            // replaced, is passed over as if it had not been there.
            if (isRoot || (errno != ENOENT && errno != ELOOP && errno != ENOTDIR))
                report(*node, errno, isRoot);
            return;
        }
        Frame frame;
        frame.node = std::move(node);
        frame.enteredByLink = byLink;
        frame.directory = std::shared_ptr<const Directory>(new Directory(frame.node, descriptor));
        if (options.links == Links::Follow)
            identify(frame, descriptor);
        list(frame, descriptor);
        frames.push_back(std::move(frame));
        closeOuterDirectories();
    }

    void closeOuterDirectories()
    {
        while (frames.size() - firstOpen > kMostOpenDirectories) {
            Frame& outer = frames[firstOpen++];
            if (outer.identified || identify(outer, outer.directory->descriptor()))
                outer.directory.reset();
            // else it stays open: it could not be told again on the way back.
        }
    }

    // Opens frames[index] again on the way back up: through ".." of the
    // directory just left when that was entered by name, else down from the
    // root by the names on the way, and only if it is the same directory.
    int reopen(std::size_t index, const Frame& left)
    {
        const Frame& frame = frames[index];
        if (left.directory && !left.enteredByLink) {
            const int descriptor = openDirectoryAt(left.directory->descriptor(), "..", false);
            if (descriptor >= 0) {
                if (sameAs(frame, descriptor))
                    return descriptor;
                ::close(descriptor);
            }
        }
        const QByteArray rootPath = frames.front().node->nativePath;
        int descriptor = openDirectoryAt(AT_FDCWD, rootPath.isEmpty() ? "." : rootPath.constData(), true);
        for (std::size_t i = 1; i <= index && descriptor >= 0; ++i) {
            const int child = openDirectoryAt(descriptor, frames[i].node->name.constData(),
                                              frames[i].enteredByLink);
            ::close(descriptor);
            descriptor = child;
        }
        if (descriptor >= 0 && !sameAs(frame, descriptor)) {
            ::close(descriptor);
            descriptor = -1;
        }
        return descriptor;
    }

    void leave()
    {
        Frame left = std::move(frames.back());
        frames.pop_back();
        firstOpen = std::min(firstOpen, frames.size());
        if (frames.empty() || frames.back().directory)
            return;
        Frame& back = frames.back();
        const int descriptor = reopen(frames.size() - 1, left);
        firstOpen = frames.size() - 1;
        if (descriptor < 0) {
            reportReason(*back.node, QStringLiteral("the folder was moved or removed while it was searched"));
            back.next = back.entries.size();
            return;
        }
        back.directory = std::shared_ptr<const Directory>(new Directory(back.node, descriptor));
    }

    bool onTheWayDown(dev_t device, ino_t inode) const
    {
        return std::any_of(frames.begin(), frames.end(), [&](const Frame& frame) {
            return frame.identified && frame.device == device && frame.inode == inode;
        });
    }

    bool passedOver(const struct stat& status) const
    {
        const std::pair<quint64, quint64> identity{quint64(status.st_dev), quint64(status.st_ino)};
        return std::find(options.passOver.begin(), options.passOver.end(), identity)
            != options.passOver.end();
    }

    QByteArray relativePath(const PathNode& node, const char* name) const
    {
        return joinedPath(node.fullNativePath(), QByteArray(name)).mid(node.rootPrefix);
    }

    // Starts the next root: a directory is entered, a file listed (when
    // roots may be files). True when entry is that file.
    bool startRoot(const Root& root, FileEntry& entry)
    {
        const QByteArray opened = root.native.isEmpty() ? QByteArray(".") : root.native;
        std::shared_ptr<const PathNode> node = PathNode::root(root.native, root.shown);
        if (!options.rootsMayBeFiles) {
            enter(AT_FDCWD, opened.constData(), std::move(node), true, false);
            return false;
        }
        struct stat status;
        if (::stat(opened.constData(), &status) != 0) {
            report(*node, errno, true);
            return false;
        }
        if (S_ISDIR(status.st_mode)) {
            enter(AT_FDCWD, opened.constData(), std::move(node), true, false);
            return false;
        }
        ++seen;
        if (!options.passOver.empty() && passedOver(status))
            return false;
        if (!rootFiles)
            rootFiles = std::shared_ptr<const Directory>(
                new Directory(PathNode::root(QByteArray(), QString()), AT_FDCWD));
        entry.sequence = nextSequence++;
        entry.directory = rootFiles;
        entry.nativeName = root.native;
        entry.knownRegular = S_ISREG(status.st_mode);
        entry.isRoot = true;
        return true;
    }

    // Looks at one listed entry of the innermost directory: enters it, lists
    // it (true, entry filled) or passes it over.
    bool take(const char* name, unsigned char type, FileEntry& entry)
    {
        Frame& frame = frames.back();
        const int parent = frame.directory->descriptor();
        struct stat status;
        bool haveStatus = false;
        if (type == DT_UNKNOWN) {
            if (::fstatat(parent, name, &status, AT_SYMLINK_NOFOLLOW) != 0)
                return false; // gone since it was listed
            type = typeOf(status.st_mode);
            haveStatus = true;
        }
        bool byLink = false;
        bool regular = type == DT_REG;
        if (type == DT_LNK) {
            // A link leads somewhere else: what it leads to decides; a
            // broken one is dropped.
            if (options.links == Links::None || ::fstatat(parent, name, &status, 0) != 0)
                return false;
            haveStatus = true;
            byLink = true;
            if (S_ISDIR(status.st_mode)) {
                if (options.links != Links::Follow)
                    return false;
                type = DT_DIR;
            }
            regular = S_ISREG(status.st_mode);
        }

        if (type == DT_DIR) {
            if (!options.globs.isEmpty() && options.globs.passesOver(relativePath(*frame.node, name), true)) {
                ++excluded;
                return false;
            }
            if (byLink && onTheWayDown(status.st_dev, status.st_ino))
                return false; // a loop: a link back up the tree
            enter(parent, name, PathNode::child(frame.node, QByteArray(name)), false, byLink);
            return false;
        }
        if (!regular && !byLink)
            return false; // FIFOs, sockets and devices themselves
        if (!options.globs.isEmpty() && options.globs.passesOver(relativePath(*frame.node, name), false)) {
            ++excluded;
            return false;
        }
        if (!options.passOver.empty()) {
            if (!haveStatus && ::fstatat(parent, name, &status, 0) != 0)
                return false;
            if (passedOver(status))
                return false;
        }
        entry.sequence = nextSequence++;
        entry.directory = frame.directory;
        entry.nativeName = QByteArray(name);
        entry.knownRegular = regular;
        entry.isRoot = false;
        return true;
    }

    bool next(FileEntry& entry)
    {
        for (;;) {
            if (frames.empty()) {
                if (nextRoot == roots.size())
                    return false;
                if (startRoot(roots[nextRoot++], entry))
                    return true;
                continue;
            }
            Frame& frame = frames.back();
            if (frame.next == frame.entries.size()) {
                leave();
                continue;
            }
            const Listed item = frame.entries[frame.next++];
            ++seen;
            if (take(frame.names.data() + item.offset, item.type, entry))
                return true;
        }
    }
};

#else

// Without POSIX handles QDirIterator walks each root by the window's rules:
// links to files listed, links to directories not entered.
struct DirectoryWalker::Walk {
    std::vector<Root> roots;
    WalkOptions options;
    std::function<void(const UnreadableDirectory&)> onUnreadable;
    std::size_t nextRoot = 0;
    std::unique_ptr<QDirIterator> iterator;
    QString root;
    std::shared_ptr<const Directory> current;
    quint64 nextSequence = 0;
    std::atomic<quint64> seen{0};
    std::atomic<quint64> excluded{0}; // entries a glob passed over

    bool next(FileEntry& entry)
    {
        for (;;) {
            if (!iterator) {
                if (nextRoot == roots.size())
                    return false;
                root = roots[nextRoot++].shown;
                iterator = std::make_unique<QDirIterator>(
                    root, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
                current.reset();
            }
            if (!iterator->hasNext()) {
                iterator.reset();
                continue;
            }
            const QString filePath = iterator->next();
            const QFileInfo info = iterator->fileInfo();
            ++seen;
            if (info.isDir())
                continue;
            const QString name = info.fileName();
            // The iterator joins the root and a name with no "/" when the
            // root ends with one, and with one everywhere else.
            QString directoryPath = filePath.left(filePath.size() - name.size());
            if (directoryPath != root)
                directoryPath.chop(1);
            if (!options.globs.isEmpty()
                && options.globs.passesOver(filename::encode(filePath.mid(root.size())).mid(
                                                root.endsWith(QLatin1Char('/')) ? 0 : 1),
                                            false)) {
                ++excluded;
                continue;
            }
            if (!current || current->path() != directoryPath)
                current = std::shared_ptr<const Directory>(new Directory(
                    PathNode::root(filename::encode(directoryPath), directoryPath), -1));
            entry.sequence = nextSequence++;
            entry.directory = current;
            entry.nativeName = filename::encode(name);
            entry.knownRegular = false;
            entry.isRoot = false;
            return true;
        }
    }
};

#endif

DirectoryWalker::DirectoryWalker(const QString& root)
    : m_walk(std::make_unique<Walk>())
{
    m_walk->roots.push_back({filename::encode(root), root});
}

DirectoryWalker::DirectoryWalker(const QByteArrayList& roots, WalkOptions options)
    : m_walk(std::make_unique<Walk>())
{
    for (const QByteArray& root : roots)
        m_walk->roots.push_back({root, filename::decode(root)});
    m_walk->options = std::move(options);
}

DirectoryWalker::~DirectoryWalker() = default;

void DirectoryWalker::setUnreadableDirectoryHandler(
    std::function<void(const UnreadableDirectory&)> handler)
{
    m_walk->onUnreadable = std::move(handler);
}

bool DirectoryWalker::next(FileEntry& entry)
{
    return m_walk->next(entry);
}

std::size_t DirectoryWalker::nextBatch(std::vector<FileEntry>& batch, std::size_t maximum)
{
    batch.clear();
    FileEntry entry;
    while (batch.size() < maximum && m_walk->next(entry))
        batch.push_back(std::move(entry));
    return batch.size();
}

quint64 DirectoryWalker::entriesSeen() const
{
    return m_walk->seen.load(std::memory_order_relaxed);
}

quint64 DirectoryWalker::entriesExcluded() const
{
    return m_walk->excluded.load(std::memory_order_relaxed);
}

} // namespace walk
