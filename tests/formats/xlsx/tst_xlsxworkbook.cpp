// The OOXML spreadsheet reader on fixtures made by openpyxl and LibreOffice
// (scripts/make-spreadsheet-fixtures.sh).

#include "formats/xlsx/xlsxworkbook.h"

#include "support/workbookprobe.h"

#include <QtTest>

#include <zip.h>

#include <climits>

using namespace formats;
using namespace workbookprobe;

namespace {

QString dataFile(const QString& name)
{
    return QStringLiteral(DORVALE_TEST_DATA "/xlsx/") + name;
}

// The cells in the form streamedCells returns them, row by row. Cells without a value are left
// out, as A3 is here. F2 is a time with no whole day, so it shows the day that serial 0 stands
// for, 1899-12-30. The blanks in B3, the last one included, are part of the value.
const QStringList mixedFirstSheet = {
    QStringLiteral("A1=alpha inline"), QStringLiteral("B1=42"), QStringLiteral("C1=0.1"),
    QStringLiteral("D1=3"), QStringLiteral("E1=-1.5e-07"), QStringLiteral("F1=123456789012345"),
    QStringLiteral("G1=2.5e+20"), QStringLiteral("A2=TRUE"), QStringLiteral("B2=FALSE"),
    QStringLiteral("C2=#DIV/0!"), QStringLiteral("D2=2021-03-04"), QStringLiteral("E2=2021-03-04T05:06:07"),
    QStringLiteral("F2=1899-12-30T12:30:00"), QStringLiteral("G2=1999-12-31"), QStringLiteral("H2=0.256"),
    QStringLiteral("I2=5"), QStringLiteral("B3=beta  spaced "),
};

// Also expected of phonetic-run.xlsx, so a change to this list affects two rows of cells_data. A1
// joins the runs of a rich text into one string, and the line break and quotes in row 2 are part
// of the values.
const QStringList libreOfficeFirstSheet = {
    QStringLiteral("A1=plain boldrun italictail"), QStringLiteral("B1=2"), QStringLiteral("C1=formula"),
    QStringLiteral("D1=#DIV/0!"), QStringLiteral("E1=2021-03-04"), QStringLiteral("F1=2021-03-04T05:06:07"),
    QStringLiteral("A2=comma, inside"), QStringLiteral("B2=say \"hi\""), QStringLiteral("C2=line one\nline two"),
    QStringLiteral("D2=3.5"), QStringLiteral("E2=1"), QStringLiteral("F2=7"),
};

// Writes a zip package of the given members (deflated), as a writer would.
bool writePackage(const QString& path, const QList<QPair<QString, QByteArray>>& members)
{
    int code = 0;
    // ZIP_CREATE allows a path that does not exist yet, and ZIP_TRUNCATE drops what an existing
    // archive holds, so the package has just the members given here.
    zip_t* archive = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (!archive)
        return false;
    for (const auto& member : members) {
        // The last argument, 0, tells libzip not to free the buffer. It does not copy the bytes
        // either and reads them when the archive is closed, so the members must stay alive until
        // zip_close returns.
        zip_source_t* source = zip_source_buffer(archive, member.second.constData(), zip_uint64_t(member.second.size()), 0);
        // A successful zip_file_add takes over the source; after a failed one it still belongs to
        // the caller, which is why it is freed below. zip_source_free accepts the null left by a
        // failed zip_source_buffer.
        if (!source || zip_file_add(archive, member.first.toUtf8().constData(), source, ZIP_FL_OVERWRITE) < 0) {
            zip_source_free(source);
            // Drops the archive without writing anything to the path.
            zip_discard(archive);
            return false;
        }
    }
    // libzip compresses and writes the members here, so this result, and not the calls above,
    // tells whether the package was written.
    return zip_close(archive) == 0;
}

// A one-sheet package whose sheet XML is `sheet`.
bool writeOneSheetPackage(const QString& path, const QByteArray& sheet)
{
    // The sheet's r:id must match the Id in the relationships below, whose target in turn names
    // the member written under xl/worksheets. The package has no styles, shared strings or content
    // types part, so the sheets given to it use inline strings, string results and plain numbers.
    static const QByteArray workbook =
        "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
        "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
        "<sheets><sheet name=\"S\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>";
    // The target is relative to the directory of the workbook part, so it leads to
    // xl/worksheets/sheet1.xml.
    static const QByteArray relationships =
        "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
        "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" "
        "Target=\"worksheets/sheet1.xml\"/></Relationships>";
    return writePackage(path, {{"xl/workbook.xml", workbook},
                               {"xl/_rels/workbook.xml.rels", relationships},
                               {"xl/worksheets/sheet1.xml", sheet}});
}

} // namespace

