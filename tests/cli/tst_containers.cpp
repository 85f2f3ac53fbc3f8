// dorvale-search inside archives: every kind of archive, nested ones,
// damaged, encrypted and hostile ones, the printed and JSON forms of a
// member's path. make_container_files.py makes the archives with Debian's
// tools and the table of cases: per case the arguments, the lines standard
// output must begin and must not begin, and what standard error must say.
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

class TestContainers : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void container_data();
    void container();
    void nothingIsWrittenOutsideTheSearch();
    void interruptEndsTheReadingOfAMember();

private:
    QTemporaryDir m_dir;
    QJsonArray m_cases;
};

namespace {

QStringList strings(const QJsonValue& value)
{
    QStringList list;
    for (const QJsonValue& item : value.toArray())
        list.append(item.toString());
    return list;
}

bool anyLineBeginsWith(const QStringList& lines, const QString& begin)
{
    for (const QString& line : lines) {
        if (line.startsWith(begin))
            return true;
    }
    return false;
}

} // namespace

void TestContainers::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QProcess maker;
    maker.setProcessChannelMode(QProcess::ForwardedChannels);
    maker.start(QStringLiteral("python3"), {QStringLiteral(CONTAINER_FILES_SCRIPT),
                                            m_dir.filePath(QStringLiteral("files")),
                                            QStringLiteral(DORVALE_TEST_DATA)});
    QVERIFY(maker.waitForFinished(120000));
    QCOMPARE(maker.exitCode(), 0);
    QFile table(m_dir.filePath(QStringLiteral("files/cases.json")));
    QVERIFY(table.open(QIODevice::ReadOnly));
    m_cases = QJsonDocument::fromJson(table.readAll()).array();
    QVERIFY(!m_cases.isEmpty());
}

void TestContainers::container_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("present");
    QTest::addColumn<QStringList>("errors");
    QTest::addColumn<QStringList>("absent");
    QTest::addColumn<bool>("ordered");
    for (const QJsonValue& value : m_cases) {
        const QJsonObject entry = value.toObject();
        QTest::newRow(qPrintable(entry.value(QStringLiteral("name")).toString()))
            << strings(entry.value(QStringLiteral("args"))) << strings(entry.value(QStringLiteral("stdout")))
            << strings(entry.value(QStringLiteral("stderr"))) << strings(entry.value(QStringLiteral("absent")))
            << entry.value(QStringLiteral("ordered")).toBool();
    }
}

void TestContainers::container()
{
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, present);
    QFETCH(QStringList, errors);
    QFETCH(QStringList, absent);
    QFETCH(bool, ordered);
    QProcess search;
    search.setWorkingDirectory(m_dir.filePath(QStringLiteral("files")));
    search.start(QStringLiteral(DORVALE_SEARCH_PROGRAM), arguments);
    // A bomb ends by its budget, well within this.
    QVERIFY(search.waitForFinished(60000));
    QCOMPARE(search.exitStatus(), QProcess::NormalExit);
    const QStringList lines = QString::fromUtf8(search.readAllStandardOutput()).split(QLatin1Char('\n'));
    const QString errorText = QString::fromUtf8(search.readAllStandardError());
    for (const QString& line : present)
        QVERIFY2(anyLineBeginsWith(lines, line), qPrintable(line + QStringLiteral("\nnot in:\n") + lines.join('\n')));
    if (ordered) {
        // The lines that are to be there, in this order among the others.
        int at = 0;
        for (const QString& line : present) {
            while (at < lines.size() && !lines.at(at).startsWith(line))
                ++at;
            QVERIFY2(at < lines.size(), qPrintable(line + QStringLiteral(" out of order in:\n") + lines.join('\n')));
        }
    }
    for (const QString& line : absent)
        QVERIFY2(!anyLineBeginsWith(lines, line), qPrintable(line));
    for (const QString& error : errors)
        QVERIFY2(errorText.contains(error), qPrintable(error + QStringLiteral("\nnot in:\n") + errorText));
    // Found: 0; a member or container named on standard error: 2.
    QCOMPARE(search.exitCode(), !errors.isEmpty() ? 2 : !present.isEmpty() ? 0 : 1);
}

void TestContainers::nothingIsWrittenOutsideTheSearch()
{
    // The traversal case's names point two folders up and at /etc.
    QVERIFY(!QFileInfo::exists(m_dir.filePath(QStringLiteral("escaped.txt"))));
    QVERIFY(!QFileInfo::exists(QDir(m_dir.path()).absoluteFilePath(QStringLiteral("../escaped.txt"))));
    QVERIFY(!QFileInfo::exists(QStringLiteral("/etc/absolute.txt")));
}

void TestContainers::interruptEndsTheReadingOfAMember()
{
    // The bomb with its budgets lifted inflates 128 GiB: only the interrupt
    // can end it soon.
    QProcess search;
    search.setWorkingDirectory(m_dir.filePath(QStringLiteral("files")));
    search.start(QStringLiteral(DORVALE_SEARCH_PROGRAM),
                 {QStringLiteral("-t"), QStringLiteral("archive"), QStringLiteral("--limit"),
                  QStringLiteral("inflation-ratio=100000000"), QStringLiteral("--limit"), QStringLiteral("container-bytes=1T"),
                  QStringLiteral("-e"), QStringLiteral("zirconium"), QStringLiteral("bomb.zip")});
    QVERIFY(search.waitForStarted());
    QTest::qWait(500);
    QCOMPARE(search.state(), QProcess::Running);
    ::kill(pid_t(search.processId()), SIGINT);
    QVERIFY(search.waitForFinished(60000));
    QCOMPARE(search.exitCode(), 130);
}

QTEST_GUILESS_MAIN(TestContainers)
#include "tst_containers.moc"
