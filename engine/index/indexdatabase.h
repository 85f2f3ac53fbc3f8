#ifndef INDEXDATABASE_H
#define INDEXDATABASE_H

#include "engine/index/storedcontent.h"

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>
#include <mutex>
#include <thread>
#include <map>

struct sqlite3;

// The index kept in one SQLite file: a row per file (its path as bytes, its
// identity, what reading it gave), its stored content compressed, and a
// trigram full-text table over its lower-cased text that names the files
// that may hold a keyword. Every candidate is searched again by the engine,
// so the filter only has to never miss one.
//
// The file is in WAL mode and written in one transaction per batch: a
// process killed mid-update leaves what was committed, and the next update
// finishes the work. The schema carries a version; older ones are migrated,
// newer ones and damaged files are refused with a reason.
namespace fileindex {

struct FileRow
{
    qint64 id = 0;
    FileIdentity identity;
    ContentKind kind = ContentKind::Failed;
    QString error;
    QStringList partFailures;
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
    QStringList partFailures;
    QByteArray content;  // serialized, not yet compressed
    QString filterText;  // empty: always a candidate
    // Not zero: the row of this id is unchanged but for where the walk
    // found it (shownPath, sequence); nothing else is written.
    qint64 movedId = 0;
};

class IndexDatabase
{
public:
    IndexDatabase();
    ~IndexDatabase();
    IndexDatabase(const IndexDatabase&) = delete;
    IndexDatabase& operator=(const IndexDatabase&) = delete;

    // Opens (and, for writing, makes or migrates) the index at path. With
    // rebuild, an existing index is removed first. False with a reason that
    // names the file and what to do.
    bool open(const QString& path, bool forWriting, bool rebuild, QString& error);
    QString path() const { return m_path; }

    bool loadFiles(QHash<QByteArray, FileRow>& rows, QString& error);
    // The ids of the files whose filter text holds one of the lowered
    // keywords; false when the filter cannot answer for them (a keyword of
    // fewer than three characters, too many keywords): then every file is a
    // candidate.
    static bool canFilter(const QStringList& loweredKeywords);
    bool candidates(const QStringList& loweredKeywords, QSet<qint64>& ids, QString& error);
    // A stored content, from any thread (each thread reads through a
    // connection of its own).
    bool fetchContent(qint64 id, QByteArray& content, QString& error);

    // Writes, from one thread at a time.
    bool beginBatch(QString& error);
    bool commitBatch(QString& error);
    bool store(const FileRecord& record, QString& error);
    bool moveFile(qint64 id, const QByteArray& shownPath, qint64 sequence, QString& error);
    bool removeFile(qint64 id, QString& error);
    bool setUpdatedNow(QString& error);

    // Seconds since the epoch of the last finished update; 0 when none.
    qint64 updatedAt();
    qint64 sizeOnDisk() const;
    qint64 storedTextBytes();

    static constexpr int kSchemaVersion = 1;

private:
    bool exec(sqlite3* db, const char* sql, QString& error);
    QString describe(sqlite3* db, int code) const;
    bool readVersion(int& version, QString& error);
    bool enterWalMode(QString& error);
    bool migrate(QString& error);
    sqlite3* readConnection(QString& error);

    QString m_path;
    sqlite3* m_db = nullptr;
    std::mutex m_readersMutex;
    std::map<std::thread::id, sqlite3*> m_readers;
};

} // namespace fileindex

#endif
