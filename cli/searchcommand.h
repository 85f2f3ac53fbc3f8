#ifndef SEARCHCOMMAND_H
#define SEARCHCOMMAND_H

#include "platform/automation/automationobject.h"
#include "cli/commandline.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QIODevice;
class QTimer;
class searchFilesThread;

namespace cli {

class StatusLine;

// Where the command writes, and what those places are.
struct CommandStreams
{
    QIODevice* out = nullptr;    // matches, help, version
    QIODevice* err = nullptr;    // messages and the status line
    bool outIsTerminal = false;  // flush after every match line
    bool errIsTerminal = false;  // show the status line
    std::function<int()> errColumns; // the terminal's width, for the status line
};

// Exit statuses, as grep has them, and the shell's value for SIGINT.
enum ExitStatus {
    ExitMatched = 0,
    ExitNoMatch = 1,
    ExitTrouble = 2,
    ExitInterrupted = 130,
};

// dorvale-search: runs one search with the engine's worker and prints the
// matches as they are reported. run() returns the exit status.
class SearchCommand : public QObject
{
    Q_OBJECT

public:
    SearchCommand(std::shared_ptr<automation::ApplicationFactory> automation,
                  CommandStreams streams, QObject* parent = nullptr);
    ~SearchCommand() override;

    int run(const QStringList& arguments);

public Q_SLOTS:
    // Ctrl-C or SIGTERM: the first asks the worker to stop, the search then
    // ends with what was found; a second one leaves at once.
    void interrupt();

private Q_SLOTS:
    void onMatch(QString filePath, QStringList keywords);
    void onProcessing(QString fileName);
    void onFileNotReadable(QString filePath, QString reason);
    void onExcelMissing();
    void onWordMissing();
    void refreshStatus();

private:
    int search(const CommandLine& commandLine);
    void printError(const QString& message);
    void writeOut(const QByteArray& bytes);
    QByteArray formatMatch(const QString& filePath, const QStringList& keywords) const;

    std::shared_ptr<automation::ApplicationFactory> m_automation;
    CommandStreams m_streams;
    std::unique_ptr<StatusLine> m_status;
    searchFilesThread* m_worker = nullptr;

    bool m_json = false;
    bool m_interrupted = false;
    bool m_applicationMissing = false;
    bool m_writeFailed = false;
    quint64 m_selected = 0;
    quint64 m_matched = 0;
    QString m_currentFile;
};

} // namespace cli

#endif
