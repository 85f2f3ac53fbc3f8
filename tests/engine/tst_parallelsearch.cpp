// The engine's walk and readers on several threads: readers started as the
// work needs them, a few slow files spread over them, and a thread that
// cannot be started ending the search with a reason.
#include "engine/parallelsearch.h"

#include <QtTest>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <system_error>
#include <thread>

namespace {

struct Run {
    QList<quint64> delivered; // sequence numbers, in delivery order
    QString error;
    int readers = 0;
    bool ended = false;
};

// Searches files paths, none of which exists (each outcome is an error,
// made at once), with at most jobs readers; the starter fails from the
// failAt-th thread on (0: never).
Run search(int files, int jobs, int failAt, std::chrono::milliseconds perFile = std::chrono::milliseconds(0))
{
    keywordsearch::MatchOptions options;
    options.keywords = QStringList{QStringLiteral("k")};
    Run run;
    parallelsearch::ParallelSearch parallel(
        options, jobs,
        [files](parallelsearch::Feed& feed) {
            for (int i = 0; i < files; ++i) {
                filesearch::FileToSearch file;
                file.path = "/nonexistent/dorvale/" + QByteArray::number(i) + ".txt";
                file.reader = formats::Reader::Text;
                file.extension = QStringLiteral(".txt");
                if (!feed.addFile(std::move(file)))
                    return;
            }
        },
        [&run](const parallelsearch::WalkItem& item, const filesearch::FileOutcome&) {
            run.delivered << item.sequence;
        });
    if (perFile.count() > 0) {
        // Each file keeps its reader busy a while, as a large document does.
        parallel.setSearchFile([perFile](filesearch::FileSearcher& searcher, const parallelsearch::WalkItem& item,
                                         const std::atomic<bool>& stop) {
            std::this_thread::sleep_for(perFile);
            return searcher.search(item.file, stop);
        });
    }
    int started = 0;
    parallel.setThreadStarter([&started, failAt](std::function<void()> body) {
        if (failAt > 0 && ++started >= failAt)
            throw std::system_error(EAGAIN, std::generic_category());
        return std::thread(std::move(body));
    });
    parallel.start();
    run.ended = parallel.wait(30000);
    run.error = parallel.startError();
    run.readers = parallel.readersStarted();
    return run;
}

} // namespace

class ParallelSearchTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void readersAreStartedAsTheWorkNeedsThem()
    {
        const Run small = search(6, 500, 0);
        QVERIFY(small.ended);
        QCOMPARE(small.delivered, QList<quint64>({0, 1, 2, 3, 4, 5}));
        QCOMPARE(small.readers, 1);
        QVERIFY(small.error.isEmpty());

        const Run larger = search(20000, 4, 0);
        QVERIFY(larger.ended);
        QCOMPARE(larger.delivered.size(), 20000);
        for (int i = 0; i < larger.delivered.size(); ++i)
            QCOMPARE(larger.delivered.at(i), quint64(i));
        QVERIFY(larger.readers >= 1 && larger.readers <= 4);
    }

    void aFewSlowFilesAreSpreadOverTheReaders()
    {
        // 64 files, found long before the first is read: not one batch for
        // one reader, but small ones that every reader takes in turn.
        const Run slow = search(64, 8, 0, std::chrono::milliseconds(20));
        QVERIFY(slow.ended);
        QCOMPARE(slow.delivered.size(), 64);
        for (int i = 0; i < slow.delivered.size(); ++i)
            QCOMPARE(slow.delivered.at(i), quint64(i));
        QVERIFY2(slow.readers >= 4, qPrintable(QString::number(slow.readers)));
    }

    void aThreadThatCannotStartEndsTheSearch_data()
    {
        QTest::addColumn<int>("failAt");
        QTest::newRow("the walk") << 1;
        QTest::newRow("the first reader") << 2;
        QTest::newRow("a later reader") << 3;
    }

    void aThreadThatCannotStartEndsTheSearch()
    {
        QFETCH(int, failAt);
        // Files enough for every reader to be wanted.
        const Run run = search(200000, 8, failAt);
        QVERIFY(run.ended);
        QCOMPARE(run.error, QStringLiteral("a thread of the search cannot be started: %1")
                                .arg(QString::fromLocal8Bit(std::strerror(EAGAIN))));
        QVERIFY(run.readers < 8);
        // What was delivered came in walk order, from the first file on.
        for (int i = 0; i < run.delivered.size(); ++i)
            QCOMPARE(run.delivered.at(i), quint64(i));
    }
};

QTEST_GUILESS_MAIN(ParallelSearchTest)
#include "tst_parallelsearch.moc"
