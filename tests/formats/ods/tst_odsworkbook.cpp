// The OpenDocument spreadsheet reader on LibreOffice's .ods, .ots and .fods
// exports of one openpyxl workbook (scripts/make-more-format-fixtures.sh),
// on damaged files, and on built files with huge repeat counts.

#include "formats/ods/odsworkbook.h"

#include "support/workbookprobe.h"

#include <QtTest>

using namespace formats;
using namespace workbookprobe;

namespace {

// Each test opens a workbook through openOdsWorkbook and judges it by what comes out: the sheets,
// the used range, and the cells streamed as "address=text" strings. Input is a fixture from the
// test data folder or a flat document built in m_dir, where writeFlat wraps the table rows a test
// supplies. Two kinds of failure are kept apart: a null workbook with a reason in error when
// nothing can be opened, and an opened workbook whose usedRange returns false for a sheet that was
// read only in part.
QString dataFile(const QString& name)
{
    return QStringLiteral(DORVALE_TEST_DATA "/ods/") + name;
}

// Ends inside the open table "S", so whatever is written next has to be table rows; flatTail then
// closes the four elements opened here, innermost first.
const char* const flatHead =
    "<?xml version=\"1.0\"?>"
    "<office:document xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\""
    " xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\""
    " xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\">"
    "<office:body><office:spreadsheet><table:table table:name=\"S\">";
const char* const flatTail = "</table:table></office:spreadsheet></office:body></office:document>";

} // namespace

// Qt Test runs the private slots as tests, and a slot named with _data fills the table over which
// its partner runs once per row. writeFlat stays outside the slots so that it is not run as a
// test.
class TestOdsWorkbook : public QObject
{
    Q_OBJECT

private slots:
    void exports_data();
    void exports();
    void repeats_data();
    void repeats();
    void damagedPartWay();
    void unreadable_data();
    void unreadable();

private:
    QString writeFlat(const QByteArray& rows);
    // Lives as long as the test object, so a file written while a _data slot fills its table is
    // still there when the rows run.
    QTemporaryDir m_dir;
};

void TestOdsWorkbook::exports_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("d4");
    // LibreOffice imports openpyxl's boolean as the formula =TRUE() holding
    // the number 1; the files it makes from its own .ods name the type boolean.
    QTest::newRow("ods") << "libreoffice.ods" << "D4=1";
    QTest::newRow("ots") << "libreoffice.ots" << "D4=TRUE";
    QTest::newRow("fods") << "libreoffice.fods" << "D4=TRUE";
}

void TestOdsWorkbook::exports()
{
    QFETCH(QString, file);
    QFETCH(QString, d4);
    QString error;
    std::unique_ptr<WorkbookSource> workbook = openOdsWorkbook(dataFile(file), error);
    QVERIFY2(workbook, qPrintable(error));
    QCOMPARE(workbook->sheetCount(), 2);
    QCOMPARE(workbook->sheetName(1), QStringLiteral("Notes"));
    CellRange used;
    QVERIFY2(workbook->usedRange(0, used, error), qPrintable(error));
    // The four values lie on the diagonal A1, B2, C3, D4, so the range is four by four although
    // most of its cells are empty.
    QCOMPARE(rangeText(used), QStringLiteral("1,1 4x4"));
    QCOMPARE(streamedCells(*workbook, 0),
             QStringList({"A1=odsstringowl", "B2=12.5", "C3=2024-03-05", d4}));
    // Two lines in one cell arrive as one value with a newline between them, not as two cells.
    QCOMPARE(streamedCells(*workbook, 1), QStringList({"A1=odsnotesheron", "B2=first line\nsecond line"}));
}

QString TestOdsWorkbook::writeFlat(const QByteArray& rows)
{
    // Gives every call a file name of its own (built1.fods, built2.fods), so no row can read what
    // an earlier one wrote.
    static int counter = 0;
    const QString path = m_dir.filePath(QStringLiteral("built%1.fods").arg(++counter));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return QString();
    file.write(flatHead);
    file.write(rows);
    file.write(flatTail);
    // The QFile is destroyed on return, which flushes and closes it, so the caller can open the
    // path at once.
    return path;
}

