/*
 * Checks how the main window opens, with its title, least size, icon, empty menu bar and search
 * form, and that closing it while idle is quick. Both tests run inside a temporary working
 * directory.
 */
#include "docfinder.h"
#include "mainwindow.h"

#include <QDir>
#include <QElapsedTimer>
#include <QMenuBar>
#include <QTemporaryDir>
#include <QtTest>

class MainWindowTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_workingDirectory;

private Q_SLOTS:
    void initTestCase()
    {
        // The form writes its log below the working directory.
        QVERIFY(QDir::setCurrent(m_workingDirectory.path()));
    }

    void opensMaximisedWithTitleAndMinimumSize()
    {
        MainWindow window;
        window.show();
        QCOMPARE(window.windowTitle(), QStringLiteral("Dorvale"));
        QVERIFY(window.windowState() & Qt::WindowMaximized);
        QCOMPARE(window.minimumSize(), QSize(635, 570));
        QVERIFY(window.menuBar());
        QVERIFY(window.menuBar()->actions().isEmpty());
        QVERIFY(qobject_cast<DocFinder*>(window.centralWidget()));
        QVERIFY(!window.windowIcon().isNull());
        QCOMPARE(window.windowIcon().availableSizes().value(0), QSize(150, 150));
    }

    void closingAnIdleWindowDoesNotPause()
    {
        MainWindow window;
        window.show();
        QElapsedTimer timer;
        timer.start();
        // close() returns after the close handling is done, so the timer covers all of it.
        window.close();
        // No fixed pause: the form only waits for a worker that runs.
        QVERIFY2(timer.elapsed() < 1500, qPrintable(QString::number(timer.elapsed())));
        // Closing takes the form out of the window: there is either no central widget left or one
        // of another type.
        QVERIFY(!window.centralWidget() || !qobject_cast<DocFinder*>(window.centralWidget()));
    }
};

QTEST_MAIN(MainWindowTest)
#include "tst_mainwindow.moc"
