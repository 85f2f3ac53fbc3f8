// The window as the program starts it (WindowProgram, as main does), over
// files whose names are not valid UTF-8. The test sets nothing up itself:
// whatever the program's start-up forgets shows here.
#include "support/testfiles.h"

#include "docfinder.h"
#include "windowprogram.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <fcntl.h>
#include <unistd.h>

using testfiles::fixture;
using testfiles::writeRawName;

namespace {

// Stands in for the desktop's file opener. QDesktopServices finds the slot by its name at run
// time, so the class needs Q_OBJECT and the slot must keep the name passed to setUrlHandler.
class UrlRecorder : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> urls;
public Q_SLOTS:
    void open(const QUrl& url) { urls.append(url); }
};

} // namespace

class WindowProgramTest : public QObject
{
    Q_OBJECT

public:
    // Only a reference is kept, so the window has to outlive this object.
    explicit WindowProgramTest(MainWindow& window) : m_window(window) {}

private:
    MainWindow& m_window;
    QTemporaryDir m_workingDirectory;

    // Looks a widget up by object name and type. A wrong name or type ends the program through
    // qFatal, so callers can use the result without a null check.
    template <typename T> T* child(const char* name)
    {
        T* widget = m_window.findChild<T*>(QString::fromLatin1(name));
        if (!widget)
            qFatal("no widget %s", name);
        return widget;
    }

private Q_SLOTS:
    // From here on, anything written under a relative path lands in a folder that is removed with
    // the test object.
    void initTestCase() { QVERIFY(QDir::setCurrent(m_workingDirectory.path())); }

    void readsAndOpensFilesNamedInAnotherEncoding()
    {
        QTemporaryDir tree;
        const QByteArray root = QFile::encodeName(tree.path()) + '/';
        // "lettre-été.docx", "feuille-é.xlsx" and "café.txt" in Latin-1.
        const QByteArray document = root + "lettre-\xe9t\xe9.docx";
        const QByteArray workbook = root + "feuille-\xe9.xlsx";
        const QByteArray text = root + "caf\xe9.txt";
        QVERIFY(writeRawName(document, fixture("docx/pydocx.docx")));
        QVERIFY(writeRawName(workbook, fixture("xlsx/libreoffice-saved.xlsx")));
        QVERIFY(writeRawName(text, "une tisane\n"));

        child<QLineEdit>("lineEdit_SelectDirToSearch")->setText(tree.path());
        child<QLineEdit>("lineEdit_searchKeywordName")->setText(QStringLiteral("plover,boldrun,tisane"));
        auto* search = child<QPushButton>("pushButton_Search");
        QTest::mouseClick(search, Qt::LeftButton);
        // The button reading "Search" again is taken as the end of the search. The macro runs the
        // event loop meanwhile, and the row count is polled in the same way below.
        QTRY_COMPARE_WITH_TIMEOUT(search->text(), QStringLiteral("Search"), 20000);

        auto* table = child<QTableWidget>("tableWidget");
        QTRY_COMPARE(table->rowCount(), 3);
        QMap<QByteArray, QString> found;
        int textRow = -1;
        for (int row = 0; row < table->rowCount(); ++row) {
            // Column 2 holds the path and column 1 the keywords. Encoding the shown path must give
            // back the bytes on disk, which depends on the encoding the program set at start-up.
            const QByteArray path = QFile::encodeName(QDir::fromNativeSeparators(table->item(row, 2)->text()));
            found.insert(path, table->item(row, 1)->text());
            if (path == text)
                textRow = row;
        }
        const QMap<QByteArray, QString> expected{{document, QStringLiteral("plover")},
                                                 {workbook, QStringLiteral("boldrun")},
                                                 {text, QStringLiteral("tisane")}};
        // Once this holds, the text file is among the rows, so textRow is no longer -1 when it is
        // used below.
        QCOMPARE(found, expected);

        // The text file's link opens it: no box says it is missing.
        UrlRecorder recorder;
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &recorder, "open");
        QStringList boxes;
        QTimer closer;
        closer.setInterval(20);
        // A message box opened by the link would block in its own event loop. The timer still
        // fires there, notes the text and closes the box, so the test fails with that text and
        // does not hang.
        QObject::connect(&closer, &QTimer::timeout, [&boxes] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                boxes.append(box->text());
                box->accept();
            }
        });
        closer.start();
        auto* link = qobject_cast<QLabel*>(table->cellWidget(textRow, 0));
        QVERIFY(link);
        // Invoking the signal by name emits it as a click on the link would, with the path from
        // the table as its argument.
        QVERIFY(QMetaObject::invokeMethod(link, "linkActivated",
                                          Q_ARG(QString, QDir::fromNativeSeparators(table->item(textRow, 2)->text()))));
        QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
        QVERIFY2(boxes.isEmpty(), qPrintable(boxes.join(QLatin1Char('\n'))));
        QCOMPARE(recorder.urls.size(), 1);
        // The stray byte has to survive as a percent escape: the name ends in "caf%E9.txt", not in
        // the "%C3%A9" that UTF-8 would give. Slashes are left as they are.
        QCOMPARE(recorder.urls.first().toString(QUrl::FullyEncoded).toLatin1(),
                 QByteArray("file://") + text.toPercentEncoding("/"));
    }
};

// Written out in place of QTEST_MAIN so that WindowProgram does the start-up. The program is
// declared before the test and so destroyed after it, which keeps the window reference valid.
int main(int argc, char* argv[])
{
    WindowProgram program(argc, argv);
    WindowProgramTest test(program.window());
    return QTest::qExec(&test, argc, argv);
}

#include "tst_windowprogram.moc"
