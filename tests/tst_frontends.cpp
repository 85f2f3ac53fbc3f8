// The two front ends over the same trees: the window's worker and
// dorvale-search must list the same files with the same keywords, and name
// the same files and parts they could not read, with the same reasons. Each
// runs as a program of its own, started as its main starts it: dorvale-search
// itself, and this test's executable in its worker mode (the window's worker
// in a process prepared as the window's is), so that a row can lower the
// address-space limit of both.
#include "support/testfiles.h"

#include "engine/fileextension.h"
#include "engine/prepareprocess.h"
#include "formats/common/readbudget.h"
#include "searchfilesthread.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMutex>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

using testfiles::fixture;
using testfiles::writeRawName;

namespace {

constexpr const char* workerMode = "--window-worker";

// The worker mode: the form's request (every family on the form, keywords
// joined by OR) over one folder. Matches go to standard output as
// "found<TAB>path<TAB>keywords", unreadable files and parts as
// "unreadable<TAB>path<TAB>reason".
int runWindowWorker(int argc, char* argv[])
{
    prepareProcess();
    QCoreApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() < 3)
        return 2;
    searchFilesThread worker;
    QMutex lines;
    const auto print = [&lines](const char* kind, const QString& path, const QString& rest) {
        const QByteArray line =
            QByteArray(kind) + '\t' + QFile::encodeName(path) + '\t' + rest.toUtf8() + '\n';
        QMutexLocker locker(&lines);
        std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    };
    QObject::connect(
        &worker, &searchFilesThread::signalKeywordFoundInFile, &worker,
        [&print](const QString& path, const QStringList& keywords) {
            print("found", path, keywords.join(QLatin1Char(',')));
        },
        Qt::DirectConnection);
    QObject::connect(
        &worker, &searchFilesThread::signalFileNotReadable, &worker,
        [&print](const QString& path, const QString& reason) { print("unreadable", path, reason); },
        Qt::DirectConnection);
    QObject::connect(
        &worker, &searchFilesThread::signalPartNotReadable, &worker,
        [&print](const QString& path, const QString& part, const QString& reason) {
            print("unreadable", path, formats::PartFailure{part, reason}.describe());
        },
        Qt::DirectConnection);
    worker.setSearchParameters(arguments.at(2), fileextension::requestedExtensions(true, true, true),
                               arguments.mid(3), QStringLiteral("OR"));
    worker.start();
    worker.wait();
    std::fflush(stdout);
    return 0;
}

// One file of a row's tree: its name as bytes below the root, and its
// content, given or copied from a fixture.
struct TreeFile {
    QByteArray name;
    QByteArray content;
    const char* fixture = nullptr; // below tests/data
};

// What a front end gave: "path<TAB>keywords" per listed file and
// "path<TAB>reason" per file or part it could not read, each path relative
// to the root, sorted; and whether it ended as a program should.
struct Listing {
    QList<QByteArray> found;
    QList<QByteArray> unreadable;
    bool endedNormally = false;
    QByteArray errors; // what it printed that is neither
};

struct Row {
    QList<TreeFile> files;
    // For trees that files alone cannot make (links, deep folders); run
    // after the files are written, with the root's path as bytes.
    std::function<void(const QByteArray& root)> prepare;
    QStringList keywords;
    QStringList cliOptions; // dorvale-search's; the worker has none
    QList<QByteArray> found;      // "path<TAB>keywords", as both should list them
    QList<QByteArray> unreadable; // paths, as both should name them
    long memoryLimitKb = 0;       // the address-space limit of both, if any
    // The part every reason names first ("footnotes: ..."), if one should.
    QByteArray partNamed;
    // Set while a front end is known to miss this row: the comparison with
    // it is expected to fail, and the row fails once it passes.
    const char* knownCliFault = nullptr;
    const char* knownWorkerFault = nullptr;
};

} // namespace

Q_DECLARE_METATYPE(Row)

namespace {

QByteArray relativeTo(const QByteArray& root, const QByteArray& path)
{
    return path.startsWith(root) ? path.mid(root.size()) : path;
}

QByteArray runLimited(const QString& program, const QStringList& arguments, long memoryLimitKb, bool& ok)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    QStringList command{QStringLiteral("-c"),
                        QStringLiteral("%1exec \"$0\" \"$@\"")
                            .arg(memoryLimitKb > 0 ? QStringLiteral("ulimit -v %1 && ").arg(memoryLimitKb) : QString()),
                        program};
    command += arguments;
    process.start(QStringLiteral("/bin/sh"), command);
    ok = process.waitForStarted(10000) && process.waitForFinished(120000)
         && process.exitStatus() == QProcess::NormalExit && process.exitCode() < 3;
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished();
    }
    return process.readAll();
}

