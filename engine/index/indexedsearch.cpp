/*
 * Answers file searches from an index of stored contents and, when updating, brings that index up
 * to date. open() loads the rows and the filter's candidates, then starts the writer thread. From
 * then on search() decides for each file whether its row can answer or the file must be read.
 * Searching threads put their records in a queue under m_writeMutex, and the writer thread alone
 * drains it into the store. feedStored() takes the file list from the rows instead of from a walk.
 * After an update, finish() must run once searching has ended: it waits for the queue to empty,
 * then drops rows of vanished files.
 */
#include "engine/index/indexedsearch.h"

#include "engine/fileextension.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <algorithm>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace fileindex {

namespace {

// Rows are written in batches of this many files, one transaction each.
constexpr std::size_t kBatchFiles = 200;

// Both arguments must come from keyOf(), so neither ends in a slash except the root directory
// itself. The character after the prefix must be a slash: "/a/b/c" is below "/a/b", but "/a/bc" is
// not.
bool isBelow(const QByteArray& key, const QByteArray& rootKey)
{
    // The key "/" already ends in its slash, so the test below would look one character too far:
    // for "/etc" it would find 'e' and refuse.
    if (rootKey == "/")
        return key.startsWith('/');
    return key == rootKey || (key.startsWith(rootKey) && key.at(rootKey.size()) == '/');
}

} // namespace

IndexedSearch::IndexedSearch() = default;

IndexedSearch::~IndexedSearch()
{
    {
        // Set under the mutex so that the writer cannot test the flag, find it false and start
        // waiting just after the notification. Records still queued are written before the thread
        // ends.
        std::lock_guard<std::mutex> lock(m_writeMutex);
        m_writerDone = true;
    }
    m_writeReady.notify_all();
    // Destroying a thread that is still joinable ends the program. It is not joinable when open()
    // never started it or finish() has already joined it.
    if (m_writer.joinable())
        m_writer.join();
}

QString IndexedSearch::defaultPath()
{
    QString cache = qEnvironmentVariable("XDG_CACHE_HOME");
    // A relative value is ignored like an unset one, so the index does not depend on the current
    // directory.
    if (cache.isEmpty() || !QDir::isAbsolutePath(cache))
        cache = QDir::homePath() + QStringLiteral("/.cache");
    return cache + QStringLiteral("/dorvale/index.sqlite");
}

// With the current directory "/home/u", "../a/./b" becomes "/home/a/b". Rows, m_seen and the roots
// are all compared by this form.
QByteArray IndexedSearch::keyOf(const QByteArray& path)
{
    // Absolute, with "." and ".." resolved by name (links are not read), so
    // that one file has one key however its root was typed.
    QByteArray absolute = path;
    if (!absolute.startsWith('/'))
        absolute = QFile::encodeName(QDir::currentPath()) + '/' + absolute;
    QByteArrayList parts;
    for (const QByteArray& part : absolute.split('/')) {
        if (part.isEmpty() || part == ".")
            continue;
        if (part == "..") {
            // At the top, ".." stays at the top: "/../x" gives "/x".
            if (!parts.isEmpty())
                parts.removeLast();
            continue;
        }
        parts.append(part);
    }
    // With no parts left this gives "/", the one key that ends in a slash.
    return '/' + parts.join('/');
}

// The thread starts last, so a failed return leaves none running. m_rows and m_candidates are
// filled before any search and not changed afterwards, which is why search() reads them without a
// lock.
bool IndexedSearch::open(const Options& options, const keywordsearch::MatchOptions& matchOptions, QString& error)
{
    m_options = options;
    m_store = IndexStore::forLocation(options.databasePath);
    if (!m_store->open(options.databasePath, options.update, options.rebuild, error))
        return false;
    if (!m_store->loadFiles(m_rows, error))
        return false;
    m_searching = !matchOptions.keywords.isEmpty();
    const QStringList lowered = keywordmatching::loweredKeywords(matchOptions.keywords);
    m_filtered = IndexStore::canFilter(lowered);
    if (m_filtered && !m_store->candidates(lowered, m_candidates, error))
        return false;
    if (options.update)
        m_writer = std::thread([this] { writerThread(); });
    return true;
}

// The returned function holds a plain pointer to this object, which must outlive every search made
// through it.
parallelsearch::ParallelSearch::SearchFile IndexedSearch::searchFile()
{
    return [this](filesearch::FileSearcher& searcher, const parallelsearch::WalkItem& item,
                  const std::atomic<bool>& stop) { return search(searcher, item, stop); };
}

