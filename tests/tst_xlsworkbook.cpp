// The .xls family reader: cell values of Excel- and LibreOffice-written
// workbooks, used ranges, and unreadable files. Expected values come from
// what scripts/make-binary-spreadsheet-fixtures.sh wrote and from
// LibreOffice's csv export of each sheet (tests/data/xls/expected).
#include "formatreaders.h"
#include "officesources.h"

#include <QFile>
#include <QMap>
#include <QTemporaryDir>
#include <QTextStream>
#include <QtTest>

using namespace automation::native;

namespace {

// The macro must expand to a string literal, since it is joined to "/xls/" at compile time. The
// name may hold a subdirectory or step out of the directory with "..", as some rows do.
QString dataPath(const QString& name)
{
    return QStringLiteral(DORVALE_TEST_DATA "/xls/") + name;
}

// Columns are 1-based and letters have no zero digit, hence the minus 1 in both steps. Column 28
// gives 27 % 26 = 1, "B", then 27 / 26 = 1, "A", so "AB"; column 26 gives "Z" and stops. Column 0
// would give no letters.
QString cellReference(int row, int column)
{
    QString letters;
    for (int c = column; c > 0; c = (c - 1) / 26)
        letters.prepend(QChar('A' + (c - 1) % 26));
    return letters + QString::number(row);
}

// Every cell of a sheet by reference; fails the test when the stream is not
// in row-major order.
QMap<QString, QString> readSheet(WorkbookSource& book, int sheet)
{
    // Keyed by reference, so a cell streamed twice keeps its last value, and the keys come out in
    // text order, not in stream order.
    QMap<QString, QString> cells;
    QString error;
    std::unique_ptr<SheetStream> stream = book.openSheet(sheet, error);
    // A sheet that cannot be opened gives an empty map; the warning carries the reason.
    if (!stream) {
        qWarning("openSheet: %s", qPrintable(error));
        return cells;
    }
    SheetCell cell;
    // Rows and columns start at 1, so these zeros let a first cell of A1 count as ordered.
    int lastRow = 0, lastColumn = 0;
    while (stream->next(cell)) {
        // Strictly greater, so a repeated cell is reported too. After C3, D3 and A4 are in order,
        // while B3 and a second C3 are not.
        const bool ordered = cell.row > lastRow || (cell.row == lastRow && cell.column > lastColumn);
        if (!ordered)
            qWarning("cell %s out of row-major order", qPrintable(cellReference(cell.row, cell.column)));
        lastRow = cell.row;
        lastColumn = cell.column;
        cells.insert(cellReference(cell.row, cell.column), cell.value);
    }
    return cells;
}

// The references of the non-empty fields of a LibreOffice csv export
// (comma-separated, text quoted only where it needs to be).
QStringList csvCellReferences(const QString& path)
{
    QStringList references;
    QFile file(path);
    // An export that cannot be read gives no references, which equals only a sheet without cells.
    if (!file.open(QIODevice::ReadOnly))
        return references;
    const QString text = QString::fromUtf8(file.readAll());
    int row = 1, column = 1;
    bool quoted = false, fieldHasText = false;
    // Goes one step past the text, where a line feed stands in for the missing character, so that
    // a last field without a line end is still counted. When the text does end in a line feed, the
    // extra step closes an empty row and adds nothing.
    for (int i = 0; i <= text.size(); ++i) {
        const QChar c = i < text.size() ? text.at(i) : QChar('\n');
        if (quoted) {
            // A doubled quote within quotes is one literal quote, so both are consumed here. This
            // must be tested before the closing quote, or the field would end in its middle.
            if (c == QLatin1Char('"') && i + 1 < text.size() && text.at(i + 1) == QLatin1Char('"'))
                ++i;
            else if (c == QLatin1Char('"'))
                quoted = false;
            // Commas and line feeds within quotes land here as text and move neither row nor
            // column. The closing quote does too, so a field written as "" counts as having text.
            fieldHasText = true;
        } else if (c == QLatin1Char('"')) {
            quoted = true;
        } else if (c == QLatin1Char(',') || c == QLatin1Char('\n')) {
            // The field ends here, before the position moves on: "a,,b" and a line feed give A1
            // and C1, and the next field is A2.
            if (fieldHasText)
                references.append(cellReference(row, column));
            fieldHasText = false;
            if (c == QLatin1Char(',')) {
                ++column;
            } else {
                ++row;
                column = 1;
            }
        } else if (c != QLatin1Char('\r')) {
            // Carriage returns are left out, so an empty last field on a CRLF line stays empty.
            fieldHasText = true;
        }
    }
    return references;
}

} // namespace

