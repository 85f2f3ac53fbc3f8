// dorvale-search: the search engine of Dorvale for scripts and terminals.
#include "cli/searchcommand.h"
#include "cli/terminal.h"
#include "engine/prepareprocess.h"

#ifdef Q_OS_UNIX
#include "cli/interruptnotifier.h"
#endif

#include <QCoreApplication>
#include <QFile>

#include <csignal>

int main(int argc, char* argv[])
{
    prepareProcess();
#ifdef Q_OS_UNIX
    // A closed pipe on standard output is a failed write that the command
    // handles (it ends the printing, not a report), not the end of the process.
    std::signal(SIGPIPE, SIG_IGN);
#endif
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("dorvale-search"));
    QCoreApplication::setApplicationVersion(QStringLiteral(DORVALE_VERSION));

    // Standard output is buffered and flushed at the end (and per line on a
    // terminal); standard error is written as it comes.
    QFile out;
    out.open(cli::terminal::standardOutput, QIODevice::WriteOnly);
    QFile err;
    err.open(cli::terminal::standardError, QIODevice::WriteOnly | QIODevice::Unbuffered);

    cli::CommandStreams streams;
    streams.out = &out;
    streams.err = &err;
    streams.outIsTerminal = cli::terminal::isTerminal(cli::terminal::standardOutput);
    streams.errIsTerminal = cli::terminal::isTerminal(cli::terminal::standardError);
    streams.errColumns = [] { return cli::terminal::columns(cli::terminal::standardError); };
    streams.outDescriptor = cli::terminal::standardOutput;

    cli::SearchCommand command(streams);
    // Ctrl-C and SIGTERM end the search with what was found printed.
    cli::InterruptNotifier interrupts;
    if (!interrupts.isActive())
        err.write("dorvale-search: warning: Ctrl-C and SIGTERM cannot be caught (no pipe or handler "
                  "could be set up): they end the search without printing what was found\n");
    QObject::connect(&interrupts, &cli::InterruptNotifier::interrupted, &command,
                     &cli::SearchCommand::interrupt);
    QByteArrayList rawArguments;
    for (int i = 0; i < argc; ++i)
        rawArguments.append(QByteArray(argv[i]));
    command.setRawArguments(rawArguments);
    return command.run(QCoreApplication::arguments());
}