// Without update, a row is taken as it stands and the file's identity is not checked. With update,
// it counts only while the stored identity equals the current one; otherwise the file is read and
// stored again.
filesearch::FileOutcome IndexedSearch::search(filesearch::FileSearcher& searcher,
                                              const parallelsearch::WalkItem& item, const std::atomic<bool>& stop)
{
    const QByteArray key = keyOf(item.file.path);
    if (m_options.update) {
        // Noted before anything can fail, so finish() does not consider removing a file that the
        // walk met but could not read.
        std::lock_guard<std::mutex> lock(m_seenMutex);
        m_seen.insert(key);
    }
    const auto row = m_rows.constFind(key);
    FileIdentity identity;
    bool known = row != m_rows.cend();
    if (m_options.update) {
        QString error;
        if (!identityOf(item.file, identity, error)) {
            // Gone or unreadable since the walk: as the live search finds it.
            return searcher.search(item.file, stop);
        }
        known = known && row->identity == identity;
    }
    // Without update, a file that has no row is still read and searched, but the null identity
    // keeps it from being stored.
    if (!known)
        return readAndStore(searcher, item, key, m_options.update ? &identity : nullptr, stop);

    m_figures.unchanged.fetch_add(1, std::memory_order_relaxed);
    // The content is unchanged but the path as shown or the place in the walk is not: only those
    // are rewritten, without reading the file.
    if (m_options.update && (row->shownPath != item.file.path || row->sequence != qint64(item.sequence))) {
        FileRecord moved;
        moved.movedId = row->id;
        moved.shownPath = item.file.path;
        moved.sequence = qint64(item.sequence);
        enqueue(std::move(moved));
    }
    if (row->kind == ContentKind::Failed) {
        filesearch::FileOutcome outcome = searcher.emptyOutcome();
        outcome.error = row->error;
        return outcome;
    }
    if (row->kind == ContentKind::Binary) {
        filesearch::FileOutcome outcome = searcher.emptyOutcome();
        outcome.binary = true;
        return outcome;
    }
    // A Live row has no stored content, so the file itself is searched. Without keywords, the part
    // failures noted at storing time are all there is to report.
    if (!m_searching || row->kind == ContentKind::Live) {
        filesearch::FileOutcome outcome = searcher.emptyOutcome();
        outcome.partFailures = row->partFailures;
        if (m_searching)
            outcome = searcher.search(item.file, stop);
        return outcome;
    }
    // Only workbooks and documents are ruled out by the filter; the other kinds go on to their
    // stored content even when they are not among the candidates.
    if (m_filtered && (row->kind == ContentKind::Workbook || row->kind == ContentKind::Document)
        && !m_candidates.contains(row->id)) {
        // No keyword can be in it: what searching it would give.
        filesearch::FileOutcome outcome = searcher.emptyOutcome();
        outcome.partFailures = row->partFailures;
        outcome.interrupted = stop.load(std::memory_order_relaxed);
        return outcome;
    }
    QByteArray data;
    QString error;
    StoredContent content;
    const bool fetched = m_store->fetchContent(row->id, data, error);
    if (fetched && !StoredContent::deserialize(decompressContent(data), content) && m_options.update) {
        // Kept in a form this version does not read: read the file again.
        m_figures.unchanged.fetch_sub(1, std::memory_order_relaxed);
        return readAndStore(searcher, item, key, &identity, stop);
    }
    // A kind that differs from the row's means content and row do not belong together, so it is
    // reported instead of searched.
    if (!fetched || content.kind != row->kind) {
        filesearch::FileOutcome outcome = searcher.emptyOutcome();
        outcome.error = error.isEmpty() ? QStringLiteral("its stored content in the index %1 is damaged: run "
                                                         "again with --rebuild to make it anew")
                                              .arg(m_store->name())
                                        : error;
        return outcome;
    }
    return searchContent(searcher, content, item.file, stop);
}

