#ifndef INDEXDATABASE_H
#define INDEXDATABASE_H

#include "engine/index/indexstore.h"

#include <map>
#include <mutex>
#include <thread>

struct sqlite3;

// The index in one SQLite file, in WAL mode, with an FTS5 trigram table as
// its filter. The default for one machine: nothing to install or start.
namespace fileindex {

class IndexDatabase : public IndexStore
{
public:
    IndexDatabase();
    ~IndexDatabase();
    IndexDatabase(const IndexDatabase&) = delete;
    IndexDatabase& operator=(const IndexDatabase&) = delete;

    // Opens (and, for writing, makes or migrates) the index at path. With
    // rebuild, an existing index is removed first. False with a reason that
    // names the file and what to do.
    bool open(const QString& path, bool forWriting, bool rebuild, QString& error) override;
    QString name() const override { return m_path; }

    bool loadFiles(QHash<QByteArray, FileRow>& rows, QString& error) override;
    bool candidates(const QStringList& loweredKeywords, QSet<qint64>& ids, QString& error) override;
    // A stored content, from any thread (each thread reads through a
    // connection of its own).
    bool fetchContent(qint64 id, QByteArray& content, QString& error) override;

    // Writes, from one thread at a time.
    bool beginBatch(QString& error) override;
    bool commitBatch(QString& error) override;
    bool rollbackBatch() override;
    bool store(const FileRecord& record, QString& error) override;
    bool moveFile(qint64 id, const QByteArray& shownPath, qint64 sequence, QString& error) override;
    bool removeFile(qint64 id, QString& error) override;
    bool setUpdatedNow(QString& error) override;

    // Seconds since the epoch of the last finished update; 0 when none.
    qint64 updatedAt() override;
    qint64 sizeOnDisk() override;
    qint64 storedTextBytes() override;

    static constexpr int kSchemaVersion = 2;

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
