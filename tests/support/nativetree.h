#ifndef NATIVETREE_H
#define NATIVETREE_H

#include <QByteArray>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

// Files and trees made and removed by their bytes and directory handles, for
// names that are not valid UTF-8 and paths longer than PATH_MAX, which Qt's
// own file classes pass over.
namespace nativetree {

inline bool writeFile(const QByteArray& path, const QByteArray& content = QByteArray())
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const bool written = ::write(fd, content.constData(), size_t(content.size())) == content.size();
    return ::close(fd) == 0 && written;
}

// Removes name below the directory parent (AT_FDCWD: the working directory)
// and everything in it.
inline void removeTree(int parent, const char* name)
{
    const int fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
        if (DIR* stream = ::fdopendir(fd)) {
            while (const dirent* item = ::readdir(stream)) {
                const QByteArray child(item->d_name);
                if (child == "." || child == "..")
                    continue;
                if (::unlinkat(fd, child.constData(), 0) != 0)
                    removeTree(fd, child.constData());
            }
            ::closedir(stream);
        } else {
            ::close(fd);
        }
    }
    ::unlinkat(parent, name, AT_REMOVEDIR);
}

} // namespace nativetree

#endif
