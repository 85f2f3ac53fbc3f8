#include "cli/searchcommand.h"

#include "searchfilesthread.h"
#include "engine/searchrequest.h"
#include "cli/statusline.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QFileDevice>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTimer>

#include <cstdlib>

namespace cli {

namespace {

const QString kProgram = QStringLiteral("dorvale-search");
constexpr int kStatusIntervalMs = 100;

QString excelMissingMessage()
{
    return QCoreApplication::translate(
        "DocFinder", "MS-Excel is not installed on your system. Please install to process excel files.");
}

QString wordMissingMessage()
{
    return QCoreApplication::translate(
        "DocFinder", "MS-Word is not installed on your system. Please install to process word files.");
}

QString usageHint()
{
    return QStringLiteral("Try '%1 --help' for more information.").arg(kProgram);
}

// Why a directory argument cannot be searched; empty when it can.
QString directoryProblem(const QString& directory)
{
    const QFileInfo info(directory);
    if (!info.exists())
        return QStringLiteral("%1: no such directory").arg(directory);
    if (!info.isDir())
        return QStringLiteral("%1: not a directory").arg(directory);
    if (!info.isReadable() || !info.isExecutable())
        return QStringLiteral("%1: permission denied").arg(directory);
    return QString();
}

QByteArray jsonString(const QString& text)
{
    // A one-element array, compact, is ["..."]: its inside is the string.
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2);
}

void flushDevice(QIODevice* device)
{
    if (auto* file = qobject_cast<QFileDevice*>(device))
        file->flush();
}

} // namespace

SearchCommand::SearchCommand(std::shared_ptr<automation::ApplicationFactory> automation,
                             CommandStreams streams, QObject* parent)
    : QObject(parent)
    , m_automation(std::move(automation))
    , m_streams(std::move(streams))
{
    if (m_streams.errIsTerminal)
        m_status = std::make_unique<StatusLine>(m_streams.err, m_streams.errColumns);
}

SearchCommand::~SearchCommand() = default;

int SearchCommand::run(const QStringList& arguments)
{
    const CommandLine commandLine = parseCommandLine(arguments);
    switch (commandLine.action) {
    case CommandLine::Action::ShowHelp:
        writeOut(commandLine.helpText.toUtf8());
        flushDevice(m_streams.out);
        return ExitMatched;
    case CommandLine::Action::ShowVersion:
        writeOut(QStringLiteral("%1 %2\n").arg(kProgram, QStringLiteral(DORVALE_VERSION)).toUtf8());
        flushDevice(m_streams.out);
        return ExitMatched;
    case CommandLine::Action::UsageError:
        printError(commandLine.error + QLatin1Char('\n') + usageHint());
        return ExitTrouble;
    case CommandLine::Action::Search:
        break;
    }
    return search(commandLine);
}

