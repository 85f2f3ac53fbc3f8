#ifndef OLECOMPOUND_H
#define OLECOMPOUND_H

#include <QByteArray>
#include <QString>

#include <memory>

namespace formats {

// One stream of an OLE2 compound file, read at any offset. Reads are
// bounds-checked against the stream's size, so a damaged file shows as a
// failed read, never as a read past the end.
class OleStream
{
public:
    ~OleStream();
    OleStream(const OleStream&) = delete;
    OleStream& operator=(const OleStream&) = delete;

    qint64 size() const { return m_size; }

    // Copies length bytes from offset into data; false when the range does
    // not lie inside the stream or the file cannot be read there.
    bool read(qint64 offset, qint64 length, char* data);
    // The same into a byte array, resized to length (cleared on failure).
    bool read(qint64 offset, qint64 length, QByteArray& data);

private:
    friend class OleCompoundFile;
    explicit OleStream(void* input);

    void* m_input; // GsfInput*
    qint64 m_size = 0;
};

// A read-only OLE2 compound file (Word 97 and Excel 97 binaries and the
// like) over libgsf's msole reader.
class OleCompoundFile
{
public:
    OleCompoundFile();
    ~OleCompoundFile();
    OleCompoundFile(const OleCompoundFile&) = delete;
    OleCompoundFile& operator=(const OleCompoundFile&) = delete;

    // Opens the file; false with errorString() when it cannot be read or is
    // not a compound file.
    bool open(const QString& path);
    QString errorString() const { return m_error; }
    // Why the last open() failed.
    enum class OpenFailure { None, Unreadable, NotCompoundFile, Damaged };
    OpenFailure openFailure() const { return m_openFailure; }

    // A stream of the root storage by name (e.g. "WordDocument",
    // "\005SummaryInformation"); null with errorString() when it is missing
    // or is a storage rather than a stream. The stream must not outlive the
    // file.
    std::unique_ptr<OleStream> openStream(const QString& name);

    // Files up to this size are read into memory when they open.
    static constexpr qint64 inMemoryFileSize = 32 * 1024 * 1024;

private:
    void close();
    void* openSource(const QString& path); // GsfInput*

    QByteArray m_bytes;       // the whole file, when it is read into memory
    void* m_source = nullptr; // GsfInput*
    void* m_root = nullptr;   // GsfInfile*
    QString m_error;
    OpenFailure m_openFailure = OpenFailure::None;
};

} // namespace formats

#endif
