#ifndef PARALLELSEARCH_H
#define PARALLELSEARCH_H

#include "engine/filesearcher.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// One walk, N readers, results in walk order. The walk hands its files to
// the readers in small batches, each file with its walk sequence number;
// every reader searches with its own FileSearcher and files its outcome by
// that number, and whoever completes the contiguous prefix hands it on, so
// the order of the results is the walk's whatever the number of readers.
// The walk waits while too many files are handed out and not yet handed on,
// which bounds both the queue and the results held back.
namespace parallelsearch {

// One thing the walk found: a file to search, or a place it could not read.
struct WalkItem
{
    quint64 sequence = 0;
    filesearch::FileToSearch file;
    QString problem; // not empty: file.path could not be walked, and why
};

// What the walk feeds. Its calls come from the walk's thread only.
class Feed
{
public:
    virtual ~Feed() = default;
    // False when the search is stopping: the walk should end.
    virtual bool addFile(filesearch::FileToSearch file) = 0;
    virtual bool addProblem(QByteArray path, QString reason) = 0;
    virtual bool stopping() const = 0;
};

class ParallelSearch
{
public:
    using Walk = std::function<void(Feed&)>;
    // Called for every item in walk order, from one thread at a time (a
    // reader's), never concurrently.
    using Deliver = std::function<void(const WalkItem&, const filesearch::FileOutcome&)>;

    // How a reader searches one file with its own searcher; by default
    // FileSearcher::search. Called from the readers' threads at once.
    using SearchFile = std::function<filesearch::FileOutcome(filesearch::FileSearcher&, const WalkItem&,
                                                             const std::atomic<bool>& stop)>;

    ParallelSearch(keywordsearch::MatchOptions options, int jobs, Walk walk, Deliver deliver);
    // Before start().
    void setSearchFile(SearchFile searchFile) { m_searchFile = std::move(searchFile); }
    // Before start(): each reader opens and closes its files in a descriptor
    // table of its own (walk::useOwnDescriptorTable), where the system allows
    // it and the search was started on a thread of the process's table. Only
    // for readers that open nothing another thread uses later (the text
    // readers; not the index's connections, not a library's lazily opened
    // files): the caller decides.
    void setOwnDescriptorTables(bool own) { m_ownTables = own; }
    ~ParallelSearch(); // stops and joins
    ParallelSearch(const ParallelSearch&) = delete;
    ParallelSearch& operator=(const ParallelSearch&) = delete;

    void start();
    // Asks the walk and the readers to end soon; what was delivered stays.
    void stop();
    // True once everything is delivered (or the search has stopped) and all
    // threads have ended; waits at most timeoutMs.
    bool wait(int timeoutMs);

    quint64 filesSearched() const { return m_filesSearched.load(std::memory_order_relaxed); }
    quint64 bytesRead() const { return m_bytesRead.load(std::memory_order_relaxed); }

    static int defaultJobs();
    // The most readers this machine can use: kJobsPerCore for each core
    // (more than one per core for files that wait on a slow disk).
    static int mostJobs();
    static constexpr int kJobsPerCore = 4;

    // Readers are started as the walk hands out work, up to jobs, so a
    // small tree gets few. How a thread is started; std::thread's
    // constructor unless a test brings one that fails as it may (throwing
    // std::system_error). Before start().
    using ThreadStarter = std::function<std::thread(std::function<void()>)>;
    void setThreadStarter(ThreadStarter starter) { m_startThread = std::move(starter); }
    int readersStarted() const { return m_readersStarted.load(std::memory_order_relaxed); }
    // Why the search ended before its end: a thread that could not be
    // started. Empty otherwise; read once wait() has returned true.
    QString startError() const;

private:
    class BatchFeed;
    using Batch = std::vector<WalkItem>;
    struct Done {
        WalkItem item;
        filesearch::FileOutcome outcome;
    };

    void walkThread();
    void readerThread();
    // Puts batch's items from index from on back at the queue's front.
    void handBack(Batch& batch, std::size_t from);
    void pushBatch(Batch batch, quint64 lastSequence);
    bool readersAreIdle() const;
    void deliverInOrder(std::vector<Done> done);
    void join();
    bool startThread(std::thread& thread, std::function<void()> body);
    void startReader();
    void threadEnded();

    keywordsearch::MatchOptions m_options;
    std::shared_ptr<const TextKeywordSet> m_textKeywords; // one for all readers
    // Built once for the search, shared by every reader's FileSearcher.
    std::shared_ptr<const keywordsearch::KeywordMatchers> m_matchers;
    int m_jobs;
    Walk m_walk;
    Deliver m_deliver;
    SearchFile m_searchFile;
    bool m_ownTables = false;

    std::atomic<bool> m_stop{false};
    std::atomic<quint64> m_filesSearched{0};
    std::atomic<quint64> m_bytesRead{0};

    std::mutex m_queueMutex;
    std::condition_variable m_queueReady;  // readers wait for batches
    std::condition_variable m_windowOpen;  // the walk waits for room
    std::deque<Batch> m_queue;
    bool m_walkDone = false;
    int m_busyReaders = 0; // readers with a batch taken and not yet delivered
    std::atomic<int> m_idleReaders{0};
    std::atomic<std::size_t> m_queuedBatches{0};

    std::mutex m_resultMutex;
    // Batches done, by their first item's sequence, waiting for an earlier one.
    std::map<quint64, std::vector<Done>> m_held;
    quint64 m_nextToDeliver = 0;
    std::atomic<quint64> m_delivered{0};
    bool m_delivering = false;

    std::mutex m_finishMutex;
    std::condition_variable m_finished;
    int m_runningThreads = 0;

    ThreadStarter m_startThread;
    std::thread m_walkThread;
    std::vector<std::thread> m_readers; // grown by the walk's thread only
    std::atomic<int> m_readersStarted{0};
    mutable std::mutex m_errorMutex;
    QString m_startError;
};

} // namespace parallelsearch

#endif