// Searches the content just read and, when given the identity taken before reading, queues it for
// the index. A null identity means search only.
filesearch::FileOutcome IndexedSearch::readAndStore(filesearch::FileSearcher& searcher,
                                                    const parallelsearch::WalkItem& item, const QByteArray& key,
                                                    const FileIdentity* before, const std::atomic<bool>& stop)
{
    const StoredContent content = readContent(item.file, stop);
    // Without keywords, a text file's bytes are only kept; the other kinds
    // are still searched, which names the parts that cannot be read.
    filesearch::FileOutcome outcome;
    if (!m_searching && (content.kind == ContentKind::Text || content.kind == ContentKind::Live
                         || content.kind == ContentKind::Binary))
        outcome = searcher.emptyOutcome();
    else
        outcome = searchContent(searcher, content, item.file, stop);
    // After a stop, content or outcome may be incomplete, and storing it would make later runs
    // take it for the whole file.
    if (!before || stop.load(std::memory_order_relaxed) || outcome.interrupted)
        return outcome;
    // A file that changed while it was read is not stored: the next update
    // reads it again.
    FileIdentity after;
    QString error;
    // Equal identities before and after show no change during the read, so the stored identity
    // matches the stored content.
    if (!identityOf(item.file, after, error) || after != *before)
        return outcome;
    FileRecord record;
    record.path = key;
    record.shownPath = item.file.path;
    record.sequence = qint64(item.sequence);
    record.identity = after;
    record.kind = content.kind;
    record.error = outcome.error;
    record.partFailures = outcome.partFailures;
    // Serialized, compressed and made into the filter's form here, on the
    // reader's thread: the one writer only writes.
    if (content.kind != ContentKind::Failed && content.kind != ContentKind::Live
        && content.kind != ContentKind::Binary) {
        const QByteArray serialized = content.serialize();
        // The size before compression.
        record.contentBytes = serialized.size();
        record.content = compressContent(serialized);
    }
    if (content.filterable())
        record.filter = content.filterTrigrams();
    // A read error met while searching the stored copy is the file's.
    if (content.kind == ContentKind::Failed)
        record.error = content.error;
    enqueue(std::move(record));
    m_figures.read.fetch_add(1, std::memory_order_relaxed);
    return outcome;
}

void IndexedSearch::enqueue(FileRecord record)
{
    {
        // The lock covers only the push; the notification follows its release so that the writer
        // does not wake just to wait for the mutex.
        std::lock_guard<std::mutex> lock(m_writeMutex);
        m_writes.push_back(std::move(record));
    }
    m_writeReady.notify_one();
}

void IndexedSearch::noteWriteError(const QString& error)
{
    std::lock_guard<std::mutex> lock(m_writeMutex);
    // The first error is kept, as later ones may only follow from it. Once set, it also stops
    // further writing.
    if (m_writeError.isEmpty())
        m_writeError = error;
}

// Takes records off the queue under the lock and writes them without it, so searching threads can
// go on queuing during a transaction.
void IndexedSearch::writerThread()
{
    for (;;) {
        std::deque<FileRecord> batch;
        {
            std::unique_lock<std::mutex> lock(m_writeMutex);
            m_writeReady.wait(lock, [this] { return !m_writes.empty() || m_writerDone; });
            // Ends only when the queue is empty as well, so what was queued before m_writerDone
            // was set is still handled.
            if (m_writes.empty() && m_writerDone)
                return;
            // With 450 records waiting, the batches are 200, 200 and 50. The writer does not wait
            // for a full batch, so one may hold a single record.
            const std::size_t count = std::min(m_writes.size(), kBatchFiles);
            for (std::size_t i = 0; i < count; ++i) {
                batch.push_back(std::move(m_writes.front()));
                m_writes.pop_front();
            }
            // The batch has already left the queue and is dropped here, so the queue still empties
            // and the joining thread is not kept waiting.
            if (!m_writeError.isEmpty())
                continue; // the index is not written past a failure
        }
        QString error;
        if (!m_store->beginBatch(error)) {
            noteWriteError(error);
            continue;
        }
        bool ok = true;
        for (const FileRecord& record : batch) {
            // A nonzero movedId marks a record that carries only a new path and sequence; any
            // other is a whole file.
            ok = record.movedId ? m_store->moveFile(record.movedId, record.shownPath, record.sequence, error)
                                : m_store->store(record, error);
            if (!ok)
                break;
        }
        if (ok)
            ok = m_store->commitBatch(error);
        if (!ok) {
            m_store->rollbackBatch();
            noteWriteError(error);
        }
    }
}

