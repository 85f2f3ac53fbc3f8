#ifndef SCRIPTEDSEARCH_H
#define SCRIPTEDSEARCH_H

#include "searchfilesthread.h"
#include "support/logcapture.h"
#include "support/scriptedautomation.h"
#include "support/scriptedroute.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

// The worker, its signals and the log of one search over a scripted adapter
// (reached by the current route, see scriptedroute.h), as the tests of one
// office reader see them: the reader's function text,
// the extensions it is asked for and its missing-application signal.
struct ScriptedSearch {
    ScriptedSearch(const QString& readerFunction, const QStringList& fileTypes,
                   void (searchFilesThread::*applicationMissing)())
        : reader(readerFunction)
        , types(fileTypes)
        , notInstalled(&worker, applicationMissing)
    {
    }

    const QString reader;
    const QStringList types;
    std::shared_ptr<scripted::ScriptedFactory> factory = std::make_shared<scripted::ScriptedFactory>();
    QTemporaryDir dir;
    LogCapture log;
    searchFilesThread worker{scripted::routedFactory(factory)};
    QSignalSpy found{&worker, &searchFilesThread::signalKeywordFoundInFile};
    QSignalSpy processing{&worker, &searchFilesThread::signalProcessingFileName};
    QSignalSpy notInstalled;
    QSignalSpy notReadable{&worker, &searchFilesThread::signalFileNotReadable};

    QString path(const QString& name) const { return dir.filePath(name); }

    // Empty files with these names: the scripted adapter serves their content.
    void touch(const QStringList& names) const
    {
        for (const QString& name : names) {
            QFile file(dir.filePath(name));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
    }

    bool run(const QStringList& keywords)
    {
        worker.setSearchParameters(QDir::toNativeSeparators(dir.path()), types, keywords, "OR");
        worker.start();
        return worker.wait(30000);
    }

    // The keywords reported for the one matching file; empty when none.
    QStringList foundKeywords() const
    {
        return found.isEmpty() ? QStringList() : found.first().at(1).toStringList();
    }

    QStringList readerLines() const { return log.messagesOf(reader); }

    int errorLines() const
    {
        int n = 0;
        for (const LogCapture::Entry& entry : log.entries())
            n += entry.function == reader && entry.level == Logger::Error;
        return n;
    }
};

inline QStringList repeated(int times, const QString& line)
{
    QStringList lines;
    for (int i = 0; i < times; ++i)
        lines.append(line);
    return lines;
}

#endif
