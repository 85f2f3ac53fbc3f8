// dorvale-search over hostile files: links to special files, zip bombs,
// huge and deep XML, damaged and lying records. The files and what must
// happen with each are made by make_hostile_files.py (its table says, per
// case, the reason standard error must give and the keywords that must
// still be found); each case is searched by the built program on its own.
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

class TestHostileFiles : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void hostileFile_data();
    void hostileFile();

private:
    QTemporaryDir m_dir;
};

void TestHostileFiles::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QProcess maker;
    maker.setProcessChannelMode(QProcess::ForwardedChannels);
    maker.start(QStringLiteral("python3"),
                {QStringLiteral(HOSTILE_FILES_SCRIPT), m_dir.path()});
    QVERIFY(maker.waitForFinished(120000));
    QCOMPARE(maker.exitCode(), 0);
}

void TestHostileFiles::hostileFile_data()
{
    QTest::addColumn<QString>("options");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QString>("found");
    QFile table(m_dir.filePath(QStringLiteral("cases.tsv")));
    QVERIFY(table.open(QIODevice::ReadOnly | QIODevice::Text));
    while (!table.atEnd()) {
        const QStringList fields = QString::fromUtf8(table.readLine()).chopped(1).split(QLatin1Char('\t'));
        QCOMPARE(fields.size(), 4);
        QTest::newRow(qPrintable(fields.at(0))) << fields.at(1) << fields.at(2) << fields.at(3);
    }
}

void TestHostileFiles::hostileFile()
{
    QFETCH(QString, options);
    QFETCH(QString, reason);
    QFETCH(QString, found);

    const QString folder = m_dir.filePath(QString::fromUtf8(QTest::currentDataTag()));
    QStringList arguments = options.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    arguments << folder << QStringLiteral("alpha,omega");
    QProcess search;
    search.start(QStringLiteral(DORVALE_SEARCH_PROGRAM), arguments);
    // Only a guard against a hang; how fast hostile files are read is
    // measured by bench/hostile.sh.
    if (!search.waitForFinished(120000)) {
        search.kill();
        search.waitForFinished();
        QFAIL("the search did not end");
    }
    QCOMPARE(search.exitStatus(), QProcess::NormalExit);
    const QString out = QString::fromUtf8(search.readAllStandardOutput());
    const QString err = QString::fromUtf8(search.readAllStandardError());

    if (reason == QLatin1String("-"))
        QVERIFY2(err.isEmpty(), qPrintable(err));
    else
        QVERIFY2(err.contains(reason), qPrintable(err));

    // Each file of a case holds the same keywords, listed as found.
    const QStringList lines = out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    if (found == QLatin1String("-")) {
        QVERIFY2(lines.isEmpty(), qPrintable(out));
    } else {
        QVERIFY2(!lines.isEmpty(), qPrintable(err));
        for (const QString& line : lines)
            QCOMPARE(line.section(QLatin1Char('\t'), 1), found);
    }
}

QTEST_GUILESS_MAIN(TestHostileFiles)
#include "tst_hostilefiles.moc"
