/*
 * Runs searchFilesThread over small directory trees on disk and checks which files it selects,
 * what it logs and which signals it sends. A test builds its tree in a temporary directory, passes
 * root, extensions and keywords to setSearchParameters, starts the worker and waits for it before
 * reading any result. Signal spies and the log capture have to exist before start(), or early
 * events are lost. Since the order of directory entries is not fixed, lists of names are sorted
 * before they are compared.
 */
#include "searchfilesthread.h"
#include "engine/filename.h"
#include "support/logcapture.h"
#include "support/nativetree.h"
#include "support/withoutreadcapabilities.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

namespace {

// Log lines are looked up by this exact text, so a change to the signature of run() has to be made
// here too, or messagesOf() finds nothing.
const char* const kRunFunction = "virtual void searchFilesThread::run()";

// Creates the missing parent folders first, so a test can name a deep path directly. QVERIFY
// returns only from this helper: after a failed open the test is marked as failed but its body
// goes on.
void writeFile(const QString& path, const QByteArray& content = QByteArray())
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
}

// Runs one search to its end and returns the names announced as selected.
QStringList selectedNames(searchFilesThread& worker)
{
    // QSignalSpy records in the emitting thread, so no event loop is needed here. Reading the spy
    // without a lock is sound because wait() has returned by then.
    QSignalSpy processing(&worker, &searchFilesThread::signalProcessingFileName);
    worker.start();
    worker.wait();
    QStringList names;
    for (const QList<QVariant>& arguments : qAsConst(processing))
        names.append(arguments.at(0).toString());
    names.sort();
    return names;
}

} // namespace