// Opens packages from the fixture directory, or small ones written by writeOneSheetPackage, and
// compares usedRange and the streamed cells with lists of "reference=value". Tests whose outcome
// could depend on how a sheet is read repeat it with different XlsxReadOptions: cells kept from
// the range pass, cells streamed again, and the general XML parser in place of the scanner.
class TestXlsxWorkbook : public QObject
{
    Q_OBJECT

private slots:
    void sheetCount_data();
    void sheetCount();
    void cells_data();
    void cells();
    void unreadableFiles_data();
    void unreadableFiles();
    void damagedSheets_data();
    void damagedSheets();
    void scannerChunkEnds_data();
    void scannerChunkEnds();
    void sheetLimit();
    void rowsOutOfOrder();
    void sharedStringsLimit_data();
    void sharedStringsLimit();
};

void TestXlsxWorkbook::sheetCount_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("count");
    // openpyxl-mixed has a chart sheet between its first and second worksheet.
    QTest::newRow("openpyxl chart sheet not counted") << "openpyxl-mixed.xlsx" << 3;
    // Template, macro and add-in packages declare a different content type for their main part and
    // must still open and count alike.
    QTest::newRow("xltm") << "openpyxl-mixed.xltm" << 3;
    QTest::newRow("xlam") << "openpyxl-mixed.xlam" << 3;
    QTest::newRow("libreoffice") << "libreoffice-saved.xlsx" << 3;
    QTest::newRow("xlsm") << "libreoffice-saved.xlsm" << 3;
    QTest::newRow("xltx") << "libreoffice-saved.xltx" << 3;
    QTest::newRow("1904") << "openpyxl-1904.xlsx" << 1;
}

void TestXlsxWorkbook::sheetCount()
{
    QFETCH(QString, file);
    QFETCH(int, count);
    QString error;
    std::unique_ptr<WorkbookSource> workbook = openXlsxWorkbook(dataFile(file), error);
    QVERIFY2(workbook, qPrintable(error));
    QCOMPARE(workbook->sheetCount(), count);
}

