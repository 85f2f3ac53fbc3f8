#ifndef OLECOMPOUND_H
#define OLECOMPOUND_H

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

class QFile;

namespace formats {

class OleCompoundFile;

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
    OleStream(OleCompoundFile& file, std::vector<quint32> sectors, bool inMiniStream, qint64 size);

    OleCompoundFile& m_file;
    std::vector<quint32> m_sectors; // the stream's chain, in order
    bool m_inMiniStream;
    qint64 m_size;
};

// A read-only OLE2 compound file (Word 97 and Excel 97 binaries and the
// like). Names are looked up without regard to case, as the format
// compares them. Every directory entry stands on its own: a stream whose
// size or sector chain is damaged cannot be opened, while the entries
// linked beside it still can.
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
    // "\005SummaryInformation"); null with errorString() and streamFailure()
    // when it is missing, is a storage rather than a stream, or is damaged.
    // The stream must not outlive the file.
    // A name may also be a path through storages, "/" between the names
    // ("__attach_version1.0_#00000000/__substg1.0_37010102").
    std::unique_ptr<OleStream> openStream(const QString& name);
    // The names of a storage's children, by path as above (the root's for an
    // empty path); empty when there is no such storage.
    QStringList childNames(const QString& storage) const;
    enum class StreamFailure { None, Missing, NotStream, Damaged };
    StreamFailure streamFailure() const { return m_streamFailure; }

    // Files up to this size are read into memory when they open.
    static constexpr qint64 inMemoryFileSize = 32 * 1024 * 1024;

private:
    friend class OleStream;
    struct Entry {
        QString name;
        quint8 type = 0; // 1 storage, 2 stream, 5 root
        quint32 left = 0, right = 0, child = 0;
        quint32 start = 0;
        quint64 size = 0;
    };

    void close();
    bool openSource(const QString& path);
    bool readFile(qint64 offset, qint64 length, char* data);
    bool readSector(quint32 sector, char* data);
    // The chain from start through table, enough sectors for size bytes of
    // unitSize each, when it is sound: as long, within limit, and no loop.
    bool chainOf(const std::vector<quint32>& table, quint32 start, quint64 size, qint64 unitSize, qint64 limit,
                 std::vector<quint32>& chain) const;
    // The entries of a storage: the tree below its child, walked without
    // recursion, an entry reached twice not followed again.
    std::vector<quint32> childrenOf(quint32 storage) const;
    // The entry at a path of names from the root; -1 when there is none.
    qint64 entryAt(const QString& path) const;
    bool readHeaderAndTables();
    bool readDirectory();
    bool fail(OpenFailure failure, const QString& error);
    // Where byte offset of a stream lies in the file, and how many bytes
    // from there still belong to the same sector.
    bool locate(const OleStream& stream, qint64 offset, qint64& fileOffset, qint64& run) const;

    QByteArray m_bytes;            // the whole file, when it is read into memory
    std::unique_ptr<QFile> m_file; // otherwise
    qint64 m_fileSize = 0;
    qint64 m_sectorSize = 512;
    qint64 m_miniSectorSize = 64;
    quint32 m_miniCutoff = 4096;
    qint64 m_sectorCount = 0;
    bool m_wideSizes = false;      // version 4 files store 64-bit sizes
    quint32 m_directoryStart = 0;
    std::vector<quint32> m_fat;
    std::vector<quint32> m_miniFat;
    std::vector<quint32> m_miniStream; // the root entry's chain, holding the small streams
    bool m_miniStreamSound = false;
    std::vector<Entry> m_entries;
    std::vector<quint32> m_rootChildren; // the entries of the root storage
    QString m_error;
    OpenFailure m_openFailure = OpenFailure::None;
    StreamFailure m_streamFailure = StreamFailure::None;
};

} // namespace formats

#endif
