#ifndef ZIPPACKAGE_H
#define ZIPPACKAGE_H

#include "formats/common/partfailure.h"

#include <QByteArray>
#include <QFile>
#include <QHash>
#include <QIODevice>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

namespace formats {

// A read-only zip package (OOXML, OpenDocument), read from its central
// directory by our own reader: members stored or deflated (zip64 sizes and
// offsets included), found by name. No time stamp is converted and no stdio
// stream opened, so that readers on many threads share no lock here. Small
// members are inflated whole (libdeflate), large ones streamed (zlib); every
// member read to its end is checked against its CRC.
//
// Where two members have one name, the last in the central directory is
// read, as the office applications and Python's zipfile read it, and the
// name is listed in failures().
class ZipPackage
{
public:
    ZipPackage();
    ~ZipPackage();
    ZipPackage(const ZipPackage&) = delete;
    ZipPackage& operator=(const ZipPackage&) = delete;

    // Opens the package; false with errorString() on a file that is not a
    // readable zip archive.
    bool open(const QString& path);
    QString errorString() const { return m_error; }

    bool contains(const QString& member) const;
    // True when the member exists and is stored encrypted.
    bool isEncrypted(const QString& member) const;
    // The uncompressed size the directory gives the member, unchecked until
    // the member is read; -1 when there is no such member.
    qint64 declaredSize(const QString& member) const;
    // Each name once, in the order of the central directory.
    QStringList memberNames() const;

    // Reads a whole member; false (with errorString()) when it is missing,
    // encrypted, corrupt or inflates to more than maxSize bytes.
    bool read(const QString& member, QByteArray& data, qint64 maxSize = 64 * 1024 * 1024);

    // Streams a member; null (with errorString()) when it cannot be opened.
    // The device must not outlive the package. Its data ends early, with
    // the reason as its error, when the reading is interrupted, the member
    // is damaged or the member or the package inflates past its budget
    // (readbudget.h).
    std::unique_ptr<QIODevice> openMember(const QString& member);

    // Where a member's compressed bytes lie, for a reader of a compression
    // not read here; false (with errorString()) when the member is missing
    // or its local header is damaged.
    struct StoredBytes {
        quint16 method = 0;
        quint16 flags = 0;
        quint32 crc = 0;
        qint64 offset = 0;
        qint64 compressedSize = 0;
        qint64 size = 0;
    };
    bool storedBytes(const QString& member, StoredBytes& stored);

    // What the package itself holds wrong, each named by its member: names
    // given to two members or more, and members whose stream was left near
    // its end and, read on to it, did not match their CRC.
    PartFailures failures() const;
    // failures() without those of members that a failure of named already
    // names (a part whose reason gives the member), so that a member found
    // damaged by its reader is not named twice.
    PartFailures failuresBeside(const PartFailures& named) const;

    // The package's size.
    qint64 fileSize() const { return m_fileSize; }

private:
    friend class ZipMemberDevice;
    struct Entry {
        QString name;
        quint16 flags = 0;
        quint16 method = 0;
        quint32 crc = 0;
        qint64 compressedSize = 0;
        qint64 size = 0;
        qint64 localHeaderOffset = 0;
    };
    const Entry* entryOf(const QString& member) const;
    bool readCentralDirectory();
    // Reads size bytes at offset; false (the reason in m_readError) when the
    // file does not hold them or cannot be read.
    bool readAt(qint64 offset, char* data, qint64 size);
    // Where the member's data begins, after its local header; -1 with
    // m_error when the header is not there.
    qint64 dataOffset(const Entry& entry);
    // Inflates a deflated member whole into data, within maxSize, the
    // budgets and the ratio rule, and checks its CRC; false when it is not
    // inflated so (damaged set where its data cannot be inflated), and the
    // member is then to be streamed.
    bool inflateWhole(const Entry& entry, qint64 offset, qint64 maxSize, QByteArray& data, bool& damaged);
    // Refuses a member that is encrypted or compressed in a way not read
    // here; false with m_error.
    bool canRead(const Entry& entry);

    QFile m_file;
    std::vector<Entry> m_entries;
    QHash<QString, int> m_byName;
    QStringList m_duplicates;
    PartFailures m_damaged;
    QString m_error;
    QString m_readError;
    qint64 m_fileSize = 0;
    qint64 m_inflated = 0;
    qint64 m_consumed = 0;
    // Where the package's current stretches of inflation began, for the
    // ratio checks of readbudget.h (the steep one, then the gentle one).
    qint64 m_stretchStart[2][2] = {{0, 0}, {0, 0}};
};

// Streams one zip member. A read error shows as the end of data with
// errorString() set, so that a truncated member never loops.
class ZipMemberDevice : public QIODevice
{
public:
    ~ZipMemberDevice() override;

    bool isSequential() const override { return true; }
    bool failed() const { return m_failed; }

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    friend class ZipPackage;
    ZipMemberDevice(ZipPackage& package, const ZipPackage::Entry& entry, qint64 dataOffset);
    bool start();
    // Inflates (or copies) up to maxSize bytes; 0 at the end of the member,
    // -1 with m_reason on damage or past the budget.
    qint64 produce(char* data, qint64 maxSize);
    // The reason to end the data now, or empty: an interrupt or a budget.
    QString overBudget(qint64 more) const;
    void fail(const QString& reason);

    struct Inflater;
    ZipPackage& m_package;
    const ZipPackage::Entry m_entry;
    const qint64 m_dataOffset;
    std::unique_ptr<Inflater> m_inflater;
    // The member inflated whole when opened (its CRC checked), handed out
    // from m_served on; empty when it is streamed.
    QByteArray m_whole;
    qint64 m_served = 0;
    QByteArray m_input;
    qint64 m_read = 0; // compressed bytes taken from the file
    qint64 m_inflated = 0;
    quint32 m_crc = 0;
    qint64 m_stretchStart[2][2] = {{0, 0}, {0, 0}};
    QString m_reason;
    bool m_atEnd = false;
    bool m_failed = false;
    bool m_inflatedWhole = false;
};

} // namespace formats

#endif