// The class has no members and each test makes its own worker, so tests can run alone or in
// another order. Only the encoding chosen in initTestCase carries over from one to the next.
class WalkTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // As the programs do at start, so that office files are opened by
        // the bytes of their names too.
        filename::useForLocalEncoding();
    }

    void visitsEveryDepthAndHiddenEntriesButNotLinkedDirectories()
    {
        QTemporaryDir dir;
        writeFile(dir.filePath("top.txt"));
        writeFile(dir.filePath("a/b/c/deep.txt"));
        writeFile(dir.filePath(".hidden.txt"));
        writeFile(dir.filePath(".hiddendir/inside.txt"));
        writeFile(dir.filePath("real/linked.txt"));
        // A walk that followed this link would meet linked.txt twice, once under real and once
        // under link, and the expected list holds it once.
        QVERIFY(QFile::link(dir.filePath("real"), dir.filePath("link")));

        searchFilesThread worker;
        // The files are empty and cannot contain "zzz". Their names are still expected, because a
        // file is announced for its extension before its content matters.
        worker.setSearchParameters(QDir::toNativeSeparators(dir.path()), {".txt"}, {"zzz"}, "OR");
        QCOMPARE(selectedNames(worker),
                 QStringList({".hidden.txt", "deep.txt", "inside.txt", "linked.txt", "top.txt"}));
    }

    // The extension column is the text that run() should log, from the last dot on and in the case
    // of the file name. For "report.final.docx" that is ".docx", for "file." it is a lone "." and
    // for "README" it is empty.
    void selectsByTheLastExtensionInAnyCase_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QString>("extension");
        QTest::addColumn<QStringList>("requested");
        QTest::addColumn<bool>("selected");
        const QStringList all{".txt", ".rtf", ".docx", ".xlsx"};
        QTest::newRow("plain") << "notes.txt" << ".txt" << all << true;
        QTest::newRow("two dots") << "report.final.docx" << ".docx" << all << true;
        QTest::newRow("upper case") << "Budget.XLSX" << ".XLSX" << all << true;
        QTest::newRow("dot first") << ".txt" << ".txt" << all << true;
        QTest::newRow("no dot") << "README" << "" << all << false;
        QTest::newRow("double dot") << "a..txt" << ".txt" << all << true;
        QTest::newRow("trailing dot") << "file." << "." << all << false;
        QTest::newRow("other last") << "notes.txt.bak" << ".bak" << all << false;
        // The extension is one the program knows, but this search did not ask for it, so the
        // requested list alone decides.
        QTest::newRow("not ticked") << "sheet.xlsx" << ".xlsx" << QStringList{".txt"} << false;
    }

    void selectsByTheLastExtensionInAnyCase()
    {
        QFETCH(QString, fileName);
        QFETCH(QString, extension);
        QFETCH(QStringList, requested);
        QFETCH(bool, selected);
        QTemporaryDir dir;
        writeFile(dir.filePath(fileName));

        LogCapture log;
        searchFilesThread worker;
        worker.setSearchParameters(dir.path(), requested, {"k"}, "OR");
        // The comparison is with the file name as written, so "Budget.XLSX" has to be announced in
        // its own case although ".xlsx" was requested.
        QCOMPARE(selectedNames(worker), selected ? QStringList{fileName} : QStringList{});
        const QString quoted = extension.isEmpty() ? QStringLiteral("\"\"")
                                                   : QLatin1Char('"') + extension + QLatin1Char('"');
        // The whole list is compared, so one file must give exactly one line from run(). For
        // "Budget.XLSX" it is: ExtendsioSTr ==  ".XLSX"  fileTypeMatched ==  true.
        QCOMPARE(log.messagesOf(kRunFunction),
                 QStringList{QStringLiteral("ExtendsioSTr ==  %1  fileTypeMatched ==  %2")
                                 .arg(quoted, selected ? "true" : "false")});
    }

    void emptyExtensionListSelectsNothing()
    {
        QTemporaryDir dir;
        writeFile(dir.filePath("a.txt"));
        writeFile(dir.filePath("b.docx"));
        LogCapture log;
        searchFilesThread worker;
        worker.setSearchParameters(dir.path(), {}, {"k"}, "OR");
        QCOMPARE(selectedNames(worker), QStringList{});
        // Two negative verdicts show that both files were visited and rejected, not that the walk
        // was left out because the list was empty.
        QCOMPARE(log.messagesOf(kRunFunction).filter("fileTypeMatched ==  false").size(), 2);
    }

    void stopBeforeTheWalkEndsAtTheFirstEntry()
    {
        QTemporaryDir dir;
        writeFile(dir.filePath("a.txt"));
        writeFile(dir.filePath("b.txt"));
        LogCapture log;
        searchFilesThread worker;
        QSignalSpy finished(&worker, &QThread::finished);
        worker.setSearchParameters(dir.path(), {".txt"}, {"k"}, "OR");
        // The stop is requested before start(), so this also checks that starting the thread does
        // not clear the flag.
        worker.stopThread();
        QCOMPARE(selectedNames(worker), QStringList{});
        // There are two files but one line: the walk ends at the first entry and does not go on to
        // log a stop for the second.
        QCOMPARE(log.messagesOf(kRunFunction), QStringList{"Stopping thread"});

        // The next request clears the flag.
        worker.setSearchParameters(dir.path(), {".txt"}, {"k"}, "OR");
        // The same worker is started a second time, which QThread allows once the first run has
        // ended; selectedNames() has waited for that.
        QCOMPARE(selectedNames(worker), QStringList({"a.txt", "b.txt"}));
    }

    void skipBetweenFilesDoesNotSkipTheNextFile()
    {
        QTemporaryDir dir;
        writeFile(dir.filePath("a.txt"), "the keyword k");
        writeFile(dir.filePath("b.txt"), "the keyword k");
        LogCapture log;
        searchFilesThread worker;
        // A skip requested after a file's report is cleared at the next entry.
        log.onEntry = [&worker](const LogCapture::Entry& entry) {
            // The "Found File" line serves as the hook because it is logged once a file has
            // matched, which puts the skip request between that file and the next.
            if (entry.message.startsWith(QLatin1String("Found File == ")))
                worker.skipCurrentFile();
        };
        QSignalSpy found(&worker, &searchFilesThread::signalKeywordFoundInFile);
        worker.setSearchParameters(dir.path(), {".txt"}, {"k"}, "OR");
        worker.start();
        worker.wait();
        QCOMPARE(found.size(), 2);
        // Two reports alone would not show that the request was dropped in time. The missing log
        // line shows that no check ever saw the flag set.
        QCOMPARE(log.count(QStringLiteral("Skipping current file")), 0);
    }

    void missingRootFinishesWithNoOtherSignal()
    {
        searchFilesThread worker;
        QSignalSpy processing(&worker, &searchFilesThread::signalProcessingFileName);
        QSignalSpy found(&worker, &searchFilesThread::signalKeywordFoundInFile);
        QSignalSpy finished(&worker, &QThread::finished);
        worker.setSearchParameters(QStringLiteral("/nonexistent/dorvale/root"), {".txt"}, {"k"}, "OR");
        worker.start();
        // The wait has a limit, so a walk that hangs on the missing folder fails here after ten
        // seconds instead of blocking for good.
        QVERIFY(worker.wait(10000));
        // Neither count can be negative, so a sum of zero means that both spies are empty.
        QCOMPARE(processing.size() + found.size(), 0);
        QCOMPARE(finished.size(), 1);
    }

    void namesThatAreNotUtf8AreFoundAsTheBytesTheyAre()
    {
        QTemporaryDir dir;
        const QByteArray root = QFile::encodeName(dir.path());
        // The byte E9 is é in Latin-1 and is not valid UTF-8 where it stands in these names. A hex
        // escape takes in every hex digit after it, so a following letter from a to f would need
        // the literal to be split.
        const QByteArray folder = root + "/caf\xe9";
        // The folder is made with the system call because the name has to reach the disk as these
        // bytes, without a conversion from QString.
        QVERIFY(::mkdir(folder.constData(), 0755) == 0);
        // The four paths cover a stray byte in the file name, in the folder name, in neither and
        // in both. The last is a .docx, so the office reader is given such a path as well.
        const QList<QByteArray> files{root + "/r\xe9sum\xe9.txt", folder + "/notes.txt",
                                      root + "/plain.txt", folder + "/lettre \xe9t\xe9.docx"};
        QFile docx(QStringLiteral(DORVALE_TEST_DATA "/docx/pydocx.docx"));
        QVERIFY(docx.open(QIODevice::ReadOnly));
        const QByteArray document = docx.readAll();
        for (const QByteArray& path : files)
            QVERIFY(nativetree::writeFile(path, path.endsWith(".docx") ? document : "a keyword"));
        searchFilesThread worker;
        QSignalSpy found(&worker, &searchFilesThread::signalKeywordFoundInFile);
        QSignalSpy unreadable(&worker, &searchFilesThread::signalFileNotReadable);
        worker.setSearchParameters(dir.path(), {".txt", ".docx"}, {"keyword", "bodyplover"}, "OR");
        worker.start();
        worker.wait();
        QList<QByteArray> foundPaths;
        // The signal carries a QString, so each path is encoded back to bytes. It equals the
        // expected one only if decoding lost nothing.
        for (const QList<QVariant>& arguments : qAsConst(found))
            foundPaths << filename::encode(arguments.at(0).toString());
        std::sort(foundPaths.begin(), foundPaths.end());
        QList<QByteArray> expected = files;
        std::sort(expected.begin(), expected.end());
        // Clean-up comes before the comparisons because a failing QCOMPARE returns at once and
        // would leave these entries behind. They are removed by their raw bytes, as they were
        // created.
        nativetree::removeTree(AT_FDCWD, folder.constData());
        ::unlink(files.first().constData());
        QCOMPARE(foundPaths, expected);
        QCOMPARE(unreadable.size(), 0);
        // Shown as well as it can be: the stray bytes as lone surrogates.
        const QString shown = filename::decode(files.first());
        // Each stray byte is shown as DC00 plus its value, so E9 becomes the code unit DCE9.
        QVERIFY(shown.endsWith(QString::fromUtf16(u"/r\xdce9sum\xdce9.txt")));
    }

    void unreadableFolderIsReportedAndTheWalkGoesOn()
    {
        QTemporaryDir dir;
        writeFile(dir.filePath("locked/inside.txt"), "keyword");
        writeFile(dir.filePath("open.txt"), "keyword");
        QVERIFY(::chmod(QFile::encodeName(dir.filePath("locked")).constData(), 0) == 0);
        LogCapture log;
        searchFilesThread worker;
        QSignalSpy found(&worker, &searchFilesThread::signalKeywordFoundInFile);
        QSignalSpy unreadable(&worker, &searchFilesThread::signalFileNotReadable);
        worker.setSearchParameters(dir.path(), {".txt"}, {"keyword"}, "OR");
        // A process with root's capabilities can read a folder of mode 0, so they are dropped for
        // the walk. The start has to be inside the call, since a new thread takes its capabilities
        // from the thread that creates it.
        const bool dropped = runWithoutReadCapabilities([&worker] {
            worker.start();
            worker.wait();
        });
        ::chmod(QFile::encodeName(dir.filePath("locked")).constData(), 0755);
        // QSKIP returns from the test, so it comes after the folder's mode is restored; otherwise
        // the temporary directory could not be removed.
        if (!dropped)
            QSKIP("the capabilities of a thread cannot be changed here");
        QCOMPARE(unreadable.size(), 1);
        // The report names the folder itself. The file inside cannot be listed, so it is neither
        // reported nor logged.
        QCOMPARE(unreadable.first().at(0).toString(), dir.path() + "/locked");
        QCOMPARE(unreadable.first().at(1).toString(), QStringLiteral("Permission denied"));
        QCOMPARE(found.size(), 1);
        QCOMPARE(found.first().at(0).toString(), dir.path() + "/open.txt");
        // The walk's log lines are those of the files alone.
        QCOMPARE(log.messagesOf(kRunFunction).filter("fileTypeMatched").size(), 1);
    }

    void reportsArriveInOrderBeforeFinished()
    {
        QTemporaryDir dir;
        writeFile(dir.filePath("one.txt"), "alpha");
        writeFile(dir.filePath("two.txt"), "nothing here");
        searchFilesThread worker;
        QStringList events;
        // Queued to this thread, as the form receives them.
        connect(&worker, &searchFilesThread::signalProcessingFileName, this,
                [&events](const QString& name) { events << "processing " + name; });
        // The receiver lives in the test's thread and the signals come from the worker's, so the
        // calls are queued. The events list is therefore touched by one thread only and needs no
        // lock.
        connect(&worker, &searchFilesThread::signalKeywordFoundInFile, this,
                [&events](const QString& path, const QStringList& keywords) {
                    events << "found " + QFileInfo(path).fileName() + " " + keywords.join(',');
                });
        connect(&worker, &QThread::finished, this, [&events] { events << "finished"; });
        worker.setSearchParameters(dir.path(), {".txt"}, {"alpha"}, "OR");
        worker.start();
        // The macro runs the event loop while it waits, and without that the queued calls would
        // never be delivered.
        QTRY_VERIFY(events.contains("finished"));
        // The queued signal may come before the thread has ended.
        QVERIFY(worker.wait(5000));
        QCOMPARE(events.last(), QStringLiteral("finished"));
        const int processingOne = events.indexOf("processing one.txt");
        QVERIFY(processingOne >= 0);
        // The two files may come in either order, so the position is looked up. What is fixed is
        // that a file's match directly follows its own announcement.
        QCOMPARE(events.at(processingOne + 1), QStringLiteral("found one.txt alpha"));
        QVERIFY(events.contains("processing two.txt"));
        QCOMPARE(events.filter("found").size(), 1);
    }
};

QTEST_GUILESS_MAIN(WalkTest)
#include "tst_walk.moc"