void TestOdsWorkbook::repeats_data()
{
    QTest::addColumn<QByteArray>("rows");
    QTest::addColumn<QStringList>("cells");
    // False where the sheet is cut short: the cells read so far still count, but usedRange must
    // return false and fill in the error.
    QTest::addColumn<bool>("complete");
    // The repeat counts stand for about 17 billion empty cells (1048570 rows of 16384). They yield
    // no cells but must still move the position on, so the text lands in row 1048570 + 1 =
    // 1048571.
    QTest::newRow("a million empty rows cost nothing")
        << QByteArray("<table:table-row table:number-rows-repeated=\"1048570\"><table:table-cell "
                      "table:number-columns-repeated=\"16384\"/></table:table-row>"
                      "<table:table-row><table:table-cell office:value-type=\"string\"><text:p>after</text:p>"
                      "</table:table-cell></table:table-row>")
        << QStringList({"A1048571=after"}) << true;
    // The empty cell takes column A, so the doubled 7 falls in B and C, and the doubled row gives
    // 2 x 2 = 4 cells, row by row.
    QTest::newRow("a repeated value is expanded")
        << QByteArray("<table:table-row table:number-rows-repeated=\"2\"><table:table-cell/>"
                      "<table:table-cell table:number-columns-repeated=\"2\" office:value-type=\"float\" "
                      "office:value=\"7\"><text:p>7</text:p></table:table-cell></table:table-row>")
        << QStringList({"B1=7", "C1=7", "B2=7", "C2=7"}) << true;
    // A time without a date is shown on 1899-12-30. In the second cell text:s stands for two
    // spaces, and the annotation inside the paragraph adds nothing to the cell's value.
    QTest::newRow("time of day and spaces")
        << QByteArray("<table:table-row><table:table-cell office:value-type=\"time\" "
                      "office:time-value=\"PT10H30M00S\"/><table:table-cell><text:p>a<text:s text:c=\"2\"/>b"
                      "<office:annotation><text:p>hidden</text:p></office:annotation></text:p>"
                      "</table:table-cell></table:table-row>")
        << QStringList({"A1=1899-12-30T10:30:00", "B1=a  b"}) << true;
    // 16000000 rows of 2 cells would make 32 million values. None of the repeated ones is
    // delivered, while the cell before them is kept.
    QTest::newRow("a value repeated past the budget is cut and reported")
        << QByteArray("<table:table-row><table:table-cell><text:p>first</text:p></table:table-cell>"
                      "</table:table-row><table:table-row table:number-rows-repeated=\"16000000\">"
                      "<table:table-cell table:number-columns-repeated=\"2\"><text:p>x</text:p>"
                      "</table:table-cell></table:table-row>")
        << QStringList({"A1=first"}) << false;
}

void TestOdsWorkbook::repeats()
{
    QFETCH(QByteArray, rows);
    QFETCH(QStringList, cells);
    QFETCH(bool, complete);
    QString error;
    std::unique_ptr<WorkbookSource> workbook = openOdsWorkbook(writeFlat(rows), error);
    QVERIFY2(workbook, qPrintable(error));
    QCOMPARE(streamedCells(*workbook, 0), cells);
    CellRange used;
    // The return value and the error must agree. The same string went through openOdsWorkbook, so
    // a complete sheet also requires that a successful opening left it empty.
    QCOMPARE(workbook->usedRange(0, used, error), complete);
    QCOMPARE(error.isEmpty(), complete);
}

// XML that breaks off in the second sheet: the first is read, the second
// keeps its first cell and is named with the reason.
void TestOdsWorkbook::damagedPartWay()
{
    const QString path = m_dir.filePath(QStringLiteral("cut.fods"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(flatHead);
    // Closes sheet "S" and opens "T", whose second row stops inside "thr". flatTail is not
    // written, so that cell never ends and must not turn up as a value.
    file.write("<table:table-row><table:table-cell><text:p>one</text:p></table:table-cell></table:table-row>"
               "</table:table><table:table table:name=\"T\"><table:table-row><table:table-cell><text:p>two"
               "</text:p></table:table-cell></table:table-row><table:table-row><table:table-cell><text:p>thr");
    // Unlike in writeFlat, the QFile is still in scope when the reader opens the path, so it has
    // to be closed here for the bytes to be on disk.
    file.close();
    QString error;
    std::unique_ptr<WorkbookSource> workbook = openOdsWorkbook(path, error);
    QVERIFY2(workbook, qPrintable(error));
    QCOMPARE(workbook->sheetCount(), 2);
    QCOMPARE(streamedCells(*workbook, 0), QStringList{"A1=one"});
    QCOMPARE(streamedCells(*workbook, 1), QStringList{"A1=two"});
    CellRange used;
    // Damage is reported per sheet: the first one was complete before the break and stays free of
    // blame.
    QVERIFY(workbook->usedRange(0, used, error));
    QVERIFY(!workbook->usedRange(1, used, error));
    QVERIFY2(error.contains(QLatin1String("not well-formed")), qPrintable(error));
}

void TestOdsWorkbook::unreadable_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("reason");
    QTest::newRow("truncated package") << dataFile("truncated.ods") << "truncated or damaged";
    QTest::newRow("unclosed flat file") << dataFile("unclosed.fods") << "not well-formed";
    QTest::newRow("missing") << dataFile("missing.ods") << "";
    // 100,000 attributes on one element, which the XML parser would check
    // pairwise: stopped by the read budget before it.
    QByteArray flood = "<?xml version=\"1.0\"?><office:document";
    // The names run from a0 to a99999 and all differ, so a repeated attribute cannot be what stops
    // the reader.
    for (int i = 0; i < 100000; ++i)
        flood += " a" + QByteArray::number(i) + "=\"\"";
    flood += "/>";
    QFile file(m_dir.filePath(QStringLiteral("flood.fods")));
    if (file.open(QIODevice::WriteOnly))
        file.write(flood);
    file.close();
    QTest::newRow("attribute flood") << file.fileName() << "more attributes than its budget";
}

void TestOdsWorkbook::unreadable()
{
    QFETCH(QString, file);
    QFETCH(QString, reason);
    QString error;
    std::unique_ptr<WorkbookSource> workbook = openOdsWorkbook(file, error);
    QVERIFY(!workbook);
    QVERIFY2(!error.isEmpty() && error.contains(reason), qPrintable(error));
}

QTEST_GUILESS_MAIN(TestOdsWorkbook)
#include "tst_odsworkbook.moc"