Listing windowWorker(const QByteArray& root, const Row& row)
{
    Listing listing;
    QStringList arguments{QLatin1String(workerMode), QFile::decodeName(root)};
    arguments += row.keywords;
    const QByteArray out =
        runLimited(QCoreApplication::applicationFilePath(), arguments, row.memoryLimitKb, listing.endedNormally);
    for (const QByteArray& line : out.split('\n')) {
        const QList<QByteArray> fields = line.split('\t');
        if (fields.size() == 3 && fields.at(0) == "found")
            listing.found.append(relativeTo(root, fields.at(1)) + '\t' + fields.at(2));
        else if (fields.size() == 3 && fields.at(0) == "unreadable")
            listing.unreadable.append(relativeTo(root, fields.at(1)) + '\t' + fields.at(2));
        else if (!line.isEmpty())
            listing.errors += line + '\n';
    }
    return listing;
}

Listing commandLine(const QByteArray& root, const Row& row)
{
    Listing listing;
    QStringList arguments = row.cliOptions;
    for (const QString& keyword : row.keywords)
        arguments << QStringLiteral("-e") << keyword;
    arguments << QStringLiteral("--") << QFile::decodeName(root);
    const QByteArray out =
        runLimited(QStringLiteral(DORVALE_SEARCH_PROGRAM), arguments, row.memoryLimitKb, listing.endedNormally);
    const QByteArray problem = "dorvale-search: " + root;
    for (const QByteArray& line : out.split('\n')) {
        const int tab = line.indexOf('\t');
        if (line.startsWith(problem)) {
            const QByteArray rest = line.mid(problem.size() - root.size());
            const int colon = rest.indexOf(": ", root.size());
            listing.unreadable.append(relativeTo(root, rest.left(colon)) + '\t' + rest.mid(colon + 2));
        } else if (line.startsWith(root) && tab > 0) {
            // "keyword=N" under --count: a keyword is listed only where it occurs.
            QList<QByteArray> keywords = line.mid(tab + 1).split(',');
            for (QByteArray& keyword : keywords) {
                const int equals = keyword.lastIndexOf('=');
                if (row.cliOptions.contains(QStringLiteral("--count")) && equals > 0) {
                    if (keyword.mid(equals + 1).toLongLong() <= 0)
                        listing.errors += "no occurrence counted: " + line + '\n';
                    keyword.truncate(equals);
                }
            }
            listing.found.append(relativeTo(root, line.left(tab)) + '\t' + keywords.join(','));
        } else if (!line.isEmpty()) {
            listing.errors += line + '\n';
        }
    }
    return listing;
}

QList<QByteArray> sorted(QList<QByteArray> lines)
{
    std::sort(lines.begin(), lines.end());
    return lines;
}

// A listing as a row expects it: the files found, each file that could not
// be read wholly or in part once, and whatever else went wrong.
QList<QByteArray> summaryOf(const Listing& listing)
{
    QList<QByteArray> lines = listing.found;
    for (const QByteArray& line : listing.unreadable) {
        const QByteArray unreadable = "unreadable\t" + line.left(line.indexOf('\t'));
        if (!lines.contains(unreadable))
            lines.append(unreadable);
    }
    if (!listing.errors.isEmpty())
        lines.append("printed: " + listing.errors);
    if (!listing.endedNormally)
        lines.append("ended abnormally");
    return sorted(lines);
}

