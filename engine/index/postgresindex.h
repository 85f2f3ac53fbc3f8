#ifndef POSTGRESINDEX_H
#define POSTGRESINDEX_H

#include "engine/index/indexstore.h"

#include <condition_variable>
#include <mutex>
#include <vector>

struct pg_conn;

// The index on a PostgreSQL server, for a team: the same rows as the SQLite
// file in tables of its own (dorvale_*). Each machine indexes its own files under its machine name (the
// host name, or DORVALE_INDEX_MACHINE): an update reads and removes only its
// own rows, a search without an update answers from every machine's. The
// filter is each file's set of trigrams in a text[] column under a GIN
// index. Each
// batch of writes is one transaction under an advisory lock of its machine,
// so two writers of one machine never interleave; a search reads one
// snapshot, shared by every reader thread.
namespace fileindex {

class PostgresIndex : public IndexStore
{
public:
    PostgresIndex();
    ~PostgresIndex() override;

    bool open(const QString& location, bool forWriting, bool rebuild, QString& error) override;
    QString name() const override { return m_name; }
    bool loadFiles(QHash<QByteArray, FileRow>& rows, QString& error) override;
    bool candidates(const QStringList& loweredKeywords, QSet<qint64>& ids, QString& error) override;
    bool fetchContent(qint64 id, QByteArray& content, QString& error) override;
    bool beginBatch(QString& error) override;
    bool commitBatch(QString& error) override;
    bool rollbackBatch() override;
    bool store(const FileRecord& record, QString& error) override;
    bool moveFile(qint64 id, const QByteArray& shownPath, qint64 sequence, QString& error) override;
    bool removeFile(qint64 id, QString& error) override;
    bool setUpdatedNow(QString& error) override;
    qint64 updatedAt() override;
    qint64 sizeOnDisk() override;
    qint64 storedTextBytes() override;

    static constexpr int kSchemaVersion = 2;
    // The machine this process indexes as.
    static QString machineName();

private:
    pg_conn* connect(QString& error) const;
    bool migrate(QString& error);
    bool exec(pg_conn* connection, const char* sql, QString& error) const;
    QString describe(pg_conn* connection) const;

    QByteArray m_location;
    QString m_name;
    QByteArray m_machine;
    bool m_allMachines = false;
    pg_conn* m_snapshot = nullptr; // holds the search's snapshot open
    pg_conn* m_writer = nullptr;
    QByteArray m_snapshotId;
    // The connections the readers fetch contents through: a few, shared.
    static constexpr int kMostReaders = 4;
    pg_conn* takeReader(QString& error);
    void giveBackReader(pg_conn* connection);
    std::mutex m_readersMutex;
    std::condition_variable m_readerFree;
    std::vector<pg_conn*> m_readers;
    std::vector<pg_conn*> m_idleReaders;
    int m_readerCount = 0;
};

} // namespace fileindex

#endif
