// The PowerPoint 97-2003 reader on LibreOffice's .ppt, .pps and .pot exports
// of a pptxgenjs presentation (scripts/make-more-format-fixtures.sh), and on
// damaged files.

#include "formats/ppt/pptpresentation.h"

#include <QtTest>

using namespace automation::native;

namespace {

QString dataFile(const QString& name)
{
    return QStringLiteral(DORVALE_TEST_DATA "/ppt/") + name;
}

} // namespace

class TestPptPresentation : public QObject
{
    Q_OBJECT

private slots:
    void exports_data();
    void exports();
    void unreadable_data();
    void unreadable();
};

void TestPptPresentation::exports_data()
{
    QTest::addColumn<QString>("file");
    for (const char* name : {"libreoffice.ppt", "libreoffice.pps", "libreoffice.pot"})
        QTest::newRow(name) << QString::fromLatin1(name);
}

void TestPptPresentation::exports()
{
    QFETCH(QString, file);
    DocumentText document;
    QString error;
    QVERIFY2(readPptText(dataFile(file), document, error), qPrintable(error));
    QVERIFY(document.failures.isEmpty());
    for (const char* word : {"slidetitleotter", "slidebodybadger", "slidetwoheron", "notesmarten", "slidethreevole"})
        QVERIFY2(document.text.contains(QLatin1String(word)), word);
    // The masters' template text is not the presentation's.
    QVERIFY(!document.text.contains(QLatin1String("Click to edit")));
}

void TestPptPresentation::unreadable_data()
{
    QTest::addColumn<QString>("file");
    QTest::newRow("truncated") << dataFile("truncated.ppt");
    QTest::newRow("not a compound file") << QStringLiteral(DORVALE_TEST_DATA "/odp/notapackage.odp");
}

void TestPptPresentation::unreadable()
{
    QFETCH(QString, file);
    DocumentText document;
    QString error;
    const bool opened = readPptText(file, document, error);
    QVERIFY(opened ? !document.failures.isEmpty() : !error.isEmpty());
}

QTEST_GUILESS_MAIN(TestPptPresentation)
#include "tst_pptpresentation.moc"
