// The OPC package layer shared by the .docx, .xlsx and .xlsb readers: how
// relationship targets resolve, and packages whose targets are spelled in
// the other ways the packaging standard allows (made from committed fixtures
// by scripts/make-relationship-fixtures.py) read exactly as the originals.
#include "formats/common/opcpackage.h"
#include "formats/formatregistry.h"

#include <QtTest>

using namespace formats;

namespace {

QString fixture(const char* name)
{
    return QStringLiteral(DORVALE_TEST_DATA "/") + QLatin1String(name);
}

// Every cell of every sheet, as "sheet row,column: value" lines; false with
// the reason when a part cannot be read.
bool cellsOf(const QString& path, QStringList& cells, QString& error)
{
    std::unique_ptr<WorkbookSource> book = openWorkbook(path, error);
    if (!book)
        return false;
    for (int sheet = 0; sheet < book->sheetCount(); ++sheet) {
        std::unique_ptr<SheetStream> stream = book->openSheet(sheet, error);
        // Lines from earlier sheets stay in the list, so on false its content is partial.
        if (!stream)
            return false;
        SheetCell cell;
        // Sheet, row and column are part of the line, so a value that moves to another cell shows
        // up as a difference. The value is filled in last: each arg() replaces the lowest marker
        // left, so a value holding "%1" would be altered by any arg() after it.
        while (stream->next(cell))
            cells.append(QStringLiteral("%1 %2,%3: %4").arg(sheet).arg(cell.row).arg(cell.column).arg(cell.value));
    }
    return true;
}

} // namespace

// The first slots check the path arithmetic on strings alone. The later ones read a fixture and
// its respelled twin in full and demand equal output, which ties that arithmetic to the real
// readers.
class OpcPackageTest : public QObject
{
    Q_OBJECT

private slots:
    void targetsResolveAsTheStandardSays_data()
    {
        // The part that holds the relationship; a relative target is resolved from its folder, not
        // from the package root.
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("part");

        QTest::newRow("relative") << "xl/workbook.xml" << "worksheets/sheet1.xml" << "xl/worksheets/sheet1.xml";
        QTest::newRow("case kept") << "xl/workbook.xml" << "Worksheets/Sheet1.xml" << "xl/Worksheets/Sheet1.xml";
        // A leading slash means the package root, and the resolved name is written without it.
        QTest::newRow("absolute") << "xl/workbook.xml" << "/xl/styles.xml" << "xl/styles.xml";
        QTest::newRow("from the package") << "" << "word/document.xml" << "word/document.xml";
        // "./" adds nothing and "media/.." cancels out, which leaves header1.xml in word/.
        QTest::newRow("dot segments") << "word/document.xml" << "./media/../header1.xml" << "word/header1.xml";
        QTest::newRow("parent") << "xl/worksheets/sheet1.xml" << "../drawings/drawing1.xml"
                                << "xl/drawings/drawing1.xml";
        // The first ".." leaves word/ for the root, and the second has nothing more to remove and
        // is dropped.
        QTest::newRow("above the root stops there") << "word/document.xml" << "../../x.xml" << "x.xml";
        QTest::newRow("percent-escapes") << "xl/workbook.xml" << "worksheets/sheet%32.xml" << "xl/worksheets/sheet2.xml";
        // The two escapes are the two UTF-8 bytes of one letter, so they must be decoded to bytes
        // first and read as UTF-8 together.
        QTest::newRow("escaped UTF-8") << "word/document.xml" << "media/caf%C3%A9.png" << "word/media/café.png";
        QTest::newRow("fragment") << "word/document.xml" << "footnotes.xml#part" << "word/footnotes.xml";
        // The literal holds a single backslash, which counts as a separator like the slash.
        QTest::newRow("backslashes") << "word/document.xml" << "media\\image1.png" << "word/media/image1.png";
        QTest::newRow("nothing") << "word/document.xml" << "#bookmark" << "";
    }

    void targetsResolveAsTheStandardSays()
    {
        QFETCH(QString, source);
        QFETCH(QString, target);
        QFETCH(QString, part);
        QCOMPARE(opc::resolveTarget(source, target), part);
    }

    void relationshipsPartBesideItsPart()
    {
        // A null name stands for the package itself. For a part, "_rels/" goes between its folder
        // and its name, and ".rels" is appended to the full name, extension included.
        QCOMPARE(opc::relationshipsPartOf(QString()), QStringLiteral("_rels/.rels"));
        QCOMPARE(opc::relationshipsPartOf("xl/workbook.bin"), QStringLiteral("xl/_rels/workbook.bin.rels"));
    }

    void respelledWorkbooksReadAsTheirOriginals_data()
    {
        QTest::addColumn<QString>("original");
        QTest::addColumn<QString>("respelled");
        QTest::newRow("xlsx") << fixture("xlsx/openpyxl-mixed.xlsx") << fixture("xlsx/respelled-targets.xlsx");
        QTest::newRow("xlsb") << fixture("xlsb/sample.xlsb") << fixture("xlsb/respelled-targets.xlsb");
    }

    void respelledWorkbooksReadAsTheirOriginals()
    {
        QFETCH(QString, original);
        QFETCH(QString, respelled);
        QStringList expected, cells;
        QString error;
        QVERIFY2(cellsOf(original, expected, error), qPrintable(error));
        QVERIFY2(cellsOf(respelled, cells, error), qPrintable(error));
        // Two workbooks that both gave no cells would compare equal.
        QVERIFY(!expected.isEmpty());
        QCOMPARE(cells, expected);
    }

    void respelledDocumentReadsAsItsOriginal()
    {
        DocumentText expected, document;
        QString error;
        QVERIFY2(readDocumentText(fixture("docx/lowriter.docx"), expected, error), qPrintable(error));
        QVERIFY2(readDocumentText(fixture("docx/respelled-targets.docx"), document, error), qPrintable(error));
        // Reading can succeed while single parts are recorded as failed, so the return value alone
        // does not show that each part was reached.
        QVERIFY(document.failures.isEmpty());
        // Makes sure the original's footnote text was read; if both texts lacked it, the
        // comparison below would still pass.
        QVERIFY(expected.text.contains(QLatin1String("footnotemoss")));
        QCOMPARE(document.text, expected.text);
    }
};

QTEST_GUILESS_MAIN(OpcPackageTest)
#include "tst_opcpackage.moc"
