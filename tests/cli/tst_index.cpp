// dorvale-search --index against the live search: over a copy of every
// fixture, new, updated after the tree changed, killed half-way, updated by
// two processes at once, its output must be byte for byte the live one's;
// a damaged or foreign index is refused.
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <sqlite3.h>
#include <unistd.h>

namespace {

// The result of one finished program run. exitCode stays -1 unless the process ended normally, so
// a hang, a failed start or a crash cannot be taken for one of the program's own codes.
struct Run
{
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// Runs the built program to its end and returns all it printed. Relative paths in the arguments,
// such as "tree", are resolved against directory, which also decides how paths look in the output.
Run runSearch(const QStringList& arguments, const QString& directory)
{
    QProcess process;
    process.setWorkingDirectory(directory);
    process.start(QStringLiteral(DORVALE_SEARCH_PROGRAM), arguments);
    Run run;
    // On a failed start or a timeout the process is killed and waited for, so that it no longer
    // holds the index when the next run opens it. The caller then gets exit code -1 with both
    // outputs empty.
    if (!process.waitForStarted(10000) || !process.waitForFinished(120000)) {
        process.kill();
        process.waitForFinished();
        return run;
    }
    // exitCode() has no meaning after a crash, so the exit status is asked first.
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}

// Copies files, hidden ones included, and makes the folders they need; a folder without files is
// not copied. QFile::copy does not overwrite, so a target that exists already makes the whole copy
// return false, with the files copied before it left in place.
bool copyTree(const QString& from, const QString& to)
{
    QDirIterator files(from, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString source = files.next();
        // source begins with from, and what is left keeps its slash: with from "/data" and to
        // "/tmp/tree", "/data/docx/a.docx" becomes "/tmp/tree" + "/docx/a.docx".
        const QString target = to + source.mid(from.size());
        QDir().mkpath(QFileInfo(target).absolutePath());
        if (!QFile::copy(source, target))
            return false;
    }
    return true;
}

// Makes the missing folders, then writes content in place of what the file held, so the tests use
// it both to add and to change a file. A short write counts as a failure.
bool writeFile(const QString& path, const QByteArray& content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(content) == content.size();
}

// The option sets the comparison runs through.
const QList<QStringList>& optionSets()
{
    // Built at the first call and kept until the program ends, so the reference handed out stays
    // valid. The empty first entry is the search with its default output.
    static const QList<QStringList> sets{
        {},
        {QStringLiteral("--count")},
        {QStringLiteral("--locations"), QStringLiteral("--context"), QStringLiteral("12")},
        {QStringLiteral("--json")},
        {QStringLiteral("-w")},
        {QStringLiteral("-i")},
        {QStringLiteral("--case-sensitive")},
        {QStringLiteral("--all")},
        {QStringLiteral("--missing")},
        {QStringLiteral("-t"), QStringLiteral("excel")},
    };
    return sets;
}

// Keywords the candidate filter answers for (three characters or more, in
// any case, with letters beyond ASCII), and a list it cannot (a keyword of
// two characters: every stored file is searched).
// Every family, with files of no known extension taken as text by content.
const QString kEveryFamily = QStringLiteral("all");
// No shell stands between QProcess and the program, so the quotation marks around the last keyword
// reach it as part of the argument.
const QString kKeywords = QStringLiteral("the,Budget,MÜLLER,total,Fuß,2019,\"quoted\"");
const QString kUnfilteredKeywords = QStringLiteral("the,budget,Müller,ab");

// A PostgreSQL server of the machine's own package, in a folder of the
// test's, on a port of 127.0.0.1, trusted, stopped at the end. As root,
// the server runs as the package's postgres user.
class PostgresServer
{
public:
    // Sets up the server in steps that build on each other: find the binaries, prepare the folder,
    // initdb, start, create the database. The first failure ends it with the reason in why;
    // initTestCase() keeps that text, and the PostgreSQL tests are skipped with it.
    bool start(const QString& folder, QString& why)
    {
        const QStringList found =
            QDir(QStringLiteral("/usr/lib/postgresql")).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
        // The folders come sorted by name and a later match replaces an earlier one: with 13 and
        // 15 both installed, 15 is used. A version folder without initdb, as when just the client
        // is installed, is passed over.
        for (const QString& version : found) {
            const QString bin = QStringLiteral("/usr/lib/postgresql/%1/bin").arg(version);
            if (QFileInfo::exists(bin + QStringLiteral("/initdb")))
                m_bin = bin;
        }
        if (m_bin.isEmpty()) {
            why = QStringLiteral("PostgreSQL's server is not installed (Debian package postgresql)");
            return false;
        }
        m_folder = folder;
        QDir().mkpath(folder);
        // initdb and the server refuse to run as root, so run() then starts them through runuser
        // as postgres.
        m_asPostgres = ::geteuid() == 0;
        // The server's user passes through the temporary folder above.
        QFile::setPermissions(QFileInfo(folder).absolutePath(),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther);
        // Giving a folder away takes root, hence the false: this command runs as the test's own
        // user. It must come before initdb, which writes into the folder as postgres.
        if (m_asPostgres && !run(QStringLiteral("chown"), {QStringLiteral("postgres"), folder}, why, false))
            return false;
        // A port from 20000 to 39999 taken from the process id, so that test runs side by side
        // seldom meet: process 123456 gives 20000 + 3456 = 23456.
        m_port = 20000 + int(QCoreApplication::applicationPid() % 20000);
        // The superuser is named postgres whoever runs initdb, because url() logs in under that
        // name. The C locale keeps the server's sorting independent of the machine's settings.
        if (!run(m_bin + QStringLiteral("/initdb"),
                 {QStringLiteral("-D"), folder + QStringLiteral("/data"), QStringLiteral("-U"), QStringLiteral("postgres"),
                  QStringLiteral("--auth=trust"), QStringLiteral("--encoding=UTF8"), QStringLiteral("--locale=C")},
                 why))
            return false;
        // -k puts the server's socket into the test's folder, since the package's default folder
        // may not be writable for this user. -w returns once the server takes connections, which
        // createdb needs right after.
        if (!run(m_bin + QStringLiteral("/pg_ctl"),
                 {QStringLiteral("-D"), folder + QStringLiteral("/data"), QStringLiteral("-o"),
                  QStringLiteral("-p %1 -k %2 -c listen_addresses=127.0.0.1").arg(m_port).arg(folder),
                  QStringLiteral("-l"), folder + QStringLiteral("/log"), QStringLiteral("-w"), QStringLiteral("start")},
                 why))
            return false;
        // Set before createdb runs, so that stop() also ends a server whose database could not be
        // created.
        m_started = true;
        return run(m_bin + QStringLiteral("/createdb"),
                   {QStringLiteral("-h"), QStringLiteral("127.0.0.1"), QStringLiteral("-p"), QString::number(m_port),
                    QStringLiteral("-U"), QStringLiteral("postgres"), QStringLiteral("dorvale")},
                   why);
    }
    // Does nothing if the server was not started, so cleanupTestCase() can call it in any case.
    // The fast mode breaks off open connections instead of waiting for them, and -w waits until
    // the server has ended, before its folder is removed with the test object.
    void stop()
    {
        QString ignored;
        if (m_started)
            run(m_bin + QStringLiteral("/pg_ctl"),
                {QStringLiteral("-D"), m_folder + QStringLiteral("/data"), QStringLiteral("-m"), QStringLiteral("fast"),
                 QStringLiteral("-w"), QStringLiteral("stop")},
                ignored);
        m_started = false;
    }
    // Holds the port start() chose, so it is of use only after a successful start.
    QString url() const { return QStringLiteral("postgresql://postgres@127.0.0.1:%1/dorvale").arg(m_port); }

private:
    // Runs one command to its end and writes to why only when it fails. With asServerUser left
    // true and the test running as root, the command goes through runuser; the "--" keeps runuser
    // from reading the command's options as its own.
    bool run(const QString& program, const QStringList& arguments, QString& why, bool asServerUser = true)
    {
        QProcess process;
        if (m_asPostgres && asServerUser)
            process.start(QStringLiteral("runuser"),
                          QStringList{QStringLiteral("-u"), QStringLiteral("postgres"), QStringLiteral("--"), program}
                              + arguments);
        else
            process.start(program, arguments);
        // A program that cannot be started fails here too, as waitForFinished() then returns
        // false; why names it, with no error text after the colon.
        if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
            why = QStringLiteral("%1 failed: %2").arg(program, QString::fromLocal8Bit(process.readAllStandardError()));
            return false;
        }
        return true;
    }

