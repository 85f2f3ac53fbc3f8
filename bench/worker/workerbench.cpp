// dorvale-worker-bench: runs the window's worker (the walk, the readers and
// the automation adapter, one file at a time) over a directory, as the form
// would, and prints what it found and how fast:
//
//   dorvale-worker-bench EXTENSIONS DIRECTORY KEYWORDS
//
// EXTENSIONS and KEYWORDS are comma-separated (".docx,.odt" and
// "alpha,beta"). Each match goes to standard output as "path<TAB>keywords";
// the files read, the time and the files per second go to standard error.
//
// With CANCEL_AFTER_MS or SKIP_AFTER_MS set, the Cancel button (stopThread)
// or the Skip button (skipCurrentFile) is pressed that long after the start,
// and the time until it acted (the search ended, or the next file began) goes
// to standard error as "cancel acted after S s" or "skip acted after S s".
#include "engine/prepareprocess.h"
#include "searchfilesthread.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>

#include <cstdio>

int main(int argc, char* argv[])
{
    prepareProcess();
    QCoreApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() != 4) {
        std::fprintf(stderr, "usage: dorvale-worker-bench EXTENSIONS DIRECTORY KEYWORDS\n");
        return 2;
    }

    searchFilesThread worker;
    quint64 selected = 0;
    QObject::connect(&worker, &searchFilesThread::signalProcessingFileName,
                     [&selected](const QString&) { ++selected; });
    QObject::connect(&worker, &searchFilesThread::signalKeywordFoundInFile,
                     [](const QString& path, const QStringList& keywords) {
                         const QByteArray line = QFile::encodeName(path) + '\t'
                                                 + keywords.join(QLatin1Char(',')).toUtf8() + '\n';
                         std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
                     });
    QObject::connect(&worker, &QThread::finished, &application, &QCoreApplication::quit);
    worker.setSearchParameters(arguments.at(2), arguments.at(1).split(QLatin1Char(',')),
                               arguments.at(3).split(QLatin1Char(',')), QStringLiteral("OR"));
    // Cancel or Skip, pressed once, and when it acted.
    const int cancelAfter = qEnvironmentVariableIsSet("CANCEL_AFTER_MS") ? qEnvironmentVariableIntValue("CANCEL_AFTER_MS") : -1;
    const int skipAfter = qEnvironmentVariableIsSet("SKIP_AFTER_MS") ? qEnvironmentVariableIntValue("SKIP_AFTER_MS") : -1;
    QElapsedTimer pressed;
    const char* pressedName = nullptr;
    const auto acted = [&pressed, &pressedName] {
        if (!pressedName)
            return;
        std::fprintf(stderr, "%s acted after %.3f s\n", pressedName, pressed.nsecsElapsed() / 1e9);
        pressedName = nullptr;
    };
    if (cancelAfter >= 0) {
        QTimer::singleShot(cancelAfter, [&] {
            pressed.start();
            pressedName = "cancel";
            worker.stopThread();
        });
        QObject::connect(&worker, &QThread::finished, acted);
    }
    if (skipAfter >= 0) {
        QTimer::singleShot(skipAfter, [&] {
            pressed.start();
            pressedName = "skip";
            worker.skipCurrentFile();
        });
        QObject::connect(&worker, &searchFilesThread::signalProcessingFileName, acted);
        QObject::connect(&worker, &QThread::finished, acted);
    }

    QElapsedTimer timer;
    timer.start();
    worker.start();
    application.exec();
    worker.wait();
    const double seconds = timer.nsecsElapsed() / 1e9;
    std::fprintf(stderr, "%llu files in %.3f s: %.0f files/s\n",
                 static_cast<unsigned long long>(selected), seconds, selected / seconds);
    return 0;
}
