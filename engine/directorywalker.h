#ifndef DIRECTORYWALKER_H
#define DIRECTORYWALKER_H

#include "engine/globset.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QString>

#include <cstddef>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

// The walk of directory trees, for both front ends: every file below each
// root, at every depth, hidden files and hidden directories included.
// FIFOs, sockets and devices themselves are not listed; links to them are
// where links to files are (their readers refuse them). Broken links are
// dropped. What happens to the other links is a choice (Links).
//
// The order is depth first: each directory in the order the file system
// lists it, a subdirectory's files coming where the subdirectory stands, the
// roots one after the other as given.
//
// Each directory is listed whole as soon as it is entered and then held only
// by its handle: subdirectories are opened by their parent's handle and
// name, files are opened the same way, so a path longer than PATH_MAX works
// and a name of any bytes works (see engine/filename.h for how it is shown
// as a QString). A file is told from a directory by the directory entry's
// type, so the walk costs no stat per entry (only links and file systems
// that give no type cost one). However deep the tree, the walk keeps at most
// kMostOpenDirectories directories open on its way down: the outer ones are
// closed and opened again through ".." on the way back, their identity
// checked.
//
// Use:
//
//   walk::DirectoryWalker walker(root);          // or ({roots...}, options)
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

// What the walk does with a symbolic link below a root. A root itself is
// always taken as what it leads to.
enum class Links {
    FilesOnly, // a link to a file is listed; a link to a directory is not entered
    None,      // links are passed over
    Follow,    // links to files are listed and links to directories entered,
               // but never one that is already on the way down (a loop)
};

struct WalkOptions
{
    Links links = Links::FilesOnly;
    // A root that is a file is listed as it is (else it yields nothing).
    bool rootsMayBeFiles = false;
    // Which entries below a root are taken, matched against their path below
    // the root; a directory passed over is not entered. Roots are always taken.
    GlobSet globs;
    // Files never listed, by (device, inode): the caller's own output.
    std::vector<std::pair<quint64, quint64>> passOver;
};

// Where a directory of the walk stands: its name below its parent (or the
// root as given), from which its path is made.
struct PathNode;

// An open directory of the walk.
class Directory
{
public:
    ~Directory();
    Directory(const Directory&) = delete;
    Directory& operator=(const Directory&) = delete;

    // The directory's path as the walk built it: the root as given, then
    // "/" and each name. Bytes, and decoded for display. The current folder
    // as an unnamed root (an empty root) has an empty path.
    QByteArray nativePath() const;
    QString path() const;
    // The directory's handle for openat and fstatat; AT_FDCWD for roots that
    // are files (their entry's name is then the root's whole path); -1
    // without POSIX handles. In the process's descriptor table.
    int descriptor() const { return m_descriptor; }
    // The same for the calling thread: descriptor() itself, or, on a thread
    // with a descriptor table of its own (useOwnDescriptorTable()), its own
    // handle of the same directory, opened through the magic link
    // /proc/self/fd/N and kept until the thread asks for another directory.
    // -1 with errno set when that cannot be opened.
    int descriptorHere() const;

private:
    friend class DirectoryWalker;
    Directory(std::shared_ptr<const PathNode> node, int descriptor);

    std::shared_ptr<const PathNode> m_node;
    int m_descriptor = -1;
    quint64 m_serial = 0; // never the same for two directories of the process
};

// A reader thread may open and close its files in a descriptor table of its
// own (unshare(CLONE_FILES)): with many readers, opening and closing in the
// one table of the process waits on its lock. Such a thread reaches the walk's
// directories through Directory::descriptorHere(), and a directory it lets go
// last is closed later, by closeDeferredHandles() on a thread of the process's
// table (its handle is not in the reader's table). Any descriptor the thread
// opens stays its own: only for readers whose work opens nothing that another
// thread uses. True when the thread has its own table now.
bool useOwnDescriptorTable();
// Closes the thread's own handle of a directory, if any (before it ends).
void leaveOwnDescriptorTable();
// Closes the handles of directories let go on threads with tables of their
// own; called on threads of the process's table only (the walk does, and so
// does whoever ends the search).
void closeDeferredHandles();

// A file found by the walk.
struct FileEntry
{
    quint64 sequence = 0;                        // position among the walk's files
    std::shared_ptr<const Directory> directory;  // where it stands
    QByteArray nativeName;                       // its name, as the bytes it is
    bool knownRegular = false;                   // the walk saw a regular file (or a link to one)
    bool isRoot = false;                         // given as a root (nativeName is its path)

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

// Directory handles that walks hold open now, in this process: those on the
// way down and those that file entries still keep. Any thread may ask.
int openDirectoryHandles();

class DirectoryWalker
{
public:
    // root as the caller gives it; with "/" separators on POSIX systems.
    explicit DirectoryWalker(const QString& root);
    // roots as bytes, walked in order; an empty one is the current folder,
    // its files named without "./".
    DirectoryWalker(const QByteArrayList& roots, WalkOptions options);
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

    // Directory entries looked at so far (files, directories and the rest);
    // may be read from any thread.
    quint64 entriesSeen() const;
    // Of those, the files and directories a glob passed over.
    quint64 entriesExcluded() const;

    // How many directories the walk keeps open at most on its way down.
    static constexpr std::size_t kMostOpenDirectories = 128;

private:
    struct Walk;
    std::unique_ptr<Walk> m_walk;
};

} // namespace walk

#endif
