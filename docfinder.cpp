/*
 * Runs the search form from the user's clicks to the table of results. A click on the Search
 * button gathers the inputs into a SearchInput, has buildSearchRequest check them, and hands the
 * request to one worker object that lives as long as the form. The worker reports through signals
 * connected in the constructor, and the slots here add rows, update the label or write to the log.
 * The Search button's text is the form's state: "Search" when idle, "Cancel" from the start of a
 * search until the worker's finished() arrives. The log appender is made in the constructor and
 * removed in the destructor once the worker has ended.
 */
#include "docfinder.h"
#include "ui_docfinder.h"

#include "platform/customlogger/customlogger.h"
#include "resulttable.h"
#include "searchfilesthread.h"
#include "engine/filename.h"
#include "engine/searchrequest.h"
#include "formats/common/partfailure.h"

#include <QClipboard>
#include <QDateTime>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>
#include <QMessageBox>
#include <QPalette>
#include <QStandardPaths>
#include <QRegularExpression>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

DocFinder::DocFinder(QWidget* parent, std::shared_ptr<automation::ApplicationFactory> automation)
    : QWidget(parent)
    , ui(new Ui::DocFinder)
{
    ui->setupUi(this);

    ui->label_JoinedBy->setAlignment(Qt::AlignCenter);
    ui->label_JoinedBy->hide();
    ui->radioButton_joinedByAnd->hide();
    ui->radioButton_JoinedByOr->hide();

    ui->tableWidget->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ui->tableWidget->setSelectionMode(QAbstractItemView::SingleSelection);
    ui->tableWidget->setSelectionBehavior(QAbstractItemView::SelectRows);
    ui->tableWidget->horizontalHeader()->setStretchLastSection(true);
    ui->tableWidget->setAlternatingRowColors(true);
    ui->tableWidget->setStyleSheet(
        QStringLiteral("alternate-background-color: #EEEEEE;background-color: #FFFFFF;"));

    ui->labelProcessingFileName->setText(QString());

    ui->tableWidget->setColumnCount(3);
    ui->tableWidget->setHorizontalHeaderLabels(
        {tr("File name"), tr("Keyword found"), tr("File path")});
    ui->tableWidget->setColumnWidth(0, 250);
    ui->tableWidget->setColumnWidth(1, 240);
    // The slot is passed as a string, so a rename of slotLabelLinkActivated or a change of its
    // parameter still compiles and shows only at run time.
    resultTable = new ResultTable(ui->tableWidget, this, SLOT(slotLabelLinkActivated(QString)));
    // With this policy the table emits customContextMenuRequested, with a position in viewport
    // coordinates, which slotResultContextMenuRequested relies on.
    ui->tableWidget->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(ui->tableWidget, SIGNAL(customContextMenuRequested(QPoint)), this,
            SLOT(slotResultContextMenuRequested(QPoint)));

    // Disabled group boxes draw their titles in the application's disabled text colour.
    for (QWidget* groupBox : {static_cast<QWidget*>(ui->groupBox_documentType),
                              static_cast<QWidget*>(ui->groupBox_SearchDir),
                              static_cast<QWidget*>(ui->groupBox_SearchKeyword)}) {
        QPalette palette;
        palette.setColor(QPalette::Disabled, QPalette::WindowText,
                         QApplication::palette().color(QPalette::Disabled, QPalette::WindowText));
        groupBox->setPalette(palette);
    }

    ui->lineEdit_SelectDirToSearch->setPlaceholderText(tr("Select parent directory to search..."));
    ui->lineEdit_searchKeywordName->setPlaceholderText(
        tr("Enter keywords to search separated by comma"));
    ui->lineEdit_SelectDirToSearch->setReadOnly(true);

    // Both radio buttons are hidden above, so this default is what a search goes by: joinedByAnd
    // is read as false while the other button stays unchecked.
    ui->radioButton_JoinedByOr->setChecked(true);

    ui->progressBar->hide();
    ui->pushButtonSkip->hide();
    ui->labelProcessingFileName->hide();

    ui->checkBoxExcelFiles->setChecked(true);
    ui->checkBoxWordFiles->setChecked(true);
    ui->checkBoxText_RtfFiles->setChecked(true);

    // Made without a parent, so the destructor has to delete it. The object is reused: each search
    // sets new parameters and starts it again.
    searchThread = new searchFilesThread(std::move(automation));

    // A signal emitted on the worker's own thread is queued to the form's thread, which is what
    // lets these slots touch widgets. The connections match by signature text, so the parameter
    // types here, in the slots and in the signals must change together.
    connect(searchThread, SIGNAL(finished()), this, SLOT(slotSearchFilesThreadFinished()));
    connect(searchThread, SIGNAL(signalKeywordFoundInFile(QString, QStringList)), this,
            SLOT(slotKeywordFoundInFileByThread(QString, QStringList)));
    connect(searchThread, SIGNAL(signalProcessingFileName(QString)), this,
            SLOT(slotCurrentlyProcessingFileName(QString)));
    connect(searchThread, SIGNAL(signalExcelApplicationNotInstalled()), this,
            SLOT(slotExcelApplicationNotInstalled()));
    connect(searchThread, SIGNAL(signalWordApplicationNotInstalled()), this,
            SLOT(slotWordApplicationNotInstalled()));
    connect(searchThread, SIGNAL(signalFileNotReadable(QString, QString)), this,
            SLOT(slotFileNotReadable(QString, QString)));
    connect(searchThread, SIGNAL(signalPartNotReadable(QString, QString, QString)), this,
            SLOT(slotPartNotReadable(QString, QString, QString)));
    // Enter in the keyword field searches, as the Search button does.
    connect(ui->lineEdit_searchKeywordName, SIGNAL(returnPressed()), this,
            SLOT(slotKeywordReturnPressed()));

    // A range of 0 to 0 turns the bar into a busy indicator without a percentage; the form never
    // sets a value on it.
    ui->progressBar->setRange(0, 0);
    ui->progressBar->setStyleSheet(QStringLiteral(
        "QProgressBar:horizontal {border: 1px solid gray;border-radius: 1px;background: "
        "white;padding: 1px;text-align: center;margin: 1px;}"));

    // Done before a first search can start, so that the reasons the slots log have a file to go
    // to.
    setUpLogFile();
}

