// Linked into every program and test of a ThreadSanitizer build only. Qt locks its
// mutexes and ends its threads inside libQt5Core, which is not built with
// ThreadSanitizer, so the sanitizer would not see that a QMutex orders the
// accesses it guards, nor that QThread::wait() returns after the thread's
// last access, and would report each of them as a race. These definitions
// take the place of Qt's exported ones (this library comes before Qt's in the
// programs' search order), call them, and tell ThreadSanitizer what they did. The inline fast paths of
// QBasicMutex are atomic operations on the mutex's first word, which the
// sanitizer sees at the same address.
//
// What happens wholly inside Qt stays unseen: a queued signal's arguments,
// for one, are handed over under Qt's own locks. scripts/sanitizers/tsan.supp
// has the sanitizer ignore what Qt's code does through the C library.
#include <QMutex>
#include <QThread>
#include <QVariant>

#include <dlfcn.h>

#include <cstdlib>

extern "C" void __tsan_acquire(void* address);
extern "C" void __tsan_release(void* address);

namespace {

template <typename Function>
Function qtFunction(const char* mangledName)
{
    void* function = dlsym(RTLD_NEXT, mangledName);
    if (!function)
        std::abort();
    return reinterpret_cast<Function>(function);
}

} // namespace

void QMutex::lock() QT_MUTEX_LOCK_NOEXCEPT
{
    static const auto qtLock = qtFunction<void (*)(QMutex*)>("_ZN6QMutex4lockEv");
    qtLock(this);
    __tsan_acquire(this);
}

bool QMutex::tryLock(int timeout) QT_MUTEX_LOCK_NOEXCEPT
{
    static const auto qtTryLock = qtFunction<bool (*)(QMutex*, int)>("_ZN6QMutex7tryLockEi");
    const bool locked = qtTryLock(this, timeout);
    if (locked)
        __tsan_acquire(this);
    return locked;
}

void QMutex::unlock() noexcept
{
    static const auto qtUnlock = qtFunction<void (*)(QMutex*)>("_ZN6QMutex6unlockEv");
    __tsan_release(this);
    qtUnlock(this);
}

void QBasicMutex::lockInternal() QT_MUTEX_LOCK_NOEXCEPT
{
    static const auto qtLock = qtFunction<void (*)(QBasicMutex*)>("_ZN11QBasicMutex12lockInternalEv");
    qtLock(this);
    __tsan_acquire(this);
}

bool QBasicMutex::lockInternal(int timeout) QT_MUTEX_LOCK_NOEXCEPT
{
    static const auto qtLock = qtFunction<bool (*)(QBasicMutex*, int)>("_ZN11QBasicMutex12lockInternalEi");
    const bool locked = qtLock(this, timeout);
    if (locked)
        __tsan_acquire(this);
    return locked;
}

void QBasicMutex::unlockInternal() noexcept
{
    static const auto qtUnlock = qtFunction<void (*)(QBasicMutex*)>("_ZN11QBasicMutex14unlockInternalEv");
    __tsan_release(this);
    qtUnlock(this);
}

// A thread's finished() signal comes from the thread itself after its last
// access to the data of the run and before wait() can return.
void QThread::start(Priority priority)
{
    static const auto qtStart = qtFunction<void (*)(QThread*, Priority)>("_ZN7QThread5startENS_8PriorityE");
    if (!property("tsanFinishReleases").toBool()) {
        setProperty("tsanFinishReleases", true);
        // Runs in the finishing thread, whose QThread this is.
        QObject::connect(this, &QThread::finished, this, [] { __tsan_release(QThread::currentThread()); },
                         Qt::DirectConnection);
    }
    __tsan_release(this);
    qtStart(this, priority);
}

bool QThread::wait(QDeadlineTimer deadline)
{
    static const auto qtWait = qtFunction<bool (*)(QThread*, QDeadlineTimer)>("_ZN7QThread4waitE14QDeadlineTimer");
    const bool finished = qtWait(this, deadline);
    if (finished)
        __tsan_acquire(this);
    return finished;
}

bool QThread::wait(unsigned long time)
{
    static const auto qtWait = qtFunction<bool (*)(QThread*, unsigned long)>("_ZN7QThread4waitEm");
    const bool finished = qtWait(this, time);
    if (finished)
        __tsan_acquire(this);
    return finished;
}

bool QThread::isFinished() const
{
    static const auto qtIsFinished = qtFunction<bool (*)(const QThread*)>("_ZNK7QThread10isFinishedEv");
    const bool finished = qtIsFinished(this);
    if (finished)
        __tsan_acquire(const_cast<QThread*>(this));
    return finished;
}