    QString m_bin;
    QString m_folder;
    bool m_asPostgres = false;
    bool m_started = false;
    int m_port = 0;
};

} // namespace

// Qt Test calls init() before each data row, so a test with a _data slot runs once per store, each
// time on a fresh tree. The last three tests have no rows: they begin with m_onServer false, on
// the SQLite file, and machinesShareOneServer() switches to the server itself.
class IndexTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void answersAsTheLiveSearch_data() { stores(); }
    void answersAsTheLiveSearch();
    void followsTheTreeAsItChanges_data() { stores(); }
    void followsTheTreeAsItChanges();
    void answersWithoutUpdatingFromWhatIsStored_data() { stores(); }
    void answersWithoutUpdatingFromWhatIsStored();
    void aKilledUpdateIsFinishedByTheNext_data() { stores(); }
    void aKilledUpdateIsFinishedByTheNext();
    void twoUpdatersAtOnce_data() { stores(); }
    void twoUpdatersAtOnce();
    void machinesShareOneServer();
    void refusesADamagedOrForeignIndex();
    void readsPartFailuresStoredAsTexts();

private:
    // Compares the live search and the indexed one for every option set;
    // the index is brought up to date by the first.
    // Every option set, or (briefly) the default and --locations.
    void compareWithLive(const QString& note, bool briefly = false);
    // Each test runs on an SQLite file and on the PostgreSQL server.
    void stores()
    {
        QTest::addColumn<bool>("server");
        QTest::newRow("sqlite") << false;
        QTest::newRow("postgresql") << true;
    }
    // The SQLite file, whichever store is in use. The tests that open the index with sqlite3
    // themselves go by this path, not by location().
    QString database() const { return m_scratch.path() + QStringLiteral("/index.sqlite"); }
    QString location() const { return m_onServer ? m_server.url() : database(); }
    // The index option comes first, and refusesADamagedOrForeignIndex() relies on that: it drops
    // the first argument to get the live search.
    QStringList withIndex(QStringList arguments) const
    {
        arguments.prepend(QStringLiteral("--index=") + location());
        return arguments;
    }

    // Shared by all tests and used as the working directory of most runs. init() clears the tree
    // and the SQLite file in it; whatever else a test puts there stays until the end.
    QTemporaryDir m_scratch;
    QTemporaryDir m_serverFolder;
    PostgresServer m_server;
    bool m_serverUp = false;
    QString m_whyNoServer;
    bool m_onServer = false;
    QString m_tree;
};

