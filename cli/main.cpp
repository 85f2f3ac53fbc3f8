// dorvale-search: the search engine of Dorvale for scripts and terminals.
#include "cli/interruptnotifier.h"
#include "cli/searchcommand.h"

#include <QCoreApplication>
#include <QFile>

#include <sys/ioctl.h>
#include <unistd.h>

namespace {

int terminalColumns(int fd)
{
    struct winsize size = {};
    if (::ioctl(fd, TIOCGWINSZ, &size) == 0)
        return size.ws_col;
    return 0;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("dorvale-search"));
    QCoreApplication::setApplicationVersion(QStringLiteral(DORVALE_VERSION));

    // Standard output is buffered and flushed at the end (and per line on a
    // terminal); standard error is written as it comes.
    QFile out;
    out.open(STDOUT_FILENO, QIODevice::WriteOnly);
    QFile err;
    err.open(STDERR_FILENO, QIODevice::WriteOnly | QIODevice::Unbuffered);

    cli::CommandStreams streams;
    streams.out = &out;
    streams.err = &err;
    streams.outIsTerminal = ::isatty(STDOUT_FILENO) == 1;
    streams.errIsTerminal = ::isatty(STDERR_FILENO) == 1;
    streams.errColumns = [] { return terminalColumns(STDERR_FILENO); };
    streams.outDescriptor = STDOUT_FILENO;

    cli::SearchCommand command(streams);
    cli::InterruptNotifier interrupts;
    QObject::connect(&interrupts, &cli::InterruptNotifier::interrupted, &command,
                     &cli::SearchCommand::interrupt);
    QByteArrayList rawArguments;
    for (int i = 0; i < argc; ++i)
        rawArguments.append(QByteArray(argv[i]));
    command.setRawArguments(rawArguments);
    return command.run(QCoreApplication::arguments());
}
