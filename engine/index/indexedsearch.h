#ifndef INDEXEDSEARCH_H
#define INDEXEDSEARCH_H

#include "engine/index/indexstore.h"
#include "engine/parallelsearch.h"

#include <QByteArrayList>
#include <QHash>
#include <QSet>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

// A search through the index: the engine's walk and readers as in a live
// search, but each reader first asks the index. A file whose identity is
// that of its row is not read: when the candidate filter rules it out its
// stored outcome (no match, its part failures) is given at once, else its
// stored content is searched. A new or changed file is read, searched and
// stored. Rows of files that are gone are removed when the walk ends.
namespace fileindex {

struct IndexFigures
{
    std::atomic<quint64> read{0};      // read from disk and stored
    std::atomic<quint64> unchanged{0}; // answered from the index
    std::atomic<quint64> removed{0};
};

class IndexedSearch
{
public:
    struct Options
    {
        QString databasePath; // an SQLite file, or a postgresql:// connection string
        bool update = true;   // false: answer from what is stored, walking nothing
        bool rebuild = false; // start from an empty index
    };

    IndexedSearch();
    ~IndexedSearch(); // ends the writer

    // The default index: dorvale/index.sqlite below $XDG_CACHE_HOME (or
    // ~/.cache).
    static QString defaultPath();

    // Opens the index and, for a search, asks the filter for the
    // candidates. False with a reason.
    bool open(const Options& options, const keywordsearch::MatchOptions& matchOptions, QString& error);

    // The readers' search of one file.
    parallelsearch::ParallelSearch::SearchFile searchFile();

    // Without an update: the stored files below roots (as paths were given
    // to the walk) whose extension is among extensions, in the order of the
    // walk that last saw them.
    // implicitRoot: the one root is the current folder, not named, and the
    // paths are given without "./".
    // anyTextFile: files of no known extension are taken as text by their
    // content, as the walk takes them.
    void feedStored(const QByteArrayList& roots, bool implicitRoot, const QStringList& extensions,
                    bool anyTextFile, parallelsearch::Feed& feed);

    // After the search: the last writes, the rows of files gone from below
    // roots removed, the update's time noted. False with a reason.
    bool finish(const QByteArrayList& roots, QString& error);

    const IndexFigures& figures() const { return m_figures; }
    qint64 updatedAt() { return m_store->updatedAt(); }
    qint64 sizeOnDisk() { return m_store->sizeOnDisk(); }
    qint64 storedTextBytes() { return m_store->storedTextBytes(); }
    QString path() const { return m_store ? m_store->name() : m_options.databasePath; }

    // The key a file's row is found by: its absolute path, as bytes.
    static QByteArray keyOf(const QByteArray& path);

private:
    filesearch::FileOutcome search(filesearch::FileSearcher& searcher, const parallelsearch::WalkItem& item,
                                   const std::atomic<bool>& stop);
    filesearch::FileOutcome readAndStore(filesearch::FileSearcher& searcher, const parallelsearch::WalkItem& item,
                                         const QByteArray& key, const FileIdentity* before,
                                         const std::atomic<bool>& stop);
    bool feedRows(const std::vector<std::pair<QByteArray, const FileRow*>>& rows, const QByteArray& root,
                  const QByteArray& rootKey, bool implicitRoot, const QStringList& extensions,
                  bool anyTextFile, parallelsearch::Feed& feed);
    void enqueue(FileRecord record);
    void writerThread();
    void noteWriteError(const QString& error);

    Options m_options;
    std::unique_ptr<IndexStore> m_store;
    QHash<QByteArray, FileRow> m_rows; // read-only once the search starts
    bool m_filtered = false;
    bool m_searching = true; // false: an update alone, with no keywords
    QSet<qint64> m_candidates;
    IndexFigures m_figures;

    std::mutex m_seenMutex;
    QSet<QByteArray> m_seen;

    std::mutex m_writeMutex;
    std::condition_variable m_writeReady;
    std::deque<FileRecord> m_writes;
    bool m_writerDone = false;
    QString m_writeError;
    std::thread m_writer;
};

} // namespace fileindex

#endif
