#ifndef TEXTFILE_H
#define TEXTFILE_H

#include <QString>
#include <QtGlobal>

#ifndef Q_OS_UNIX
#include <QFile>
#endif

namespace walk {
struct FileEntry;
}

// A text file opened for reading, by the walk's directory handle and name or
// by path. Only regular files are read, and opening never waits: a FIFO or a
// device that bears a text file's name must not block the walk. A file that
// the walk saw as a regular file is not asked for its type unless its first
// read looks unlike one of a small regular file (nothing, a failure, or a
// full buffer), so a small file costs no stat; a FIFO or a directory that took
// its place since the walk listed it is still found out.
class TextFile
{
public:
    TextFile() = default;
    TextFile(const TextFile&) = delete;
    TextFile& operator=(const TextFile&) = delete;
    ~TextFile();

    bool open(const walk::FileEntry& entry);
    bool open(const QString& path);
    // Up to maximum bytes from the current position; 0 at the end, -1 on failure.
    qint64 read(char* buffer, qint64 maximum);
    // The file's current size, -1 on failure.
    qint64 size();
    // Why the last call failed, in the system's words.
    const QString& errorString() const { return m_error; }

private:
#ifdef Q_OS_UNIX
    bool openAt(int directory, const char* name, bool knownRegular);
    bool checkRegular();
    int m_descriptor = -1;
    bool m_typeChecked = false;
#else
    QFile m_file;
#endif
    QString m_error;
};

#endif