// A server that does not start is no failure here: the SQLite rows still run, and m_whyNoServer
// explains the skipped ones.
void IndexTest::initTestCase()
{
    m_serverUp = m_server.start(m_serverFolder.path() + QStringLiteral("/server"), m_whyNoServer);
}

void IndexTest::cleanupTestCase()
{
    m_server.stop();
}

// Puts the store and the tree back to a known state, whatever the test before it changed, deleted
// or left half written.
void IndexTest::init()
{
    m_onServer = false;
    // The tag is null in a test without data rows, so it is checked before it is compared.
    if (QTest::currentDataTag() && QByteArray(QTest::currentDataTag()) == "postgresql") {
        if (!m_serverUp)
            QSKIP(qPrintable(QStringLiteral("no PostgreSQL server: ") + m_whyNoServer));
        m_onServer = true;
        // Each test starts from an empty index on the server too.
        const Run cleared = runSearch({QStringLiteral("--index=") + m_server.url(), QStringLiteral("--rebuild"),
                                       QStringLiteral("--index-only"), m_scratch.path() + QStringLiteral("/none")},
                                      m_scratch.path());
        // The folder given to this run is not one the tests create, so nothing is indexed from it
        // and the exit code is not looked at. Only a message about the index itself means that the
        // clearing failed.
        QVERIFY2(!cleared.err.contains("the index"), cleared.err.constData());
    }
    QFile::remove(database());
    // Needed before copyTree(), which fails on files that are still there from the last test.
    QDir(m_scratch.path() + QStringLiteral("/tree")).removeRecursively();
    m_tree = m_scratch.path() + QStringLiteral("/tree");
    QVERIFY(copyTree(QStringLiteral(DORVALE_TEST_DATA), m_tree));
    // Files that are text by their content only, and one that looks binary.
    QVERIFY(writeFile(m_tree + QStringLiteral("/notes/minutes.md"), "The budget of Müller, in total.\n"));
    QVERIFY(writeFile(m_tree + QStringLiteral("/notes/Makefile"), "total: the budget\n"));
    // The size is given because a plain literal would end at its first zero byte, after "budget".
    // 18 is the 17 characters plus the literal's closing zero.
    QVERIFY(writeFile(m_tree + QStringLiteral("/notes/blob"), QByteArray("budget\0the total\n", 18)));
}

