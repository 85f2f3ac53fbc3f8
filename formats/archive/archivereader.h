#ifndef ARCHIVEREADER_H
#define ARCHIVEREADER_H

#include <QString>

#include <memory>

struct archive;

// The members of an archive (zip, 7z, tar, rar, cab, iso, and tar under any
// compression) or of a compressed single file (gz, bz2, xz, zst, ...), read
// in turn from an open file through libarchive. Nothing is extracted: each
// member's bytes are handed to the caller piece by piece. A zip member
// compressed with Deflate64, which libarchive does not read, is inflated
// from its place in the file by our own inflater (deflate64inflater.h).
namespace formats {

class ZipPackage;

class ArchiveReader
{
public:
    struct Member {
        QString name;       // as stored (UTF-8 where the archive says so)
        qint64 size = -1;   // -1 when the archive does not tell it beforehand
        bool regular = false; // a file's data, not a directory, link or device
        bool encrypted = false;
    };
    enum class Next { Member, End, Failed };

    ArchiveReader();
    ~ArchiveReader();
    ArchiveReader(const ArchiveReader&) = delete;
    ArchiveReader& operator=(const ArchiveReader&) = delete;

    // Opens the archive held by the file open as fd, from its start (fd stays
    // the caller's). singleName: for a compressed single file, the name its
    // one member is known by ("report.txt" of "report.txt.gz"); empty for an
    // archive. False with the reason when it is neither.
    bool open(int fd, const QString& singleName, QString& error);

    // The next member; Failed with the reason when the archive cannot be read
    // on (what came before stays read).
    Next next(Member& member, QString& error);

    // Up to size bytes of the current member's data: the count, 0 at its end,
    // -1 with the reason when it cannot be read (damaged, encrypted, a
    // compression that is not read here).
    qint64 read(char* buffer, qint64 size, QString& error);

    // The file names by which compressed single files are known, in lower
    // case with the dot: ".gz", ".bz2", ...; and the name of the one member
    // of such a file (its name without that ending; ".tgz" and the like are
    // archives, not single files).
    static bool isSingleFileExtension(const QString& extension);
    static QString singleMemberName(const QString& fileName);

private:
    QString reason() const;
    // Takes over the current member when it is a zip's Deflate64 member
    // that libarchive failed to read from its start.
    bool startDeflate64();

    struct Deflate64Member;
    archive* m_archive = nullptr;
    int m_fd = -1;
    QString m_memberName;      // the current member's name as stored
    qint64 m_memberRead = 0;   // bytes of it read through libarchive
    std::unique_ptr<ZipPackage> m_zip; // the zip's directory, once needed
    bool m_zipUnreadable = false;
    std::unique_ptr<Deflate64Member> m_deflate64;
    QString m_singleName;
    bool m_singleFile = false;
    bool m_dataFailed = false;  // the current member's data could not be read
    bool m_dataPending = false; // nor has it been read to its end
};

} // namespace formats

#endif
