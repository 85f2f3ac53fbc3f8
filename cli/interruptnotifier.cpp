/*
 * Carries SIGINT and SIGTERM from the signal handler to the event loop through a pipe. The
 * constructor opens it, installs the handlers and watches the read end, and readSignal() emits
 * once per byte. Handler and instance share g_pipe, whose descriptors are -1 while no instance is
 * active.
 */
#include "cli/interruptnotifier.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace cli {

namespace {

int g_pipe[2] = {-1, -1};

extern "C" void onSignal(int signalNumber)
{
    // write() may change errno, which the interrupted code may be about to read.
    const int savedErrno = errno;
    const unsigned char byte = static_cast<unsigned char>(signalNumber);
    // A full pipe means an earlier signal is still unread: nothing is lost.
    [[maybe_unused]] const ssize_t written = ::write(g_pipe[1], &byte, 1);
    errno = savedErrno;
}

bool installHandler(int signalNumber)
{
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    return ::sigaction(signalNumber, &action, nullptr) == 0;
}

void restoreDefault(int signalNumber)
{
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    ::sigaction(signalNumber, &action, nullptr);
}

} // namespace

InterruptNotifier::InterruptNotifier(QObject* parent)
    : QObject(parent)
{
    // A second instance stays inactive. Non-blocking ends keep the handler from hanging on a full
    // pipe and let the read loop end on an empty one.
    if (g_pipe[0] >= 0 || ::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    if (!installHandler(SIGINT) || !installHandler(SIGTERM)) {
        restoreDefault(SIGINT);
        restoreDefault(SIGTERM);
        ::close(g_pipe[0]);
        ::close(g_pipe[1]);
        g_pipe[0] = g_pipe[1] = -1;
        return;
    }
    m_notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &InterruptNotifier::readSignal);
}

InterruptNotifier::~InterruptNotifier()
{
    if (!m_notifier)
        return;
    // Handlers go first, so no late signal writes to a closed descriptor; the notifier goes before
    // the descriptor it watches.
    restoreDefault(SIGINT);
    restoreDefault(SIGTERM);
    delete m_notifier;
    ::close(g_pipe[0]);
    ::close(g_pipe[1]);
    g_pipe[0] = g_pipe[1] = -1;
}

void InterruptNotifier::readSignal()
{
    unsigned char byte = 0;
    while (::read(g_pipe[0], &byte, 1) == 1)
        emit interrupted(byte);
}

} // namespace cli
