#ifndef ZIPPACKAGE_H
#define ZIPPACKAGE_H

#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <QStringList>

#include <memory>

struct zip;
struct zip_file;

namespace formats {

// A read-only zip package (OOXML, OpenDocument) over libzip. Members are
// found by name; small ones are read whole, large ones streamed.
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
    QStringList memberNames() const;

    // Reads a whole member; false (with errorString()) when it is missing,
    // encrypted, corrupt or inflates to more than maxSize bytes.
    bool read(const QString& member, QByteArray& data, qint64 maxSize = 64 * 1024 * 1024);

    // Streams a member; null (with errorString()) when it cannot be opened.
    // The device must not outlive the package. Its data ends early, with
    // the reason as its error, when the reading is interrupted or the member
    // or the package inflates past its budget (readbudget.h).
    std::unique_ptr<QIODevice> openMember(const QString& member);

    // The package's size.
    qint64 fileSize() const { return m_fileSize; }

private:
    friend class ZipMemberDevice;
    qint64 indexOf(const QString& member) const;

    zip* m_archive = nullptr;
    QString m_error;
    qint64 m_fileSize = 0;
    qint64 m_inflated = 0;
};

// Streams one zip member. A read error shows as the end of data with
// errorString() set, so that a truncated member never loops.
class ZipMemberDevice : public QIODevice
{
public:
    ZipMemberDevice(zip_file* file, ZipPackage& package, QString member, qint64 compressedSize);
    ~ZipMemberDevice() override;

    bool isSequential() const override { return true; }
    bool failed() const { return m_failed; }

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    // The reason to end the data now, or empty: an interrupt or a budget.
    QString overBudget(qint64 more) const;

    zip_file* m_file;
    ZipPackage& m_package;
    QString m_member;
    qint64 m_compressedSize;
    qint64 m_inflated = 0;
    bool m_atEnd = false;
    bool m_failed = false;
};

} // namespace formats

#endif
