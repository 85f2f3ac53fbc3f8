/*
 * Walks real folder trees with walk::DirectoryWalker and compares the files and unreadable folders
 * it reports with the trees each test built. walkAll, walkWith and makeChain carry the shared
 * work: the first two drain a walker into a Walked record, the last builds chains of nested
 * folders. Names are kept as native bytes from end to end, because several trees hold names that
 * are not valid UTF-8. Two tests also change state of the whole process, the current folder and
 * the limit on open files, and put it back before they check results.
 */
#include "engine/directorywalker.h"
#include "engine/filename.h"
#include "engine/textfile.h"
#include "support/nativetree.h"
#include "support/withoutreadcapabilities.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QProcess>
#include <QTextCodec>
#include <QtTest>

#include <cerrno>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The pointer lasts only as long as its array. For a temporary such as c(root + "/sub") that is
// the end of the full expression, so it can go straight into a system call but must not be stored.
const char* c(const QByteArray& bytes)
{
    return bytes.constData();
}

// What one walk reported. Mistakes noticed during the walk are added to paths as extra text
// entries, so the caller's comparison of paths fails and shows them.
struct Walked {
    QList<QByteArray> paths; // native, in walk order
    // Filled by walkAll only; after walkWith it is empty.
    QList<quint64> sequences;
    QList<walk::UnreadableDirectory> unreadable;
};

// With batchSize 0 the files are taken one by one through next(), otherwise through nextBatch()
// until it returns 0. Both ways feed the same lambda, so their results can be compared directly.
Walked walkAll(const QString& root, std::size_t batchSize = 0)
{
    Walked walked;
    walk::DirectoryWalker walker(root);
    // The handler writes into the local record by reference. The record is declared before the
    // walker and so outlives it.
    walker.setUnreadableDirectoryHandler(
        [&walked](const walk::UnreadableDirectory& directory) { walked.unreadable << directory; });
    auto take = [&walked](const walk::FileEntry& entry) {
        // The path as a QString must encode back to the exact native bytes, or a file shown to the
        // user could not be found again by its shown name.
        if (filename::encode(entry.filePath()) != entry.nativePath())
            walked.paths << "display form lost bytes: " + entry.nativePath();
        walked.paths << entry.nativePath();
        walked.sequences << entry.sequence;
    };
    if (batchSize == 0) {
        walk::FileEntry entry;
        while (walker.next(entry))
            take(entry);
    } else {
        std::vector<walk::FileEntry> batch;
        while (walker.nextBatch(batch, batchSize) > 0) {
            // A batch may be smaller than asked for but never larger.
            if (batch.size() > batchSize)
                walked.paths << "batch too large";
            for (const walk::FileEntry& entry : batch)
                take(entry);
        }
    }
    return walked;
}

// The paths a walk with options lists, in walk order, and the directories
// it could not read.
Walked walkWith(const QByteArrayList& roots, walk::WalkOptions options)
{
    Walked walked;
    walk::DirectoryWalker walker(roots, std::move(options));
    // Set before the first next(), so that a root that cannot be read is reported as well.
    walker.setUnreadableDirectoryHandler(
        [&walked](const walk::UnreadableDirectory& directory) { walked.unreadable << directory; });
    walk::FileEntry entry;
    while (walker.next(entry))
        walked.paths << entry.nativePath();
    return walked;
}

// Folder entries come in whatever order the file system gives, so a fixed expected list can only
// be compared after sorting.
QList<QByteArray> sortedPaths(QList<QByteArray> paths)
{
    std::sort(paths.begin(), paths.end());
    return paths;
}

