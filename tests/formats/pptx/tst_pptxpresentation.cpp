// The PowerPoint 2007 reader on a presentation written by pptxgenjs and on
// LibreOffice's .pptx, .pptm, .ppsx and .potx exports of it
// (scripts/make-more-format-fixtures.sh; LibreOffice writes no .ppsm or
// .potm), and on damaged files.

#include "formats/pptx/pptxpresentation.h"

#include <QtTest>

using namespace formats;

namespace {

QString dataFile(const QString& name)
{
    return QStringLiteral(DORVALE_TEST_DATA "/pptx/") + name;
}

} // namespace

class TestPptxPresentation : public QObject
{
    Q_OBJECT

private slots:
    void exports_data();
    void exports();
    void unreadable_data();
    void unreadable();
};

void TestPptxPresentation::exports_data()
{
    QTest::addColumn<QString>("file");
    for (const char* name : {"pptxgenjs.pptx", "libreoffice.pptx", "libreoffice.pptm", "libreoffice.ppsx",
                             "libreoffice.potx"})
        QTest::newRow(name) << QString::fromLatin1(name);
}

void TestPptxPresentation::exports()
{
    QFETCH(QString, file);
    DocumentText document;
    QString error;
    QVERIFY2(readPptxText(dataFile(file), document, error), qPrintable(error));
    QVERIFY(document.failures.isEmpty());
    // Slides in order, each with its notes after it.
    const QStringList slides = document.text.split(QLatin1Char('\f'), Qt::SkipEmptyParts);
    QCOMPARE(slides.size(), 3);
    QVERIFY(slides.at(0).contains(QLatin1String("slidetitleotter")));
    QVERIFY(slides.at(0).contains(QLatin1String("slidebodybadger")));
    QVERIFY(slides.at(1).contains(QLatin1String("slidetwoheron")));
    QVERIFY(slides.at(1).contains(QLatin1String("notesmarten")));
    QVERIFY(slides.at(2).contains(QLatin1String("slidethreevole")));
    QVERIFY(!document.text.contains(QLatin1String("absentkeyword")));
}

void TestPptxPresentation::unreadable_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("reason");
    QTest::newRow("truncated") << dataFile("truncated.pptx") << "truncated or damaged";
    QTest::newRow("not a package") << QStringLiteral(DORVALE_TEST_DATA "/odp/notapackage.odp") << "not a zip";
    // A password-protected package does not say what it holds: the .docx
    // fixture's cipher is what a protected .pptx is too.
    QTest::newRow("encrypted") << QStringLiteral(DORVALE_TEST_DATA "/docx/encrypted.docx") << "the file is encrypted";
    QTest::newRow("a compound file") << QStringLiteral(DORVALE_TEST_DATA "/xls/sample.xls")
                                     << "not an OOXML package: an OLE2 compound file";
}

void TestPptxPresentation::unreadable()
{
    QFETCH(QString, file);
    QFETCH(QString, reason);
    DocumentText document;
    QString error;
    QVERIFY(!readPptxText(file, document, error));
    QVERIFY2(error.contains(reason), qPrintable(error));
}

QTEST_GUILESS_MAIN(TestPptxPresentation)
#include "tst_pptxpresentation.moc"
