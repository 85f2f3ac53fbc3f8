#ifndef FILEDESCRIPTOR_H
#define FILEDESCRIPTOR_H

#include <QByteArray>
#include <QString>

// An open file descriptor, closed when it goes out of scope, and the two
// rules every reader of an opened file shares: the system's reason for a
// failure, and the path the format readers are given for the file.
class FileDescriptor
{
public:
    explicit FileDescriptor(int fd = -1) : m_fd(fd) {}
    ~FileDescriptor();
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return m_fd; }
    // The descriptor, no longer closed here.
    int release()
    {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }

private:
    int m_fd;
};

// strerror's text for an errno value, as the system words it.
QString systemReason(int error);

// The path a format reader opens the file at path, open as fd, by: the name
// itself when it survives the trip to a QString and back and fits PATH_MAX,
// else the descriptor's name in /proc/thread-self (a name that is not valid in the
// locale's encoding, or a path deeper than the system opens by name).
// byDescriptor says which.
QString readerPathFor(const QByteArray& path, int fd, bool& byDescriptor);
QString readerPathFor(const QByteArray& path, int fd);

#endif
