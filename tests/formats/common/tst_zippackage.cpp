// The zip reader over packages that Python's zipfile writes (made at test
// time by make_zip_packages.py): stored and deflated members, zip64, data
// descriptors, a comment that holds the end record's signature, two members
// of one name, damaged data.

#include "formats/common/readbudget.h"
#include "formats/common/zippackage.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

using namespace formats;

class TestZipPackage : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void members_data();
    void members();
    void duplicateNames();
    void damage_data();
    void damage();
    void declaredSizeThatLies_data();
    void declaredSizeThatLies();
    void packageOfSmallBombs_data();
    void packageOfSmallBombs();

private:
    QString file(const char* name) const { return m_dir.filePath(QLatin1String(name)); }
    QTemporaryDir m_dir;
    QByteArray m_text;
};

void TestZipPackage::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QProcess maker;
    maker.setProcessChannelMode(QProcess::ForwardedChannels);
    maker.start(QStringLiteral("python3"), {QStringLiteral(ZIP_PACKAGES_SCRIPT), m_dir.path()});
    QVERIFY(maker.waitForFinished(60000));
    QCOMPARE(maker.exitCode(), 0);
    m_text = "<a>" + QByteArray("zipword ").repeated(5000) + "</a>";
}

void TestZipPackage::members_data()
{
    QTest::addColumn<QString>("path");
    for (const char* name : {"stored.zip", "deflated.zip", "zip64.zip", "descriptor.zip", "comment.zip"})
        QTest::newRow(name) << file(name);
}

// Each member read whole and streamed gives its bytes.
void TestZipPackage::members()
{
    QFETCH(QString, path);
    ZipPackage package;
    QVERIFY2(package.open(path), qPrintable(package.errorString()));
    QVERIFY(package.contains(QStringLiteral("a.xml")));
    QVERIFY(!package.contains(QStringLiteral("A.xml")));
    QByteArray whole;
    QVERIFY2(package.read(QStringLiteral("a.xml"), whole), qPrintable(package.errorString()));
    QCOMPARE(whole, m_text);
    std::unique_ptr<QIODevice> member = package.openMember(QStringLiteral("a.xml"));
    QVERIFY(member);
    QByteArray streamed;
    char buffer[777];
    for (qint64 got; (got = member->read(buffer, sizeof buffer)) > 0;)
        streamed.append(buffer, int(got));
    QCOMPARE(streamed, m_text);
    QVERIFY(!static_cast<ZipMemberDevice*>(member.get())->failed());
    QVERIFY(package.failures().isEmpty());
}

// The last of two members of one name is read, and the name is given.
void TestZipPackage::duplicateNames()
{
    ZipPackage package;
    QVERIFY2(package.open(file("duplicate.zip")), qPrintable(package.errorString()));
    QCOMPARE(package.memberNames(), QStringList{QStringLiteral("a.xml")});
    QByteArray data;
    QVERIFY(package.read(QStringLiteral("a.xml"), data));
    QCOMPARE(data, m_text);
    const PartFailures failures = package.failures();
    QCOMPARE(failures.size(), 1);
    QCOMPARE(failures.first().part, QStringLiteral("a.xml"));
    QVERIFY(failures.first().reason.contains(QLatin1String("more than one member")));
}

void TestZipPackage::damage_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("opens");
    QTest::newRow("a flipped byte") << file("flipped.zip") << true;
    QTest::newRow("cut short") << file("cut.zip") << false;
}

// Damage is an error, read whole or streamed, and a stream left near its
// end is still checked.
void TestZipPackage::damage()
{
    QFETCH(QString, path);
    QFETCH(bool, opens);
    ZipPackage package;
    QCOMPARE(package.open(path), opens);
    if (!opens) {
        QVERIFY(!package.errorString().isEmpty());
        return;
    }
    QByteArray data;
    QVERIFY(!package.read(QStringLiteral("a.xml"), data));
    QVERIFY2(package.errorString().contains(QLatin1String("damaged")), qPrintable(package.errorString()));
    {
        std::unique_ptr<QIODevice> member = package.openMember(QStringLiteral("a.xml"));
        QVERIFY(member);
        char buffer[16];
        QCOMPARE(member->read(buffer, sizeof buffer), qint64(sizeof buffer));
    }
    const PartFailures failures = package.failures();
    QCOMPARE(failures.size(), 1);
    QCOMPARE(failures.first().part, QStringLiteral("a.xml"));
    QVERIFY2(failures.first().reason.contains(QLatin1String("damaged")), qPrintable(failures.first().reason));
}

void TestZipPackage::declaredSizeThatLies_data()
{
    QTest::addColumn<QString>("path");
    QTest::newRow("less than it inflates to") << file("understated.zip");
    QTest::newRow("more than it inflates to") << file("overstated.zip");
}

// A member whose headers give a wrong size is read (whole and streamed) to
// its real end, checked against its CRC, and still refused past the
// caller's limit.
void TestZipPackage::declaredSizeThatLies()
{
    QFETCH(QString, path);
    ZipPackage package;
    QVERIFY2(package.open(path), qPrintable(package.errorString()));
    QByteArray data;
    QVERIFY2(package.read(QStringLiteral("a.xml"), data), qPrintable(package.errorString()));
    QCOMPARE(data, m_text);
    {
        std::unique_ptr<QIODevice> member = package.openMember(QStringLiteral("a.xml"));
        QVERIFY(member);
        QCOMPARE(member->readAll(), m_text);
        QVERIFY(!static_cast<ZipMemberDevice*>(member.get())->failed());
    }
    QVERIFY(package.failures().isEmpty());
    QVERIFY(!package.read(QStringLiteral("a.xml"), data, 1000));
    QVERIFY(data.isEmpty());
    QVERIFY2(package.errorString().contains(QLatin1String("larger than 1000 bytes")),
             qPrintable(package.errorString()));
}

void TestZipPackage::packageOfSmallBombs_data()
{
    QTest::addColumn<bool>("streamed");
    QTest::newRow("read whole") << false;
    QTest::newRow("streamed") << true;
}

// Members each small enough to be inflated whole are still counted against
// the package's inflation ratio: the package stops once past it.
void TestZipPackage::packageOfSmallBombs()
{
    QFETCH(bool, streamed);
    ZipPackage package;
    QVERIFY2(package.open(file("small-bombs.zip")), qPrintable(package.errorString()));
    int read = 0;
    QString reason;
    for (const QString& name : package.memberNames()) {
        QByteArray data;
        if (streamed) {
            std::unique_ptr<QIODevice> member = package.openMember(name);
            if (member) {
                data = member->readAll();
                if (static_cast<ZipMemberDevice*>(member.get())->failed()) {
                    reason = member->errorString();
                    break;
                }
            } else {
                reason = package.errorString();
                break;
            }
        } else if (!package.read(name, data)) {
            reason = package.errorString();
            break;
        }
        QCOMPARE(data.size(), 4 * 1024 * 1024 - 64);
        ++read;
    }
    QVERIFY2(reason.contains(budgetreason::packageInflates()), qPrintable(reason));
    QVERIFY2(read >= 7 && read < 12, qPrintable(QString::number(read)));
}

QTEST_GUILESS_MAIN(TestZipPackage)
#include "tst_zippackage.moc"
