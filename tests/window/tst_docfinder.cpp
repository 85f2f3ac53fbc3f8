/*
 * Tests the DocFinder window from outside: widgets are fetched by object name, clicked or filled,
 * and the resulting texts, table rows, message boxes, clipboard, opened URLs and log lines are
 * compared. Data reaches the form in two ways, through real searches over temporary folders and
 * through match reports queued straight to its slot. Modal boxes, menus and dialogs block the code
 * that opens them, so a timer started beforehand reads and closes them from inside their event
 * loop. Tests share the process's working directory, clipboard and desktop URL handler, so a test
 * that changes the directory or the handler puts it back before it ends.
 */
#include "docfinder.h"
#include "windowprogram.h"
#include "formats/formatregistry.h"
#include "searchfilesthread.h"
#include "support/logcapture.h"

#include <QCheckBox>
#include <QClipboard>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTableWidget>
#include <QTextBlock>
#include <QTextDocument>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <functional>

namespace {

// Creates the parent folders first, since QFile does not, and replaces a file that already exists.
// The QFile closes on return, so the content is on disk before a search reads it. A failing
// QVERIFY leaves this helper but not the calling test, which then goes on without the file.
void writeFile(const QString& path, const QByteArray& content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
}

// Copy of what a message box showed, taken while it is open. The assertions run after the box has
// been closed, when it can no longer be asked.
struct ShownMessage {
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
};

} // namespace

// Records the URLs the desktop would open.
class UrlRecorder : public QObject
{
    Q_OBJECT
public:
    // In order of arrival. Tests also check the size, since an unchanged count shows that nothing
    // was handed to the desktop.
    QList<QUrl> urls;
public Q_SLOTS:
    // QDesktopServices calls this by the name "open" given to setUrlHandler, so it has to stay a
    // slot with that name and one QUrl parameter.
    void open(const QUrl& url) { urls.append(url); }
};

// QtTest runs the private slots in the order they are declared, and a slot whose name ends in
// _data supplies the rows for the test of the same name. Tests build their own forms, so table
// rows and field texts do not carry over from one to the next; log files in the shared working
// directory do.
class DocFinderTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_workingDirectory;

    template <typename T> static T* child(QWidget& form, const char* name)
    {
        // Searches the whole widget tree for an object with both this name and this type. A miss
        // aborts the run instead of returning null, which is why callers use the result without a
        // check.
        T* widget = form.findChild<T*>(QString::fromLatin1(name));
        if (!widget)
            qFatal("no widget %s", name);
        return widget;
    }

    // Clicks Search; a message box that the click opens is read and closed.
    static QList<ShownMessage> clickSearchAndCloseBoxes(DocFinder& form)
    {
        // An empty result means that the form raised no objection and the search could start. If a
        // box does open, the click does not return until the timer has closed it.
        return closeMessageBoxesWhile(
            [&form] { QTest::mouseClick(child<QPushButton>(form, "pushButton_Search"), Qt::LeftButton); });
    }

    // Reports matches to the form as the worker does: queued, in one burst.
    static void reportMatches(DocFinder& form, const QStringList& paths, const QStringList& keywords)
    {
        // Queued calls do nothing until the event loop runs, so after this returns the table is
        // still unchanged and callers wait for the row count with QTRY_COMPARE. The slot is named
        // by a string; a changed name or parameter list shows up here as a failed QVERIFY rather
        // than at compile time.
        for (const QString& path : paths)
            QVERIFY(QMetaObject::invokeMethod(&form, "slotKeywordFoundInFileByThread", Qt::QueuedConnection,
                                              Q_ARG(QString, path), Q_ARG(QStringList, keywords)));
    }

    // Runs fn once the next message box is up, and closes the box.
    static QList<ShownMessage> closeMessageBoxesWhile(const std::function<void()>& fn)
    {
        // The polling timer is started first and fn is then called at once. A box opened by fn
        // runs its own event loop, in which the timer fires, records the box and accepts it, and
        // that lets fn continue. Several boxes in succession are recorded in order; with no box
        // the list stays empty.
        QList<ShownMessage> shown;
        QTimer closer;
        // How often an open box is looked for, in milliseconds. An fn that waits for a box to
        // appear by itself has to keep the event loop running for longer than this.
        closer.setInterval(20);
        // The lambda writes to a local list by reference. That holds because the timer is declared
        // after the list and so is destroyed before it.
        QObject::connect(&closer, &QTimer::timeout, [&shown] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                shown.append({box->windowTitle(), box->text(), box->icon(), box->standardButtons()});
                box->accept();
            }
        });
        closer.start();
        fn();
        return shown;
    }

    static void waitForIdle(DocFinder& form)
    {
        // The button's text is the sign of the running state: "Cancel" during a search, "Search"
        // otherwise. Waiting here also runs the event loop, which delivers what the worker thread
        // has queued. Table rows may still be on their way afterwards, so callers wait for the row
        // count separately.
        QTRY_COMPARE_WITH_TIMEOUT(child<QPushButton>(form, "pushButton_Search")->text(),
                                  QStringLiteral("Search"), 20000);
    }

