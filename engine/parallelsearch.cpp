#include "engine/parallelsearch.h"

#include "engine/directorywalker.h"
#include "engine/textscanner.h"

#include "formats/common/readbudget.h"

#include <QtGlobal>

#include <chrono>
#include <iterator>
#include <sys/resource.h>
#include <system_error>

#if defined(Q_OS_LINUX)
#include <linux/kcmp.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace parallelsearch {

namespace {

// A batch holds files worth kBatchWeight: a text file weighs 1, an office
// document, about 16 times slower to read than a small text file, 16. Large
// enough that handing over costs the walk little per file (the walk is what
// the readers wait for: batches of 8 to idle readers made the 1 GB benchmark
// tree 1.4x slower and the 200,000-file one 1.4x), small enough that a few
// hundred documents still spread over all readers. A reader that waits gets
// what has gathered once the batch's first file has waited kIdleHandOver,
// so that a slow walk still feeds it.
constexpr std::size_t kBatchWeight = 256;
// Until the walk has found kBatchesPerReader batches of kBatchWeight for
// every reader, a batch weighs at most a kBatchesPerReader-th share per
// reader of what has been found so far, and at least kFirstBatchWeight: a
// small tree, or one whose files each take long (1,500 rich-text files of up
// to 1 MB are found in a millisecond), is spread over every reader rather
// than over the six readers that six full batches would keep busy.
constexpr std::size_t kFirstBatchWeight = 8;
// A reader that has spent kHandBackAfter on its batch (a large file in it)
// hands the files it has not begun to a reader that waits; at the end of the
// walk a batch is halved for the waiting readers down to kSmallestHandBack.
constexpr auto kHandBackAfter = std::chrono::milliseconds(2);
constexpr std::size_t kSmallestHandBack = 4;
constexpr std::size_t kBatchesPerReader = 4;
constexpr std::size_t kOfficeFileWeight = 16;
constexpr auto kIdleHandOver = std::chrono::milliseconds(1);
// Results delivered between two looks by the walk at whether there is room.
constexpr quint64 kDeliveriesPerWake = 64;
// Files handed out and not yet delivered, per reader and at least. Wide, so
// that one large file holding the delivery does not stop the walk and leave
// the other readers idle (a 50 MB rich-text file in the 1 GB benchmark tree
// kept 14 of 15 readers waiting with 256 per reader); an item costs a few
// hundred bytes.
constexpr quint64 kWindowPerReader = 4096;
constexpr quint64 kSmallestWindow = 16384;
// The walk also waits while the files handed out keep more directory
// handles open than this share of the process's descriptors.
constexpr int kHandleShareDivisor = 2;
constexpr int kFewestHandles = 64;

int directoryHandleBudget()
{
    static const int budget = [] {
        struct rlimit limit;
        if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
            return 1 << 20;
        return qMax(kFewestHandles, int(qMin<rlim_t>(limit.rlim_cur, 1 << 24) / kHandleShareDivisor));
    }();
    return budget;
}

} // namespace

// Numbers the walk's items and collects them into batches.
class ParallelSearch::BatchFeed : public Feed
{
public:
    explicit BatchFeed(ParallelSearch& search) : m_search(search) {}

    bool addFile(filesearch::FileToSearch file) override
    {
        WalkItem item;
        m_weight += file.reader == formats::Reader::Text ? 1 : kOfficeFileWeight;
        item.file = std::move(file);
        return add(std::move(item));
    }

    bool addProblem(QByteArray path, QString reason) override
    {
        WalkItem item;
        item.file.path = std::move(path);
        item.problem = std::move(reason);
        ++m_weight;
        return add(std::move(item));
    }

    bool stopping() const override { return m_search.m_stop.load(std::memory_order_relaxed); }

