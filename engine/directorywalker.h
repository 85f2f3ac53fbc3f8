#ifndef DIRECTORYWALKER_H
#define DIRECTORYWALKER_H

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

// The walk of a directory tree: every file below a root, at every depth,
// hidden files and hidden directories included; symbolic links are listed
// unless they lead to a directory (not descended into) or nowhere; FIFOs,
// sockets and devices themselves are not listed, links to them are (their
// readers refuse them). The order is depth
// first, each directory in the order the file system lists it, a
// subdirectory's files coming where the subdirectory stands.
//
// Where POSIX directory handles exist, the walk reads each directory with
// readdir and opens subdirectories by their parent's handle and name, and
// tells a file from a directory by the directory entry's type, so it costs
// no stat per entry (only links and file systems that give no type cost one).
// Names are taken as the bytes they are: a name that is not valid UTF-8 is
// walked and can be opened like any other (see engine/filename.h for how it
// is shown as a QString), and a file is opened by its directory's handle and
// its name, so a path longer than PATH_MAX works too. Elsewhere QDirIterator
// does the walk, with the same rules.
//
// Use:
//
//   walk::DirectoryWalker walker(root);
//   walker.setUnreadableDirectoryHandler([](const walk::UnreadableDirectory& d) { ... });
//   walk::FileEntry entry;
//   while (walker.next(entry)) { ... entry.filePath() ... }
//
// or, to hand files to reader threads, in batches:
//
//   std::vector<walk::FileEntry> batch;
//   while (walker.nextBatch(batch, 64) > 0) { ... } // batch is cleared first
//
// Each file entry carries its sequence number in the walk (0, 1, 2, ...), so
// that results made out of order can be put back in walk order. An entry
// keeps its directory open (shared, reference counted) for as long as it
// lives, so it can be opened on any thread after the walker has moved on;
// drop entries once read to bound the open handles. The walker itself is
// used from one thread at a time.
namespace walk {

// An open directory of the walk.
class Directory
{
public:
    ~Directory();
    Directory(const Directory&) = delete;
    Directory& operator=(const Directory&) = delete;

    // The directory's path as the walk built it: the root as given, then
    // "/" and each name. Bytes, and decoded for display.
    const QByteArray& nativePath() const { return m_nativePath; }
    const QString& path() const { return m_path; }
    // The directory's handle for openat and fstatat; -1 without POSIX handles.
    int descriptor() const { return m_descriptor; }

private:
    friend class DirectoryWalker;
    Directory(QByteArray nativePath, QString path, void* stream, int descriptor);

    QByteArray m_nativePath;
    QString m_path;
    void* m_stream = nullptr; // the DIR* being read, while it is read
    int m_descriptor = -1;
};

// A file found by the walk.
struct FileEntry
{
    quint64 sequence = 0;                        // position among the walk's files
    std::shared_ptr<const Directory> directory;  // where it stands
    QByteArray nativeName;                       // its name, as the bytes it is
    bool isSymbolicLink = false;                 // a link (to anything but a directory)
    bool knownRegular = false;                   // the walk saw a regular file (or a link to one)

    // Name and path for display and for the worker's signals; lossless
    // (filename::encode gives the bytes back).
    QString fileName() const;
    QString filePath() const;
    // The path as bytes: the directory's path, "/" and the name.
    QByteArray nativePath() const;
};

// A directory below the root that could not be opened or read, or the root
// itself, with the system's reason ("Permission denied").
struct UnreadableDirectory
{
    QString path;
    QByteArray nativePath;
    QString reason;
    bool isRoot = false;
};

class DirectoryWalker
{
public:
    // root as the caller gives it; with "/" separators on POSIX systems.
    explicit DirectoryWalker(const QString& root);
    ~DirectoryWalker();
    DirectoryWalker(const DirectoryWalker&) = delete;
    DirectoryWalker& operator=(const DirectoryWalker&) = delete;

    // Called, during next() or nextBatch(), for each directory that cannot
    // be read; the walk goes on with the rest of the tree.
    void setUnreadableDirectoryHandler(std::function<void(const UnreadableDirectory&)> handler);

    // The next file; false when the walk has ended.
    bool next(FileEntry& entry);
    // Clears batch, appends up to maximum files and returns how many; 0 at the end.
    std::size_t nextBatch(std::vector<FileEntry>& batch, std::size_t maximum);

private:
    struct Walk;
    std::unique_ptr<Walk> m_walk;
};

} // namespace walk

#endif
