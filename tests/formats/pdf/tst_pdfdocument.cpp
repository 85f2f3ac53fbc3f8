// The PDF reader on documents of three producers (LibreOffice, groff, pdfTeX),
// encrypted ones from qpdf and damaged files
// (scripts/make-more-format-fixtures.sh).

#include "formats/pdf/pdfdocument.h"
#include "support/pdfwriter.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace formats;

namespace {

// The reader is tested through two entrances: PdfDocument, which opens a file and hands out text
// page by page, and readPdfText, which gathers all pages into one DocumentText. Fixtures cover
// real producers and refused files, while writeTestPdf builds the files whose page boxes, page
// tree or size a test has to control. Words unique to a page show whether its text was found, and
// in the right place. A refused file is told by a false return and its error, trouble with single
// pages by the failures list.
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
    void boxes_data();
    void boxes();
    void lyingPageTree_data();
    void lyingPageTree();
    void fileSizes_data();
    void fileSizes();
};

void TestPdfDocument::pages()
{
    PdfDocument document;
    QVERIFY2(document.open(dataFile("lowriter.pdf")), qPrintable(document.errorString()));
    QCOMPARE(document.pageCount(), 3);
    const char* const words[] = {"pdfalpha", "pdfbravo", "pdfcharlie"};
    for (int page = 0; page < 3; ++page) {
        const QString text = document.pageText(page).text;
        // Checks all nine pairs of page and word, so text that leaks into a neighbouring page
        // fails as surely as text that is missing.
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
    // Encrypted, but it opens without a password, unlike the user-password file in
    // unreadable_data, which must be refused.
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
    // Guards against a check that would pass for any word.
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
    // The callback answers false on its first call (1 > 1) and true on its second (2 > 1), so one
    // page is read and the next is not. Being stopped counts as success, and the text gathered so
    // far is kept.
    QVERIFY(readPdfText(dataFile("lowriter.pdf"), document, error, [&] { return ++asked > 1; }));
    QVERIFY(document.text.contains(QLatin1String("pdfalpha")));
    QVERIFY(!document.text.contains(QLatin1String("pdfbravo")));
}

// The text of a page is taken from its crop box, and from its media box
// where the crop box is empty or lies outside the media box.
void TestPdfDocument::boxes_data()
{
    QTest::addColumn<QByteArray>("mediaBox");
    QTest::addColumn<QByteArray>("cropBox");
    QTest::addColumn<bool>("shown");
    QTest::newRow("no crop box") << QByteArray("0 0 612 792") << QByteArray() << true;
    QTest::newRow("crop box inside") << QByteArray("0 0 612 792") << QByteArray("0 0 612 792") << true;
    // The crop box begins at 1000, beyond the media box's right edge at 612 and top edge at 792,
    // so the two share no area.
    QTest::newRow("crop box outside") << QByteArray("0 0 612 792") << QByteArray("1000 1000 1600 1800") << true;
    // Both corners are the same point, which leaves a box of no width and no height, though it
    // lies inside the media box.
    QTest::newRow("crop box empty") << QByteArray("0 0 612 792") << QByteArray("100 100 100 100") << true;
    // Here the crop box ends at 400, before the media box begins at 500. The text must be found
    // although the page does not start at 0,0.
    QTest::newRow("media box off the origin, crop box outside")
        << QByteArray("500 500 1112 1292") << QByteArray("0 0 400 400") << true;
    // A crop box that shows part of the page still hides the rest.
    QTest::newRow("crop box hides the text") << QByteArray("0 0 612 792") << QByteArray("0 0 300 300") << false;
}

void TestPdfDocument::boxes()
{
    QFETCH(QByteArray, mediaBox);
    QFETCH(QByteArray, cropBox);
    QFETCH(bool, shown);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("boxes.pdf"));
    QVERIFY(writeTestPdf(path, {TestPdfPage{{QStringLiteral("boxedword")}, mediaBox, cropBox}}));
    DocumentText document;
    QString error;
    QVERIFY2(readPdfText(path, document, error), qPrintable(error));
    QCOMPARE(document.text.contains(QLatin1String("boxedword")), shown);
    // Holds for the hidden text too: a page whose crop box leaves the word out is read correctly
    // and is not a failure.
    QVERIFY(document.failures.isEmpty());
}