    void flush()
    {
        if (!m_batch.empty())
            m_search.pushBatch(std::move(m_batch), m_sequence);
        m_batch.clear();
        m_weight = 0;
    }

private:
    bool add(WalkItem item)
    {
        if (stopping())
            return false;
        item.sequence = m_sequence++;
        if (m_batch.empty()) {
            m_batch.reserve(kBatchWeight);
            m_batchStarted = std::chrono::steady_clock::now();
        }
        m_batch.push_back(std::move(item));
        const std::size_t guided = std::size_t(m_sequence) / (kBatchesPerReader * std::size_t(m_search.m_jobs));
        const std::size_t batchWeight = qBound(kFirstBatchWeight, guided, kBatchWeight);
        if (m_weight >= batchWeight || walk::openDirectoryHandles() > directoryHandleBudget()
            || (m_search.readersAreIdle()
                && std::chrono::steady_clock::now() - m_batchStarted >= kIdleHandOver))
            flush();
        return !stopping();
    }

    ParallelSearch& m_search;
    Batch m_batch;
    std::chrono::steady_clock::time_point m_batchStarted;
    std::size_t m_weight = 0;
    quint64 m_sequence = 0;
};

ParallelSearch::ParallelSearch(keywordsearch::MatchOptions options, int jobs, Walk walk,
                               Deliver deliver)
    : m_options(std::move(options))
    , m_textKeywords(filesearch::FileSearcher::prepareTextKeywords(m_options))
    , m_matchers(std::make_shared<const keywordsearch::KeywordMatchers>(m_options))
    , m_jobs(qMax(1, jobs))
    , m_walk(std::move(walk))
    , m_deliver(std::move(deliver))
{
}

ParallelSearch::~ParallelSearch()
{
    stop();
    join();
}

int ParallelSearch::defaultJobs()
{
    const unsigned int cores = std::thread::hardware_concurrency();
    // The library returns 0 when it cannot tell the number of cores.
    return cores == 0 ? 1 : int(cores);
}

int ParallelSearch::mostJobs()
{
    return kJobsPerCore * defaultJobs();
}

QString ParallelSearch::startError() const
{
    std::lock_guard<std::mutex> lock(m_errorMutex);
    return m_startError;
}

bool ParallelSearch::startThread(std::thread& thread, std::function<void()> body)
{
    {
        std::lock_guard<std::mutex> lock(m_finishMutex);
        ++m_runningThreads;
    }
    try {
        thread = m_startThread ? m_startThread(std::move(body)) : std::thread(std::move(body));
        return true;
    } catch (const std::system_error& error) {
        {
            std::lock_guard<std::mutex> lock(m_errorMutex);
            if (m_startError.isEmpty())
                m_startError = QStringLiteral("a thread of the search cannot be started: %1")
                                   .arg(QString::fromLocal8Bit(error.code().message().c_str()));
        }
        stop();
        threadEnded();
        return false;
    }
}

namespace {

// Whether the calling thread shares the descriptor table of the process's
// first thread, through which readers of their own tables reach the walk's
// directories (/proc/self/fd).
bool sharesFirstThreadsTable()
{
#if defined(Q_OS_LINUX)
    return ::syscall(SYS_kcmp, ::getpid(), pid_t(::syscall(SYS_gettid)), KCMP_FILES, 0, 0) == 0;
#else
    return false;
#endif
}

} // namespace

void ParallelSearch::start()
{
    m_ownTables = m_ownTables && sharesFirstThreadsTable();
    startThread(m_walkThread, [this] { walkThread(); });
}

void ParallelSearch::startReader()
{
    std::thread reader;
    if (startThread(reader, [this] { readerThread(); })) {
        m_readers.push_back(std::move(reader));
        m_readersStarted.fetch_add(1, std::memory_order_relaxed);
    }
}

void ParallelSearch::threadEnded()
{
    std::lock_guard<std::mutex> lock(m_finishMutex);
    if (--m_runningThreads == 0)
        m_finished.notify_all();
}

void ParallelSearch::stop()
{
    m_stop.store(true, std::memory_order_relaxed);
    {
        // Taking the lock after setting the flag means that a thread which has just tested its
        // condition is already asleep when notified, so it cannot miss the stop.
        std::lock_guard<std::mutex> lock(m_queueMutex);
        m_queue.clear();
    }
    m_queueReady.notify_all();
    m_windowOpen.notify_all();
}