void TestXlsxWorkbook::cells_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("sheet");
    QTest::addColumn<QString>("range"); // first row, first column, rows x columns
    QTest::addColumn<QStringList>("cells");

    QTest::newRow("openpyxl: inline strings, numbers, dates, booleans, error")
        << "openpyxl-mixed.xlsx" << 0 << "1,1 3x9" << mixedFirstSheet;
    // The sheet index counts from 0 and passes over the chart sheet. The range runs from C4, row 4
    // and column 3, to F9, which makes 6 rows by 4 columns.
    QTest::newRow("openpyxl: range away from A1, after the chart sheet")
        << "openpyxl-mixed.xlsx" << 1 << "4,3 6x4"
        << QStringList{"C4=offset start", "D6=7", "F9=offset end"};
    QTest::newRow("openpyxl: third worksheet")
        << "openpyxl-mixed.xlsx" << 2 << "3,2 1x1" << QStringList{"B3=thirdsheet keyword"};
    QTest::newRow("libreoffice: rich text, cached formula results")
        << "libreoffice-saved.xlsx" << 0 << "1,1 2x6" << libreOfficeFirstSheet;
    // A sheet without cells succeeds with a range of all zeros instead of reporting an error.
    QTest::newRow("libreoffice: blank sheet") << "libreoffice-saved.xlsx" << 1 << "0,0 0x0" << QStringList();
    // C3 has no value, so it is missing from the list, but it lies between B3 and D3 and counts in
    // the width of three columns.
    QTest::newRow("libreoffice: third sheet")
        << "libreoffice-saved.xlsx" << 2 << "3,2 1x3" << QStringList{"B3=thirdsheet libre", "D3=0.1"};
    QTest::newRow("phonetic run left out") << "phonetic-run.xlsx" << 0 << "1,1 2x6" << libreOfficeFirstSheet;
    // Serials count from 1904 here, so taking them for the 1900 system would move both dates by
    // 1462 days. A3 is a plain number and must not be shifted.
    QTest::newRow("1904 date system")
        << "openpyxl-1904.xlsx" << 0 << "1,1 3x1"
        << QStringList{"A1=2021-03-04", "A2=1999-12-31T23:59:59", "A3=1.5"};
    // XML turns CRLF into a single line feed, so A2 holds "\n" alone. D1 sets the width of four
    // columns although C has no value.
    QTest::newRow("hand-written XML: prefixes, CDATA, references, CRLF")
        << "hand-written-xml.xlsx" << 0 << "1,1 2x4"
        << QStringList{"A1=fish & chips", "B1=<cdata> & more", "D1=line\nbreak A", "A2=crlf\ninside"};
    QTest::newRow("DOCTYPE with an entity") << "hand-written-xml.xlsx" << 1 << "3,3 1x1"
                                            << QStringList{"C3=entityword here"};
    QTest::newRow("UTF-16 sheet") << "hand-written-xml.xlsx" << 2 << "1,2 1x1"
                                  << QStringList{"B1=utf16 caf\u00e9"};
    QTest::newRow("ISO-8859-1 sheet") << "latin1-sheet.xlsx" << 0 << "1,2 1x1"
                                      << QStringList{"B1=latin caf\u00e9"};
    // A cell without a reference takes the column after the cell before it. Row 5 is stored out of
    // column order and is still expected from left to right, B5, C5, E5.
    QTest::newRow("cells without references, a row out of column order")
        << "no-references.xlsx" << 0 << "1,1 5x5"
        << QStringList{"A1=1", "B1=second", "C4=3", "D4=4", "B5=earlier", "C5=after earlier", "E5=later"};
}

void TestXlsxWorkbook::cells()
{
    QFETCH(QString, file);
    QFETCH(int, sheet);
    QFETCH(QString, range);
    QFETCH(QStringList, cells);

    // With the cells kept from the range pass, past a budget that holds a
    // cell or two, and streamed a second time; through the cell data scanner
    // and through expat.
    XlsxReadOptions streamOnly;
    // With no room to keep cells, each stream has to read the sheet part again.
    streamOnly.sheetCacheSize = 0;
    XlsxReadOptions pastBudget;
    pastBudget.sheetCacheSize = 100;
    // Copied from streamOnly so that the cells come from the parser under test each time and not
    // from kept ones.
    XlsxReadOptions expat = streamOnly;
    expat.generalXmlParser = true;
    for (const XlsxReadOptions& limits : {XlsxReadOptions(), pastBudget, streamOnly, expat}) {
        QString error;
        std::unique_ptr<WorkbookSource> workbook = openXlsxWorkbook(dataFile(file), error, limits);
        QVERIFY2(workbook, qPrintable(error));
        CellRange used;
        QVERIFY2(workbook->usedRange(sheet, used, error), qPrintable(error));
        // The range is asked for before the first stream, since that pass is the one that may keep
        // the cells the stream then serves.
        QCOMPARE(rangeText(used), range);
        QCOMPARE(streamedCells(*workbook, sheet), cells);
        // The range is remembered and a second stream reads the same cells.
        CellRange again;
        QVERIFY(workbook->usedRange(sheet, again, error));
        QCOMPARE(rangeText(again), range);
        QCOMPARE(streamedCells(*workbook, sheet), cells);
    }
}