// Pages are found by walking the tree, whatever its /Count says, and each
// page once however often /Kids names it.
void TestPdfDocument::lyingPageTree_data()
{
    QTest::addColumn<QByteArray>("count");
    QTest::addColumn<int>("kidRepeats");
    QTest::newRow("true count") << QByteArray() << 1;
    QTest::newRow("count 0") << QByteArray("0") << 1;
    QTest::newRow("count -1") << QByteArray("-1") << 1;
    QTest::newRow("count a name") << QByteArray("/Many") << 1;
    QTest::newRow("count past the objects") << QByteArray("2000000") << 1;
    // Three pages named 1000 times give 3000 entries, so /Count agrees with /Kids and yet only
    // three pages may be reported.
    QTest::newRow("each page named 1000 times") << QByteArray("3000") << 1000;
    // Six entries against a count of 3, which is the right number of pages but not of entries.
    QTest::newRow("each page twice, true count") << QByteArray("3") << 2;
}

void TestPdfDocument::lyingPageTree()
{
    QFETCH(QByteArray, count);
    QFETCH(int, kidRepeats);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("tree.pdf"));
    const QStringList words{QStringLiteral("treealpha"), QStringLiteral("treebravo"), QStringLiteral("treecharlie")};
    QVector<TestPdfPage> pages;
    for (const QString& word : words)
        pages.append(TestPdfPage{{word}});
    QVERIFY(writeTestPdf(path, pages, TestPdfTree{count, kidRepeats}));
    PdfDocument document;
    QVERIFY2(document.open(path), qPrintable(document.errorString()));
    QCOMPARE(document.pageCount(), 3);
    for (int page = 0; page < 3; ++page) {
        const PdfDocument::PageText text = document.pageText(page);
        QVERIFY(text.failure.isEmpty());
        // Trimmed because a page's text ends in line breaks, as the full text compared in
        // fileSizes shows. The order of the words also proves that repeated entries do not shuffle
        // the pages.
        QCOMPARE(text.text.trimmed(), words.at(page));
    }
}

void TestPdfDocument::fileSizes_data()
{
    QTest::addColumn<int>("commentBytes");
    QTest::newRow("small, read whole into memory") << 0;
    // 5 << 20 is 5 x 1048576 = 5242880 bytes of padding.
    QTest::newRow("5 MiB, read from the file") << (5 << 20);
}

// A small file is parsed from memory, a large one from the file: both give
// every page's text.
void TestPdfDocument::fileSizes()
{
    QFETCH(int, commentBytes);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("sized.pdf"));
    // Only the first page is padded; the second has to be found in the same file all the same.
    QVector<TestPdfPage> pages{TestPdfPage{{QStringLiteral("sizealpha")}, "0 0 612 792", {}, commentBytes},
                               TestPdfPage{{QStringLiteral("sizebravo")}}};
    QVERIFY(writeTestPdf(path, pages));
    // Makes sure the padding really reached the file, since otherwise the large row would test a
    // small file again.
    QVERIFY(QFileInfo(path).size() > commentBytes);
    DocumentText document;
    QString error;
    QVERIFY2(readPdfText(path, document, error), qPrintable(error));
    // Every page, the last included, ends with two line breaks and a form feed, so splitting at
    // the form feed leaves an empty piece at the end.
    QCOMPARE(document.text, QStringLiteral("sizealpha\n\n\fsizebravo\n\n\f"));
    QVERIFY(document.failures.isEmpty());
}

QTEST_GUILESS_MAIN(TestPdfDocument)
#include "tst_pdfdocument.moc"
