// One body of tests for every workbook reader, through the format registry:
// a table of {fixture, sheet, used range, cells} and of unreadable files.
// The same workbook saved in sibling formats (sample.xls, .xlt, .xla, .xlw
// and .xlsb; openpyxl-mixed.xlsx, .xltm and .xlam; libreoffice-saved.xlsx,
// .xlsm and .xltx) must read the same. Expected values are what the fixture
// scripts wrote (scripts/make-*spreadsheet-fixtures.sh) and where
// LibreOffice's csv export of the workbook shows a value
// (tests/data/xls/expected).
#include "formats/formatregistry.h"

#include "support/workbookprobe.h"

#include <QtTest>

#include <algorithm>

using namespace formats;
using namespace workbookprobe;

namespace {

QString dataPath(const QString& name)
{
    return QStringLiteral(DORVALE_TEST_DATA "/") + name;
}

// One workbook written in sibling formats.
const QStringList sampleWorkbook = {"xls/sample.xls", "xls/sample.xlt", "xls/sample.xla", "xls/sample.xlw",
                                    "xlsb/sample.xlsb"};
// The _data slots loop over these lists, so a file added to one gets that list's rows in each of
// them and must hold the same sheets in the same order.
const QStringList openpyxlWorkbook = {"xlsx/openpyxl-mixed.xlsx", "xlsx/openpyxl-mixed.xltm",
                                      "xlsx/openpyxl-mixed.xlam"};
const QStringList libreOfficeWorkbook = {"xlsx/libreoffice-saved.xlsx", "xlsx/libreoffice-saved.xlsm",
                                         "xlsx/libreoffice-saved.xltx"};

// Takes a path below the data folder. On failure it logs the reason and returns null, so callers
// check the pointer before they use it. unreadableFiles calls openWorkbook directly instead,
// because it has to look at the reason.
std::unique_ptr<WorkbookSource> open(const QString& file)
{
    QString error;
    std::unique_ptr<WorkbookSource> book = openWorkbook(dataPath(file), error);
    if (!book)
        qWarning("%s: %s", qPrintable(file), qPrintable(error));
    return book;
}

} // namespace

