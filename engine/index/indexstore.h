#ifndef INDEXSTORE_H
#define INDEXSTORE_H

#include "engine/index/storedcontent.h"

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>

// Where the index is kept: a row per file (its path as bytes, its identity,
// what reading it gave), its stored content compressed, and a trigram
// filter over its lower-cased text that names the files that may hold a
// keyword. Every candidate is searched again by the engine, so the filter
// only has to never miss one. Written in one transaction per batch, so
// that a process killed mid-update leaves what was committed; the schema
// carries a version, older ones are migrated, newer ones and damaged stores
// refused with a reason.
namespace fileindex {


struct FileRow
{
    qint64 id = 0;
    FileIdentity identity;
    ContentKind kind = ContentKind::Failed;
    QString error;
    formats::PartFailures partFailures;
    QByteArray shownPath; // as the last walk that saw it gave it
    qint64 sequence = 0;  // its place in that walk
};

// What one read of a file gives the index.
struct FileRecord
{
    QByteArray path; // the key: absolute
    QByteArray shownPath;
    qint64 sequence = 0;
    FileIdentity identity;
    ContentKind kind = ContentKind::Failed;
    QString error;
    formats::PartFailures partFailures;
    QByteArray content;  // serialized and compressed
    qint64 contentBytes = 0; // before compression
    QByteArray filter;   // StoredContent::filterTrigrams(); empty: always a candidate
    // Not zero: the row of this id is unchanged but for where the walk
    // found it (shownPath, sequence); nothing else is written.
    qint64 movedId = 0;
};

// A file's part failures as the stores keep them (a byte form), and back.
// The form of indexes made before the part and the reason were kept apart,
// a list of "part: reason" texts, is still read: each text comes back as the
// reason of no named part, so that it reads as it did.
QByteArray packPartFailures(const formats::PartFailures& failures);
formats::PartFailures unpackPartFailures(const QByteArray& data);

class IndexStore
{
public:
    virtual ~IndexStore() = default;

    // SQLite for a file name, PostgreSQL for a postgresql:// (or
    // postgres://) connection string.
    static std::unique_ptr<IndexStore> forLocation(const QString& location);
    static bool isServerLocation(const QString& location);

    // Opens (and, for writing, makes or migrates) the index. With rebuild,
    // what it holds is removed first. False with a reason that names the
    // index and what to do.
    virtual bool open(const QString& location, bool forWriting, bool rebuild, QString& error) = 0;
    // How the index is named in messages (a server's password left out).
    virtual QString name() const = 0;

    virtual bool loadFiles(QHash<QByteArray, FileRow>& rows, QString& error) = 0;
    // Whether the filter can answer for these lowered keywords: not for a
    // keyword of fewer than three characters, nor for very many keywords
    // (then every file is a candidate).
    static bool canFilter(const QStringList& loweredKeywords);
    // The ids of the files whose filter text holds one of the keywords.
    virtual bool candidates(const QStringList& loweredKeywords, QSet<qint64>& ids, QString& error) = 0;
    // A stored content as stored (compressed), from any thread.
    virtual bool fetchContent(qint64 id, QByteArray& content, QString& error) = 0;

    // Writes, from one thread at a time.
    virtual bool beginBatch(QString& error) = 0;
    virtual bool commitBatch(QString& error) = 0;
    virtual bool rollbackBatch() = 0;
    virtual bool store(const FileRecord& record, QString& error) = 0;
    virtual bool moveFile(qint64 id, const QByteArray& shownPath, qint64 sequence, QString& error) = 0;
    virtual bool removeFile(qint64 id, QString& error) = 0;
    virtual bool setUpdatedNow(QString& error) = 0;

    // Seconds since the epoch of the last finished update; 0 when none.
    virtual qint64 updatedAt() = 0;
    // The bytes the index takes, and the bytes of content it holds.
    virtual qint64 sizeOnDisk() = 0;
    virtual qint64 storedTextBytes() = 0;
};

} // namespace fileindex

#endif