void TestXlsxWorkbook::unreadableFiles_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("reason"); // a part of the reason
    QTest::newRow("encrypted") << "encrypted.xlsx" << "the file is encrypted";
    QTest::newRow("truncated") << "truncated.xlsx" << "not an OOXML package";
    QTest::newRow("corrupt central directory") << "corrupt-directory.xlsx" << "not an OOXML package";
    QTest::newRow("not a zip") << "not-a-zip.xlsx" << "not an OOXML package";
    QTest::newRow("empty file") << "empty.xlsx" << "";
    QTest::newRow("zip without workbook") << "no-workbook.xlsx" << "xl/workbook.xml is missing";
    QTest::newRow("oversized workbook part") << "oversized-part.xlsx" << "inflates";
    QTest::newRow("oversized XML tag") << "oversized-tag.xlsx" << "xl/workbook.xml: an XML token longer than";
    QTest::newRow("missing file") << "no-such-file.xlsx" << "";
}

// The reader must refuse each of these files when it is opened, before any sheet is asked for.
void TestXlsxWorkbook::unreadableFiles()
{
    QFETCH(QString, file);
    QFETCH(QString, reason);
    QString error;
    QVERIFY(!openXlsxWorkbook(dataFile(file), error));
    // Some reason is needed whatever the row expects, because the search for a part of it on the
    // next line does not prove that there is one.
    QVERIFY(!error.isEmpty());
    QVERIFY2(error.contains(reason), qPrintable(error));
}

// The first reason is the name of the damaged part and the second the kind of failure, so between
// them the rows check that a message tells where and what.
void TestXlsxWorkbook::damagedSheets_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("reason");
    QTest::newRow("damaged deflate stream") << "corrupt-sheet.xlsx" << "xl/worksheets/sheet1.xml";
    QTest::newRow("broken sheet XML") << "bad-sheet-xml.xlsx" << "XML error";
}

// The package opens; the damaged first sheet reports why, ends its stream,
// and the other sheets read as usual.
void TestXlsxWorkbook::damagedSheets()
{
    QFETCH(QString, file);
    QFETCH(QString, reason);
    QString error;
    std::unique_ptr<WorkbookSource> workbook = openXlsxWorkbook(dataFile(file), error);
    QVERIFY2(workbook, qPrintable(error));
    CellRange range;
    // The damage is found when the sheet is read and does not keep the workbook from opening.
    QVERIFY(!workbook->usedRange(0, range, error));
    QVERIFY2(error.contains(reason), qPrintable(error));
    std::unique_ptr<SheetStream> stream = workbook->openSheet(0, error);
    // Opening the damaged sheet may fail at once or give a stream that ends early; both are
    // accepted.
    if (stream) {
        SheetCell cell;
        int cells = 0;
        // The bound of 100 cells makes a stream that never ends fail the test instead of hanging
        // it.
        while (stream->next(cell))
            QVERIFY(++cells < 100);
    }
    // Index 2 is the third worksheet, read after the failure through the same workbook object.
    QCOMPARE(streamedCells(*workbook, 2), QStringList{"B3=thirdsheet keyword"});
}

// Each construct must come out as cell B2, because scannerChunkEnds expects "B2=" before the
// value.
void TestXlsxWorkbook::scannerChunkEnds_data()
{
    QTest::addColumn<QByteArray>("cell");
    QTest::addColumn<QString>("value");
    QTest::newRow("entity in text") << QByteArray("<c r=\"B2\" t=\"inlineStr\"><is><t>fish &amp; chips</t></is></c>")
                                    << "fish & chips";
    // The two references are decimal 10, a line feed, and hexadecimal 41, the letter A.
    QTest::newRow("character reference") << QByteArray("<c r=\"B2\" t=\"str\"><v>a&#10;b&#x41;</v></c>") << "a\nbA";
    QTest::newRow("comment") << QByteArray("<!-- a comment --><c r=\"B2\"><v>7</v></c>") << "7";
    QTest::newRow("CDATA") << QByteArray("<c r=\"B2\" t=\"inlineStr\"><is><t><![CDATA[x<y]]></t></is></c>") << "x<y";
    QTest::newRow("CRLF") << QByteArray("<c r=\"B2\" t=\"inlineStr\"><is><t>cr\r\nlf</t></is></c>") << "cr\nlf";
    // The reference &#66; is the letter B, so the cell's position is known only after the
    // attribute has been decoded.
    QTest::newRow("reference in attribute") << QByteArray("<c r=\"&#66;2\"><v>8</v></c>") << "8";
}