namespace {

// A log name no other start has taken: the start's milliseconds, with a
// count after them when two forms start in the same millisecond. The file
// is made here, so that the name is ours.
QString newLogFileName(const QString& directory)
{
    // A start at 1700000000000 tries LogFile-1700000000000.txt first, then
    // LogFile-1700000000000-1.txt, and so on. pruneLogFiles reads this pattern back, so the two
    // must change together.
    const QString stamp = QString::number(QDateTime::currentMSecsSinceEpoch());
    QString name;
    for (int count = 0; count < 1000; ++count) {
        name = directory + QStringLiteral("/LogFile-") + stamp
            + (count ? QStringLiteral("-%1").arg(count) : QString()) + QStringLiteral(".txt");
        // O_EXCL makes the check for an existing name and the creation one step, so two programs
        // starting together cannot both get the same name. The descriptor is closed at once
        // because the appender is given the name and not the descriptor.
        const int fd = ::open(QFile::encodeName(name).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0) {
            ::close(fd);
            break;
        }
        if (errno != EEXIST)
            break; // the appender fails on it too, and says so
    }
    return name;
}

// Removes all but the newest `kept` log files of directory (by the time in
// their names): a log per start would otherwise fill the disk.
void pruneLogFiles(const QString& directory, int kept)
{
    // Only names of exactly this form are candidates for removal; other files in the folder are
    // left alone. LogFile-1700000000000-2.txt yields the pair (1700000000000, 2), and a name
    // without a count yields 0 as its second number, which makes it older than the one with -1.
    static const QRegularExpression logName(QStringLiteral("^LogFile-(\\d+)(?:-(\\d+))?\\.txt$"));
    QVector<std::pair<std::pair<qint64, int>, QString>> logs;
    for (const QString& name : QDir(directory).entryList(QDir::Files)) {
        const QRegularExpressionMatch match = logName.match(name);
        if (match.hasMatch())
            logs.append({{match.captured(1).toLongLong(), match.captured(2).toInt()}, name});
    }
    // Newest first, compared as numbers: as text, a count of 10 would sort below a count of 2.
    std::sort(logs.begin(), logs.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    // With 23 logs and 20 to keep, entries 20, 21 and 22 are removed; with 20 or fewer the loop
    // does not run.
    for (int i = kept; i < logs.size(); ++i)
        QFile::remove(directory + QLatin1Char('/') + logs.at(i).second);
}

} // namespace

void DocFinder::setUpLogFile()
{
    // One new file per start, below the working directory, of which the
    // newest kLogFilesKept stay. A directory or file that cannot be made
    // leaves the program running without a log, which a message box says once.
    const QString logDirectory = QDir::currentPath() + QStringLiteral("/logs");
    // The result is not looked at here: a folder that could not be made shows below, when the
    // appender's file is not open.
    QDir().mkpath(logDirectory);
    const QString logFile = newLogFileName(logDirectory);
    fileAppender = new FileAppender(logFile);
    fileAppender->setFormat(QStringLiteral(
        "[%{time}{dd-MM-yyyy, HH:mm}][%{Type}]:(%{Function}) %{message}"));
    // Registered whether or not the file opened, and the destructor removes it in both cases.
    customLoggerInstance()->registerAppender(fileAppender);
    if (fileAppender->isOpen()) {
        // Pruning waits until the new file is open, so a start that gets no log of its own deletes
        // none of the earlier ones.
        pruneLogFiles(logDirectory, kLogFilesKept);
        return;
    }
    // Shared by all forms of the process: a second form that cannot log either stays quiet.
    static bool told = false;
    if (told)
        return;
    told = true;
    // The folder is blamed only when it exists and is not writable. If "logs" is itself a plain
    // file, for example, isDir() is false and the second reason is given.
    const QString reason = QFileInfo(logDirectory).isDir() && !QFileInfo(logDirectory).isWritable()
        ? tr("the folder cannot be written")
        : tr("the file cannot be made");
    // A message box runs an event loop of its own, so it is put off until the constructor has
    // returned and the program's loop runs. With the form as context, the call is dropped if the
    // form is destroyed first.
    QTimer::singleShot(0, this, [this, logDirectory, reason] {
        QMessageBox::warning(this, tr("Information"),
                             tr("No log can be written in %1 (%2): the reasons why files could not be "
                                "read will not be kept.")
                                 .arg(QDir::toNativeSeparators(logDirectory), reason));
    });
}

void DocFinder::setDirectoryToSearch(const QString& folder)
{
    // A relative folder is resolved against the working directory: "docs" given in /home/u becomes
    // /home/u/docs. The field is read-only for typing, but setText still works.
    ui->lineEdit_SelectDirToSearch->setText(QDir::toNativeSeparators(QFileInfo(folder).absoluteFilePath()));
}

DocFinder::~DocFinder()
{
    // The table's helper goes first: it must not see the table while the
    // table's parts are being destroyed.
    delete resultTable;
    resultTable = nullptr;
    // The worker may still be running here. What it emits from its thread is queued for this one,
    // which does not return to its event loop before the form is gone, so no slot meets the
    // deleted widgets.
    delete ui;
    LOG_DEBUG() << "DocFinder Destructor" << Qt::endl;
    searchThread->stopThread();
    // The worker is deleted only once its thread has ended: a stop takes
    // effect at the reader's next flag check.
    searchThread->wait();
    delete searchThread;
    // The appender goes after the worker has ended, so that messages logged until then still reach
    // the file. It is unregistered before it is deleted, so that the logger is not left with a
    // dangling pointer.
    customLoggerInstance()->removeAppender(fileAppender);
    delete fileAppender;
}

// setupUi connects the on_..._clicked slots by their names, so renaming the slot or the button in
// the form breaks the connection without a compile error.
void DocFinder::on_pushButton_SelectDirToSearch_clicked()
{
    LOG_DEBUG() << " -- Started-- " << Qt::endl;
    const QString directory = QDir::toNativeSeparators(QFileDialog::getExistingDirectory(
        this, tr("Select Directory"), QDir::currentPath(),
        QFileDialog::ShowDirsOnly | QFileDialog::DontResolveSymlinks));
    // The dialog returns an empty string when it is dismissed; the folder chosen earlier then
    // stays.
    if (directory.isEmpty())
        return;
    ui->lineEdit_SelectDirToSearch->setText(directory);
    LOG_DEBUG() << " -- Ended-- " << Qt::endl;
}

void DocFinder::on_pushButton_Search_clicked()
{
    LOG_DEBUG() << " -- Started-- " << Qt::endl;
    const QString buttonText = ui->pushButton_Search->text();
    if (buttonText == QLatin1String("Cancel")) {
        // This only asks for the stop. The button goes on reading "Cancel" until
        // slotSearchFilesThreadFinished sets the form back.
        searchThread->stopThread();
        LOG_DEBUG() << " -- Ended-- " << Qt::endl;
        return;
    }
    if (buttonText != QLatin1String("Search"))
        return;

    SearchInput input;
    input.spreadsheets = ui->checkBoxExcelFiles->isChecked();
    input.wordProcessor = ui->checkBoxWordFiles->isChecked();
    input.text = ui->checkBoxText_RtfFiles->isChecked();
    input.directory = ui->lineEdit_SelectDirToSearch->text();
    input.keywordText = ui->lineEdit_searchKeywordName->text();
    input.joinedByAnd = ui->radioButton_joinedByAnd->isChecked();
    const SearchRequestOutcome outcome = buildSearchRequest(input);
    // An invalid request leaves the form as it was, still reading "Search", so the user can
    // correct the input and try again.
    if (!outcome.isValid()) {
        QMessageBox::warning(this, tr("Information"), outcome.problem);
        return;
    }

    // Empty pieces between commas do not stop the search; each one is only noted in the log.
    for (int piece : outcome.emptyKeywordPieces)
        LOG_WARNING() << emptyKeywordPieceWarning(piece) << Qt::endl;
    const SearchRequest& request = outcome.request;
    // Parameters go in before start(), because the thread may begin to run before start() has
    // returned.
    searchThread->setSearchParameters(request.directory, request.fileTypes, request.keywords,
                                      request.joinedBy);
    searchThread->start();

    // Even if the worker ends at once, its finished() is queued until this handler returns. The
    // form therefore always turns busy first and idle afterwards.
    ui->progressBar->show();
    ui->pushButtonSkip->show();
    ui->labelProcessingFileName->show();
    ui->pushButton_Search->setText(tr("Cancel"));
    ui->groupBox_documentType->setEnabled(false);
    ui->groupBox_SearchDir->setEnabled(false);
    ui->groupBox_SearchKeyword->setEnabled(false);
    LOG_DEBUG() << " -- Ended-- " << Qt::endl;
}

void DocFinder::slotSearchFilesThreadFinished()
{
    // Reached after a cancelled search as well as a complete one, since finished() follows the end
    // of the thread either way. These lines undo the changes made at the start of a search, so a
    // widget switched there needs its counterpart here.
    ui->progressBar->hide();
    ui->pushButtonSkip->hide();
    ui->labelProcessingFileName->hide();
    ui->pushButton_Search->setText(tr("Search"));
    ui->groupBox_documentType->setEnabled(true);
    ui->groupBox_SearchDir->setEnabled(true);
    ui->groupBox_SearchKeyword->setEnabled(true);
}

void DocFinder::slotKeywordFoundInFileByThread(QString filePath, QStringList keywordsList)
{
    LOG_DEBUG() << " -- Started-- " << Qt::endl;
    // The row goes in with the next slice of queued matches, after every
    // row reported before it.
    resultTable->append(filePath, keywordsList);
    LOG_DEBUG() << " -- Ended-- " << Qt::endl;
}

void DocFinder::slotLabelLinkActivated(QString linkValue)
{
    LOG_DEBUG() << " -- Started-- " << Qt::endl;
    openOnDesktop(linkValue);
    LOG_DEBUG() << " -- Ended-- " << Qt::endl;
}

void DocFinder::openOnDesktop(const QString& path)
{
    // An empty reason at the end means the desktop accepted the path. Existence is tested first
    // because a file may have been deleted since the search found it, and the user then gets that
    // reason instead of a general one.
    QString reason;
    if (!QFileInfo::exists(path))
        reason = tr("it does not exist any more.");
    // As a file URL, a local path keeps its '#', '%' and '?'.
    // A name that is not valid UTF-8 is passed on as its bytes.
    else if (!QDesktopServices::openUrl(filename::localFileUrl(path)))
        reason = desktopCannotOpenReason();
    if (reason.isEmpty())
        return;
    LOG_ERROR() << "Cannot open" << path << ":" << reason << Qt::endl;
    QMessageBox::warning(this, tr("Information"),
                         tr("%1 cannot be opened: %2").arg(QDir::toNativeSeparators(path), reason));
}

QString DocFinder::desktopCannotOpenReason()
{
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
    // Qt hands files to xdg-open; without it nothing can open them.
    if (QStandardPaths::findExecutable(QStringLiteral("xdg-open")).isEmpty())
        return tr("the desktop has no program to open files with (xdg-open, of the xdg-utils "
                  "package, is not installed).");
#endif
    return tr("the desktop has no application for it.");
}

void DocFinder::slotCurrentlyProcessingFileName(QString fileNameStr)
{
    ui->labelProcessingFileName->setText(QStringLiteral("Processing :  ") + fileNameStr);
}

void DocFinder::on_pushButtonSkip_clicked()
{
    LOG_DEBUG() << " -- Started-- " << Qt::endl;
    searchThread->skipCurrentFile();
    LOG_DEBUG() << " -- Ended-- " << Qt::endl;
}

void DocFinder::slotExcelApplicationNotInstalled()
{
    // The box holds up the form's user but not the worker. Its event loop goes on delivering
    // queued signals, so rows can still arrive while it is open.
    QMessageBox::critical(
        this, tr("ERROR"),
        tr("MS-Excel is not installed on your system. Please install to process excel files."));
}

void DocFinder::slotWordApplicationNotInstalled()
{
    QMessageBox::critical(
        this, tr("ERROR"),
        tr("MS-Word is not installed on your system. Please install to process word files."));
}

void DocFinder::slotFileNotReadable(QString filePath, QString reason)
{
    // The form shows nothing for a file it could not read; the log says why.
    LOG_ERROR() << "Could not read" << filePath << ":" << reason << Qt::endl;
}

void DocFinder::slotPartNotReadable(QString filePath, QString part, QString reason)
{
    // Logged as a file it could not read, the part named before the reason.
    slotFileNotReadable(filePath, formats::PartFailure{part, reason}.describe());
}

void DocFinder::slotKeywordReturnPressed()
{
    // While a search runs the button reads "Cancel", and Enter does nothing.
    if (ui->pushButton_Search->text() == QLatin1String("Search"))
        ui->pushButton_Search->click();
}

void DocFinder::slotResultContextMenuRequested(const QPoint& position)
{
    // rowAt gives -1 for a click below the last row, and no menu is shown then.
    const int row = ui->tableWidget->rowAt(position.y());
    if (row < 0)
        return;
    // The path is fetched before the menu opens: rows can be added while menu.exec runs its event
    // loop, and the chosen action must still apply to the row that was clicked.
    const QString path = resultTable->reportedPath(row);
    QMenu menu(this);
    QAction* open = menu.addAction(tr("Open"));
    QAction* openFolder = menu.addAction(tr("Open containing folder"));
    QAction* copyPath = menu.addAction(tr("Copy path"));
    // exec returns null when the menu is dismissed, which matches none of the actions below.
    QAction* chosen = menu.exec(ui->tableWidget->viewport()->mapToGlobal(position));
    if (chosen == open)
        slotLabelLinkActivated(path);
    else if (chosen == openFolder)
        openOnDesktop(QFileInfo(path).absolutePath());
    else if (chosen == copyPath)
        QApplication::clipboard()->setText(QDir::toNativeSeparators(path));
}