bool ParallelSearch::wait(int timeoutMs)
{
    std::unique_lock<std::mutex> lock(m_finishMutex);
    const bool finished = m_finished.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                              [this] { return m_runningThreads == 0; });
    lock.unlock();
    // Each thread counts itself out as its last act, so joining here hardly waits. It also empties
    // m_threads, which leaves the destructor nothing to join.
    if (finished)
        join();
    return finished;
}

void ParallelSearch::join()
{
    // Readers are started by the walk's thread: once it has ended, no more.
    if (m_walkThread.joinable())
        m_walkThread.join();
    for (std::thread& thread : m_readers) {
        if (thread.joinable())
            thread.join();
    }
    m_readers.clear();
    // The folders the readers let go last, closed in the process's table.
    walk::closeDeferredHandles();
}

bool ParallelSearch::readersAreIdle() const
{
    // Read without the lock: a hint for when to hand over a batch early.
    return m_idleReaders.load(std::memory_order_relaxed) > 0
        && m_queuedBatches.load(std::memory_order_relaxed) == 0;
}

void ParallelSearch::pushBatch(Batch batch, quint64 lastSequence)
{
    const quint64 window = qMax<quint64>(kSmallestWindow, kWindowPerReader * quint64(m_jobs));
    const int handleBudget = directoryHandleBudget();
    std::unique_lock<std::mutex> lock(m_queueMutex);
    m_windowOpen.wait(lock, [&] {
        if (m_stop.load(std::memory_order_relaxed))
            return true;
        walk::closeDeferredHandles(); // the walk's thread is of the process's table
        const quint64 outstanding = lastSequence - m_delivered.load(std::memory_order_relaxed);
        // With nothing else handed out, the batch goes whatever it holds.
        return outstanding <= batch.size()
            || (outstanding <= window && walk::openDirectoryHandles() <= handleBudget);
    });
    if (m_stop.load(std::memory_order_relaxed))
        return;
    m_queue.push_back(std::move(batch));
    m_queuedBatches.store(m_queue.size(), std::memory_order_relaxed);
    const bool noReaderWaits = m_idleReaders.load(std::memory_order_relaxed) == 0;
    lock.unlock();
    if (noReaderWaits && m_readersStarted.load(std::memory_order_relaxed) < m_jobs)
        startReader();
    m_queueReady.notify_one();
}

void ParallelSearch::walkThread()
{
    BatchFeed feed(*this);
    m_walk(feed);
    feed.flush();
    {
        std::lock_guard<std::mutex> lock(m_queueMutex);
        m_walkDone = true;
    }
    m_queueReady.notify_all();
    threadEnded();
}

void ParallelSearch::handBack(Batch& batch, std::size_t from)
{
    Batch rest(std::make_move_iterator(batch.begin() + std::ptrdiff_t(from)),
               std::make_move_iterator(batch.end()));
    batch.resize(from);
    {
        std::lock_guard<std::mutex> lock(m_queueMutex);
        // First: the deliveries wait for these files before any queued.
        m_queue.push_front(std::move(rest));
        m_queuedBatches.store(m_queue.size(), std::memory_order_relaxed);
    }
    m_queueReady.notify_one();
}