// The scanner reads a member 64 KiB at a time: each construct is placed so
// that every one of its first bytes in turn falls at the end of a chunk.
void TestXlsxWorkbook::scannerChunkEnds()
{
    QFETCH(QByteArray, cell);
    QFETCH(QString, value);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QByteArray head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                            "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>"
                            "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>";
    const QByteArray middle = "</t></is></c></row><row r=\"2\">";
    const QByteArray tail = "</row></sheetData></worksheet>";
    // Must equal the size of the scanner's reads. With another number the constructs would no
    // longer meet the end of a chunk, and the test would pass without testing anything.
    const int chunk = 64 * 1024;
    XlsxReadOptions expat;
    expat.generalXmlParser = true;
    // The number of the construct's bytes that fall in the first chunk. At 1 just its "<" is
    // there; at cell.size() the construct ends exactly with the chunk.
    for (int before = 1; before <= cell.size(); ++before) {
        // The filler makes head, filler and middle come to chunk - before bytes, so the construct
        // starts that far into the part. The position is in the inflated XML, and deflating the
        // member does not move it.
        const QByteArray pad(chunk - before - head.size() - middle.size(), 'p');
        const QString path = dir.filePath(QStringLiteral("split-%1.xlsx").arg(before));
        QVERIFY(writeOneSheetPackage(path, head + pad + middle + cell + tail));
        // The long filler is compared too, so text lost or doubled ahead of the chunk's end would
        // show.
        const QStringList expected{"A1=" + QString::fromLatin1(pad), "B2=" + value};
        for (const XlsxReadOptions& options : {XlsxReadOptions(), expat}) {
            QString error;
            std::unique_ptr<WorkbookSource> workbook = openXlsxWorkbook(path, error, options);
            QVERIFY2(workbook, qPrintable(error));
            CellRange range;
            QVERIFY2(workbook->usedRange(0, range, error), qPrintable(error));
            QCOMPARE(streamedCells(*workbook, 0), expected);
        }
    }
}

// The limit applies to the sheet and not to the workbook part, so opening succeeds and the failure
// comes when the range is read.
void TestXlsxWorkbook::sheetLimit()
{
    XlsxReadOptions limits;
    limits.maxSheetSize = 200;
    QString error;
    std::unique_ptr<WorkbookSource> workbook = openXlsxWorkbook(dataFile("openpyxl-mixed.xlsx"), error, limits);
    QVERIFY2(workbook, qPrintable(error));
    CellRange range;
    QVERIFY(!workbook->usedRange(0, range, error));
    QVERIFY2(error.contains("inflates to more than 200 bytes"), qPrintable(error));
}