private Q_SLOTS:
    // The form writes to a "logs" folder relative to the current directory. Moving into a
    // temporary folder keeps those files out of the place the tests were started from and removes
    // them at the end.
    void initTestCase() { QVERIFY(QDir::setCurrent(m_workingDirectory.path())); }

    void initialState()
    {
        DocFinder form;
        form.resize(900, 600);
        form.show();
        // isVisible() is false for children of a window that has not been shown, so the visibility
        // checks below mean something only after this point.
        QVERIFY(QTest::qWaitForWindowExposed(&form));

        QCOMPARE(child<QGroupBox>(form, "groupBox_SearchDir")->title(), QStringLiteral("Search Directory"));
        QCOMPARE(child<QGroupBox>(form, "groupBox_documentType")->title(), QStringLiteral("Document type"));
        QCOMPARE(child<QGroupBox>(form, "groupBox_SearchKeyword")->title(), QStringLiteral("Search Keyword"));
        QCOMPARE(child<QCheckBox>(form, "checkBoxExcelFiles")->text(),
                 QStringLiteral("Excel Files (.xls,.xlsx,.csv,.xlsm,.xltx,.xltm,.xlt,.xlm,.xlsb,.xla,.xlam,.xll,.xlw)"));
        QCOMPARE(child<QCheckBox>(form, "checkBoxWordFiles")->text(),
                 QStringLiteral("Word Files (.doc,.docx,.docm,.dot,.dotm,.dotx,.odt)"));
        QCOMPARE(child<QCheckBox>(form, "checkBoxText_RtfFiles")->text(), QStringLiteral("Text Files (.txt,.rtf)"));
        for (const char* box : {"checkBoxExcelFiles", "checkBoxWordFiles", "checkBoxText_RtfFiles"})
            QVERIFY(child<QCheckBox>(form, box)->isChecked());

        auto* directory = child<QLineEdit>(form, "lineEdit_SelectDirToSearch");
        QVERIFY(directory->isReadOnly());
        QVERIFY(directory->text().isEmpty());
        QCOMPARE(directory->placeholderText(), QStringLiteral("Select parent directory to search..."));
        auto* keywords = child<QLineEdit>(form, "lineEdit_searchKeywordName");
        QVERIFY(keywords->text().isEmpty());
        QCOMPARE(keywords->placeholderText(), QStringLiteral("Enter keywords to search separated by comma"));

        QCOMPARE(child<QPushButton>(form, "pushButton_Search")->text(), QStringLiteral("Search"));
        QCOMPARE(child<QPushButton>(form, "pushButtonSkip")->text(), QStringLiteral("Skip"));
        QCOMPARE(child<QPushButton>(form, "pushButton_SelectDirToSearch")->text(), QStringLiteral("..."));
        QVERIFY(child<QPushButton>(form, "pushButton_Search")->isVisible());
        QVERIFY(child<QLabel>(form, "labeldummy")->isVisible());
        // These widgets exist from the start but stay hidden. The progress bar, its label and Skip
        // appear once a search runs, as searchRunsCancelsAndAccumulatesRows checks.
        for (const char* hidden : {"labelProcessingFileName", "progressBar", "pushButtonSkip",
                                   "label_JoinedBy", "radioButton_JoinedByOr", "radioButton_joinedByAnd"})
            QVERIFY2(!child<QWidget>(form, hidden)->isVisible(), hidden);
        // The choice has a default even though both radio buttons are hidden at this point.
        QVERIFY(child<QRadioButton>(form, "radioButton_JoinedByOr")->isChecked());

        auto* bar = child<QProgressBar>(form, "progressBar");
        // A range of 0 to 0 makes QProgressBar show a busy indicator instead of a percentage.
        QCOMPARE(bar->minimum(), 0);
        QCOMPARE(bar->maximum(), 0);
        QCOMPARE(bar->maximumHeight(), 15);

        auto* table = child<QTableWidget>(form, "tableWidget");
        QCOMPARE(table->columnCount(), 3);
        QCOMPARE(table->rowCount(), 0);
        QCOMPARE(table->horizontalHeaderItem(0)->text(), QStringLiteral("File name"));
        QCOMPARE(table->horizontalHeaderItem(1)->text(), QStringLiteral("Keyword found"));
        QCOMPARE(table->horizontalHeaderItem(2)->text(), QStringLiteral("File path"));
        QCOMPARE(table->columnWidth(0), 250);
        QCOMPARE(table->columnWidth(1), 240);
        QVERIFY(table->horizontalHeader()->stretchLastSection());
        QCOMPARE(table->editTriggers(), QAbstractItemView::NoEditTriggers);
        QCOMPARE(table->selectionMode(), QAbstractItemView::SingleSelection);
        QCOMPARE(table->selectionBehavior(), QAbstractItemView::SelectRows);
        QVERIFY(table->alternatingRowColors());
    }

    // The form's three check boxes are the registry's families on the form,
    // in order, each naming exactly the extensions the registry gives it.
    void familyLabelsMatchTheFormatRegistry()
    {
        DocFinder form;
        // The order matters: entry i is compared with the i-th registry family that is marked for
        // the form, so a reordering on either side fails the test.
        const char* const boxes[] = {"checkBoxExcelFiles", "checkBoxWordFiles", "checkBoxText_RtfFiles"};
        QStringList onForm;
        for (const formats::Family& family : formats::families()) {
            if (family.onForm)
                onForm.append(QLatin1String(family.name));
        }
        // Also guards the loop below, which indexes both lists from 0 to 2.
        QCOMPARE(onForm.size(), 3);
        for (int i = 0; i < 3; ++i) {
            const QString label = child<QCheckBox>(form, boxes[i])->text();
            // Captures what stands between the first opening bracket and the closing one at the
            // end of the label: "Text Files (.txt,.rtf)" gives ".txt,.rtf", which splits into two
            // extensions.
            const QRegularExpressionMatch listed = QRegularExpression(QStringLiteral("\\((.*)\\)$")).match(label);
            QVERIFY2(listed.hasMatch(), qPrintable(label));
            QStringList shown = listed.captured(1).split(QLatin1Char(','));
            QStringList registered;
            for (const formats::Format& format : formats::formats()) {
                if (onForm.at(i) == QLatin1String(format.family))
                    registered.append(QLatin1String(format.extension));
            }
            // Sorting makes the order of the extensions irrelevant, while a missing, additional or
            // doubled one still makes the lists differ.
            shown.sort();
            registered.sort();
            QCOMPARE(shown, registered);
        }
    }

    void writesItsLogBelowTheWorkingDirectory()
    {
        // Earlier tests may have left logs in the same folder, so the new file is found as the
        // difference between the listings before and after.
        const QStringList before = QDir(QStringLiteral("logs")).entryList(QDir::Files);
        {
            // The inner scope ends the form before its log is read. Without it the destructor's
            // line, checked below, would not have been written.
            DocFinder form;
            // A fresh form has its file types checked but no directory, so this click ends in a
            // message box, which the helper closes.
            clickSearchAndCloseBoxes(form); // logs " -- Started-- " at least
        }
        QStringList created = QDir(QStringLiteral("logs")).entryList(QDir::Files);
        for (const QString& old : before)
            created.removeAll(old);
        QCOMPARE(created.size(), 1);
        // Thirteen digits, optionally followed by a dash and a number, which allows for forms that
        // would otherwise get the same name.
        QVERIFY2(QRegularExpression(QStringLiteral("^LogFile-\\d{13}(-\\d+)?\\.txt$")).match(created.first()).hasMatch(),
                 qPrintable(created.first()));
        QFile log(QStringLiteral("logs/") + created.first());
        QVERIFY(log.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(log.readAll());
        // The whole signature is compared as text, so renaming the slot or changing its parameters
        // has to be followed here.
        QVERIFY(text.contains(QStringLiteral("][Debug]:(void DocFinder::on_pushButton_Search_clicked())  -- Started-- ")));
        QVERIFY(text.contains(QStringLiteral("(virtual DocFinder::~DocFinder()) DocFinder Destructor")));
    }

    // Forms started in one millisecond each get a log of their own; the
    // oldest logs beyond the newest 20 are removed.
    void logsAreUniqueAndPruned()
    {
        // A folder of its own gives this test an exact number of logs. In the shared working
        // directory, files from other tests would change which ones are pruned.
        QTemporaryDir folder;
        const QString previous = QDir::currentPath();
        QVERIFY(QDir::setCurrent(folder.path()));
        QVERIFY(QDir().mkpath(QStringLiteral("logs")));
        // Numbers the old logs 1000000000000 to 1000000000024, so that a higher index stands for a
        // newer file.
        for (int i = 0; i < 25; ++i)
            writeFile(QStringLiteral("logs/LogFile-%1.txt").arg(1000000000000LL + i), "old");
        // Lies in the same folder but does not have a log's name, so pruning has to leave it
        // alone.
        writeFile(QStringLiteral("logs/notes.txt"), "not a log");
        {
            // All three forms are alive at the same time and need three different files. If two of
            // them shared a name, fewer old logs would have to go and the checks below would fail.
            DocFinder first;
            DocFinder second;
            DocFinder third;
        }
        const QStringList logs = QDir(QStringLiteral("logs")).entryList({"LogFile-*.txt"}, QDir::Files, QDir::Name);
        // Restored before the checks, since a failing check returns at once and would leave later
        // tests in a folder that is about to be deleted.
        QDir::setCurrent(previous);
        // 25 old logs and 3 new ones make 28. Keeping 20 removes the 8 oldest, so indexes 0 to 7
        // must be gone and 8 to 24 must remain.
        QCOMPARE(logs.size(), DocFinder::kLogFilesKept);
        // The three new ones and the 17 newest old ones.
        for (int i = 0; i < 8; ++i)
            QVERIFY(!logs.contains(QStringLiteral("LogFile-%1.txt").arg(1000000000000LL + i)));
        for (int i = 8; i < 25; ++i)
            QVERIFY(logs.contains(QStringLiteral("LogFile-%1.txt").arg(1000000000000LL + i)));
        QVERIFY(QFileInfo::exists(folder.filePath("logs/notes.txt")));
    }

    // Where no log can be written (logs is a file), a message box says so,
    // once however many forms start.
    void saysOnceThatNoLogCanBeWritten()
    {
        QTemporaryDir folder;
        const QString previous = QDir::currentPath();
        QVERIFY(QDir::setCurrent(folder.path()));
        // A plain file called "logs" stands where the folder would have to be, so neither the
        // folder nor a log inside it can be created.
        writeFile(QStringLiteral("logs"), "a file, not a folder");
        QList<ShownMessage> shown;
        // The second form starts after the first has been destroyed. For the total to stay at one
        // message, the form class has to remember across instances that it has already spoken.
        for (int i = 0; i < 2; ++i) {
            shown += closeMessageBoxesWhile([] {
                DocFinder form;
                form.show();
                // Runs the event loop long enough for the box to open and for several ticks of the
                // closing timer, even if the box comes only after the window is shown.
                QTest::qWait(200);
            });
        }
        QDir::setCurrent(previous);
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown.first().title, QStringLiteral("Information"));
        QVERIFY2(shown.first().text.startsWith(QStringLiteral("No log can be written in ")), qPrintable(shown.first().text));
    }

    // dorvale FOLDER: the first argument that is a folder fills the path
    // field, and the search runs there.
    void startsWithAFolderToSearch()
    {
        QTemporaryDir tree;
        writeFile(tree.filePath("sub/found.txt"), "needle");
        // The program name, the option, its value and the path of a plain file are passed over.
        // tree.path() is the first folder in the list and wins over the "/" behind it.
        QCOMPARE(WindowProgram::folderToSearch({"dorvale", "-style", "fusion", tree.filePath("sub/found.txt"),
                                                tree.path(), "/"}),
                 tree.path());
        // With no folder among the arguments the result is empty.
        QCOMPARE(WindowProgram::folderToSearch({"dorvale", "/nowhere/at/all"}), QString());
        DocFinder form;
        form.show();
        form.setDirectoryToSearch(WindowProgram::folderToSearch({"dorvale", tree.path()}));
        QCOMPARE(child<QLineEdit>(form, "lineEdit_SelectDirToSearch")->text(), QDir::toNativeSeparators(tree.path()));
        child<QLineEdit>(form, "lineEdit_searchKeywordName")->setText(QStringLiteral("needle"));
        // No box means that the directory set from the argument passed the same validation as one
        // chosen by hand.
        QVERIFY(clickSearchAndCloseBoxes(form).isEmpty());
        waitForIdle(form);
        auto* table = child<QTableWidget>(form, "tableWidget");
        QTRY_COMPARE(table->rowCount(), 1);
        QCOMPARE(table->item(0, 2)->text(), QDir::toNativeSeparators(tree.filePath("sub/found.txt")));
    }

    void validationOrderAndTexts_data()
    {
        // Each row expects the message of the first check that fails. The first row breaks all
        // three rules and still expects the file type message, which fixes the order: file type,
        // then directory, then keywords.
        QTest::addColumn<bool>("anyType");
        QTest::addColumn<QString>("directory");
        QTest::addColumn<QString>("keywords");
        QTest::addColumn<QString>("message");
        QTest::newRow("nothing at all") << false << "" << "" << "Please select atleast one file type to search";
        QTest::newRow("no directory") << true << "" << "" << "Please select a directory to search";
        // Three blanks are not an empty string, yet they must count as no keyword. The directory
        // is filled so that validation gets as far as the keywords.
        QTest::newRow("blank keywords") << true << "/tmp" << "   " << "Please enter a valid keyword to search";
    }

    void validationOrderAndTexts()
    {
        QFETCH(bool, anyType);
        QFETCH(QString, directory);
        QFETCH(QString, keywords);
        QFETCH(QString, message);
        DocFinder form;
        form.show();
        for (const char* box : {"checkBoxExcelFiles", "checkBoxWordFiles", "checkBoxText_RtfFiles"})
            child<QCheckBox>(form, box)->setChecked(anyType);
        // The field is read-only for the user, but setText() still works on it.
        child<QLineEdit>(form, "lineEdit_SelectDirToSearch")->setText(directory);
        child<QLineEdit>(form, "lineEdit_searchKeywordName")->setText(keywords);

        const QList<ShownMessage> shown = clickSearchAndCloseBoxes(form);
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown.first().title, QStringLiteral("Information"));
        QCOMPARE(shown.first().text, message);
        QCOMPARE(shown.first().icon, QMessageBox::Warning);
        QCOMPARE(shown.first().buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
        // The button still reads "Search" and the keyword group is still enabled, so the rejected
        // click did not put the form into its running state.
        QCOMPARE(child<QPushButton>(form, "pushButton_Search")->text(), QStringLiteral("Search"));
        QVERIFY(child<QGroupBox>(form, "groupBox_SearchKeyword")->isEnabled());
    }

    void searchRunsCancelsAndAccumulatesRows()
    {
        QTemporaryDir tree;
        // The names are chosen to break careless handling: "&" and "<x>" have a meaning in the
        // label's markup, while "#", "%20" and "?" have one in a URL.
        writeFile(tree.filePath("a&b <x>.txt"), "Budget and tax");
        writeFile(tree.filePath("sub/plain.txt"), "nothing");
        writeFile(tree.filePath("sub/odd #1 %20?.txt"), "a tax form");
        DocFinder form;
        form.show();
        child<QLineEdit>(form, "lineEdit_SelectDirToSearch")->setText(QDir::toNativeSeparators(tree.path()));
        // Splits at the commas into " Budget", "tax", "" and "Budget". The first is trimmed, the
        // third is dropped and logged as keyword 3, and the fourth repeats the first, so
        // "Budget,tax" is what a file holding both words shows.
        child<QLineEdit>(form, "lineEdit_searchKeywordName")->setText(QStringLiteral(" Budget,tax,,Budget"));

        QVERIFY(clickSearchAndCloseBoxes(form).isEmpty());
        // Running state, until finished() arrives.
        auto* search = child<QPushButton>(form, "pushButton_Search");
        // No event loop runs between the click and waitForIdle(), so the end of the search cannot
        // have been handled yet, however quickly the worker finishes. That makes the checks of the
        // running state reliable.
        QCOMPARE(search->text(), QStringLiteral("Cancel"));
        QVERIFY(!child<QGroupBox>(form, "groupBox_documentType")->isEnabled());
        QVERIFY(!child<QGroupBox>(form, "groupBox_SearchDir")->isEnabled());
        QVERIFY(!child<QGroupBox>(form, "groupBox_SearchKeyword")->isEnabled());
        QVERIFY(child<QWidget>(form, "progressBar")->isVisible());
        QVERIFY(child<QWidget>(form, "pushButtonSkip")->isVisible());
        QVERIFY(child<QWidget>(form, "labelProcessingFileName")->isVisible());
        waitForIdle(form);
        QVERIFY(child<QGroupBox>(form, "groupBox_SearchKeyword")->isEnabled());
        QVERIFY(!child<QWidget>(form, "progressBar")->isVisible());
        QVERIFY(child<QLabel>(form, "labelProcessingFileName")->text().startsWith(QStringLiteral("Processing :  ")));

        auto* table = child<QTableWidget>(form, "tableWidget");
        // The empty piece (between the two commas) is left out, and the
        // blank before the first one trimmed.
        QTRY_COMPARE(table->rowCount(), 2);
        // Rows are looked up by file name so that the test does not depend on the order in which
        // the worker reports the files.
        QMap<QString, int> rowOfName;
        for (int row = 0; row < table->rowCount(); ++row) {
            const QString path = table->item(row, 2)->text();
            rowOfName.insert(QFileInfo(path).fileName(), row);
        }
        // The default of -1 marks a name without a row. It must be caught before the value is used
        // as a row number.
        const int special = rowOfName.value("a&b <x>.txt", -1);
        QVERIFY(special >= 0);
        QVERIFY(!rowOfName.contains("plain.txt"));
        // The log names the piece left out.
        bool logged = false;
        // The test does not know which log belongs to this form, so it looks through them all. The
        // form is still alive, so the line must already be in the file and not be held back until
        // the form closes.
        for (const QString& name : QDir(QStringLiteral("logs")).entryList({"LogFile-*.txt"}, QDir::Files)) {
            QFile log(QStringLiteral("logs/") + name);
            logged = logged
                || (log.open(QIODevice::ReadOnly)
                    && log.readAll().contains("keyword 3 of the comma list is empty and is left out"));
        }
        QVERIFY(logged);
        // Keywords as split, joined by a comma, each once.
        QCOMPARE(table->item(special, 1)->text(), QStringLiteral("Budget,tax"));
        QCOMPARE(table->item(special, 2)->text(), QDir::toNativeSeparators(tree.filePath("a&b <x>.txt")));
        auto* link = qobject_cast<QLabel*>(table->cellWidget(special, 0));
        QVERIFY(link);
        // The name shows as text, not as markup.
        QTextDocument rendered;
        // Parsing the label as a rich text view would and reading it back gives what the user
        // sees. An unescaped "<x>" would be taken for a tag and be missing from the result.
        rendered.setHtml(link->text());
        QCOMPARE(rendered.toPlainText(), QStringLiteral("a&b <x>.txt"));

        // A link opens the reported file as a local file URL.
        UrlRecorder recorder;
        // The handler applies to the whole process and points at a local object. It is removed
        // again before the recorder goes out of scope and before the checks that could return
        // early.
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &recorder, "open");
        const int odd = rowOfName.value("odd #1 %20?.txt", -1);
        QVERIFY(odd >= 0);
        auto* oddLink = qobject_cast<QLabel*>(table->cellWidget(odd, 0));
        // Calling the signal by name emits it as a click on the link would, without having to find
        // the link's position in the label.
        QVERIFY(QMetaObject::invokeMethod(oddLink, "linkActivated",
                                          Q_ARG(QString, tree.filePath("sub/odd #1 %20?.txt"))));
        QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
        QCOMPARE(recorder.urls.size(), 1);
        // The path must come back unchanged. If it were parsed as URL text, "#" would start a
        // fragment and "%20" would turn into a blank, and another file would be opened.
        QCOMPARE(recorder.urls.first().toLocalFile(), tree.filePath("sub/odd #1 %20?.txt"));

        // A second search adds its rows below the first ones.
        child<QLineEdit>(form, "lineEdit_searchKeywordName")->setText(QStringLiteral("nothing"));
        QVERIFY(clickSearchAndCloseBoxes(form).isEmpty());
        waitForIdle(form);
        QTRY_COMPARE(table->rowCount(), 3);
        // The two rows of the first search keep indexes 0 and 1, so the new match is at 2.
        QCOMPARE(table->item(2, 1)->text(), QStringLiteral("nothing"));
    }

    void linkTargetSurvivesMarkup()
    {
        QTemporaryDir tree;
        // The quote would end the href attribute early if left unescaped, and the literal "&amp;"
        // would be decoded to "&". Either way the link would point to a file that does not exist.
        writeFile(tree.filePath("q\"uote&amp;.txt"), "needle");
        DocFinder form;
        form.show();
        child<QLineEdit>(form, "lineEdit_SelectDirToSearch")->setText(tree.path());
        child<QLineEdit>(form, "lineEdit_searchKeywordName")->setText(QStringLiteral("needle"));
        clickSearchAndCloseBoxes(form);
        waitForIdle(form);
        auto* table = child<QTableWidget>(form, "tableWidget");
        QTRY_COMPARE(table->rowCount(), 1);
        auto* link = qobject_cast<QLabel*>(table->cellWidget(0, 0));
        // The label parses its own text: the activated target must be the path.
        QTextDocument rendered;
        rendered.setHtml(link->text());
        // The label holds a single link, so the first block is enough, and the loop leaves the
        // target of its last fragment.
        QTextBlock block = rendered.begin();
        QString anchor;
        for (auto it = block.begin(); !it.atEnd(); ++it)
            anchor = it.fragment().charFormat().anchorHref();
        QCOMPARE(anchor, tree.filePath("q\"uote&amp;.txt"));
    }

    void cancelTwiceReturnsToIdleOnce()
    {
        QTemporaryDir tree;
        // 3000 files in 30 folders, 100 in each, give the worker enough to do that it is still
        // busy when the clicks below arrive.
        for (int i = 0; i < 3000; ++i)
            writeFile(tree.filePath(QStringLiteral("d%1/f%2.txt").arg(i % 30).arg(i)), "text");
        DocFinder form;
        form.show();
        child<QLineEdit>(form, "lineEdit_SelectDirToSearch")->setText(tree.path());
        child<QLineEdit>(form, "lineEdit_searchKeywordName")->setText(QStringLiteral("absent"));
        clickSearchAndCloseBoxes(form);
        auto* search = child<QPushButton>(form, "pushButton_Search");
        QCOMPARE(search->text(), QStringLiteral("Cancel"));
        // The two clicks follow each other without a wait for the worker's end. If the first one
        // put the button back to "Search" at once, the second would start a new search instead of
        // repeating the request to cancel.
        QTest::mouseClick(search, Qt::LeftButton);
        QTest::mouseClick(search, Qt::LeftButton);
        // Cancel only asks: the form stays running until the thread ends.
        waitForIdle(form);
        QVERIFY(child<QGroupBox>(form, "groupBox_SearchDir")->isEnabled());
        // The files contain "text" and the keyword is "absent", so no row may appear, whether or
        // not the search got through all files.
        QCOMPARE(child<QTableWidget>(form, "tableWidget")->rowCount(), 0);
    }

    void burstOfReportsKeepsOrderAndEveryRow()
    {
        LogCapture log;
        DocFinder form;
        form.resize(900, 700);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        const int count = 5000;
        QStringList paths;
        // "<b>" and "&" in every name make an unescaped label text show up in the comparison
        // below. The files do not exist, which does not matter for listing them.
        for (int i = 0; i < count; ++i)
            paths.append(QStringLiteral("/data/d%1/<b>report %2 & co.txt").arg(i % 7).arg(i));
        // The blank before "Budget" is deliberate. The slot joins the keywords with a bare comma
        // and does not trim them, so the cell reads "tax, Budget".
        reportMatches(form, paths, {QStringLiteral("tax"), QStringLiteral(" Budget")});

        auto* table = child<QTableWidget>(form, "tableWidget");
        QTRY_COMPARE_WITH_TIMEOUT(table->rowCount(), count, 30000);
        // The view lays itself out a moment later: then it can scroll.
        QTRY_VERIFY(table->verticalScrollBar()->maximum() > 0);
        // Every row, in report order; the link label of each row is there
        // once its row is in view.
        for (int row = 0; row < count; ++row) {
            // paths is in report order, so comparing row by row proves both that nothing was lost
            // and that nothing changed places.
            const QString path = paths.at(row);
            QCOMPARE(table->item(row, 1)->text(), QStringLiteral("tax, Budget"));
            QCOMPARE(table->item(row, 2)->text(), QDir::toNativeSeparators(path));
            if (!table->cellWidget(row, 0))
                table->scrollToItem(table->item(row, 2), QAbstractItemView::PositionAtTop);
            // No event loop runs between scrolling and this lookup, apart from what scrollToItem()
            // does itself, so the label has to be created as part of the scrolling.
            auto* link = qobject_cast<QLabel*>(table->cellWidget(row, 0));
            QVERIFY2(link, qPrintable(QString::number(row)));
            // The link target is the reported path as it came, with its forward slashes, while
            // column 2 shows it with native separators. Both the target and the visible name are
            // escaped.
            QCOMPARE(link->text(), QStringLiteral("<a href=\"") + path.toHtmlEscaped() + QStringLiteral("\">")
                                       + QFileInfo(path).fileName().toHtmlEscaped() + QStringLiteral("</a>"));
        }
        // Labels live only while their row is in view: a few dozen, not thousands.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // A label given up with deleteLater() remains a child of the viewport until its
        // DeferredDelete event is handled. The flush just before keeps such labels out of this
        // count.
        const int labels = table->viewport()->findChildren<QLabel*>().size();
        // The two extra rows allow for rows cut off at the top and bottom edge. A viewport of 600
        // pixels with rows of 30 would allow 22 labels.
        const int rowsInView = table->viewport()->height() / table->rowHeight(0) + 2;
        QVERIFY2(labels <= rowsInView, qPrintable(QStringLiteral("%1 labels").arg(labels)));

        // The last label's link still opens its file.
        UrlRecorder recorder;
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &recorder, "open");
        QTemporaryDir tree;
        // Unlike the 5000 reported paths this file has to exist, because the form does not hand a
        // missing file to the desktop.
        writeFile(tree.filePath("last.txt"), "x");
        reportMatches(form, {tree.filePath("last.txt")}, {QStringLiteral("x")});
        QTRY_COMPARE(table->rowCount(), count + 1);
        // A label exists only for a row in view, so the new last row has to be scrolled to before
        // its label can be fetched.
        table->scrollToBottom();
        auto* last = qobject_cast<QLabel*>(table->cellWidget(count, 0));
        QVERIFY(last);
        QVERIFY(QMetaObject::invokeMethod(last, "linkActivated", Q_ARG(QString, tree.filePath("last.txt"))));
        QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
        QCOMPARE(recorder.urls.size(), 1);
        QCOMPARE(recorder.urls.first().toLocalFile(), tree.filePath("last.txt"));

        // Each row wrote its two lines, in order.
        const QStringList lines = log.messagesOf(
            QStringLiteral("void DocFinder::slotKeywordFoundInFileByThread(QString, QStringList)"));
        // 5000 reports and one more, with two lines each, make 10002. However the form groups the
        // appending of rows, each report has to log its own pair.
        QCOMPARE(lines.size(), 2 * (count + 1));
        for (int i = 0; i < lines.size(); i += 2) {
            QCOMPARE(lines.at(i), QStringLiteral("-- Started--"));
            QCOMPARE(lines.at(i + 1), QStringLiteral("-- Ended--"));
        }
    }

    // One slice that takes the table across 10 rows widens the row header,
    // which resizes the view while the rows are being appended.
    void linksOfRowsAppendedAcrossAWiderRowHeader_data()
    {
        // "before" rows arrive first and the rest in a second burst. Row number 10 is the first
        // with two digits, so in every data row the second burst takes the header from one digit,
        // or from no rows, to two.
        QTest::addColumn<int>("before");
        QTest::addColumn<int>("after");
        QTest::newRow("6 to 14") << 6 << 14;
        QTest::newRow("3 to 23") << 3 << 23;
        // The smallest step over the boundary: a single row, which is itself the one that widens
        // the header.
        QTest::newRow("9 to 10") << 9 << 10;
        // Here the first burst is empty, and the wait for zero rows passes at once.
        QTest::newRow("0 to 15") << 0 << 15;
    }

    void linksOfRowsAppendedAcrossAWiderRowHeader()
    {
        QFETCH(int, before);
        QFETCH(int, after);
        DocFinder form;
        // High enough for the largest case of 23 rows to be in view without scrolling, since rows
        // outside the view have no label.
        form.resize(900, 1400);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        auto* table = child<QTableWidget>(form, "tableWidget");
        QStringList paths;
        for (int i = 0; i < after; ++i)
            paths.append(QStringLiteral("/data/file %1.txt").arg(i));
        reportMatches(form, paths.mid(0, before), {QStringLiteral("tax")});
        QTRY_COMPARE(table->rowCount(), before);
        reportMatches(form, paths.mid(before), {QStringLiteral("tax")});
        QTRY_COMPARE(table->rowCount(), after);
        QCoreApplication::processEvents();
        // rowAt() gives -1 when the lowest pixel lies below the last row, which means that all
        // rows fit. Otherwise the index plus one is the number of rows in view: 12 means 13 rows.
        const int lastInView = table->rowAt(table->viewport()->height() - 1);
        const int rowsInView = lastInView < 0 ? after : lastInView + 1;
        // Makes sure the window is large enough before labels are checked, so that a missing label
        // below points to the form and not to a row out of view.
        QVERIFY2(rowsInView == after, qPrintable(QStringLiteral("%1 rows in view").arg(rowsInView)));
        for (int row = 0; row < after; ++row) {
            auto* link = qobject_cast<QLabel*>(table->cellWidget(row, 0));
            QVERIFY2(link, qPrintable(QString::number(row)));
            QCOMPARE(link->text(), QStringLiteral("<a href=\"%1\">%2</a>").arg(paths.at(row), QFileInfo(paths.at(row)).fileName()));
        }
    }

    void enterInTheKeywordFieldSearches()
    {
        QTemporaryDir tree;
        // 2000 files keep the search going while the second Enter is sent, and since every one
        // matches, the row count later shows whether the search ran to its end.
        for (int i = 0; i < 2000; ++i)
            writeFile(tree.filePath(QStringLiteral("d%1/f%2.txt").arg(i % 20).arg(i)), "needle");
        LogCapture log;
        DocFinder form;
        form.show();
        child<QLineEdit>(form, "lineEdit_SelectDirToSearch")->setText(tree.path());
        auto* keywords = child<QLineEdit>(form, "lineEdit_searchKeywordName");
        keywords->setText(QStringLiteral("needle"));
        keywords->setFocus();
        QTest::keyClick(keywords, Qt::Key_Return);
        auto* search = child<QPushButton>(form, "pushButton_Search");
        // The keyword group is disabled during a search, so a key press would not reach the field
        // any more. The next step therefore emits returnPressed directly.
        QCOMPARE(search->text(), QStringLiteral("Cancel"));
        // Enter while the search runs neither cancels it nor starts another.
        QVERIFY(QMetaObject::invokeMethod(keywords, "returnPressed"));
        waitForIdle(form);
        QTRY_COMPARE(child<QTableWidget>(form, "tableWidget")->rowCount(), 2000);
        // One pair of lines means that the click slot ran once in all. A second Enter that reached
        // it, to cancel or to start anew, would have added another pair.
        QCOMPARE(log.messagesOf(QStringLiteral("void DocFinder::on_pushButton_Search_clicked()")),
                 QStringList({QStringLiteral("-- Started--"), QStringLiteral("-- Ended--")}));
    }

    void copyingRowsGivesTabSeparatedText()
    {
        DocFinder form;
        form.show();
        reportMatches(form, {QStringLiteral("/data/a.txt")}, {QStringLiteral("tax")});
        // This name holds both a tab, which separates the copied fields, and quotes, which enclose
        // them.
        reportMatches(form, {QStringLiteral("/data/odd\tname \"x\".txt")},
                      {QStringLiteral("tax"), QStringLiteral("Budget")});
        auto* table = child<QTableWidget>(form, "tableWidget");
        QTRY_COMPARE(table->rowCount(), 2);

        table->setFocus();
        table->selectRow(0);
        QTest::keyClick(table, Qt::Key_C, Qt::ControlModifier);
        // The copied row starts with the bare file name and not with the markup of the link label
        // shown in column 0.
        QCOMPARE(QApplication::clipboard()->text(),
                 QStringLiteral("a.txt\ttax\t") + QDir::toNativeSeparators(QStringLiteral("/data/a.txt")));
        // A field holding a tab or a quote is quoted, with its quotes doubled.
        table->selectRow(1);
        QTest::keyClick(table, Qt::Key_C, Qt::ControlModifier);
        // Name and path contain the tab and the quotes, so both are enclosed and "x" becomes
        // ""x"". The keywords need no quoting, as a comma does not separate fields here.
        QCOMPARE(QApplication::clipboard()->text(),
                 QStringLiteral("\"odd\tname \"\"x\"\".txt\"\ttax,Budget\t\"")
                     + QDir::toNativeSeparators(QStringLiteral("/data/odd\tname \"\"x\"\".txt")) + "\"");
    }

    void rowMenu_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("openedPath"); // relative to the tree, empty: nothing opened
        QTest::addColumn<QString>("clipboard");  // relative to the tree, empty: not copied
        QTest::newRow("open") << "Open" << "sub/report.txt" << "";
        // The folder that holds the file is opened, not the file itself and not the top folder of
        // the tree.
        QTest::newRow("open folder") << "Open containing folder" << "sub" << "";
        QTest::newRow("copy path") << "Copy path" << "" << "sub/report.txt";
    }

    void rowMenu()
    {
        QFETCH(QString, action);
        QFETCH(QString, openedPath);
        QFETCH(QString, clipboard);
        QTemporaryDir tree;
        writeFile(tree.filePath("sub/report.txt"), "x");
        DocFinder form;
        form.show();
        reportMatches(form, {tree.filePath("sub/report.txt")}, {QStringLiteral("x")});
        auto* table = child<QTableWidget>(form, "tableWidget");
        QTRY_COMPARE(table->rowCount(), 1);
        // The clipboard outlives a test and may still hold text from the copying test. The rows
        // that open something expect it to be empty at the end.
        QApplication::clipboard()->clear();

        QStringList offered;
        QTimer chooser;
        chooser.setInterval(20);
        // The menu runs its own event loop while it is open, so the choice has to be made from
        // this timer, which was started before the menu is requested.
        QObject::connect(&chooser, &QTimer::timeout, [&offered, &action, &chooser] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!menu)
                return;
            // Stopped before the key press, so that a tick during it cannot collect the entries
            // and choose a second time.
            chooser.stop();
            for (QAction* item : menu->actions()) {
                offered.append(item->text());
                if (item->text() == action)
                    menu->setActiveAction(item);
            }
            // Return triggers the entry made active in the loop above.
            QTest::keyClick(menu, Qt::Key_Return);
        });
        chooser.start();
        UrlRecorder recorder;
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &recorder, "open");
        // The request carries a position in the table's viewport, and the centre of the cell for
        // row 0 tells the form which row is meant.
        const QRect cell = table->visualRect(table->model()->index(0, 2));
        QVERIFY(QMetaObject::invokeMethod(table, "customContextMenuRequested", Q_ARG(QPoint, cell.center())));
        // The request above has returned, so the menu is closed and the chosen action has run.
        // Only then may the handler be removed.
        QDesktopServices::unsetUrlHandler(QStringLiteral("file"));

        // Compared as a list, so the entries and their order are both fixed.
        QCOMPARE(offered, QStringList({"Open", "Open containing folder", "Copy path"}));
        if (openedPath.isEmpty()) {
            QVERIFY(recorder.urls.isEmpty());
        } else {
            QCOMPARE(recorder.urls.size(), 1);
            QCOMPARE(recorder.urls.first().toLocalFile(), tree.filePath(openedPath));
        }
        QCOMPARE(QApplication::clipboard()->text(),
                 clipboard.isEmpty() ? QString() : QDir::toNativeSeparators(tree.filePath(clipboard)));
    }

    void fileTheDesktopCannotOpenIsExplained()
    {
        QTemporaryDir tree;
        writeFile(tree.filePath("kept.xyz"), "x");
        writeFile(tree.filePath("gone.txt"), "x");
        DocFinder form;
        form.show();
        reportMatches(form, {tree.filePath("kept.xyz"), tree.filePath("gone.txt")}, {QStringLiteral("x")});
        auto* table = child<QTableWidget>(form, "tableWidget");
        QTRY_COMPARE(table->rowCount(), 2);
        // Removed after it was reported, so the row exists while its file does not.
        QVERIFY(QFile::remove(tree.filePath("gone.txt")));
        // Passes on the native path from column 2, as a click on the link would pass its target. A
        // failing QVERIFY in here ends the lambda, not the test.
        auto activate = [table](int row) {
            auto* link = qobject_cast<QLabel*>(table->cellWidget(row, 0));
            QVERIFY(link);
            QVERIFY(QMetaObject::invokeMethod(link, "linkActivated",
                                              Q_ARG(QString, table->item(row, 2)->text())));
        };

        // A desktop that opens the file: no message.
        UrlRecorder recorder;
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &recorder, "open");
        // With a handler set for the file scheme, opening counts as successful, so no box may
        // appear.
        QVERIFY(closeMessageBoxesWhile([&] { activate(0); }).isEmpty());
        QCOMPARE(recorder.urls.size(), 1);
        // A file that is gone is not handed to the desktop.
        QList<ShownMessage> shown = closeMessageBoxesWhile([&] { activate(1); });
        // Still one from the file opened before: the form has to notice that the file is missing
        // before it turns to the desktop.
        QCOMPARE(recorder.urls.size(), 1);
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown.first().title, QStringLiteral("Information"));
        QCOMPARE(shown.first().icon, QMessageBox::Warning);
        QCOMPARE(shown.first().text, QDir::toNativeSeparators(tree.filePath("gone.txt"))
                                         + QStringLiteral(" cannot be opened: it does not exist any more."));
        QDesktopServices::unsetUrlHandler(QStringLiteral("file"));

        // No handler: the headless platform opens nothing, and says so.
        shown = closeMessageBoxesWhile([&] { activate(0); });
        QCOMPARE(shown.size(), 1);
        // Only the beginning is compared; the rest of the sentence is left open.
        QVERIFY2(shown.first().text.startsWith(QDir::toNativeSeparators(tree.filePath("kept.xyz"))
                                               + QStringLiteral(" cannot be opened: the desktop has no ")),
                 qPrintable(shown.first().text));
        QCOMPARE(shown.first().buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    }

    void unreadableFilesAreLoggedWithTheirReason()
    {
        QTemporaryDir tree;
        // Has the extension of a Word file but not its zip container, so it fails as a whole. The
        // second file fails in one part only, which lets the test tell the two kinds of message
        // apart.
        writeFile(tree.filePath("broken.docx"), "not a zip package");
        // Read but for its footnotes: the part is named before the reason.
        QVERIFY(QFile::copy(QStringLiteral(DORVALE_TEST_DATA "/docx/broken-footnotes.docx"), tree.filePath("notes.docx")));
        // Declared before the form, so that it is there from the form's first line and outlives
        // its last one.
        LogCapture log;
        DocFinder form;
        form.show();
        child<QLineEdit>(form, "lineEdit_SelectDirToSearch")->setText(tree.path());
        child<QLineEdit>(form, "lineEdit_searchKeywordName")->setText(QStringLiteral("x"));
        QVERIFY(clickSearchAndCloseBoxes(form).isEmpty());
        waitForIdle(form);
        QStringList errors;
        for (const LogCapture::Entry& entry : log.entries()) {
            // The capture also holds lines from other functions, so the entries are picked by the
            // signature of the slot that receives the worker's read errors.
            if (entry.function == QStringLiteral("void DocFinder::slotFileNotReadable(QString, QString)")) {
                QCOMPARE(entry.level, Logger::Error);
                errors.append(entry.message);
            }
        }
        QCOMPARE(errors.size(), 2);
        // Both messages start with the same text and folder, so sorting puts broken.docx before
        // notes.docx, whichever the worker reached first.
        errors.sort();
        QVERIFY2(errors.first().startsWith(QStringLiteral("Could not read \"") + tree.filePath("broken.docx")
                                           + QStringLiteral("\" : \"")),
                 qPrintable(errors.first()));
        QVERIFY2(errors.last().startsWith(QStringLiteral("Could not read \"") + tree.filePath("notes.docx")
                                          + QStringLiteral("\" : \"footnotes: ")),
                 qPrintable(errors.last()));
        // Exactly one line break per message, so a reason that spans several lines would be
        // noticed.
        for (const QString& error : qAsConst(errors))
            QCOMPARE(error.count(QLatin1Char('\n')), 1);
    }

    void missingApplicationMessages_data()
    {
        // The signal's name selects the matching slot below; the slot is then called on the form
        // directly, with no search and no worker involved.
        QTest::addColumn<QByteArray>("signal");
        QTest::addColumn<QString>("text");
        QTest::newRow("spreadsheet") << QByteArray("signalExcelApplicationNotInstalled")
                                     << "MS-Excel is not installed on your system. Please install to process excel files.";
        QTest::newRow("word processor") << QByteArray("signalWordApplicationNotInstalled")
                                        << "MS-Word is not installed on your system. Please install to process word files.";
    }

    void missingApplicationMessages()
    {
        QFETCH(QByteArray, signal);
        QFETCH(QString, text);
        DocFinder form;
        form.show();
        QList<ShownMessage> shown;
        // Has to be set up before the slot is called, because the slot does not return while its
        // box is open. If no box is up after 50 ms the list stays empty and the size check fails.
        QTimer::singleShot(50, [&shown] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                shown.append({box->windowTitle(), box->text(), box->icon(), box->standardButtons()});
                box->accept();
            }
        });
        const QByteArray slot = signal == "signalExcelApplicationNotInstalled"
                                    ? QByteArray("slotExcelApplicationNotInstalled")
                                    : QByteArray("slotWordApplicationNotInstalled");
        // Form and test live in the same thread, so this is a direct call that comes back once the
        // box has been accepted.
        QVERIFY(QMetaObject::invokeMethod(&form, slot.constData()));
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown.first().title, QStringLiteral("ERROR"));
        QCOMPARE(shown.first().text, text);
        QCOMPARE(shown.first().icon, QMessageBox::Critical);
        QCOMPARE(shown.first().buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    }

    void directoryDialogFillsTheFieldWithNativeSeparators()
    {
        QTemporaryDir chosen;
        DocFinder form;
        form.show();
        auto* field = child<QLineEdit>(form, "lineEdit_SelectDirToSearch");
        // A recognisable text, so that a cancelled dialog which empties the field would be
        // noticed.
        field->setText(QStringLiteral("previous"));

        // Cancelled: the previous text stays.
        QTimer::singleShot(100, [] {
            if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget()))
                dialog->reject();
        });
        QTest::mouseClick(child<QPushButton>(form, "pushButton_SelectDirToSearch"), Qt::LeftButton);
        QCOMPARE(field->text(), QStringLiteral("previous"));

        QString caption;
        QTimer::singleShot(100, [&caption, &chosen] {
            if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
                // Read here because the dialog is gone once the click returns. A caption that is
                // still empty afterwards means that no dialog was found.
                caption = dialog->windowTitle();
                dialog->setDirectory(chosen.path());
                // accept() is protected in QFileDialog, so it is called by name through the
                // meta-object system.
                QMetaObject::invokeMethod(dialog, "accept");
            }
        });
        QTest::mouseClick(child<QPushButton>(form, "pushButton_SelectDirToSearch"), Qt::LeftButton);
        QCOMPARE(caption, QStringLiteral("Select Directory"));
        QCOMPARE(field->text(), QDir::toNativeSeparators(chosen.path()));
    }
};

// Provides main() with a QApplication, which the widgets need. The moc file included after it
// holds the meta-object code for the Q_OBJECT classes, which are defined in this source file and
// not in a header.
QTEST_MAIN(DocFinderTest)
#include "tst_docfinder.moc"