// Runs the same arguments without and with the index and demands the same exit code, the same
// output bytes and the same error lines. The full form makes 12 pairs of runs, the brief one 2. A
// failed check leaves this function only: the test is marked as failed, but its later lines still
// run.
void IndexTest::compareWithLive(const QString& note, bool briefly)
{
    QList<QPair<QStringList, QString>> runs;
    for (const QStringList& options : optionSets())
        runs.append({options, kKeywords});
    runs.append({{}, kUnfilteredKeywords});
    runs.append({{QStringLiteral("--count")}, kUnfilteredKeywords});
    if (briefly)
        runs = {{{}, kKeywords}, {{QStringLiteral("--locations")}, kKeywords}};
    for (const auto& run : qAsConst(runs)) {
        const QStringList& options = run.first;
        // For the set with --context this gives -t all --locations --context 12 tree, then the
        // keywords. The path is relative, so both runs print paths in the same form.
        QStringList arguments = QStringList{QStringLiteral("-t"), kEveryFamily} + options;
        arguments << QStringLiteral("tree") << run.second;
        const Run live = runSearch(arguments, m_scratch.path());
        const Run indexed = runSearch(withIndex(arguments), m_scratch.path());
        const QByteArray what = (note + QLatin1Char(' ') + options.join(QLatin1Char(' '))).toUtf8();
        // Without this check two runs that both timed out would pass as equal, each with -1 and no
        // output.
        QVERIFY2(live.exitCode >= 0 && live.exitCode <= 2, what.constData());
        // Two empty outputs would be equal and prove nothing, so the live search has to find
        // something. Only the --all set may come back empty.
        QVERIFY2(!live.out.isEmpty() || options.contains(QStringLiteral("--all")), what.constData());
        QCOMPARE(indexed.exitCode, live.exitCode);
        QVERIFY2(indexed.out == live.out, what.constData());
        // The same files are named unreadable, and nothing else is said.
        QByteArrayList liveErrors = live.err.split('\n');
        QByteArrayList indexedErrors = indexed.err.split('\n');
        // Sorted because the order of the messages is not part of the comparison. A line that is
        // missing, added or repeated on one side still makes the lists differ.
        std::sort(liveErrors.begin(), liveErrors.end());
        std::sort(indexedErrors.begin(), indexedErrors.end());
        QVERIFY2(indexedErrors == liveErrors, what.constData());
    }
}

