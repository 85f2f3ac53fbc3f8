#include "searchfilesthread.h"

#include "platform/customlogger/customlogger.h"
#include "engine/directorywalker.h"
#include "engine/fileextension.h"
#include "formats/formatregistry.h"
#include "engine/keywordmatching.h"
#include "engine/textscanner.h"
#include "formats/common/readbudget.h"

#include <QDir>
#include <QMutexLocker>

#include <exception>
#include <new>

searchFilesThread::searchFilesThread(std::shared_ptr<automation::ApplicationFactory> automation)
    : QThread(nullptr)
    , m_automation(std::move(automation))
{
}

searchFilesThread::~searchFilesThread() = default;

void searchFilesThread::setSearchParameters(QString dirPathStr, QStringList fileTypesList,
                                            QStringList keywordsList, QString joinedByStr)
{
    dirPath = dirPathStr;
    fileTypes = fileTypesList;
    keywords = keywordsList;
    joinedBy = joinedByStr;
    stopFlag = false;
    skipFlag = false;
    m_flagRaised.store(false);
}

void searchFilesThread::stopThread()
{
    QMutexLocker locker(&mutex);
    stopFlag = true;
    m_flagRaised.store(true);
}

void searchFilesThread::skipCurrentFile()
{
    QMutexLocker locker(&mutex);
    skipFlag = true;
    m_flagRaised.store(true);
}

void searchFilesThread::slotException(int agr1, QString arg2Str, QString arg3Str, QString arg4Str)
{
    // Exceptions of the office applications are received and ignored; a file
    // that they make unreadable is reported by its reader.
    Q_UNUSED(agr1)
    Q_UNUSED(arg2Str)
    Q_UNUSED(arg3Str)
    Q_UNUSED(arg4Str)
}

bool searchFilesThread::stopOrSkipRequested(const char* function)
{
    // Neither flag is set: nothing to log, no lock to take. Checks come once
    // per cell and keyword, so this path must cost next to nothing.
    if (!m_flagRaised.load(std::memory_order_acquire))
        return false;
    QMutexLocker locker(&mutex);
    if (stopFlag) {
        CUSTOM_LOG_ENTRY_AS(Logger::Debug, function) << "Stopping thread" << Qt::endl;
    }
    if (skipFlag) {
        CUSTOM_LOG_ENTRY_AS(Logger::Debug, function) << "Skipping current file" << Qt::endl;
    }
    return stopFlag || skipFlag;
}

bool searchFilesThread::stopOrSkipPending()
{
    QMutexLocker locker(&mutex);
    return stopFlag || skipFlag;
}

keywordmatching::LoweredKeywordSearch& searchFilesThread::officeSearch()
{
    if (!m_officeSearch)
        m_officeSearch = std::make_unique<keywordmatching::LoweredKeywordSearch>(keywords);
    return *m_officeSearch;
}

std::unique_ptr<automation::AutomationObject>
searchFilesThread::startApplication(const QString& progId, formats::PartFailures& raised)
{
    std::unique_ptr<automation::AutomationObject> application =
        m_automation->createApplication(progId);
    if (!application)
        return application;
    QObject::connect(application.get(), SIGNAL(exception(int, QString, QString, QString)), this,
                     SLOT(slotException(int, QString, QString, QString)));
    QObject::connect(
        application.get(), &automation::AutomationObject::exception, application.get(),
        [&raised](int, const QString&, const QString& description, const QString&) {
            raised.append(formats::PartFailure{QString(), description});
        },
        Qt::DirectConnection);
    QObject::connect(
        application.get(), &automation::AutomationObject::partNotReadable, application.get(),
        [&raised](const QString& part, const QString& reason) { raised.append(formats::PartFailure{part, reason}); },
        Qt::DirectConnection);
    application->writeProperty("DisplayAlerts", false);
    return application;
}

void searchFilesThread::reportUnopenedFile(const QString& filePath, const formats::PartFailures& raised)
{
    // A file whose reading a stop or skip request ended is not damaged.
    if (m_flagRaised.load(std::memory_order_acquire))
        return;
    const QString reason = raised.isEmpty() ? QString() : raised.last().describe();
    emit signalFileNotReadable(filePath, reason.isEmpty() ? QStringLiteral("the file could not be opened")
                                                          : reason);
}

