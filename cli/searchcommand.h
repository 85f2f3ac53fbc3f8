#ifndef SEARCHCOMMAND_H
#define SEARCHCOMMAND_H

#include "cli/commandline.h"
#include "cli/resultprinter.h"

#include <QByteArrayList>
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

class QIODevice;

namespace parallelsearch {
class ParallelSearch;
struct WalkItem;
}
namespace filesearch {
struct FileOutcome;
}
namespace fileindex {
class IndexedSearch;
}

namespace cli {

class StatusLine;
struct WalkCounts;
class Report;
struct ReportFigures;

// Where the command writes, and what those places are.
struct CommandStreams
{
    QIODevice* out = nullptr;    // matches, help, version
    QIODevice* err = nullptr;    // messages and the status line
    bool outIsTerminal = false;  // flush after every record
    bool errIsTerminal = false;  // show the status line
    std::function<int()> errColumns; // the terminal's width, for the status line
    int outDescriptor = -1;      // the file behind out, never searched when it is a regular file
};

// Exit statuses, as rg has them: the shell's values for SIGINT and SIGTERM.
enum ExitStatus {
    ExitMatched = 0,
    ExitNoMatch = 1,
    ExitTrouble = 2,
    ExitInterrupted = 130,
    ExitTerminated = 143,
};

// dorvale-search: one walk and N readers through the engine's parallel
// search; prints each listed file in walk order as it is delivered.
// run() returns the exit status.
class SearchCommand : public QObject
{
    Q_OBJECT

public:
    explicit SearchCommand(CommandStreams streams, QObject* parent = nullptr);
    ~SearchCommand() override;

    int run(const QStringList& arguments);
    // The arguments as the bytes the process was given: a path that is not
    // valid in the locale's encoding is then searched by its own bytes.
    void setRawArguments(QByteArrayList arguments) { m_rawArguments = std::move(arguments); }

public Q_SLOTS:
    // Ctrl-C or SIGTERM: the first stops the search, which then ends with
    // what was delivered; a second one leaves at once.
    void interrupt(int signalNumber = 2);

private:
    int search(const CommandLine& commandLine);
    bool collectKeywords(const CommandLine& commandLine, QStringList& keywords);
    QString argumentOrderProblem(const CommandLine& commandLine) const;
    void deliver(const parallelsearch::WalkItem& item, const filesearch::FileOutcome& outcome);
    // One file's outcome, or one member's of a container (member: its names).
    void deliverOutcome(const QByteArray& path, const QStringList& member, const filesearch::FileOutcome& outcome);
    void printError(const QString& message);
    bool openIndex(const CommandLine& commandLine, const keywordsearch::MatchOptions& options,
                   std::unique_ptr<fileindex::IndexedSearch>& index);
    static QString describeAge(qint64 seconds);
    void writeIndexStats(fileindex::IndexedSearch& index);
    void printMessage(const QByteArray& path, const QString& reason);
    void writeOut(const QByteArray& bytes, bool flush);
    void refreshStatus();
    void writeStats(const ReportFigures& figures);

    QByteArray rawArgument(const QString& argument) const;

    CommandStreams m_streams;
    QByteArrayList m_rawArguments;
    std::unique_ptr<StatusLine> m_status;
    parallelsearch::ParallelSearch* m_search = nullptr;
    WalkCounts* m_counts = nullptr;
    Report* m_report = nullptr;

    // The search, as the delivery needs it.
    QStringList m_keywords;
    CommandLine::Listing m_listing = CommandLine::Listing::AnyKeyword;
    PrintStyle m_style;
    bool m_flushEachRecord = false;
    bool m_noMessages = false;

    std::mutex m_outputMutex; // records, messages and the status line
    std::atomic<int> m_signal{0};
    bool m_writeFailed = false;
    bool m_outputClosed = false; // standard output's reader has gone
    bool m_troubleSeen = false;
    quint64 m_listed = 0;
    std::atomic<quint64> m_matched{0}; // counted by the delivering reader, shown by the status line
    quint64 m_unreadable = 0;
    quint64 m_binary = 0; // files taken as text by content whose first bytes look binary
};

} // namespace cli

#endif
