/*
 * Lists folders with POSIX calls and feeds the files to search, one by one, to a
 * parallelsearch::Feed. walkPaths gives one Walker the roots in turn; a file root goes straight to
 * the feed, while a folder root goes to walkDirectory, which filters entries by type, extension,
 * globs and skipped inodes and then calls itself for the subfolders. What cannot be read travels
 * down the same feed as a problem, and the walk carries on past it. Once the feed refuses an item
 * or is stopping, the walk ends at its next check. Names stay bytes and are decoded only to judge
 * extensions.
 */
#include "cli/pathwalk.h"

#include "engine/fileextension.h"

#include <QFile>
#include <QString>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace cli {

namespace {

QString reasonOf(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// The slash is added only when it is missing, so the root "/" gives "/etc" and not "//etc".
QByteArray joined(const QByteArray& directory, const char* name)
{
    QByteArray path = directory;
    if (!path.endsWith('/'))
        path += '/';
    return path + name;
}

// Holds references only, so the rules, the feed and the counts must outlive it. Its own state has
// no lock and belongs to the one thread that walks; only the counts are made to be read from
// others.
class Walker
{
public:
    Walker(const WalkRules& rules, parallelsearch::Feed& feed, WalkCounts& counts)
        : m_rules(rules), m_feed(feed), m_counts(counts)
    {
    }

    void walkRoot(const QByteArray& root)
    {
        struct stat status;
        // A root is taken as given, a link to a folder or file included.
        if (::stat(root.constData(), &status) != 0) {
            problem(root, reasonOf(errno));
            return;
        }
        if (S_ISDIR(status.st_mode)) {
            // The length of the prefix that globs do not see: root "src" gives 4, so "src/a/b.txt"
            // is matched as "a/b.txt", and "src/" gives 4 as well. Paths below the implicit root
            // carry no prefix, hence 0.
            m_rootLength = m_rules.implicitRoot ? 0 : root.endsWith('/') ? root.size() : root.size() + 1;
            walkDirectory(root, status);
            return;
        }
        // A skipped root is dropped without a message and does not count as visited.
        if (isSkipped(status.st_dev, status.st_ino))
            return;
        m_counts.visited.fetch_add(1, std::memory_order_relaxed);
        const QByteArray name = root.mid(root.lastIndexOf('/') + 1);
        // The chosen extensions and the globs are not applied to a file named as a root; it only
        // needs an extension that belongs to some family.
        const QString extension = fileextension::extensionOf(QFile::decodeName(name));
        filesearch::FileToSearch file;
        file.path = root;
        file.extension = extension;
        file.family = fileextension::familyOf(extension);
        if (file.family == fileextension::Family::None) {
            problem(root, QStringLiteral("not a document type that is read (no reader for '%1')")
                              .arg(extension.isEmpty() ? QStringLiteral("no extension") : extension));
            return;
        }
        hand(std::move(file));
    }

    bool stopped() const { return m_stopped || m_feed.stopping(); }

private:
    void problem(const QByteArray& path, const QString& reason)
    {
        // Relaxed order is enough, as no other data is published through the counter.
        m_counts.problems.fetch_add(1, std::memory_order_relaxed);
        if (!m_feed.addProblem(path, reason))
            m_stopped = true;
    }

    void hand(filesearch::FileToSearch file)
    {
        m_counts.selected.fetch_add(1, std::memory_order_relaxed);
        // The path has to be noted before the file is moved into the feed.
        m_counts.setLastSelected(file.path);
        if (!m_feed.addFile(std::move(file)))
            m_stopped = true;
    }

    bool isSkipped(dev_t device, ino_t inode) const
    {
        // Device and inode together identify a file, so it is also skipped under a hard link or
        // another spelling of its path.
        return !m_rules.skippedFiles.empty()
            && m_rules.skippedFiles.count({device, inode}) > 0;
    }

    // Also asked about folders, where a match keeps the whole subtree from being entered; an
    // include glob cannot bring back a file below it.
    bool excluded(const QByteArray& path, const char* name) const
    {
        if (m_rules.excludeGlobs.isEmpty())
            return false;
        const QByteArray relative = path.mid(m_rootLength);
        for (const QByteArray& glob : m_rules.excludeGlobs) {
            if (globMatches(glob, relative, QByteArray(name)))
                return true;
        }
        return false;
    }

    // Asked about files only: testing folders against "*.txt" would cut off those that hold
    // matching files.
    bool included(const QByteArray& path, const char* name) const
    {
        if (m_rules.includeGlobs.isEmpty())
            return true;
        const QByteArray relative = path.mid(m_rootLength);
        for (const QByteArray& glob : m_rules.includeGlobs) {
            if (globMatches(glob, relative, QByteArray(name)))
                return true;
        }
        return false;
    }

    // The family of a selected extension, None when the name is not selected.
    fileextension::Family selectedFamily(const char* name, QString& extension) const
    {
        // Only the last dot counts: "a.tar.gz" gives ".gz", and a name without a dot is not
        // selected.
        const char* dot = std::strrchr(name, '.');
        if (!dot)
            return fileextension::Family::None;
        // The extension keeps the case of the name, such as ".PDF"; the family is looked up by the
        // entry of the rules.
        extension = QFile::decodeName(QByteArray(dot));
        for (const QString& selected : m_rules.extensions) {
            if (extension.compare(selected, Qt::CaseInsensitive) == 0)
                return fileextension::familyOf(selected);
        }
        return fileextension::Family::None;
    }

    // Hands over the files of one folder as they are listed, then recurses. The status must be
    // that of path, because its device and inode go onto m_ancestors; both ways out pop them
    // again, so the list holds just the folders from the root down to this one.
    void walkDirectory(const QByteArray& path, const struct stat& status)
    {
        m_ancestors.push_back({status.st_dev, status.st_ino});
        int fd;
        do {
            fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        } while (fd < 0 && errno == EINTR);
        DIR* directory = fd >= 0 ? ::fdopendir(fd) : nullptr;
        if (!directory) {
            // Reported before close, which may change errno. After a failed fdopendir the
            // descriptor is still ours to close; after a successful one closedir does it.
            problem(path, reasonOf(errno));
            if (fd >= 0)
                ::close(fd);
            m_ancestors.pop_back();
            return;
        }
        // Collected here and entered only after closedir, so that a deep tree does not keep one
        // descriptor open per level.
        std::vector<QByteArray> subdirectories;
        for (;;) {
            if (stopped())
                break;
            // readdir returns null both at the end and on an error and leaves errno alone at the
            // end, so only a zero set beforehand tells the two apart.
            errno = 0;
            const struct dirent* entry = ::readdir(directory);
            if (!entry) {
                if (errno != 0)
                    problem(path, reasonOf(errno));
                break;
            }
            const char* name = entry->d_name;
            if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0')))
                continue;
            m_counts.visited.fetch_add(1, std::memory_order_relaxed);
            unsigned char type = entry->d_type;
            // Taken before type may be replaced below: knownRegular is true only when the listing
            // itself said so.
            const bool listedRegular = type == DT_REG;
            const QByteArray childPath =
                m_rules.implicitRoot && path == "." ? QByteArray(name) : joined(path, name);
            struct stat childStatus;
            bool haveStatus = false;
            // Where the listing gives the type, no status call is spent on the entry. DT_UNKNOWN
            // comes from file systems that do not report types.
            if (type == DT_UNKNOWN || (type == DT_LNK && m_rules.followLinks)) {
                const int flags = type == DT_LNK ? 0 : AT_SYMLINK_NOFOLLOW;
                if (::fstatat(::dirfd(directory), name, &childStatus, flags) != 0) {
                    if (type != DT_LNK) // a dangling link is passed over
                        problem(childPath, reasonOf(errno));
                    continue;
                }
                haveStatus = true;
                // A followed link to anything but a folder goes to the
                // search, which names what is not a regular file.
                const bool followed = type == DT_LNK;
                type = S_ISDIR(childStatus.st_mode)          ? DT_DIR
                    : S_ISREG(childStatus.st_mode) || followed ? DT_REG
                    : S_ISLNK(childStatus.st_mode)           ? DT_LNK
                                                             : DT_UNKNOWN;
            }
            if (type == DT_DIR) {
                if (!excluded(childPath, name))
                    subdirectories.push_back(childPath);
                continue;
            }
            if (type != DT_REG)
                continue; // links (unless followed), devices, FIFOs, sockets
            QString extension;
            const fileextension::Family family = selectedFamily(name, extension);
            if (family == fileextension::Family::None || excluded(childPath, name)
                || !included(childPath, name))
                continue;
            // The extra status call per file is paid only when there is something to skip.
            if (!m_rules.skippedFiles.empty()) {
                if (!haveStatus && ::fstatat(::dirfd(directory), name, &childStatus, 0) != 0)
                    continue;
                if (isSkipped(childStatus.st_dev, childStatus.st_ino))
                    continue;
            }
            filesearch::FileToSearch file;
            file.path = childPath;
            file.extension = extension;
            file.family = family;
            file.knownRegular = listedRegular;
            hand(std::move(file));
        }
        ::closedir(directory);
        // Folders are entered after the files beside them, each in the
        // order they were listed.
        for (const QByteArray& subdirectory : subdirectories) {
            if (stopped())
                break;
            struct stat subStatus;
            if (::stat(subdirectory.constData(), &subStatus) != 0) {
                problem(subdirectory, reasonOf(errno));
                continue;
            }
            if (isAncestor(subStatus.st_dev, subStatus.st_ino))
                continue; // a link back up the tree
            walkDirectory(subdirectory, subStatus);
        }
        m_ancestors.pop_back();
    }

    // Looks only at the folders on the current way down; one that is reached by two separate
    // branches is walked twice.
    bool isAncestor(dev_t device, ino_t inode) const
    {
        for (const auto& ancestor : m_ancestors) {
            if (ancestor.first == device && ancestor.second == inode)
                return true;
        }
        return false;
    }

    const WalkRules& m_rules;
    parallelsearch::Feed& m_feed;
    WalkCounts& m_counts;
    std::vector<std::pair<dev_t, ino_t>> m_ancestors;
    int m_rootLength = 0;
    bool m_stopped = false;
};

} // namespace

bool globMatches(const QByteArray& glob, const QByteArray& relativePath, const QByteArray& name)
{
    if (glob.contains('/')) {
        const QByteArray anchored = glob.startsWith('/') ? glob.mid(1) : glob;
        return ::fnmatch(anchored.constData(), relativePath.constData(), 0) == 0;
    }
    return ::fnmatch(glob.constData(), name.constData(), 0) == 0;
}

// One Walker serves all roots, so a stop during one of them also ends the rest. Roots are not
// compared with each other: a file below two of them is handed over twice.
void walkPaths(const WalkRules& rules, parallelsearch::Feed& feed, WalkCounts& counts)
{
    Walker walker(rules, feed, counts);
    for (const QByteArray& root : rules.roots) {
        if (walker.stopped())
            break;
        walker.walkRoot(root);
    }
}

} // namespace cli
