// The PDF reader on documents of three producers (LibreOffice, groff, pdfTeX),
// encrypted ones from qpdf and damaged files
// (scripts/make-more-format-fixtures.sh).

#include "formats/pdf/pdfdocument.h"

#include <QtTest>

using namespace formats;

namespace {

QString dataFile(const QString& name)
{
    return QStringLiteral(DORVALE_TEST_DATA "/pdf/") + name;
}

} // namespace

class TestPdfDocument : public QObject
{
    Q_OBJECT

private slots:
    void pages();
    void producers_data();
    void producers();
    void unreadable_data();
    void unreadable();
    void stopsBetweenPages();
};

void TestPdfDocument::pages()
{
    PdfDocument document;
    QVERIFY2(document.open(dataFile("lowriter.pdf")), qPrintable(document.errorString()));
    QCOMPARE(document.pageCount(), 3);
    const char* const words[] = {"pdfalpha", "pdfbravo", "pdfcharlie"};
    for (int page = 0; page < 3; ++page) {
        const QString text = document.pageText(page);
        for (int other = 0; other < 3; ++other)
            QCOMPARE(text.contains(QLatin1String(words[other])), other == page);
    }
}

void TestPdfDocument::producers_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("word");
    QTest::newRow("LibreOffice") << "lowriter.pdf" << "pdfcharlie";
    QTest::newRow("groff") << "groff.pdf" << "groffkestrel";
    QTest::newRow("pdfTeX") << "pdftex-shared-mime-info.pdf" << "freedesktop";
    QTest::newRow("owner password only") << "owner-password-only.pdf" << "pdfbravo";
}

void TestPdfDocument::producers()
{
    QFETCH(QString, file);
    QFETCH(QString, word);
    DocumentText document;
    QString error;
    QVERIFY2(readPdfText(dataFile(file), document, error), qPrintable(error));
    QVERIFY(document.text.contains(word));
    QVERIFY(!document.text.contains(QLatin1String("absentkeyword")));
}

void TestPdfDocument::unreadable_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("reason");
    QTest::newRow("user password") << "user-password.pdf" << "encrypted";
    QTest::newRow("truncated") << "truncated.pdf" << "damaged";
    QTest::newRow("not a PDF") << "notapdf.pdf" << "not a PDF";
    QTest::newRow("missing") << "missing.pdf" << "cannot be opened";
}

void TestPdfDocument::unreadable()
{
    QFETCH(QString, file);
    QFETCH(QString, reason);
    DocumentText document;
    QString error;
    QVERIFY(!readPdfText(dataFile(file), document, error));
    QVERIFY2(error.contains(reason), qPrintable(error));
}

void TestPdfDocument::stopsBetweenPages()
{
    int asked = 0;
    DocumentText document;
    QString error;
    QVERIFY(readPdfText(dataFile("lowriter.pdf"), document, error, [&] { return ++asked > 1; }));
    QVERIFY(document.text.contains(QLatin1String("pdfalpha")));
    QVERIFY(!document.text.contains(QLatin1String("pdfbravo")));
}

QTEST_GUILESS_MAIN(TestPdfDocument)
#include "tst_pdfdocument.moc"