// A .docx of many paragraphs of short words: its text alone takes twice
// letters bytes as a QString.
QByteArray wordsDocument(qint64 letters)
{
    QTemporaryDir scratch;
    const QString path = scratch.filePath(QStringLiteral("big.docx"));
    if (QProcess::execute(QStringLiteral("python3"),
                          {QStringLiteral(LONG_DOCUMENT_SCRIPT), path, QString::number(letters)})
        != 0)
        return QByteArray();
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

const QByteArray tisane = "une tisane chaude\n";

// depth folders named segment below root, one in the other, and deep.txt
// in the last; made by directory handles, as paths this long cannot be.
bool makeChainWithFile(const QByteArray& root, const QByteArray& segment, int depth,
                       const char* name = "deep.txt", const QByteArray& content = tisane)
{
    int fd = ::open(root.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (int level = 0; level < depth && fd >= 0; ++level) {
        const int child = ::mkdirat(fd, segment.constData(), 0755) == 0
                              ? ::openat(fd, segment.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)
                              : -1;
        ::close(fd);
        fd = child;
    }
    if (fd < 0)
        return false;
    const int file = ::openat(fd, name, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ::close(fd);
    const bool written = file >= 0 && ::write(file, content.constData(), size_t(content.size())) == content.size();
    return file >= 0 && ::close(file) == 0 && written;
}

QByteArray chainPath(const QByteArray& segment, int depth)
{
    QByteArrayList segments;
    for (int level = 0; level < depth; ++level)
        segments << segment;
    return segments.join('/');
}

} // namespace

class FrontEndsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void sameResults_data()
    {
        QTest::addColumn<Row>("row");

        // A name that is not valid UTF-8 in each family the form offers.
        Row names;
        names.files = {{"lettre-\xe9t\xe9.docx", {}, "docx/pydocx.docx"},
                       {"ancien-\xe9.doc", {}, "doc/libextractor-msword.doc"},
                       {"feuille-\xe9.xlsx", {}, "xlsx/libreoffice-saved.xlsx"},
                       {"classeur-\xe9.xls", {}, "xls/sample.xls"},
                       {"caf\xe9.txt", tisane},
                       {"r\xe9sum\xe9.rtf", "{\\rtf1\\ansi une tisane chaude\\par}"}};
        names.keywords = QStringList{QStringLiteral("plover"), QStringLiteral("libextractor"),
                                     QStringLiteral("boldrun"), QStringLiteral("marshmallow"),
                                     QStringLiteral("tisane")};
        names.found = {"lettre-\xe9t\xe9.docx\tplover", "ancien-\xe9.doc\tlibextractor",
                       "feuille-\xe9.xlsx\tboldrun", "classeur-\xe9.xls\tmarshmallow",
                       "caf\xe9.txt\ttisane", "r\xe9sum\xe9.rtf\ttisane"};
        QTest::newRow("names not in UTF-8") << names;

        // Text in legacy encodings, through each way the command line reads
        // text: the byte scanner, and the line reader of -w, -i and --count.
        Row legacy;
        legacy.files = {{"koi8-r.txt", {}, "text/koi8-r.txt"},
                        {"windows-1251.txt", {}, "text/windows-1251.txt"},
                        {"iso-8859-5.txt", {}, "text/iso-8859-5.txt"}};
        legacy.keywords = QStringList{QStringLiteral("мир")};
        legacy.found = {"iso-8859-5.txt\tмир", "koi8-r.txt\tмир", "windows-1251.txt\tмир"};
        QTest::newRow("legacy encodings") << legacy;
        for (const char* option : {"-w", "-i", "--count"}) {
            Row read = legacy;
            read.cliOptions = QStringList{QLatin1String(option)};
            QTest::newRow(qPrintable(QStringLiteral("legacy encodings, %1").arg(QLatin1String(option)))) << read;
        }

        // A part that cannot be read is named; the rest of the file is searched.
        Row damaged;
        damaged.files = {{"notes.docx", {}, "docx/broken-footnotes.docx"}, {"a.txt", tisane}};
        damaged.keywords = QStringList{QStringLiteral("plover"), QStringLiteral("tisane")};
        damaged.found = {"a.txt\ttisane", "notes.docx\tplover"};
        damaged.unreadable = {"notes.docx"};
        damaged.partNamed = "footnotes";
        QTest::newRow("damaged part") << damaged;

        // The walk: paths past PATH_MAX, links to files, loops. Both front
        // ends open by directory handles. The command line follows links
        // only with -L (the window always lists links to files and never
        // enters links to folders), so the link rows give it -L.
        Row longPath;
        longPath.prepare = [](const QByteArray& root) { QVERIFY(makeChainWithFile(root, QByteArray(200, 'p'), 25)); };
        longPath.keywords = QStringList{QStringLiteral("tisane")};
        longPath.found = {chainPath(QByteArray(200, 'p'), 25) + "/deep.txt\ttisane"};
        QTest::newRow("a path past PATH_MAX") << longPath;
        Row longDocument;
        longDocument.prepare = [](const QByteArray& root) {
            QVERIFY(makeChainWithFile(root, QByteArray(200, 'p'), 25, "deep.docx", fixture("docx/pydocx.docx")));
        };
        longDocument.keywords = QStringList{QStringLiteral("plover")};
        longDocument.found = {chainPath(QByteArray(200, 'p'), 25) + "/deep.docx\tplover"};
        QTest::newRow("a document past PATH_MAX") << longDocument;
        Row deep = longPath;
        deep.prepare = [](const QByteArray& root) { QVERIFY(makeChainWithFile(root, "d", 10000)); };
        deep.found = {chainPath("d", 10000) + "/deep.txt\ttisane"};
        QTest::newRow("10,000 folders down") << deep;
        Row links;
        links.files = {{"a.txt", tisane}, {"sub/b.txt", tisane}};
        links.prepare = [](const QByteArray& root) {
            QVERIFY(::symlink("a.txt", (root + "link.txt").constData()) == 0);
            QVERIFY(::symlink("..", (root + "sub/loop").constData()) == 0);
        };
        links.keywords = QStringList{QStringLiteral("tisane")};
        links.cliOptions = QStringList{QStringLiteral("-L")};
        links.found = {"a.txt\ttisane", "link.txt\ttisane", "sub/b.txt\ttisane"};
        QTest::newRow("a link to a file and a link loop") << links;

#ifndef DORVALE_SANITIZED
        // A document whose text needs more memory than the process may have:
        // the file is named, the search goes on and the program ends well.
        Row memory;
        memory.files = {{"big.docx", wordsDocument(80000000)}, {"a.txt", tisane}};
        memory.keywords = QStringList{QStringLiteral("tisane")};
        memory.found = {"a.txt\ttisane"};
        memory.unreadable = {"big.docx"};
        for (const long limitKb : {400000L, 500000L}) {
            memory.memoryLimitKb = limitKb;
            QTest::newRow(qPrintable(QStringLiteral("out of memory at %1 MB").arg(limitKb / 1000))) << memory;
        }
#endif
    }

    void sameResults()
    {
        QFETCH(Row, row);
        QTemporaryDir tree;
        // Trees deeper than PATH_MAX are more than QTemporaryDir removes.
        struct DeepRemoval {
            QString path;
            ~DeepRemoval() { QProcess::execute(QStringLiteral("rm"), {QStringLiteral("-rf"), path}); }
        } deepRemoval{tree.path()};
        const QByteArray root = QFile::encodeName(tree.path()) + '/';
        for (const TreeFile& file : row.files) {
            const QByteArray content = file.fixture ? fixture(file.fixture) : file.content;
            QVERIFY2(!content.isEmpty(), file.name.constData());
            QVERIFY(writeRawName(root + file.name, content));
        }
        if (row.prepare)
            row.prepare(root);

        const Listing worker = windowWorker(root, row);
        const Listing cli = commandLine(root, row);
        QList<QByteArray> expected = row.found;
        for (const QByteArray& path : row.unreadable)
            expected.append("unreadable\t" + path);
        std::sort(expected.begin(), expected.end());
        if (row.knownWorkerFault)
            QEXPECT_FAIL("", row.knownWorkerFault, Continue);
        QCOMPARE(summaryOf(worker), expected);
        if (row.knownCliFault)
            QEXPECT_FAIL("", row.knownCliFault, Continue);
        QCOMPARE(summaryOf(cli), expected);
        if (row.knownCliFault || row.knownWorkerFault)
            return;
        // Both give the same reasons.
        QCOMPARE(sorted(cli.unreadable), sorted(worker.unreadable));
        if (!row.partNamed.isEmpty()) {
            for (const QByteArray& line : cli.unreadable) {
                const QByteArray reason = line.mid(line.indexOf('\t') + 1);
                QVERIFY2(reason.startsWith(row.partNamed + ": ") && reason.size() > row.partNamed.size() + 2,
                         line.constData());
            }
        }
        if (row.memoryLimitKb > 0) {
            for (const QByteArray& line : cli.unreadable)
                QCOMPARE(line.mid(line.indexOf('\t') + 1), formats::budgetreason::outOfMemory().toUtf8());
        }
    }
};

int main(int argc, char* argv[])
{
    if (argc > 1 && qstrcmp(argv[1], workerMode) == 0)
        return runWindowWorker(argc, argv);
    // For the fixtures' names; each front end prepares its own process.
    prepareProcess();
    QCoreApplication application(argc, argv);
    FrontEndsTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_frontends.moc"
