#ifndef SEARCHFILESTHREAD_H
#define SEARCHFILESTHREAD_H

#include "platform/automation/automationobject.h"
#include "formats/common/partfailure.h"

#include <QMutex>
#include <QString>
#include <QStringList>
#include <QThread>

#include <atomic>
#include <memory>

class TextScanner;
namespace keywordmatching {
class LoweredKeywordSearch;
}
namespace walk {
struct FileEntry;
}

// The search worker: walks the requested tree on its own thread, selects the
// files of the requested families, hands each to the reader of its family and
// reports every file that holds a keyword. It talks to its owner through
// signals only; the owner may ask it to stop or to skip the current file.
class searchFilesThread : public QThread
{
    Q_OBJECT

public:
    // The adapter through which spreadsheets and word-processor documents are
    // read; the platform's own unless a caller (a test) brings another.
    explicit searchFilesThread(std::shared_ptr<automation::ApplicationFactory> automation =
                                   automation::platformApplicationFactory());
    ~searchFilesThread() override;

    // Stores a request; only while the thread is not running. Clears both flags.
    void setSearchParameters(QString dirPathStr, QStringList fileTypesList, QStringList keywordsList,
                             QString joinedByStr);
    void stopThread();
    void skipCurrentFile();

Q_SIGNALS:
    void signalKeywordFoundInFile(QString filePath, QStringList keywordsList);
    void signalProcessingFileName(QString fileName);
    void signalExcelApplicationNotInstalled();
    void signalWordApplicationNotInstalled();
    // A selected file that could not be read, or not to its end, and why; a
    // part of one that could not be read while the rest was, and why. One
    // signal per failure. The form logs them; the worker's benchmark and the
    // tests that run the worker headless report them.
    void signalFileNotReadable(QString filePath, QString reason);
    void signalPartNotReadable(QString filePath, QString part, QString reason);

public Q_SLOTS:
    void slotException(int agr1, QString arg2Str, QString arg3Str, QString arg4Str);

protected:
    void run() override;

private:
    bool parseAndSearchInExcelFiles(QStringList& keywordsFound, QString filePath);
    bool parseAndSearchInWordFiles(QStringList& keywordsFound, QString filePath);
    void parseAndSearchInTxtFiles(QStringList& keywordsFound, QString filePath);

    // The flag check of the extension check and the readers: logs each flag
    // that is set, in the name of the calling function, and tells whether a
    // stop or a skip is requested. Flags stay set until the next entry, so
    // every enclosing loop of a reader sees them too.
    bool stopOrSkipRequested(const char* function);

    // The office readers' search for all keywords of this run at once.
    keywordmatching::LoweredKeywordSearch& officeSearch();
    // Whether a stop or a skip is requested, without a log line.
    bool stopOrSkipPending();

    // Starts an office application for one file: its exceptions go to
    // slotException. What it tells of the file is kept in order in raised
    // (which must outlive the application): the parts it could not read, and
    // each exception's description as a failure of no named part, so that
    // the file can be reported with the application's reasons. Alerts are
    // turned off.
    std::unique_ptr<automation::AutomationObject> startApplication(const QString& progId,
                                                                   formats::PartFailures& raised);
    // Reports a selected file that the application could not open, with the
    // last reason raised.
    void reportUnopenedFile(const QString& filePath, const formats::PartFailures& raised);
    // Reports each failure raised while a file that opened was read (a sheet
    // or a part of it that could not be read), after the rest was searched.
    void reportUnreadParts(const QString& filePath, const formats::PartFailures& raised);

    QString dirPath;
    QStringList fileTypes;
    QStringList keywords;
    QString joinedBy;
    QMutex mutex;
    bool stopFlag = false;
    bool skipFlag = false;
    // True while stopFlag or skipFlag is; written with them under mutex and
    // read without it, by the flag check before it locks and by the format
    // readers inside their long loops (through the automation adapter).
    std::atomic<bool> m_flagRaised{false};

    std::shared_ptr<automation::ApplicationFactory> m_automation;
    // Built once per run from the keywords, for the text reader.
    std::unique_ptr<TextScanner> m_textScanner;
    // Built once per run from the keywords, for the office readers.
    std::unique_ptr<keywordmatching::LoweredKeywordSearch> m_officeSearch;
    // The walk's entry of the file being read, for opening it by its
    // directory's handle; set only while a reader runs.
    const walk::FileEntry* m_currentEntry = nullptr;
};

#endif