int SearchCommand::search(const CommandLine& commandLine)
{
    const SearchRequestOutcome outcome = buildSearchRequest(commandLine.input);
    if (!outcome.isValid()) {
        printError(outcome.problem + QLatin1Char('\n') + usageHint());
        return ExitTrouble;
    }
    const SearchRequest& request = outcome.request;
    const QString problem = directoryProblem(request.directory);
    if (!problem.isEmpty()) {
        printError(problem);
        return ExitTrouble;
    }

    m_json = commandLine.json;
    automation::native::setReadLimits(commandLine.readLimits);
    searchFilesThread worker(m_automation);
    m_worker = &worker;

    connect(&worker, &searchFilesThread::signalKeywordFoundInFile, this, &SearchCommand::onMatch);
    connect(&worker, &searchFilesThread::signalFileNotReadable, this,
            &SearchCommand::onFileNotReadable);
    connect(&worker, &searchFilesThread::signalExcelApplicationNotInstalled, this,
            &SearchCommand::onExcelMissing);
    connect(&worker, &searchFilesThread::signalWordApplicationNotInstalled, this,
            &SearchCommand::onWordMissing);

    // The per-file announcement is wanted only for the status line; without
    // a receiver it costs the worker nothing.
    QTimer statusTimer;
    if (m_status) {
        connect(&worker, &searchFilesThread::signalProcessingFileName, this,
                &SearchCommand::onProcessing);
        statusTimer.setInterval(kStatusIntervalMs);
        connect(&statusTimer, &QTimer::timeout, this, &SearchCommand::refreshStatus);
        statusTimer.start();
    }

    QEventLoop loop;
    connect(&worker, &QThread::finished, &loop, &QEventLoop::quit);
    worker.setSearchParameters(request.directory, request.fileTypes, request.keywords,
                               request.joinedBy);
    worker.start();
    loop.exec();
    worker.wait();

    statusTimer.stop();
    if (m_status)
        m_status->clear();
    m_worker = nullptr;

    if (auto* file = qobject_cast<QFileDevice*>(m_streams.out)) {
        if (!file->flush())
            m_writeFailed = true;
    }
    if (m_writeFailed)
        printError(QStringLiteral("write error on standard output"));

    if (m_interrupted)
        return ExitInterrupted;
    if (m_applicationMissing || m_writeFailed)
        return ExitTrouble;
    return m_matched > 0 ? ExitMatched : ExitNoMatch;
}

void SearchCommand::interrupt()
{
    if (m_interrupted) {
        // Asked twice: the worker may be inside one long call. What has
        // been printed so far stays printed.
        if (m_status)
            m_status->clear();
        flushDevice(m_streams.out);
        std::_Exit(ExitInterrupted);
    }
    m_interrupted = true;
    if (m_worker)
        m_worker->stopThread();
}

void SearchCommand::onMatch(QString filePath, QStringList keywords)
{
    ++m_matched;
    if (m_status && m_streams.outIsTerminal)
        m_status->clear();
    writeOut(formatMatch(filePath, keywords));
    if (m_streams.outIsTerminal)
        flushDevice(m_streams.out);
}

void SearchCommand::onProcessing(QString fileName)
{
    ++m_selected;
    m_currentFile = fileName;
}

void SearchCommand::onFileNotReadable(QString filePath, QString reason)
{
    printError(QStringLiteral("%1: %2").arg(filePath, reason));
}

void SearchCommand::onExcelMissing()
{
    m_applicationMissing = true;
    printError(excelMissingMessage());
}

void SearchCommand::onWordMissing()
{
    m_applicationMissing = true;
    printError(wordMissingMessage());
}

void SearchCommand::refreshStatus()
{
    if (!m_status || !m_worker)
        return;
    m_status->show(
        StatusLine::describe(m_worker->entriesVisited(), m_selected, m_matched, m_currentFile));
}

void SearchCommand::printError(const QString& message)
{
    if (m_status)
        m_status->clear();
    // Matches already printed come first when both go to the same place.
    flushDevice(m_streams.out);
    m_streams.err->write((kProgram + QStringLiteral(": ") + message + QLatin1Char('\n')).toUtf8());
    flushDevice(m_streams.err);
}

void SearchCommand::writeOut(const QByteArray& bytes)
{
    if (m_streams.out->write(bytes) != bytes.size())
        m_writeFailed = true;
}

QByteArray SearchCommand::formatMatch(const QString& filePath, const QStringList& keywords) const
{
    if (m_json) {
        const QByteArray keywordArray =
            QJsonDocument(QJsonArray::fromStringList(keywords)).toJson(QJsonDocument::Compact);
        return QByteArrayLiteral("{\"path\":") + jsonString(filePath)
            + QByteArrayLiteral(",\"keywords\":") + keywordArray + QByteArrayLiteral("}\n");
    }
    // The path in the file system's own encoding, so that a script gets back
    // the exact name.
    return QFile::encodeName(filePath) + '\t' + keywords.join(QLatin1Char(',')).toUtf8() + '\n';
}

} // namespace cli