// Roots are fed in the order given, so a row below two of them is fed twice.
void IndexedSearch::feedStored(const QByteArrayList& roots, bool implicitRoot, const QStringList& extensions,
                               bool anyTextFile, parallelsearch::Feed& feed)
{
    for (const QByteArray& root : roots) {
        const QByteArray rootKey = keyOf(root);
        std::vector<std::pair<QByteArray, const FileRow*>> chosen;
        for (auto row = m_rows.cbegin(); row != m_rows.cend(); ++row) {
            if (isBelow(row.key(), rootKey))
                chosen.emplace_back(row.key(), &row.value());
        }
        // Restores the order of the walk that stored the rows; equal sequences fall back to the
        // key, which keeps the order fixed.
        std::sort(chosen.begin(), chosen.end(), [](const auto& a, const auto& b) {
            return a.second->sequence != b.second->sequence ? a.second->sequence < b.second->sequence
                                                            : a.first < b.first;
        });
        if (!feedRows(chosen, root, rootKey, implicitRoot, extensions, anyTextFile, feed))
            return;
    }
}

// Returns false once the feed takes no more, which also ends feedStored() for the remaining roots.
bool IndexedSearch::feedRows(const std::vector<std::pair<QByteArray, const FileRow*>>& rows, const QByteArray& root,
                             const QByteArray& rootKey, bool implicitRoot, const QStringList& extensions,
                             bool anyTextFile, parallelsearch::Feed& feed)
{
    for (const auto& entry : rows) {
        filesearch::FileToSearch file;
        // The path as the walk would give it below this root.
        const QByteArray relative = entry.first.mid(rootKey == "/" ? 1 : rootKey.size() + 1);
        // The root names the file itself, so its path stays as it was typed. Below a root "docs"
        // or "docs/", "b.txt" becomes "docs/b.txt" either way.
        if (entry.first == rootKey)
            file.path = root;
        else if (implicitRoot)
            file.path = relative;
        else
            file.path = (root.endsWith('/') ? root : root + '/') + relative;
        file.extension = fileextension::extensionOf(QFile::decodeName(file.path.mid(file.path.lastIndexOf('/') + 1)));
        // Chosen as the walk chooses: by a selected extension, or, where text
        // is taken by content, by having no known one.
        if (extensions.contains(file.extension, Qt::CaseInsensitive)) {
            file.reader = formats::readerOfExtension(file.extension);
        } else if (anyTextFile && formats::readerOfExtension(file.extension) == formats::Reader::None) {
            file.reader = formats::Reader::Text;
            file.textByContent = true;
        } else {
            continue;
        }
        file.knownRegular = true;
        if (!feed.addFile(std::move(file)))
            return false;
    }
    return true;
}

// Call it with the walked roots after the last search() has returned: m_seen is read here without
// its lock, and nothing may be queued once the writer has ended.
bool IndexedSearch::finish(const QByteArrayList& roots, QString& error)
{
    if (!m_options.update)
        return true;
    // Rows below the walked roots that the walk did not meet: removed when
    // their file is gone (a file merely not selected this time stays).
    QByteArrayList rootKeys;
    for (const QByteArray& root : roots) {
        rootKeys.append(keyOf(root));
    }
    std::vector<qint64> gone;
    for (auto row = m_rows.cbegin(); row != m_rows.cend(); ++row) {
        if (m_seen.contains(row.key()))
            continue;
        if (!std::any_of(rootKeys.cbegin(), rootKeys.cend(),
                         [&](const QByteArray& rootKey) { return isBelow(row.key(), rootKey); }))
            continue;
        struct stat status;
        // lstat does not follow links, so a link whose target is missing still counts as present.
        // Other errors, such as a denied permission, do not prove the file gone, and its row
        // stays.
        if (::lstat(row.key().constData(), &status) != 0 && (errno == ENOENT || errno == ENOTDIR))
            gone.push_back(row->id);
    }
    {
        std::unique_lock<std::mutex> lock(m_writeMutex);
        // The writer must have ended before this thread writes, as the store takes writes from one
        // thread at a time.
        m_writerDone = true;
    }
    m_writeReady.notify_all();
    if (m_writer.joinable())
        m_writer.join();
    // After a failed write, no rows are removed and the update time is not set, so the index does
    // not pass for fully updated.
    if (!m_writeError.isEmpty()) {
        error = m_writeError;
        return false;
    }
    if (!m_store->beginBatch(error))
        return false;
    for (qint64 id : gone) {
        if (!m_store->removeFile(id, error)) {
            m_store->rollbackBatch();
            return false;
        }
    }
    // The time is set in the same transaction as the removals, so both take effect together.
    if (!m_store->setUpdatedNow(error) || !m_store->commitBatch(error))
        return false;
    m_figures.removed.store(gone.size());
    return true;
}

} // namespace fileindex
