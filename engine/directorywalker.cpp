#include "engine/directorywalker.h"

#include "engine/filename.h"

#include <QtGlobal>

#if defined(Q_OS_UNIX)
#define DORVALE_POSIX_WALK 1
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#else
#include <QDirIterator>
#include <QFileInfo>
#endif

namespace walk {

namespace {

QString joinedPath(const QString& directory, const QString& name)
{
    if (directory.endsWith(QLatin1Char('/')))
        return directory + name;
    return directory + QLatin1Char('/') + name;
}

QByteArray joinedPath(const QByteArray& directory, const QByteArray& name)
{
    if (directory.endsWith('/'))
        return directory + name;
    return directory + '/' + name;
}

} // namespace

Directory::Directory(QByteArray nativePath, QString path, void* stream, int descriptor)
    : m_nativePath(std::move(nativePath))
    , m_path(std::move(path))
    , m_stream(stream)
    , m_descriptor(descriptor)
{
}

Directory::~Directory()
{
#ifdef DORVALE_POSIX_WALK
    if (m_stream)
        ::closedir(static_cast<DIR*>(m_stream)); // closes the descriptor too
#endif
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

#ifdef DORVALE_POSIX_WALK

struct DirectoryWalker::Walk {
    QString root;
    std::function<void(const UnreadableDirectory&)> onUnreadable;
    // The directories being read, the innermost last. An entry may keep one
    // open after it leaves this stack.
    std::vector<std::shared_ptr<Directory>> open;
    bool started = false;
    quint64 nextSequence = 0;

    void report(const QByteArray& nativePath, const QString& path, int error, bool isRoot)
    {
        if (onUnreadable)
            onUnreadable({path, nativePath, QString::fromLocal8Bit(std::strerror(error)), isRoot});
    }

    // Opens a directory by its parent's handle (or, for the root, by path)
    // and makes it the innermost one being read.
    void enter(int parent, const char* name, QByteArray nativePath, QString path, bool isRoot)
    {
        // The root may be a link to a directory; below it, links are not followed.
        const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (isRoot ? 0 : O_NOFOLLOW);
        int descriptor;
        do {
            descriptor = ::openat(parent, name, flags);
        } while (descriptor < 0 && errno == EINTR);
        if (descriptor < 0) {
            // A directory that went away since it was listed, or that a link
            // replaced, is passed over as if it had not been there.
            if (isRoot || (errno != ENOENT && errno != ELOOP && errno != ENOTDIR))
                report(nativePath, path, errno, isRoot);
            return;
        }
        DIR* stream = ::fdopendir(descriptor);
        if (!stream) {
            const int error = errno;
            ::close(descriptor);
            report(nativePath, path, error, isRoot);
            return;
        }
        open.push_back(std::shared_ptr<Directory>(
            new Directory(std::move(nativePath), std::move(path), stream, descriptor)));
    }

    bool next(FileEntry& entry)
    {
        if (!started) {
            started = true;
            const QByteArray nativeRoot = filename::encode(root);
            enter(AT_FDCWD, nativeRoot.constData(), nativeRoot, root, true);
        }
        while (!open.empty()) {
            Directory* directory = open.back().get(); // enter() may grow the stack
            DIR* stream = static_cast<DIR*>(directory->m_stream);
            errno = 0;
            const dirent* item = ::readdir(stream);
            if (!item) {
                if (errno != 0)
                    report(directory->nativePath(), directory->path(), errno, open.size() == 1);
                open.pop_back();
                continue;
            }
            const char* name = item->d_name;
            if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0')))
                continue;

            unsigned char type = DT_UNKNOWN;
#ifdef _DIRENT_HAVE_D_TYPE
            type = item->d_type;
#endif
            struct stat status;
            if (type == DT_UNKNOWN) {
                if (::fstatat(directory->descriptor(), name, &status, AT_SYMLINK_NOFOLLOW) != 0)
                    continue; // gone since it was listed
                type = S_ISDIR(status.st_mode)   ? DT_DIR
                       : S_ISREG(status.st_mode) ? DT_REG
                       : S_ISLNK(status.st_mode) ? DT_LNK
                                                 : DT_UNKNOWN;
            }

            if (type == DT_DIR) {
                const QByteArray nativeName(name);
                QByteArray nativePath = joinedPath(directory->nativePath(), nativeName);
                QString path = joinedPath(directory->path(), filename::decode(nativeName));
                enter(directory->descriptor(), name, std::move(nativePath), std::move(path), false);
                continue;
            }
            bool isLink = false;
            bool regular = type == DT_REG;
            if (type == DT_LNK) {
                // A link is listed when it leads somewhere other than a
                // directory (its reader then tells a special file); a link to
                // a directory is not descended into, a broken one is dropped.
                if (::fstatat(directory->descriptor(), name, &status, 0) != 0
                    || S_ISDIR(status.st_mode))
                    continue;
                isLink = true;
                regular = S_ISREG(status.st_mode);
            } else if (!regular) {
                continue;
            }

            entry.sequence = nextSequence++;
            entry.directory = open.back();
            entry.nativeName = QByteArray(name);
            entry.isSymbolicLink = isLink;
            entry.knownRegular = regular;
            return true;
        }
        return false;
    }
};

#else

struct DirectoryWalker::Walk {
    QString root;
    std::function<void(const UnreadableDirectory&)> onUnreadable;
    std::unique_ptr<QDirIterator> iterator;
    std::shared_ptr<Directory> current;
    quint64 nextSequence = 0;

    bool next(FileEntry& entry)
    {
        if (!iterator) {
            iterator = std::make_unique<QDirIterator>(
                root, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot,
                QDirIterator::Subdirectories);
        }
        while (iterator->hasNext()) {
            const QString filePath = iterator->next();
            const QFileInfo info = iterator->fileInfo();
            if (info.isDir())
                continue;
            const QString name = info.fileName();
            // The iterator joins the root and a name with no "/" when the
            // root ends with one, and with one everywhere else.
            QString directoryPath = filePath.left(filePath.size() - name.size());
            if (directoryPath != root)
                directoryPath.chop(1);
            if (!current || current->path() != directoryPath)
                current.reset(new Directory(filename::encode(directoryPath), directoryPath,
                                            nullptr, -1));
            entry.sequence = nextSequence++;
            entry.directory = current;
            entry.nativeName = filename::encode(name);
            entry.isSymbolicLink = info.isSymLink();
            entry.knownRegular = false;
            return true;
        }
        return false;
    }
};

#endif

DirectoryWalker::DirectoryWalker(const QString& root)
    : m_walk(std::make_unique<Walk>())
{
    m_walk->root = root;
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

} // namespace walk