// Rows stored out of order (descending, and one row twice) read in row
// order, the last of two cells at one position kept, whether the cells are
// kept from the range pass or streamed again, through either parser.
void TestXlsxWorkbook::rowsOutOfOrder()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("descending.xlsx"));
    // Row 2 appears twice. A2 is in both and the later "second again" must win, while D2 from the
    // second copy joins the row.
    QVERIFY(writeOneSheetPackage(path,
        "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>"
        "<row r=\"3\"><c r=\"B3\"><v>3</v></c></row>"
        "<row r=\"2\"><c r=\"A2\" t=\"inlineStr\"><is><t>second</t></is></c></row>"
        "<row r=\"1\"><c r=\"C1\"><v>1</v></c></row>"
        "<row r=\"2\"><c r=\"A2\" t=\"inlineStr\"><is><t>second again</t></is></c><c r=\"D2\"><v>4</v></c></row>"
        "</sheetData></worksheet>"));
    XlsxReadOptions streamOnly;
    streamOnly.sheetCacheSize = 0;
    XlsxReadOptions expat = streamOnly;
    expat.generalXmlParser = true;
    for (const XlsxReadOptions& options : {XlsxReadOptions(), streamOnly, expat}) {
        QString error;
        std::unique_ptr<WorkbookSource> workbook = openXlsxWorkbook(path, error, options);
        QVERIFY2(workbook, qPrintable(error));
        CellRange range;
        QVERIFY2(workbook->usedRange(0, range, error), qPrintable(error));
        // The cells run from column A, in row 2, to column D, and from row 1 to row 3, although
        // the first row stored is row 3.
        QCOMPARE(rangeText(range), QStringLiteral("1,1 3x4"));
        const QStringList expected{"C1=1", "A2=second again", "D2=4", "B3=3"};
        QCOMPARE(streamedCells(*workbook, 0), expected);
        // The second stream must put the rows in order again and not depend on what the first one
        // left behind.
        QCOMPARE(streamedCells(*workbook, 0), expected);
    }
}

// Shared strings past a budget (the part's inflated size, or what the
// strings hold) are a failure of that part: the workbook opens, the cells
// that do not use the table are read and the sheets whose cells use it say
// so.
void TestXlsxWorkbook::sharedStringsLimit_data()
{
    QTest::addColumn<qint64>("partSize");
    QTest::addColumn<qint64>("stringBudget");
    QTest::addColumn<QString>("reason");
    // Each row makes one limit tight and leaves the other wide, here 1 << 27 = 134217728 for the
    // strings, so it is clear which of the two stopped the read.
    QTest::newRow("part inflates past its size") << qint64(100) << (qint64(1) << 27)
                                                 << "xl/sharedStrings.xml inflates to more than 100 bytes";
    QTest::newRow("strings past their budget") << (qint64(1) << 29) << qint64(60)
                                               << "shared-string table is larger than its budget of 60";
}

// The failure is told twice: once for the workbook as an unread part, and once by the sheet whose
// cells point into the table.
void TestXlsxWorkbook::sharedStringsLimit()
{
    QFETCH(qint64, partSize);
    QFETCH(qint64, stringBudget);
    QFETCH(QString, reason);
    XlsxReadOptions limits;
    limits.maxSharedStringsSize = partSize;
    limits.sharedStringBudget = stringBudget;
    QString error;
    std::unique_ptr<WorkbookSource> workbook = openXlsxWorkbook(dataFile("libreoffice-saved.xlsx"), error, limits);
    QVERIFY2(workbook, qPrintable(error));
    const PartFailures failures = workbook->workbookFailures();
    QCOMPARE(failures.size(), 1);
    QCOMPARE(failures.at(0).part, QStringLiteral("shared strings"));
    QVERIFY2(failures.at(0).reason.contains(reason), qPrintable(failures.at(0).reason));
    CellRange range;
    QVERIFY(!workbook->usedRange(0, range, error));
    QVERIFY2(error.contains("cells that use the shared strings"), qPrintable(error));
    // This is libreOfficeFirstSheet without A1, A2, B2 and C2, the texts kept in the shared table.
    // C1 is text as well, but a formula's result is stored in the cell itself and is still read.
    QCOMPARE(streamedCells(*workbook, 0),
             (QStringList{"B1=2", "C1=formula", "D1=#DIV/0!", "E1=2021-03-04", "F1=2021-03-04T05:06:07",
                          "D2=3.5", "E2=1", "F2=7"}));
}

QTEST_GUILESS_MAIN(TestXlsxWorkbook)
#include "tst_xlsxworkbook.moc"