void searchFilesThread::reportUnreadParts(const QString& filePath, const formats::PartFailures& raised)
{
    if (m_flagRaised.load(std::memory_order_acquire))
        return;
    for (const formats::PartFailure& failure : raised) {
        if (failure.part.isEmpty())
            emit signalFileNotReadable(filePath, failure.reason);
        else
            emit signalPartNotReadable(filePath, failure.part, failure.reason);
    }
}

void searchFilesThread::run()
{
    // The text reader's searcher is built from this run's keywords on first use.
    m_textScanner.reset();
    m_officeSearch.reset();
    // The adapter prepares this thread for its applications (the COM
    // apartment on Windows) and lets go of it when the run ends.
    m_automation->enterWorkerThread();
    struct WorkerThreadLeave {
        automation::ApplicationFactory& factory;
        ~WorkerThreadLeave() { factory.leaveWorkerThread(); }
    } workerThreadLeave{*m_automation};
    // The readers of this thread poll the flags inside their long loops.
    m_automation->setInterruptFlag(&m_flagRaised);
    struct InterruptFlagReset {
        automation::ApplicationFactory& factory;
        ~InterruptFlagReset() { factory.setInterruptFlag(nullptr); }
    } interruptFlagReset{*m_automation};

    // The walk lists files only, hidden ones included, at every depth,
    // without descending into links to directories. A directory below the
    // root that cannot be read is reported; the root is not, as a root that
    // cannot be read simply yields no files.
    const QString root = QDir::fromNativeSeparators(dirPath);
    walk::DirectoryWalker walker(root);
    walker.setUnreadableDirectoryHandler([this](const walk::UnreadableDirectory& directory) {
        if (!directory.isRoot)
            emit signalFileNotReadable(directory.path, directory.reason);
    });
    // As with an iterator's hasNext, the next file is looked up before the
    // flags are checked, so that a stop after the last file logs nothing more.
    walk::FileEntry entry;
    for (bool hasNext = walker.next(entry); hasNext; hasNext = walker.next(entry)) {
        QStringList keywordsFound;

        mutex.lock();
        skipFlag = false;
        m_flagRaised.store(stopFlag);
        mutex.unlock();

        mutex.lock();
        if (stopFlag) {
            LOG_DEBUG() << "Stopping thread" << Qt::endl;
            mutex.unlock();
            break;
        }
        mutex.unlock();

        const QString fileName = entry.fileName();
        const QString extension = fileextension::extensionOf(fileName);

        bool fileTypeMatched = false;
        for (const QString& fileType : qAsConst(fileTypes)) {
            if (stopOrSkipRequested(Q_FUNC_INFO))
                break;
            if (extension.compare(fileType, Qt::CaseInsensitive) == 0) {
                fileTypeMatched = true;
                break;
            }
        }

        LOG_DEBUG() << "ExtendsioSTr == " << extension << " fileTypeMatched == " << fileTypeMatched
                    << Qt::endl;
        if (!fileTypeMatched)
            continue;

        emit signalProcessingFileName(fileName);

        const QString filePath = entry.filePath();
        m_currentEntry = &entry;
        bool applicationAvailable = true;
        // Whatever goes wrong inside one file ends that file only: it is
        // named with the reason, and the search goes on with the next.
        QString failure;
        try {
            switch (formats::readerOfExtension(extension)) {
            case formats::Reader::Spreadsheet:
                applicationAvailable = parseAndSearchInExcelFiles(keywordsFound, filePath);
                break;
            case formats::Reader::WordProcessor:
                applicationAvailable = parseAndSearchInWordFiles(keywordsFound, filePath);
                break;
            case formats::Reader::Text:
                parseAndSearchInTxtFiles(keywordsFound, filePath);
                break;
            case formats::Reader::Container: // not among the form's families
            case formats::Reader::None:
                break;
            }
        } catch (const std::bad_alloc&) {
            failure = formats::budgetreason::outOfMemory();
        } catch (const std::exception& exception) {
            failure = QStringLiteral("the file could not be read: %1").arg(QString::fromLocal8Bit(exception.what()));
        }
        m_currentEntry = nullptr;
        if (!failure.isEmpty()) {
            LOG_ERROR() << "Unable to read file " << filePath << ": " << failure << Qt::endl;
            if (!m_flagRaised.load(std::memory_order_acquire))
                emit signalFileNotReadable(filePath, failure);
            continue;
        }
        if (!applicationAvailable)
            return;

        if (!keywordsFound.isEmpty()) {
            emit signalKeywordFoundInFile(filePath, keywordsFound);
            LOG_DEBUG() << "Found File == " << filePath << "  " << keywordsFound << Qt::endl;
        }
    }
}
