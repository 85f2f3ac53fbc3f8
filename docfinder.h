#ifndef DOCFINDER_H
#define DOCFINDER_H

#include <QPoint>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <memory>

#include "platform/automation/automationobject.h"

namespace Ui {
class DocFinder;
}

class FileAppender;
class ResultTable;
class searchFilesThread;

// The search form: the request's inputs, Search/Cancel and Skip, the
// processing label and busy bar, and the table of matching files.
class DocFinder : public QWidget
{
    Q_OBJECT

public:
    explicit DocFinder(QWidget* parent = nullptr,
                       std::shared_ptr<automation::ApplicationFactory> automation =
                           automation::platformApplicationFactory());
    ~DocFinder() override;

    // Puts a folder in the path field, as the directory dialog does: the
    // start with a folder to search (dorvale FOLDER).
    void setDirectoryToSearch(const QString& folder);

    // How many log files the form keeps in its logs/ folder: the newest,
    // its own among them.
    static constexpr int kLogFilesKept = 20;

private Q_SLOTS:
    void on_pushButton_SelectDirToSearch_clicked();
    void on_pushButton_Search_clicked();
    void slotSearchFilesThreadFinished();
    void slotKeywordFoundInFileByThread(QString filePath, QStringList keywordsList);
    void slotLabelLinkActivated(QString linkValue);
    void slotCurrentlyProcessingFileName(QString fileNameStr);
    void on_pushButtonSkip_clicked();
    void slotExcelApplicationNotInstalled();
    void slotWordApplicationNotInstalled();
    void slotFileNotReadable(QString filePath, QString reason);
    void slotPartNotReadable(QString filePath, QString part, QString reason);
    void slotKeywordReturnPressed();
    void slotResultContextMenuRequested(const QPoint& position);

private:
    void setUpLogFile();
    // Hands a local file or folder to the desktop; says why in a message box
    // when the desktop cannot open it.
    void openOnDesktop(const QString& path);
    static QString desktopCannotOpenReason();

    Ui::DocFinder* ui;
    searchFilesThread* searchThread;
    FileAppender* fileAppender = nullptr;
    ResultTable* resultTable = nullptr;
};

#endif