void IndexTest::answersAsTheLiveSearch()
{
    compareWithLive(QStringLiteral("new index"));
    // Unchanged: nothing is read again.
    const Run stats = runSearch(withIndex({QStringLiteral("--stats"), QStringLiteral("-t"), kEveryFamily,
                                           QStringLiteral("tree"), kKeywords}),
                                m_scratch.path());
    // The leading space matters: "10 files read, " also contains "0 files read, ", but not with a
    // space before the 0.
    QVERIFY2(stats.err.contains(" 0 files read, "), stats.err.constData());
    // Guards the check above: no files read would also be true of a run that saw no files at all.
    QVERIFY(!stats.err.contains(" 0 unchanged"));
}

void IndexTest::followsTheTreeAsItChanges()
{
    compareWithLive(QStringLiteral("new index"));
    // A file added, one changed, a folder renamed, files deleted.
    QVERIFY(writeFile(m_tree + QStringLiteral("/text/added.txt"), "a new budget line\n"));
    QVERIFY(writeFile(m_tree + QStringLiteral("/csv/changed.csv"), "name,total\nMüller,12\n"));
    // A rename leaves the content and modification time of the files inside as they were, so the
    // index can follow it by the paths alone.
    QVERIFY(QDir(m_tree).rename(QStringLiteral("docx"), QStringLiteral("docx-renamed")));
    const QStringList xlsx = QDir(m_tree + QStringLiteral("/xlsx")).entryList(QDir::Files);
    QVERIFY(!xlsx.isEmpty());
    QVERIFY(QFile::remove(m_tree + QStringLiteral("/xlsx/") + xlsx.first()));
    compareWithLive(QStringLiteral("after changes"));
    const Run stats = runSearch(withIndex({QStringLiteral("--stats"), QStringLiteral("-t"), kEveryFamily,
                                           QStringLiteral("tree"), kKeywords}),
                                m_scratch.path());
    // The comparison before this has already taken in the changes, so one more run must find
    // nothing left to read.
    QVERIFY2(stats.err.contains(" 0 files read, "), stats.err.constData());
}

void IndexTest::answersWithoutUpdatingFromWhatIsStored()
{
    const QStringList arguments{QStringLiteral("-t"), kEveryFamily, QStringLiteral("--locations"),
                                QStringLiteral("tree"), kKeywords};
    const Run live = runSearch(arguments, m_scratch.path());
    // Fills the index that init() left empty. With --index-only nothing may appear on standard
    // output, even though the tree holds matches for the keywords used here.
    QCOMPARE(runSearch(withIndex({QStringLiteral("--index-only"), QStringLiteral("-t"), kEveryFamily,
                                  QStringLiteral("tree")}),
                       m_scratch.path())
                 .out,
             QByteArray());
    // The same folder in four spellings. The live search is run again for each, since the answer
    // from the index must match it under the spelling that was asked for.
    for (const QString& root : {QStringLiteral("tree"), QStringLiteral("tree/"), QStringLiteral("./tree"),
                                m_tree}) {
        QStringList liveArguments = arguments;
        // Position 3 is "tree", after -t, all and --locations.
        liveArguments[3] = root;
        const Run rootLive = runSearch(liveArguments, m_scratch.path());
        const Run stored = runSearch(withIndex(QStringList{QStringLiteral("--no-update")} + liveArguments),
                                     m_scratch.path());
        QVERIFY2(stored.out == rootLive.out, qPrintable(root));
        QVERIFY2(stored.err.contains("answering from the index"), stored.err.constData());
    }
    // What is stored is answered even when the files are gone.
    QVERIFY(QDir(m_tree).removeRecursively());
    // Compared with the live output taken at the start, as a live search can no longer find these
    // files.
    const Run stored = runSearch(withIndex(QStringList{QStringLiteral("--no-update")} + arguments), m_scratch.path());
    QCOMPARE(stored.out, live.out);
}