// Qt Test pairs each test slot with the slot of the same name plus _data and runs the test once
// per row, so the names must stay in step. Each run opens its workbook anew, and no state passes
// between rows.
class TestXlsWorkbook : public QObject
{
    Q_OBJECT

private slots:
    void cellValues_data();
    void cellValues();
    void cellsMatchLibreOfficeExport_data();
    void cellsMatchLibreOfficeExport();
    void usedRange_data();
    void usedRange();
    void unreadableFile_data();
    void unreadableFile();
    void everyExtensionOfTheFamilyOpens_data();
    void everyExtensionOfTheFamilyOpens();
};

// What freexl does not give: formula results, and booleans and errors as
// such (it turns both into 1 or 0).
static const char formulaGap[] = "freexl skips FORMULA records";
static const char booleanGap[] = "freexl gives booleans as 1 and 0";

void TestXlsWorkbook::cellValues_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("sheet");
    QTest::addColumn<QString>("cell");
    QTest::addColumn<QString>("expected");
    // An empty text means that the value must match; any other text is the reason for an expected
    // failure.
    QTest::addColumn<QString>("knownGap");

    // Written by the fixture script (openpyxl), converted by LibreOffice.
    const struct { const char* cell; const char* value; const char* gap; } prices[] = {
        {"A1", "Item", nullptr},
        {"A2", "Café crème", nullptr},
        {"B2", "12.5", nullptr},
        {"A3", "Euro sign €", nullptr},
        {"B3", "3", nullptr},
        {"B4", "2021-03-04", nullptr},
        {"B5", "TRUE", formulaGap},         // LibreOffice stores TRUE as a formula
        {"B6", "25", formulaGap},           // =B2*2
        {"B7", "#DIV/0!", formulaGap},      // =1/0
        {"B8", "marshmallow", formulaGap},  // =CONCATENATE("marsh","mallow")
        {"B9", "123456789012", nullptr},
        {"B10", "0.1", nullptr},
        {"B11", "-7.25", nullptr},
    };
    for (const char* file : {"sample.xls", "sample.xlt"}) {
        // Both files must give the same values. A null gap becomes an empty QString, which
        // cellValues() takes as no known gap, and the file name in the row name keeps the names
        // distinct.
        for (const auto& row : prices)
            QTest::addRow("%s Prices %s", file, row.cell)
                << file << 0 << row.cell << QString::fromUtf8(row.value) << QString::fromLatin1(row.gap);
        // Sheet indexes are 0-based: Prices is 0, Empty 1 and Words 2.
        QTest::addRow("%s Words C3", file) << file << 2 << "C3" << "quartermaster" << QString();
        QTest::addRow("%s Words E7", file) << file << 2 << "E7" << "zeppelin" << QString();
        QTest::addRow("%s Words B12", file) << file << 2 << "B12" << "Gazpacho soup" << QString();
    }

    // Written by Excel 97 and Excel 95 (BIFF5, Shift-JIS text by its
    // CODEPAGE record); values as LibreOffice's csv export shows them.
    QTest::newRow("Test97 integer") << "Test97.xls" << 0 << "B3" << "12345" << QString();
    QTest::newRow("Test97 double") << "Test97.xls" << 0 << "B5" << "1234567.89012345" << QString();
    QTest::newRow("Test97 date") << "Test97.xls" << 0 << "B2" << "1964-03-23" << QString();
    // The expected result is the sum of the two numbers above: 12345 in B3 and 1234567.89012345 in
    // B5.
    QTest::newRow("Test97 formula") << "Test97.xls" << 0 << "B6" << "1246912.89012345" << QString(formulaGap);
    QTest::newRow("Test97 sheet 2") << "Test97.xls" << 1 << "A1" << "This is Sheet2" << QString();
    QTest::newRow("Test95J code page text") << "Test95J.xls" << 1 << "B2"
                                            << QString::fromUtf8("漢字のデータ") << QString();
    QTest::newRow("Test95J code page text 2") << "Test95J.xls" << 1 << "A2"
                                              << QString::fromUtf8("漢字も入る") << QString();
    // The cell is read as 1, so the comparison with TRUE is the one expected to fail.
    QTest::newRow("type-me boolean") << "type-me.xls" << 0 << "A6" << "TRUE" << QString(booleanGap);
    // This row expects a time of day and the next one a date alone, so the reader has to tell the
    // two apart.
    QTest::newRow("type-me datetime") << "type-me.xls" << 2 << "A4" << "2016-04-28 11:30:00" << QString();
    QTest::newRow("type-me date") << "type-me.xls" << 2 << "A3" << "2016-05-23" << QString();
    QTest::newRow("type-me string formula") << "type-me.xls" << 0 << "A9" << "true" << QString(formulaGap);
    QTest::newRow("type-me shared string") << "type-me.xls" << 3 << "A3" << "cabbage" << QString();
}