// A chain of depth directories named segment below parent, and the handle
// of the last one.
int makeChain(int parent, const QByteArray& segment, int depth)
{
    // Working on a duplicate leaves the caller's handle open, since the loop closes each handle
    // once it has moved one level down. Creating each folder relative to its parent's handle also
    // keeps the names short at any depth.
    int fd = ::dup(parent);
    for (int level = 0; level < depth && fd >= 0; ++level) {
        if (::mkdirat(fd, segment.constData(), 0755) != 0) {
            ::close(fd);
            return -1;
        }
        const int child = ::openat(fd, segment.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(fd);
        // A failed openat leaves -1 here, which ends the loop and is returned as the failure.
        fd = child;
    }
    return fd;
}

bool writeAt(int directory, const char* name)
{
    const int fd = ::openat(directory, name, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    // The result of close counts too, since a write error may be reported only there.
    return fd >= 0 && ::write(fd, "keyword", 7) == 7 && ::close(fd) == 0;
}

} // namespace

// Lets walk::Links travel through a QVariant, which addColumn and QFETCH need for the table of
// link rules.
Q_DECLARE_METATYPE(walk::Links)

class DirectoryWalkerTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void namesRoundTripThroughTheirDisplayForm_data()
    {
        QTest::addColumn<QByteArray>("native");
        QTest::newRow("ascii") << QByteArray("notes.txt");
        QTest::newRow("utf-8") << QByteArray("r\xc3\xa9sum\xc3\xa9.txt");
        QTest::newRow("latin-1") << QByteArray("r\xe9sum\xe9.txt");
        // The first two bytes of a three-byte sequence, broken off by the dot.
        QTest::newRow("cut sequence") << QByteArray("a\xe2\x82.txt");
        // These bytes would decode to U+DCE9, a lone low surrogate, which UTF-8 does not allow.
        // Decoding must not confuse them with a character it might use itself to stand for a bad
        // byte.
        QTest::newRow("encoded surrogate") << QByteArray("\xed\xb3\xa9");
        // A two-byte spelling of the slash, 0x2F, which UTF-8 forbids because a shorter form
        // exists.
        QTest::newRow("overlong") << QByteArray("\xc0\xaf");
        QTest::newRow("four bytes and stray") << QByteArray("\xf0\x9f\x98\x80\xff");
    }

    void namesRoundTripThroughTheirDisplayForm()
    {
        QFETCH(QByteArray, native);
        const QString shown = filename::decode(native);
        QCOMPARE(filename::encode(shown), native);
        // QString::fromUtf8 puts U+FFFD in place of malformed bytes, so a name that is not valid
        // UTF-8 comes back different. For the latin-1 row, \xe9 returns as \xef\xbf\xbd, and the
        // flag must be true.
        QCOMPARE(filename::holdsUndecodableBytes(shown),
                 QString::fromUtf8(native).toUtf8() != native);
    }

    void localEncodingDecodesStreamsPieceByPiece()
    {
        // Has to come first: the checks below compare QFile's name conversion and the locale codec
        // with filename::decode.
        filename::useForLocalEncoding();
        const QByteArray name("caf\xe9/r\xc3\xa9sum\xc3\xa9 \xf0\x9f\x98\x80\xff.txt");
        QCOMPARE(QFile::encodeName(QFile::decodeName(name)), name);
        QCOMPARE(QFile::decodeName(name), filename::decode(name));
        // Cut at every byte, a stream decodes as the whole does.
        for (int cut = 0; cut <= name.size(); ++cut) {
            // One decoder takes both pieces, because it must carry an unfinished sequence over the
            // cut. At cut 7 the first piece ends in \xc3 and the second starts with \xa9, which
            // together make one character.
            QTextDecoder decoder(QTextCodec::codecForLocale());
            QString pieces = decoder.toUnicode(name.left(cut));
            pieces += decoder.toUnicode(name.mid(cut));
            QVERIFY2(pieces == filename::decode(name), qPrintable(QString::number(cut)));
        }
    }

    void fileUrlKeepsTheBytesOfTheName()
    {
        // The lone byte \xe9 becomes %E9 and not the two-byte UTF-8 form. The # must be escaped as
        // %23, or it would start the URL's fragment.
        QCOMPARE(filename::localFileUrl(filename::decode("/tmp/caf\xe9 #1.txt")).toEncoded(),
                 QByteArray("file:///tmp/caf%E9%20%231.txt"));
        // For a name that is valid UTF-8 the result equals Qt's own.
        QCOMPARE(filename::localFileUrl(QStringLiteral("/tmp/caf\u00e9.txt")),
                 QUrl::fromLocalFile(QStringLiteral("/tmp/caf\u00e9.txt")));
    }

    void walksEveryFileInDepthFirstOrderWithSequenceNumbers()
    {
        QTemporaryDir dir;
        const QByteArray root = QFile::encodeName(dir.path());
        QVERIFY(::mkdir(c(root + "/sub"), 0755) == 0);
        QVERIFY(::mkdir(c(root + "/sub/deeper"), 0755) == 0);
        QVERIFY(::mkdir(c(root + "/.hidden"), 0755) == 0);
        QVERIFY(::mkdir(c(root + "/caf\xe9"), 0755) == 0);
        for (const char* name : {"/a.txt", "/.dot", "/sub/b.txt", "/sub/deeper/c.txt",
                                 "/.hidden/d.txt", "/caf\xe9/r\xe9sum\xe9.txt"})
            QVERIFY(nativetree::writeFile(root + name));
        // By default a link to a folder is not entered, so sub's files are expected once, under
        // sub.
        QVERIFY(::symlink("sub", c(root + "/dirlink")) == 0);
        QVERIFY(::symlink("a.txt", c(root + "/filelink.txt")) == 0);
        QVERIFY(::symlink("nowhere", c(root + "/broken.txt")) == 0);
        // The pipe itself is not expected in the result, but the link to it below is: pipelink.txt
        // is listed while pipe.txt is not. A broken link is left out.
        QVERIFY(::mkfifo(c(root + "/pipe.txt"), 0644) == 0);
        QVERIFY(::symlink("pipe.txt", c(root + "/pipelink.txt")) == 0);

        const Walked walked = walkAll(dir.path());
        QList<QByteArray> sorted = walked.paths;
        std::sort(sorted.begin(), sorted.end());
        QCOMPARE(sorted, QList<QByteArray>({root + "/.dot", root + "/.hidden/d.txt", root + "/a.txt",
                                            root + "/caf\xe9/r\xe9sum\xe9.txt", root + "/filelink.txt",
                                            root + "/pipelink.txt", root + "/sub/b.txt", root + "/sub/deeper/c.txt"}));
        QVERIFY(walked.unreadable.isEmpty());
        for (int i = 0; i < walked.sequences.size(); ++i)
            QCOMPARE(walked.sequences.at(i), quint64(i));
        // A directory's files come together, each subdirectory's where it stands.
        const int bAt = walked.paths.indexOf(root + "/sub/b.txt");
        // sub holds just b.txt and deeper, and deeper just c.txt. Whichever entry of sub is read
        // first, the two files must be neighbours in the walk.
        const int cAt = walked.paths.indexOf(root + "/sub/deeper/c.txt");
        QVERIFY(bAt >= 0 && qAbs(bAt - cAt) == 1);

        // Batches give the same walk.
        for (std::size_t size : {std::size_t(1), std::size_t(3), std::size_t(64)}) {
            const Walked batched = walkAll(dir.path(), size);
            QCOMPARE(batched.paths, walked.paths);
            QCOMPARE(batched.sequences, walked.sequences);
        }
        nativetree::removeTree(AT_FDCWD, c(root + "/caf\xe9"));
    }

    void rootWithTrailingSlashJoinsWithOneSlash()
    {
        QTemporaryDir dir;
        QVERIFY(nativetree::writeFile(QFile::encodeName(dir.path()) + "/a.txt"));
        walk::DirectoryWalker walker(dir.path() + "/");
        walk::FileEntry entry;
        QVERIFY(walker.next(entry));
        QCOMPARE(entry.filePath(), dir.path() + "/a.txt");
        QVERIFY(!walker.next(entry));
    }

    void missingRootIsReportedAsTheRoot()
    {
        const Walked walked = walkAll(QStringLiteral("/nonexistent/dorvale/root"));
        QVERIFY(walked.paths.isEmpty());
        QCOMPARE(walked.unreadable.size(), 1);
        QVERIFY(walked.unreadable.first().isRoot);
        // The reason is the system's text for the error number.
        QCOMPARE(walked.unreadable.first().reason, qt_error_string(ENOENT));
    }

    void unreadableDirectoryIsReportedWithTheSystemsReason()
    {
        QTemporaryDir dir;
        const QByteArray root = QFile::encodeName(dir.path());
        QVERIFY(::mkdir(c(root + "/locked"), 0755) == 0);
        QVERIFY(nativetree::writeFile(root + "/locked/inside.txt"));
        QVERIFY(nativetree::writeFile(root + "/open.txt"));
        QVERIFY(::chmod(c(root + "/locked"), 0) == 0);

        Walked walked;
        // A privileged user could read the folder despite its mode 0, so the walk runs with those
        // capabilities dropped. The mode is restored right after, before QSKIP or a failed check
        // can leave the function, so that the temporary folder can be deleted.
        const bool dropped = runWithoutReadCapabilities([&] { walked = walkAll(dir.path()); });
        ::chmod(c(root + "/locked"), 0755);
        if (!dropped)
            QSKIP("the capabilities of a thread cannot be changed here");

        QCOMPARE(walked.paths, QList<QByteArray>{root + "/open.txt"});
        QCOMPARE(walked.unreadable.size(), 1);
        const walk::UnreadableDirectory& locked = walked.unreadable.first();
        QCOMPARE(locked.nativePath, root + "/locked");
        QCOMPARE(locked.path, dir.path() + "/locked");
        QCOMPARE(locked.reason, QStringLiteral("Permission denied"));
        QVERIFY(!locked.isRoot);
    }

    void fileBeyondPathMaxIsWalkedAndOpened()
    {
        QTemporaryDir dir;
        const QByteArray root = QFile::encodeName(dir.path());
        const QByteArray segment(200, 'd');
        int fd = ::open(c(root), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        QByteArray expected = root;
        // Each level adds 201 bytes, so 25 levels make 5025, beyond the 4096 of PATH_MAX on Linux.
        // A path that long is refused by system calls, hence the steps relative to a handle.
        for (int depth = 0; depth < 25; ++depth) {
            QVERIFY(::mkdirat(fd, segment.constData(), 0755) == 0);
            const int child = ::openat(fd, segment.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            ::close(fd);
            fd = child;
            expected += "/" + segment;
        }
        const int file = ::openat(fd, "deep.txt", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        QVERIFY(file >= 0);
        QVERIFY(::write(file, "keyword", 7) == 7);
        ::close(file);
        ::close(fd);
        expected += "/deep.txt";
        QVERIFY(expected.size() > PATH_MAX);

        walk::DirectoryWalker walker(dir.path());
        walk::FileEntry entry;
        QVERIFY(walker.next(entry));
        QCOMPARE(entry.nativePath(), expected);
        TextFile text;
        // Opened through the entry while the walker is still alive, as the full path is too long
        // for a plain open.
        QVERIFY2(text.open(entry), qPrintable(text.errorString()));
        char buffer[16];
        QCOMPARE(text.read(buffer, sizeof buffer), qint64(7));
        QVERIFY(!walker.next(entry));

        nativetree::removeTree(AT_FDCWD, c(root + "/" + segment));
    }

    void linksAreTakenByTheRuleChosen_data()
    {
        QTest::addColumn<walk::Links>("links");
        QTest::addColumn<QList<QByteArray>>("expected"); // below the root, sorted
        QTest::newRow("links to files only")
            << walk::Links::FilesOnly << QList<QByteArray>{"a.txt", "filelink.txt", "sub/b.txt"};
        QTest::newRow("no links") << walk::Links::None << QList<QByteArray>{"a.txt", "sub/b.txt"};
        // Each way down to sub/b.txt once; the links back up are loops.
        QTest::newRow("links followed")
            << walk::Links::Follow
            << QList<QByteArray>{"a.txt", "dirlink/b.txt", "filelink.txt", "sub/b.txt"};
    }

    void linksAreTakenByTheRuleChosen()
    {
        QFETCH(walk::Links, links);
        QFETCH(QList<QByteArray>, expected);
        QTemporaryDir dir;
        const QByteArray root = QFile::encodeName(dir.path());
        QVERIFY(::mkdir(c(root + "/sub"), 0755) == 0);
        QVERIFY(nativetree::writeFile(root + "/a.txt"));
        QVERIFY(nativetree::writeFile(root + "/sub/b.txt"));
        QVERIFY(::symlink("a.txt", c(root + "/filelink.txt")) == 0);
        QVERIFY(::symlink("sub", c(root + "/dirlink")) == 0);
        // This link and the next both lead back to the root, one relative and one absolute. A walk
        // that follows links must notice that it is already inside that folder, or it would not
        // end.
        QVERIFY(::symlink("..", c(root + "/sub/up")) == 0);
        QVERIFY(::symlink(c(root), c(root + "/sub/root")) == 0);
        QVERIFY(::symlink("nowhere", c(root + "/broken.txt")) == 0);

        walk::WalkOptions options;
        options.links = links;
        const Walked walked = walkWith({root}, std::move(options));
        QList<QByteArray> below;
        // Cuts off the root and the slash after it.
        for (const QByteArray& path : walked.paths)
            below << path.mid(root.size() + 1);
        QCOMPARE(sortedPaths(below), expected);
        QVERIFY(walked.unreadable.isEmpty());
    }

    void rootsAreWalkedInTurnFilesAmongThem()
    {
        QTemporaryDir dir;
        const QByteArray root = QFile::encodeName(dir.path());
        QVERIFY(::mkdir(c(root + "/one"), 0755) == 0);
        QVERIFY(nativetree::writeFile(root + "/one/a.txt"));
        QVERIFY(nativetree::writeFile(root + "/b.txt"));
        QVERIFY(::mkfifo(c(root + "/pipe.txt"), 0644) == 0);

        walk::WalkOptions options;
        options.rootsMayBeFiles = true;
        // The missing root stands between two good ones to show that the walk reports it and goes
        // on to the next.
        const Walked walked = walkWith({root + "/b.txt", root + "/nowhere", root + "/one"}, std::move(options));
        QCOMPARE(walked.paths, QList<QByteArray>({root + "/b.txt", root + "/one/a.txt"}));
        QCOMPARE(walked.unreadable.size(), 1);
        QCOMPARE(walked.unreadable.first().nativePath, root + "/nowhere");
        QVERIFY(walked.unreadable.first().isRoot);

        // Without files as roots a file yields nothing, as a folder iterator's would.
        QVERIFY(walkWith({root + "/b.txt"}, walk::WalkOptions()).paths.isEmpty());

        // The current folder as an unnamed root: names below it without "./".
        const QString previous = QDir::currentPath();
        QVERIFY(QDir::setCurrent(dir.filePath("one")));
        const Walked here = walkWith({QByteArray()}, walk::WalkOptions());
        // The current folder belongs to the whole process, so it is restored before the
        // comparison, which leaves the function when it fails.
        QDir::setCurrent(previous);
        QCOMPARE(here.paths, QList<QByteArray>{"a.txt"});
    }

    void globsChooseFilesAndPruneFolders()
    {
        QTemporaryDir dir;
        const QByteArray root = QFile::encodeName(dir.path());
        QVERIFY(::mkdir(c(root + "/sub"), 0755) == 0);
        QVERIFY(::mkdir(c(root + "/keep"), 0755) == 0);
        for (const char* name : {"/a.txt", "/a.csv", "/sub/b.txt", "/keep/c.txt", "/keep/d.csv"})
            QVERIFY(nativetree::writeFile(root + name));

        walk::WalkOptions options;
        QString error;
        // A file matches "*.txt" or is passed over; "sub" is not entered,
        // though the files inside it match "*.txt".
        QVERIFY(options.globs.add("*.txt", error));
        // Without this exclusion sub/b.txt would be listed, since it matches "*.txt". Of the rest,
        // a.csv matches no pattern, and keep/d.csv gets in through the pattern for its folder.
        QVERIFY(options.globs.add("!sub/", error));
        QVERIFY(options.globs.add("keep/*.csv", error));
        // A pair that is not a.txt's comes first, so the walk has to look beyond the first entry
        // of the list.
        options.passOver.push_back({0, 0});
        struct stat status;
        QVERIFY(::stat(c(root + "/a.txt"), &status) == 0);
        // Device and inode number identify a file whatever its path, so a.txt is left out although
        // it matches "*.txt".
        options.passOver.push_back({quint64(status.st_dev), quint64(status.st_ino)});
        const Walked walked = walkWith({root}, std::move(options));
        QCOMPARE(sortedPaths(walked.paths), QList<QByteArray>({root + "/keep/c.txt", root + "/keep/d.csv"}));
    }

    void tenThousandFoldersDownWithFewHandles()
    {
        QTemporaryDir dir;
        const QByteArray root = QFile::encodeName(dir.path());
        const int rootFd = ::open(c(root), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        QVERIFY(rootFd >= 0);
        QVERIFY(writeAt(rootFd, "top.txt"));
        const int deep = makeChain(rootFd, "d", 10000);
        QVERIFY(deep >= 0);
        QVERIFY(writeAt(deep, "deep.txt"));
        ::close(deep);
        const int side = makeChain(rootFd, "e", 3);
        QVERIFY(side >= 0);
        QVERIFY(writeAt(side, "side.txt"));
        ::close(side);
        ::close(rootFd);

        // Far fewer handles than directories on the way down: the outer
        // ones are closed and opened again on the way back.
        struct rlimit saved;
        QVERIFY(::getrlimit(RLIMIT_NOFILE, &saved) == 0);
        struct rlimit lowered = saved;
        // The 64 above the walker's own maximum leave room for the handles the process already
        // holds and for the file opened in the loop.
        lowered.rlim_cur = walk::DirectoryWalker::kMostOpenDirectories + 64;
        QVERIFY(::setrlimit(RLIMIT_NOFILE, &lowered) == 0);
        walk::WalkOptions options;
        options.links = walk::Links::Follow; // every directory's identity is kept
        Walked walked;
        // Failures to open are recorded as text and checked later. A QVERIFY inside the block
        // would return with the lowered limit still in force.
        QList<QByteArray> opened;
        {
            // The inner block destroys the walker, and with it its handles, before the old limit
            // comes back.
            walk::DirectoryWalker walker({root}, std::move(options));
            walker.setUnreadableDirectoryHandler(
                [&walked](const walk::UnreadableDirectory& directory) { walked.unreadable << directory; });
            walk::FileEntry entry;
            while (walker.next(entry)) {
                TextFile text;
                opened << (text.open(entry) ? entry.nativeName : "not opened: " + entry.nativeName);
                walked.paths << entry.nativePath();
            }
        }
        ::setrlimit(RLIMIT_NOFILE, &saved);

        QCOMPARE(walked.unreadable.size(), 0);
        std::sort(opened.begin(), opened.end());
        QCOMPARE(opened, QList<QByteArray>({"deep.txt", "side.txt", "top.txt"}));
        QByteArray expected = root;
        for (int level = 0; level < 10000; ++level)
            expected += "/d";
        QVERIFY(walked.paths.contains(expected + "/deep.txt"));
        // The deep chain is removed by rm, whose exit code must be 0; the short one is left to
        // QTemporaryDir.
        QVERIFY(QProcess::execute(QStringLiteral("rm"), {QStringLiteral("-rf"), dir.path() + "/d"}) == 0);
    }
};

// Runs the tests with a QCoreApplication and so without a display. The moc output is included
// below because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(DirectoryWalkerTest)
#include "tst_directorywalker.moc"