void IndexTest::aKilledUpdateIsFinishedByTheNext()
{
    // Enough files that the update is still writing when it is killed.
    for (int copy = 0; copy < 8; ++copy)
        QVERIFY(copyTree(QStringLiteral(DORVALE_TEST_DATA), m_tree + QStringLiteral("/copy%1").arg(copy)));
    QProcess update;
    update.setWorkingDirectory(m_scratch.path());
    update.start(QStringLiteral(DORVALE_SEARCH_PROGRAM),
                 withIndex({QStringLiteral("--index-only"), QStringLiteral("-j1"), QStringLiteral("-t"),
                            kEveryFamily, QStringLiteral("tree")}));
    QVERIFY(update.waitForStarted());
    // A wait, not a promise that the update is half done: on a fast machine it may have ended, and
    // the comparison below must hold then too.
    QTest::qWait(300);
    update.kill(); // SIGKILL
    // The killed process has to be gone, along with its locks on the SQLite file, before the next
    // run opens the index. On PostgreSQL just the client dies; the server keeps running.
    update.waitForFinished();
    // Brief, because the tree now holds the fixtures nine times: once from init() and eight
    // copies.
    compareWithLive(QStringLiteral("after a killed update"), true);
}

void IndexTest::twoUpdatersAtOnce()
{
    const QStringList arguments = withIndex({QStringLiteral("--index-only"), QStringLiteral("-t"),
                                             kEveryFamily, QStringLiteral("tree")});
    QProcess first;
    QProcess second;
    // Both are started before either is waited for; otherwise they would run one after the other
    // and not meet in the index.
    for (QProcess* process : {&first, &second}) {
        process->setWorkingDirectory(m_scratch.path());
        process->start(QStringLiteral(DORVALE_SEARCH_PROGRAM), arguments);
    }
    for (QProcess* process : {&first, &second}) {
        QVERIFY(process->waitForFinished(120000));
        const QByteArray errors = process->readAllStandardError();
        // Exit code 2 is let through, as it is for the live search in compareWithLive(); trouble
        // with the index itself is told by its message.
        QVERIFY2(process->exitCode() <= 2 && !errors.contains("the index"), errors.constData());
    }
    compareWithLive(QStringLiteral("after two updaters"), true);
}

void IndexTest::machinesShareOneServer()
{
    if (!m_serverUp)
        QSKIP(qPrintable(QStringLiteral("no PostgreSQL server: ") + m_whyNoServer));
    // init() has not emptied the server for this test, as it has no data row; the --rebuild below
    // starts the stored shares again. The next init() sets the flag back.
    m_onServer = true;
    // Two machines, each with a share of its own, index into one server.
    const QString first = m_scratch.path() + QStringLiteral("/share-a");
    const QString second = m_scratch.path() + QStringLiteral("/share-b");
    // init() does not remove the share folders, and copyTree() fails on files that exist. That
    // holds as long as this test runs once; with data rows the folders would have to be cleared
    // first.
    QVERIFY(copyTree(QStringLiteral(DORVALE_TEST_DATA) + QStringLiteral("/docx"), first));
    QVERIFY(copyTree(QStringLiteral(DORVALE_TEST_DATA) + QStringLiteral("/xlsx"), second));
    for (const auto& share : {std::make_pair(QStringLiteral("machine-a"), first),
                              std::make_pair(QStringLiteral("machine-b"), second)}) {
        QProcess update;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Gives each update its own machine name, so one computer can play both. The query further
        // down runs without these names.
        environment.insert(QStringLiteral("DORVALE_INDEX_MACHINE"), share.first);
        update.setProcessEnvironment(environment);
        update.start(QStringLiteral(DORVALE_SEARCH_PROGRAM),
                     withIndex({QStringLiteral("--rebuild"), QStringLiteral("--index-only"), QStringLiteral("-t"),
                                kEveryFamily, share.second}));
        QVERIFY(update.waitForFinished(60000));
        const QByteArray errors = update.readAllStandardError();
        QVERIFY2(update.exitCode() <= 2 && !errors.contains("the index"), errors.constData());
    }
    // Anyone queries both shares, as the live search finds them.
    const QStringList arguments{QStringLiteral("-t"), kEveryFamily, first, second, kKeywords};
    const Run live = runSearch(arguments, m_scratch.path());
    // --no-update keeps this run from reading the shares itself, so both must still be stored: the
    // second machine's --rebuild may not have dropped the first one's files.
    const Run stored = runSearch(withIndex(QStringList{QStringLiteral("--no-update")} + arguments), m_scratch.path());
    QVERIFY(!live.out.isEmpty());
    QVERIFY2(stored.out == live.out, (live.out + "\n----\n" + stored.out + stored.err).constData());
}