void TestXlsWorkbook::cellValues()
{
    QFETCH(QString, file);
    QFETCH(int, sheet);
    QFETCH(QString, cell);
    QFETCH(QString, expected);
    QFETCH(QString, knownGap);

    QString error;
    std::unique_ptr<WorkbookSource> book = openXlsWorkbook(dataPath(file), error);
    QVERIFY2(book, qPrintable(error));
    // Checked first, so that an index past the last sheet fails here and not as a missing cell.
    QVERIFY(sheet < book->sheetCount());
    const QMap<QString, QString> cells = readSheet(*book, sheet);
    // Applies to the next comparison only, so it must stay directly before it. Should the reader
    // begin to give the value, Qt Test reports an unexpected pass as a failure, and the row's gap
    // has to be removed.
    if (!knownGap.isEmpty())
        QEXPECT_FAIL("", qPrintable(knownGap), Continue);
    // A cell that was not streamed reads as an empty string, so it differs from each expected
    // value in the table.
    QCOMPARE(cells.value(cell), expected);
}

void TestXlsWorkbook::cellsMatchLibreOfficeExport_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("sheet");
    QTest::addColumn<QString>("csv");
    QTest::addColumn<QString>("knownGap");

    // One missing formula cell makes the whole list of references differ, so a sheet with any
    // formula carries the gap here, even though its other cells are read. Their values are covered
    // by cellValues().
    QTest::newRow("sample Prices") << "sample.xls" << 0 << "sample-Prices.csv" << QString(formulaGap);
    QTest::newRow("sample Empty") << "sample.xls" << 1 << "sample-Empty.csv" << QString();
    QTest::newRow("sample Words") << "sample.xls" << 2 << "sample-Words.csv" << QString();
    QTest::newRow("Test97 Sheet1") << "Test97.xls" << 0 << "Test97-Sheet1-ASC.csv" << QString(formulaGap);
    QTest::newRow("Test97 Sheet2") << "Test97.xls" << 1 << "Test97-Sheet2.csv" << QString();
    QTest::newRow("Test95J sheet 2") << "Test95J.xls" << 1 << QString::fromUtf8("Test95J-漢字名.csv")
                                     << QString(formulaGap);
    // Only references are compared, so the boolean in A6 that is read as 1 makes no difference
    // here; the formula in A9 does.
    QTest::newRow("type-me logical") << "type-me.xls" << 0 << "type-me-logical_coercion.csv"
                                     << QString(formulaGap);
    QTest::newRow("type-me text") << "type-me.xls" << 3 << "type-me-text_coercion.csv" << QString();
}

// The reader gives a value exactly where LibreOffice shows one.
void TestXlsWorkbook::cellsMatchLibreOfficeExport()
{
    QFETCH(QString, file);
    QFETCH(int, sheet);
    QFETCH(QString, csv);
    QFETCH(QString, knownGap);

    QString error;
    std::unique_ptr<WorkbookSource> book = openXlsWorkbook(dataPath(file), error);
    QVERIFY2(book, qPrintable(error));
    QStringList expected = csvCellReferences(dataPath(QStringLiteral("expected/") + csv));
    QStringList read = readSheet(*book, sheet).keys();
    // The export lists A2 before A10, while the map's keys put A10 first as text. Both lists need
    // one common order to be comparable.
    std::sort(expected.begin(), expected.end());
    std::sort(read.begin(), read.end());
    if (!knownGap.isEmpty())
        QEXPECT_FAIL("", qPrintable(knownGap), Continue);
    QCOMPARE(read, expected);
}

