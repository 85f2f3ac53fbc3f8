// The engine's walk and readers on several threads: readers started as the
// work needs them, a few slow files spread over them, readers with
// descriptor tables of their own finding what the others find, and a thread
// that cannot be started ending the search with a reason.
#include "engine/parallelsearch.h"

#include "engine/directorywalker.h"
#include "support/nativetree.h"

#include <QtTest>

#include <cerrno>
#include <climits>
#include <chrono>
#include <cstring>
#include <sys/stat.h>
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

// The files below root, walked and searched for "keyword" with jobs readers,
// each in a descriptor table of its own or all in the process's; the paths
// of the files found, in delivery order, and the errors.
QList<QByteArray> searchTree(const QString& root, int jobs, bool ownTables, QStringList& errors)
{
    keywordsearch::MatchOptions options;
    options.keywords = QStringList{QStringLiteral("keyword")};
    QList<QByteArray> found;
    walk::DirectoryWalker walker(root);
    parallelsearch::ParallelSearch parallel(
        options, jobs,
        [&walker](parallelsearch::Feed& feed) {
            walk::FileEntry entry;
            while (walker.next(entry)) {
                filesearch::FileToSearch file;
                file.path = entry.nativePath();
                file.reader = formats::Reader::Text;
                file.extension = QStringLiteral(".txt");
                file.knownRegular = entry.knownRegular;
                file.directory = std::move(entry.directory);
                file.name = std::move(entry.nativeName);
                if (!feed.addFile(std::move(file)))
                    return;
            }
        },
        [&](const parallelsearch::WalkItem& item, const filesearch::FileOutcome& outcome) {
            if (!outcome.error.isEmpty())
                errors << outcome.error;
            else if (!outcome.found.isEmpty())
                found << item.file.path;
        });
    parallel.setOwnDescriptorTables(ownTables);
    parallel.start();
    if (!parallel.wait(60000))
        errors << QStringLiteral("the search did not end");
    return found;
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

    void readersOfTheirOwnDescriptorTablesFindTheSameFiles()
    {
        // 40 folders of 50 files, every third holding the keyword, and one
        // file deeper than PATH_MAX, which is opened through its folder's
        // handle: in the readers' own tables as in the process's.
        QTemporaryDir dir;
        const QByteArray root = QFile::encodeName(dir.path());
        for (int folder = 0; folder < 40; ++folder) {
            const QByteArray path = root + "/d" + QByteArray::number(folder);
            QVERIFY(::mkdir(path.constData(), 0755) == 0);
            for (int file = 0; file < 50; ++file)
                QVERIFY(nativetree::writeFile(path + "/f" + QByteArray::number(file) + ".txt",
                                              file % 3 == 0 ? "a keyword here\n" : "nothing\n"));
        }
        const QByteArray segment(200, 's');
        int fd = ::open(root.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        QByteArray deep = root;
        for (int depth = 0; depth < 25; ++depth) {
            QVERIFY(::mkdirat(fd, segment.constData(), 0755) == 0);
            const int child = ::openat(fd, segment.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            ::close(fd);
            fd = child;
            deep += "/" + segment;
        }
        const int file = ::openat(fd, "deep.txt", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        QVERIFY(file >= 0);
        QVERIFY(::write(file, "keyword", 7) == 7);
        ::close(file);
        ::close(fd);
        QVERIFY(deep.size() + 9 > PATH_MAX);

        QStringList sharedErrors;
        const QList<QByteArray> shared = searchTree(dir.path(), 1, false, sharedErrors);
        QVERIFY2(sharedErrors.isEmpty(), qPrintable(sharedErrors.join(QLatin1Char('\n'))));
        QCOMPARE(shared.size(), 40 * 17 + 1);
        QVERIFY(shared.contains(deep + "/deep.txt"));
        QStringList ownErrors;
        const QList<QByteArray> own = searchTree(dir.path(), 8, true, ownErrors);
        QVERIFY2(ownErrors.isEmpty(), qPrintable(ownErrors.join(QLatin1Char('\n'))));
        QCOMPARE(own, shared);
        // Every folder handle the readers let go is closed again.
        QCOMPARE(walk::openDirectoryHandles(), 0);

        nativetree::removeTree(AT_FDCWD, (root + "/" + segment).constData());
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