void ParallelSearch::readerThread()
{
    if (m_ownTables)
        walk::useOwnDescriptorTable();
    filesearch::FileSearcher searcher(m_options, m_textKeywords, m_matchers);
    // The format readers' long loops end soon after a stop, too.
    const formats::ReadInterruptScope interruptible(&m_stop);
    for (;;) {
        Batch batch;
        {
            std::unique_lock<std::mutex> lock(m_queueMutex);
            m_idleReaders.fetch_add(1, std::memory_order_relaxed);
            // Once the walk has ended, a reader waits while another still
            // reads, which may hand it part of its batch.
            m_queueReady.wait(lock, [this] {
                return !m_queue.empty() || (m_walkDone && m_busyReaders == 0)
                    || m_stop.load(std::memory_order_relaxed);
            });
            m_idleReaders.fetch_sub(1, std::memory_order_relaxed);
            if (m_queue.empty() || m_stop.load(std::memory_order_relaxed))
                break;
            batch = std::move(m_queue.front());
            m_queue.pop_front();
            ++m_busyReaders;
            // At the end of the walk, a batch is shared with the readers
            // that wait, half by half.
            if (m_walkDone && m_queue.empty()) {
                int idle = m_idleReaders.load(std::memory_order_relaxed);
                while (idle-- > 0 && batch.size() >= 2 * kSmallestHandBack) {
                    const std::size_t half = batch.size() / 2;
                    m_queue.push_front(Batch(std::make_move_iterator(batch.begin() + std::ptrdiff_t(half)),
                                             std::make_move_iterator(batch.end())));
                    batch.resize(half);
                    m_queueReady.notify_one();
                }
            }
            m_queuedBatches.store(m_queue.size(), std::memory_order_relaxed);
        }
        // The batch's outcomes go on together: one lock for all of them.
        std::vector<Done> done;
        done.reserve(batch.size());
        const auto started = std::chrono::steady_clock::now();
        for (std::size_t i = 0; i < batch.size(); ++i) {
            if (m_stop.load(std::memory_order_relaxed))
                break;
            WalkItem& item = batch[i];
            Done one;
            if (item.problem.isEmpty()) {
                one.outcome = m_searchFile ? m_searchFile(searcher, item, m_stop) : searcher.search(item.file, m_stop);
                m_filesSearched.fetch_add(1, std::memory_order_relaxed);
                m_bytesRead.fetch_add(quint64(one.outcome.bytes), std::memory_order_relaxed);
            }
            one.item = std::move(item);
            done.push_back(std::move(one));
            // A batch held up by a slow file hands the files after it to
            // a reader that waits.
            if (i + 1 < batch.size() && m_idleReaders.load(std::memory_order_relaxed) > 0
                && std::chrono::steady_clock::now() - started >= kHandBackAfter) {
                handBack(batch, i + 1);
                break;
            }
        }
        deliverInOrder(std::move(done));
        bool lastOne;
        {
            std::lock_guard<std::mutex> lock(m_queueMutex);
            lastOne = --m_busyReaders == 0 && m_walkDone;
        }
        // The last reader reading lets the waiting ones end.
        if (lastOne)
            m_queueReady.notify_all();
    }
    walk::leaveOwnDescriptorTable();
    threadEnded();
}

void ParallelSearch::deliverInOrder(std::vector<Done> done)
{
    if (done.empty())
        return;
    std::unique_lock<std::mutex> lock(m_resultMutex);
    // A batch's items follow one another in the walk: held, and handed on,
    // as one, so that the one thread delivering at a time spends its time on
    // the deliveries rather than on the bookkeeping of single files.
    const quint64 first = done.front().item.sequence;
    m_held.emplace(first, std::move(done));
    if (m_delivering)
        return; // the thread that delivers now will find them
    m_delivering = true;
    for (;;) {
        const auto next = m_held.find(m_nextToDeliver);
        if (next == m_held.end())
            break;
        std::vector<Done> ready = std::move(next->second);
        m_held.erase(next);
        lock.unlock();
        for (const Done& one : ready) {
            m_deliver(one.item, one.outcome);
            const quint64 delivered = one.item.sequence + 1;
            m_delivered.store(delivered, std::memory_order_relaxed);
            if ((delivered % kDeliveriesPerWake) == 0) {
                // The walk may be waiting for room.
                std::lock_guard<std::mutex> queueLock(m_queueMutex);
                m_windowOpen.notify_one();
            }
        }
        const quint64 after = ready.back().item.sequence + 1;
        ready.clear(); // the items' folders are let go outside the lock
        lock.lock();
        m_nextToDeliver = after;
    }
    m_delivering = false;
    lock.unlock();
    // The walk may wait for room that these deliveries made: for handles
    // they released, or at the end of the tree.
    std::lock_guard<std::mutex> queueLock(m_queueMutex);
    m_windowOpen.notify_one();
}

} // namespace parallelsearch