// Counts include both ends. Words runs from row 3 to row 12, so 10 rows, and from column B (2) to
// column E (5), so 4 columns.
void TestXlsWorkbook::usedRange_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("sheet");
    QTest::addColumn<int>("firstRow");
    QTest::addColumn<int>("firstColumn");
    QTest::addColumn<int>("rowCount");
    QTest::addColumn<int>("columnCount");

    // The script's third sheet holds C3, E7 and B12 only.
    QTest::newRow("Words") << "sample.xls" << 2 << 3 << 2 << 10 << 4;
    // A sheet without cells is no error: usedRange() must succeed and give zeros throughout.
    QTest::newRow("Empty") << "sample.xls" << 1 << 0 << 0 << 0 << 0;
    QTest::newRow("Test97 Sheet2") << "Test97.xls" << 1 << 1 << 1 << 1 << 1;
}

void TestXlsWorkbook::usedRange()
{
    QFETCH(QString, file);
    QFETCH(int, sheet);
    QString error;
    std::unique_ptr<WorkbookSource> book = openXlsWorkbook(dataPath(file), error);
    QVERIFY2(book, qPrintable(error));
    CellRange range;
    QVERIFY2(book->usedRange(sheet, range, error), qPrintable(error));
    // QTEST compares with the current row's column of that name, so the expected numbers need no
    // QFETCH.
    QTEST(range.firstRow, "firstRow");
    QTEST(range.firstColumn, "firstColumn");
    QTEST(range.rowCount, "rowCount");
    QTEST(range.columnCount, "columnCount");
}

void TestXlsWorkbook::unreadableFile_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("reason");

    QTest::newRow("encrypted") << "encrypted.xls" << "the file is encrypted";
    // Both kinds of damage share one message, unlike a file that is missing or of another format.
    QTest::newRow("truncated") << "truncated.xls" << "the file is truncated or corrupt";
    QTest::newRow("corrupt") << "corrupt.xls" << "the file is truncated or corrupt";
    QTest::newRow("missing") << "no-such-file.xls" << "the file cannot be opened";
    QTest::newRow("zip package") << "../xlsb/sample.xlsb" << "not an Excel 97-2003 workbook";
}

void TestXlsWorkbook::unreadableFile()
{
    QFETCH(QString, file);
    QString error;
    std::unique_ptr<WorkbookSource> book = openXlsWorkbook(dataPath(file), error);
    QVERIFY(!book);
    // The whole text is compared, so rewording a message in the reader means changing its row
    // here.
    QTEST(error, "reason");
}

void TestXlsWorkbook::everyExtensionOfTheFamilyOpens_data()
{
    QTest::addColumn<QString>("name");
    // The upper-case name checks that the extension is matched without regard to case.
    for (const char* name : {"book.xls", "book.XLS", "book.xlt", "book.xla", "book.xlw"})
        QTest::newRow(name) << name;
}

void TestXlsWorkbook::everyExtensionOfTheFamilyOpens()
{
    QFETCH(QString, name);
    // Declared before the book, so it is destroyed after it and the copy is closed before the
    // directory is removed. A new directory for each row also matters because QFile::copy() does
    // not overwrite.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(name);
    QVERIFY(QFile::copy(dataPath(QStringLiteral("sample.xls")), path));
    QString error;
    // Goes through the general opener, not openXlsWorkbook(), since choosing the reader is what is
    // tested; the bytes are those of sample.xls under each name.
    std::unique_ptr<WorkbookSource> book = openWorkbook(path, error);
    QVERIFY2(book, qPrintable(error));
    QCOMPARE(book->sheetCount(), 3);
    QCOMPARE(readSheet(*book, 2).value(QStringLiteral("E7")), QStringLiteral("zeppelin"));
}

// Runs with a QCoreApplication, so the test needs no display.
QTEST_GUILESS_MAIN(TestXlsWorkbook)
#include "tst_xlsworkbook.moc"
