// The COM adapter over the stand-in of ActiveQt's QAxObject: what the shared
// reader tests cannot script (a ProgID whose server does not start), the
// ownership of sub-objects, and the worker's thread hook.
#include "platform/automation/com/comautomation.h"
#include "searchfilesthread.h"
#include "support/scriptedautomation.h"

#include "qaxobjectdouble.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

namespace {

// A COM factory that notes on which thread the worker enters and leaves.
class RecordingComFactory : public automation::com::ComApplicationFactory
{
public:
    // Runs on the worker's thread and appends without a lock, so a test may read the lists only
    // after wait() has returned true. The base call keeps the adapter's own hook in effect.
    void enterWorkerThread() override
    {
        entered.append(QThread::currentThread());
        ComApplicationFactory::enterWorkerThread();
    }
    void leaveWorkerThread() override
    {
        left.append(QThread::currentThread());
        ComApplicationFactory::leaveWorkerThread();
    }
    QVector<QThread*> entered;
    QVector<QThread*> left;
};

} // namespace

// Each test installs its own server function where it needs one, then drives the adapter directly
// or through a search worker.
class ComAutomationTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs this after every test and data row. It drops the installed server function,
    // which may hold a reference to a local of the finished test, such as asked.
    void cleanup() { activeqtdouble::setServer(nullptr); }

    void progIdWithoutServerCountsAsMissing_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("extension");
        QTest::newRow("Excel") << "a.xlsx" << ".xlsx";
        QTest::newRow("Word") << "a.docx" << ".docx";
    }

    void progIdWithoutServerCountsAsMissing()
    {
        QFETCH(QString, file);
        QFETCH(QString, extension);
        QTemporaryDir dir;
        QFile touched(dir.filePath(file));
        QVERIFY(touched.open(QIODevice::WriteOnly));
        // An empty file is enough, because no server starts that could read it.
        touched.close();
        QStringList asked;
        // The null pointer stands for a server that does not start. The request is noted first, so
        // the test can also check which ProgID was asked for.
        activeqtdouble::setServer([&asked](const QString& progId) {
            asked.append(progId);
            return std::unique_ptr<automation::AutomationObject>();
        });
        searchFilesThread worker(std::make_shared<automation::com::ComApplicationFactory>());
        QSignalSpy excelMissing(&worker, &searchFilesThread::signalExcelApplicationNotInstalled);
        QSignalSpy wordMissing(&worker, &searchFilesThread::signalWordApplicationNotInstalled);
        worker.setSearchParameters(dir.path(), {extension}, {"needle"}, "OR");
        worker.start();
        // False means a timeout, so a hung worker fails here. After true the thread has ended, and
        // both asked and the spies are complete.
        QVERIFY(worker.wait(30000));
        const bool excel = extension == QLatin1String(".xlsx");
        // Comparing the whole list also catches a second request or one for the other application.
        // For .xlsx it must be just Excel.Application, with excelMissing at 1 and wordMissing at
        // 0; for .docx the counts swap.
        QCOMPARE(asked, QStringList{excel ? "Excel.Application" : "Word.Application"});
        QCOMPARE(excelMissing.count(), excel ? 1 : 0);
        QCOMPARE(wordMissing.count(), excel ? 0 : 1);
    }

    // Sub-objects belong to the object they came from and all go with the
    // application; the server's exceptions reach the application's wrapper.
    void subObjectsGoWithTheApplication()
    {
        auto script = std::make_shared<scripted::ScriptedFactory>();
        script->addWorkbook("book.xlsx", scripted::Workbook{{scripted::Sheet::range(1, 1, 1, 1).set(1, 1, "x")}, false});
        script->setUnopenable("broken.xlsx", "the file is damaged");
        // Capturing the shared pointer by value keeps the script alive for as long as the server
        // function is installed.
        activeqtdouble::setServer([script](const QString& progId) { return script->createApplication(progId); });
        automation::com::ComApplicationFactory factory;
        {
            // The block's end destroys this wrapper. The sub-objects below are plain pointers
            // owned through it, so they must not be deleted here or used afterwards.
            std::unique_ptr<automation::AutomationObject> excel = factory.createApplication("Excel.Application");
            QSignalSpy exceptions(excel.get(), &automation::AutomationObject::exception);
            automation::AutomationObject* workbooks = excel->querySubObject("Workbooks");
            QVERIFY(workbooks);
            // The failed open returns null, and its exception arrives at the spy on excel although
            // the call was made on workbooks. Argument 2 of that signal carries the message.
            QVERIFY(!workbooks->querySubObject("Open(const QString&)", "/tmp/broken.xlsx"));
            QCOMPARE(exceptions.count(), 1);
            QCOMPARE(exceptions.first().at(2).toString(), QStringLiteral("the file is damaged"));
            automation::AutomationObject* book = workbooks->querySubObject("Open(const QString&)", "/tmp/book.xlsx");
            QVERIFY(book);
            automation::AutomationObject* sheet = book->querySubObject("Worksheets(int)", 1);
            QVERIFY(sheet);
            automation::AutomationObject* cell = sheet->querySubObject("Cells(int,int)", 1, 1);
            QVERIFY(cell);
            QCOMPARE(cell->readProperty("Value").toString(), QStringLiteral("x"));
            QVERIFY(excel->writeProperty("DisplayAlerts", false));
            // Proves that a cell is counted while the application lives; without this, the zero
            // after the block could pass with nothing ever counted.
            QCOMPARE(script->alive(scripted::Kind::Cell), 1);
        }
        QCOMPARE(script->alive(scripted::Kind::Application), 0);
        QCOMPARE(script->alive(scripted::Kind::Cell), 0);
        QCOMPARE(script->alive(scripted::Kind::Worksheet), 0);
    }

    void workerEntersAndLeavesOncePerRunOnItsThread()
    {
        QTemporaryDir dir;
        auto factory = std::make_shared<RecordingComFactory>();
        searchFilesThread worker(factory);
        // Restarts the same worker, waiting for each run to end before setting the parameters
        // again. The directory is empty, so the hooks must run even when there is nothing to
        // search.
        for (int run = 0; run < 2; ++run) {
            worker.setSearchParameters(dir.path(), {".txt"}, {"needle"}, "OR");
            worker.start();
            QVERIFY(worker.wait(30000));
        }
        QCOMPARE(factory->entered.size(), 2);
        QCOMPARE(factory->left.size(), 2);
        for (int run = 0; run < 2; ++run) {
            // Entering must happen off the test's thread, and leaving on the thread that entered,
            // compared run by run.
            QVERIFY(factory->entered.at(run) != QThread::currentThread());
            QCOMPARE(factory->left.at(run), factory->entered.at(run));
        }
    }
};

QTEST_GUILESS_MAIN(ComAutomationTest)
#include "tst_comautomation.moc"