// Sheet numbers count from 0 in the rows and in the calls, but from 1 in row names and in the
// reasons the readers give. The helpers readSheet, streamedCells, rangeText and csvCellReferences
// turn what is read into text, so that expected values can be plain strings.
class WorkbookReadersTest : public QObject
{
    Q_OBJECT

private slots:
    void cellValues_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("sheet");
        QTest::addColumn<QString>("cell");
        // Values are compared as the text a reader gives: a number as 12.5, a date as 2021-03-04,
        // a logical value as TRUE, a failed formula as its error text.
        QTest::addColumn<QString>("expected");
        // As the fixture script wrote them; formula results as LibreOffice
        // computed them (its csv export).
        const struct {
            int sheet;
            const char* cell;
            const char* value;
        } sample[] = {
            {0, "A1", "Item"},         {0, "A2", "Café crème"},   {0, "B2", "12.5"},
            {0, "A3", "Euro sign €"},  {0, "B3", "3"},            {0, "B4", "2021-03-04"},
            {0, "B5", "TRUE"},         {0, "B6", "25"},           {0, "B7", "#DIV/0!"},
            {0, "B8", "marshmallow"},  {0, "B9", "123456789012"}, {0, "B10", "0.1"},
            {0, "B11", "-7.25"},       {2, "C3", "quartermaster"}, {2, "E7", "zeppelin"},
            {2, "B12", "Gazpacho soup"},
        };
        // Each of the 16 cells is asked of each of the five files, which makes 80 rows. The file
        // name is part of the row name, so a failure shows which format differs.
        for (const QString& file : sampleWorkbook) {
            for (const auto& row : sample)
                QTest::addRow("%s sheet %d %s", qPrintable(file), row.sheet + 1, row.cell)
                    << file << row.sheet << row.cell << QString::fromUtf8(row.value);
        }
    }

    void cellValues()
    {
        QFETCH(QString, file);
        QFETCH(int, sheet);
        QFETCH(QString, cell);
        std::unique_ptr<WorkbookSource> book = open(file);
        QVERIFY(book);
        // A workbook with too few sheets fails here, and not later as a cell that seems to be
        // missing.
        QVERIFY(sheet < book->sheetCount());
        // QTEST compares with the named column of the current row, so "expected" needs no QFETCH.
        // A cell that was not read gives an empty string and fails against the expected text.
        QTEST(readSheet(*book, sheet).value(cell), "expected");
    }

    void cellsWhereLibreOfficeShowsThem_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("sheet");
        QTest::addColumn<QString>("csv");
        // The five files share the same three csv files, which also holds the sibling formats to
        // one another.
        for (const QString& file : sampleWorkbook) {
            QTest::addRow("%s Prices", qPrintable(file)) << file << 0 << "sample-Prices.csv";
            QTest::addRow("%s Empty", qPrintable(file)) << file << 1 << "sample-Empty.csv";
            QTest::addRow("%s Words", qPrintable(file)) << file << 2 << "sample-Words.csv";
        }
        QTest::newRow("Test97 Sheet1") << "xls/Test97.xls" << 0 << "Test97-Sheet1-ASC.csv";
        QTest::newRow("Test97 Sheet2") << "xls/Test97.xls" << 1 << "Test97-Sheet2.csv";
        QTest::newRow("Test95J sheet 1") << "xls/Test95J.xls" << 0 << "Test95J-Sheet1-ASC.csv";
        QTest::newRow("Test1904") << "xls/Test1904.xls" << 0 << "Test1904-Sheet1-ASC.csv";
        QTest::newRow("Test95J sheet 2") << "xls/Test95J.xls" << 1 << QString::fromUtf8("Test95J-漢字名.csv");
        QTest::newRow("type-me logical") << "xls/type-me.xls" << 0 << "type-me-logical_coercion.csv";
        QTest::newRow("type-me numeric") << "xls/type-me.xls" << 1 << "type-me-numeric_coercion.csv";
        QTest::newRow("type-me date") << "xls/type-me.xls" << 2 << "type-me-date_coercion.csv";
        QTest::newRow("type-me text") << "xls/type-me.xls" << 3 << "type-me-text_coercion.csv";
    }

    // A value exactly where LibreOffice shows one.
    void cellsWhereLibreOfficeShowsThem()
    {
        QFETCH(QString, file);
        QFETCH(int, sheet);
        QFETCH(QString, csv);
        std::unique_ptr<WorkbookSource> book = open(file);
        QVERIFY(book);
        // Only the references of filled cells are taken from the csv, not their values; those are
        // the business of cellValues.
        QStringList expected = csvCellReferences(dataPath(QStringLiteral("xls/expected/") + csv));
        QStringList read = readSheet(*book, sheet).keys();
        // The two lists come in orders of their own. Sorting as text puts A10 before A2, which
        // does no harm because both are sorted the same way.
        std::sort(expected.begin(), expected.end());
        std::sort(read.begin(), read.end());
        QCOMPARE(read, expected);
    }

    void usedRangeAndCells_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("sheet");
        QTest::addColumn<QString>("range"); // first row, first column, rows x columns
        // Every cell, in stream order; an empty list is compared only for an
        // empty sheet.
        QTest::addColumn<QStringList>("cells");
        for (const QString& file : sampleWorkbook) {
            // The script's sheets: A1:B11, nothing, and C3, E7, B12.
            QTest::addRow("%s Prices", qPrintable(file)) << file << 0 << "1,1 11x2" << QStringList{};
            QTest::addRow("%s Empty", qPrintable(file)) << file << 1 << "0,0 0x0" << QStringList{};
            // The three cells span rows 3 to 12 and columns B to E, hence first row 3, first
            // column 2 and a size of 10x4. They are listed row by row, so B12 comes last although
            // its column is the first.
            QTest::addRow("%s Words", qPrintable(file))
                << file << 2 << "3,2 10x4" << QStringList{"C3=quartermaster", "E7=zeppelin", "B12=Gazpacho soup"};
        }
        QTest::newRow("Test97 Sheet2") << "xls/Test97.xls" << 1 << "1,1 1x1" << QStringList{"A1=This is Sheet2"};
        for (const QString& file : openpyxlWorkbook) {
            // C4, D6 and F9 span rows 4 to 9 and columns C to F, so the range starts at 4,3 and is
            // 6x4, not counted from A1.
            QTest::addRow("%s range away from A1, after the chart sheet", qPrintable(file))
                << file << 1 << "4,3 6x4" << QStringList{"C4=offset start", "D6=7", "F9=offset end"};
            QTest::addRow("%s third worksheet", qPrintable(file))
                << file << 2 << "3,2 1x1" << QStringList{"B3=thirdsheet keyword"};
        }
        for (const QString& file : libreOfficeWorkbook) {
            QTest::addRow("%s blank sheet", qPrintable(file)) << file << 1 << "0,0 0x0" << QStringList{};
            // C3 lies inside the 1x3 range but is empty, so the stream passes it over and goes
            // from B3 to D3.
            QTest::addRow("%s third sheet", qPrintable(file))
                << file << 2 << "3,2 1x3" << QStringList{"B3=thirdsheet libre", "D3=0.1"};
        }
    }

    void usedRangeAndCells()
    {
        QFETCH(QString, file);
        QFETCH(int, sheet);
        QFETCH(QString, range);
        QFETCH(QStringList, cells);
        std::unique_ptr<WorkbookSource> book = open(file);
        QVERIFY(book);
        CellRange used;
        QString error;
        QVERIFY2(book->usedRange(sheet, used, error), qPrintable(error));
        // The size is counted in rows and columns, both ends included, and the text must match
        // exactly.
        QCOMPARE(rangeText(used), range);
        // An empty list has two meanings: with the range 0,0 0x0 the stream must give nothing,
        // with any other range the cells are just not stated. The Prices rows are of the second
        // kind, and cellValues covers their content.
        if (!cells.isEmpty() || range == QLatin1String("0,0 0x0"))
            QCOMPARE(streamedCells(*book, sheet), cells);
    }

    // A sheet number out of range is refused with one reason by every
    // workbook reader.
    void sheetOutOfRange_data()
    {
        QTest::addColumn<QString>("file");
        QTest::newRow("xls") << "xls/sample.xls";
        QTest::newRow("old xls") << "xls/biff4-workbook.xls";
        QTest::newRow("xlsb") << "xlsb/sample.xlsb";
        QTest::newRow("xlsx") << "xlsx/openpyxl-mixed.xlsx";
        QTest::newRow("ods") << "ods/libreoffice.ods";
        QTest::newRow("csv") << "csv/quoted-lf.csv";
        QTest::newRow("html as xls") << "bycontent/calc-html-table.xls";
    }

    void sheetOutOfRange()
    {
        QFETCH(QString, file);
        std::unique_ptr<WorkbookSource> book = open(file);
        QVERIFY(book);
        // The numbers just outside both ends: valid sheets run from 0 to sheetCount() - 1. In a
        // workbook of three sheets these are -1 and 3.
        for (const int sheet : {-1, book->sheetCount()}) {
            // The reason counts from 1, so -1 is reported as sheet 0 and, with three sheets, 3 as
            // sheet 4.
            const QString reason = QStringLiteral("sheet %1 does not exist").arg(sheet + 1);
            CellRange range;
            QString error;
            QVERIFY(!book->usedRange(sheet, range, error));
            QCOMPARE(error, reason);
            // Without this, the reason left by usedRange would satisfy the check on openSheet even
            // if openSheet set none.
            error.clear();
            QVERIFY(!book->openSheet(sheet, error));
            QCOMPARE(error, reason);
        }
    }

    void unreadableFiles_data()
    {
        QTest::addColumn<QString>("file");
        // Holds only a fragment, so the full wording of a reason can change as long as the
        // fragment stays in it.
        QTest::addColumn<QString>("reason"); // a part of the reason
        QTest::newRow("truncated xlsx") << "xlsx/truncated.xlsx" << "not an OOXML package";
        QTest::newRow("encrypted xlsx") << "xlsx/encrypted.xlsx" << "encrypted";
        QTest::newRow("truncated xlsb") << "xlsb/truncated.xlsb" << "";
        QTest::newRow("encrypted xlsb") << "xlsb/encrypted.xlsb" << "encrypted";
        QTest::newRow("truncated xls") << "xls/truncated.xls" << "";
        QTest::newRow("encrypted xls") << "xls/encrypted.xls" << "encrypted";
        QTest::newRow("truncated ods") << "ods/truncated.ods" << "truncated or damaged";
        QTest::newRow("unclosed fods") << "ods/unclosed.fods" << "not well-formed";
    }

    // Null with a reason.
    void unreadableFiles()
    {
        QFETCH(QString, file);
        QFETCH(QString, reason);
        QString error;
        std::unique_ptr<WorkbookSource> book = openWorkbook(dataPath(file), error);
        QVERIFY(!book);
        // Null alone is not enough: a reason made only of blanks counts as none, whatever fragment
        // the row asks for.
        QVERIFY(!error.trimmed().isEmpty());
        QVERIFY2(error.contains(reason), qPrintable(error));
    }
};

QTEST_GUILESS_MAIN(WorkbookReadersTest)
#include "tst_workbookreaders.moc"