void IndexTest::refusesADamagedOrForeignIndex()
{
    const QStringList search = withIndex({QStringLiteral("-t"), kEveryFamily, QStringLiteral("tree"),
                                          kKeywords});
    QVERIFY(!runSearch(search, m_scratch.path()).out.isEmpty());

    // An index of the first schema is migrated: its files are read again.
    sqlite3* db = nullptr;
    // The index is edited only between runs and closed again before the next one, so the program
    // does not find it locked.
    QCOMPARE(sqlite3_open(QFile::encodeName(database()).constData(), &db), SQLITE_OK);
    QCOMPARE(sqlite3_exec(db, "UPDATE meta SET value = '1' WHERE key = 'schema_version'", nullptr, nullptr, nullptr),
             SQLITE_OK);
    sqlite3_close(db);
    // mid(1) leaves out the --index option, which makes this the live search.
    const Run live = runSearch(QStringList(search).mid(1), m_scratch.path());
    const Run migrated = runSearch(QStringList{QStringLiteral("--stats")} + search, m_scratch.path());
    QCOMPARE(migrated.out, live.out);
    // Equal output alone would not show that the migration took place; that files were read again
    // does.
    QVERIFY2(!migrated.err.contains(" 0 files read"), migrated.err.constData());

    // A schema newer than this program reads.
    QCOMPARE(sqlite3_open(QFile::encodeName(database()).constData(), &db), SQLITE_OK);
    QCOMPARE(sqlite3_exec(db, "UPDATE meta SET value = '99' WHERE key = 'schema_version'", nullptr, nullptr, nullptr),
             SQLITE_OK);
    sqlite3_close(db);
    Run refused = runSearch(search, m_scratch.path());
    QCOMPARE(refused.exitCode, 2);
    QVERIFY2(refused.err.contains("newer version") && refused.err.contains("--rebuild"), refused.err.constData());
    QVERIFY(refused.out.isEmpty());

    // --rebuild starts again.
    QVERIFY(!runSearch(QStringList{QStringLiteral("--rebuild")} + search, m_scratch.path()).out.isEmpty());

    // Overwritten bytes in the middle of the file.
    {
        // The block closes the file at its end, so the bytes are on their way to the disk before
        // the program opens it.
        QFile file(database());
        QVERIFY(file.open(QIODevice::ReadWrite));
        // More than 8192 bytes means that over half of the file stays as it was: it is a damaged
        // index, not one replaced as a whole.
        QVERIFY(file.size() > 8192);
        file.seek(0);
        // The first 4096 bytes take in SQLite's file header, which is 100 bytes long and tells
        // SQLite that this is a database.
        QVERIFY(file.write(QByteArray(4096, '\x5a')) == 4096);
    }
    // A write-ahead log left beside the file could supply intact pages in place of the overwritten
    // ones. If there is none, remove() just returns false.
    QFile::remove(database() + QStringLiteral("-wal"));
    QFile::remove(database() + QStringLiteral("-shm"));
    refused = runSearch(search, m_scratch.path());
    QCOMPARE(refused.exitCode, 2);
    QVERIFY2(refused.err.contains("--rebuild"), refused.err.constData());
    QVERIFY(refused.out.isEmpty());

    // A database that is not an index.
    QFile::remove(database());
    // sqlite3_open() creates the file, and the table makes it a valid database that lacks the
    // index's own tables. It is refused with a message of its own, other than the one for damage.
    QCOMPARE(sqlite3_open(QFile::encodeName(database()).constData(), &db), SQLITE_OK);
    QCOMPARE(sqlite3_exec(db, "CREATE TABLE music(title TEXT)", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
    refused = runSearch(search, m_scratch.path());
    QCOMPARE(refused.exitCode, 2);
    QVERIFY2(refused.err.contains("not a Dorvale index"), refused.err.constData());
}

void IndexTest::readsPartFailuresStoredAsTexts()
{
    // An index written before a part failure's part and reason were kept
    // apart holds each as one text, "part: reason", in a list: answered as
    // the live search names it.
    compareWithLive(QStringLiteral("new index"), true);
    sqlite3* db = nullptr;
    QCOMPARE(sqlite3_open(QFile::encodeName(database()).constData(), &db), SQLITE_OK);
    // Collected first and written after the SELECT is finalized, so the table is not changed while
    // its rows are being stepped through.
    QList<QPair<qint64, QByteArray>> older;
    {
        sqlite3_stmt* rows = nullptr;
        QCOMPARE(sqlite3_prepare_v2(db, "SELECT id, failures FROM files", -1, &rows, nullptr), SQLITE_OK);
        while (sqlite3_step(rows) == SQLITE_ROW) {
            // The bytes are copied, because SQLite's pointer is good only until the next step.
            const QByteArray stored(static_cast<const char*>(sqlite3_column_blob(rows, 1)), sqlite3_column_bytes(rows, 1));
            QDataStream in(stored);
            // The encoding of QDataStream depends on its version, so reading and writing here both
            // name the one the stored bytes are in.
            in.setVersion(QDataStream::Qt_5_15);
            quint32 form = 0;
            quint32 count = 0;
            in >> form >> count;
            // The current form opens with this value and then the number of pairs. The older form
            // is a plain QStringList, whose first four bytes are its length.
            QCOMPARE(form, 0xffffffffu);
            QStringList texts;
            for (quint32 i = 0; i < count; ++i) {
                QString part;
                QString reason;
                in >> part >> reason;
                // Part "sheet2" with reason "damaged" becomes "sheet2: damaged"; a failure without
                // a part becomes its reason alone.
                texts.append(part.isEmpty() ? reason : part + QStringLiteral(": ") + reason);
            }
            // Reading past the end gives empty strings rather than stopping the loop, so the
            // status is checked once all pairs are read.
            QCOMPARE(in.status(), QDataStream::Ok);
            if (texts.isEmpty())
                continue;
            QByteArray text;
            QDataStream out(&text, QIODevice::WriteOnly);
            out.setVersion(QDataStream::Qt_5_15);
            out << texts;
            older.append({sqlite3_column_int64(rows, 0), text});
        }
        sqlite3_finalize(rows);
    }
    // With no failure among the fixtures nothing would be rewritten, and the last comparison would
    // pass without testing the older form.
    QVERIFY(!older.isEmpty());
    for (const auto& row : qAsConst(older)) {
        sqlite3_stmt* update = nullptr;
        QCOMPARE(sqlite3_prepare_v2(db, "UPDATE files SET failures = ? WHERE id = ?", -1, &update, nullptr), SQLITE_OK);
        // SQLITE_TRANSIENT has SQLite take its own copy of the bytes. Bound parameters count from
        // 1, while the columns read above count from 0.
        sqlite3_bind_blob(update, 1, row.second.constData(), row.second.size(), SQLITE_TRANSIENT);
        sqlite3_bind_int64(update, 2, row.first);
        QCOMPARE(sqlite3_step(update), SQLITE_DONE);
        sqlite3_finalize(update);
    }
    // Possible only because both kinds of statement were finalized; sqlite3_close() refuses while
    // one is open.
    sqlite3_close(db);
    // The tree has not changed since the first comparison, so the error lines of the indexed run
    // now rest on the rewritten texts.
    compareWithLive(QStringLiteral("failures stored as texts"), true);
}

QTEST_GUILESS_MAIN(IndexTest)
#include "tst_index.moc"
