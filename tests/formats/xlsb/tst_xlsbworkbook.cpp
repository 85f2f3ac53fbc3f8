// The .xlsb reader: its bounds-checked record reader, the cell records, and
// the SheetJS-written fixture. The fixture's cells, used ranges and where
// LibreOffice's csv export of the same workbook shows values are checked
// with the other workbook readers in tests/formats/tst_workbookreaders.cpp.
#include "formats/document.h"
#include "formats/xlsb/xlsbrecordreader.h"
#include "formats/xlsb/xlsbworkbook.h"

#include "support/littleendianbytes.h"
#include "support/sheetcachecheck.h"
#include "support/workbookprobe.h"

#include <QBuffer>
#include <QFile>
#include <QMap>
#include <QtTest>


using namespace formats;
using namespace littleendianbytes;
using namespace workbookprobe;

namespace {

// DORVALE_TEST_DATA must expand to a string literal, because it is joined to the slash by literal
// concatenation inside QStringLiteral.
QString dataPath(const QString& name)
{
    return QStringLiteral(DORVALE_TEST_DATA "/") + name;
}

// Builds a counted string: a 32-bit count, then each UTF-16 unit with its low byte first and no
// terminator. The count is of units, not bytes, so "Café" has a count of 4 and eight bytes of
// text, and "€" gives the count 1 followed by AC 20.
QByteArray wideString(const QString& text)
{
    QByteArray data = uint32Bytes(quint32(text.size()));
    for (QChar c : text) {
        data.append(char(c.unicode() & 0xFF));
        data.append(char(c.unicode() >> 8));
    }
    return data;
}

// A full cell header: column, then the style index.
QByteArray cellHeader(quint32 column, quint32 style)
{
    return uint32Bytes(column) + uint32Bytes(style);
}

} // namespace

// QTest stores column values through the meta-type system, so the enum has to be declared before
// addColumn and QFETCH name it. The macro specializes a Qt template and therefore has to stand
// outside any namespace.
Q_DECLARE_METATYPE(XlsbRecordReader::Result)

class TestXlsbWorkbook : public QObject
{
    Q_OBJECT

private slots:
    // QTest runs the private slots as tests and first calls the slot of the same name with _data
    // added, which fills the table that QFETCH reads. The two names of a pair must be changed
    // together.
    void recordReader_data();
    void recordReader();
    void recordReaderStaysAtItsEnd();
    void cellRecord_data();
    void cellRecord();
    void keptCellsMatchTheStream_data();
    void keptCellsMatchTheStream();
    void unreadableFile_data();
    void unreadableFile();
    void corruptSheetEndsWithAReason();
};

// Type and size are stored seven bits to a byte, low bits first, with the high bit set where
// another byte follows. A type may take two bytes and a size four, and the rows try lengths on
// both sides of those limits.
void TestXlsbWorkbook::recordReader_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<XlsbRecordReader::Result>("result");
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("size");
    QTest::addColumn<QString>("error");

    using R = XlsbRecordReader::Result;
    QTest::newRow("one-byte type and size") << bytes({0x13, 0x02, 0xAA, 0xBB}) << R::Record << 19 << 2 << QString();
    // The type bytes 83 01 give 3 + (1 << 7) = 131, and the size byte 0 means that no payload
    // follows.
    QTest::newRow("empty payload") << bytes({0x83, 0x01, 0x00}) << R::Record << 131 << 0 << QString();
    QTest::newRow("two-byte type") << bytes({0x9C, 0x01, 0x00}) << R::Record << 156 << 0 << QString();
    // The size bytes 80 01 give 0 + (1 << 7) = 128, the number of filler bytes appended.
    QTest::newRow("two-byte size")
        << (bytes({0x00, 0x80, 0x01}) + QByteArray(128, 'x')) << R::Record << 0 << 128 << QString();
    // Having no bytes left where a record would start is an end; running out inside a record, as
    // in the rows below, is an error.
    QTest::newRow("empty part") << QByteArray() << R::End << 0 << 0 << QString();
    QTest::newRow("type cut short") << bytes({0x80}) << R::Error << 0 << 0
                                    << "a record type runs past the end of the part";
    // The second type byte still has its high bit set, so the type is refused although more bytes
    // are there to read.
    QTest::newRow("three-byte type") << bytes({0x80, 0x80, 0x01, 0x00}) << R::Error << 0 << 0
                                     << "a record type is longer than two bytes";
    QTest::newRow("size cut short") << bytes({0x05, 0x80}) << R::Error << 0 << 0
                                    << "a record size runs past the end of the part";
    QTest::newRow("five-byte size") << bytes({0x05, 0x80, 0x80, 0x80, 0x80, 0x01}) << R::Error << 0 << 0
                                    << "a record size is longer than four bytes";
    // The size byte 0C claims 12 bytes and three follow; the message must name both numbers.
    QTest::newRow("payload past the end") << bytes({0x05, 0x0C, 0x01, 0x02, 0x03}) << R::Error << 0 << 0
                                          << "record 5 runs past the end of the part (3 of 12 bytes)";
    // 0x0FFFFFFF bytes claimed by a record holding eight.
    QTest::newRow("huge size") << (bytes({0x07, 0xFF, 0xFF, 0xFF, 0x7F}) + QByteArray(8, '\0')) << R::Error << 0
                               << 0 << "record 7 claims 268435455 bytes, more than 16777216";
    // Within the limit but far past the data: read as it comes, then fails.
    QTest::newRow("large size, little data") << (bytes({0x07, 0x80, 0x80, 0x80, 0x04}) + QByteArray(8, '\0'))
                                             << R::Error << 0 << 0
                                             << "record 7 runs past the end of the part (8 of 8388608 bytes)";
}

// Reads one record from the row's bytes. QBuffer works on the array it is pointed at, so input has
// to outlive the buffer and the reader.
void TestXlsbWorkbook::recordReader()
{
    QFETCH(QByteArray, input);
    QFETCH(XlsbRecordReader::Result, result);
    QBuffer buffer(&input);
    QVERIFY(buffer.open(QIODevice::ReadOnly));
    XlsbRecordReader reader(&buffer);
    XlsbRecord record;
    QCOMPARE(reader.next(record), result);
    QTEST(reader.errorString(), "error");
    // The type and size columns have a meaning just for rows that yield a record; the zeros in the
    // End and Error rows are not compared.
    if (result == XlsbRecordReader::Result::Record) {
        QTEST(record.type, "type");
        QTEST(record.data.size(), "size");
        // Reaching the end on the next call shows that the first call consumed the header and the
        // whole payload, no more and no less.
        QCOMPARE(reader.next(record), XlsbRecordReader::Result::End);
    }
}

// The first three bytes are a whole record of type 1 with one payload byte. The next record, type
// 5, claims nine bytes and has one, so it fails. A further call must repeat the error instead of
// taking up reading in the middle of the damaged record.
void TestXlsbWorkbook::recordReaderStaysAtItsEnd()
{
    QByteArray input = bytes({0x01, 0x01, 0x00, 0x05, 0x09, 0x00});
    QBuffer buffer(&input);
    QVERIFY(buffer.open(QIODevice::ReadOnly));
    XlsbRecordReader reader(&buffer);
    XlsbRecord record;
    QCOMPARE(reader.next(record), XlsbRecordReader::Result::Record);
    QCOMPARE(reader.next(record), XlsbRecordReader::Result::Error);
    QCOMPARE(reader.next(record), XlsbRecordReader::Result::Error);
}

// Each row gives a record's type number, its payload and the column of the cell before it in the
// row, where -1 means that there was none. Style index 0 is a plain number and 1 a date, as
// cellRecord sets up its context.
void TestXlsbWorkbook::cellRecord_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<int>("previousColumn");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("text");

    // Layouts of MS-XLSB: Cell (column, style) or, for the short records,
    // the style only; then the value; formula records end in flags and the
    // formula, which are not read.
    const QByteArray formulaTail = bytes({0x00, 0x00}) + uint32Bytes(0);
    // The two low bits of an RK value are flags: 2 marks an integer in the upper 30 bits and 1 a
    // value to be divided by 100. Here (42 << 2) | 2 is read back as 42.
    QTest::newRow("BrtCellRk integer") << 2 << (cellHeader(3, 0) + uint32Bytes((42u << 2) | 2)) << -1 << true << 3 << "42";
    // Both flags are set, so the integer 1234 is divided by 100 and gives 12.34.
    QTest::newRow("BrtCellRk x100") << 2 << (cellHeader(0, 0) + uint32Bytes((1234u << 2) | 3)) << -1 << true << 0 << "12.34";
    // With both flags clear the value is the upper half of a double whose lower half is zero:
    // 0x4029000000000000 is 12.5.
    QTest::newRow("BrtCellRk double") << 2 << (cellHeader(0, 0) + uint32Bytes(0x40290000u)) << -1 << true << 0 << "12.5";
    // The stored integer is signed, so the shift that drops the flags has to keep the sign for -7
    // to come back.
    QTest::newRow("BrtCellRk negative") << 2 << (cellHeader(0, 0) + uint32Bytes(quint32(-7 * 4) | 2)) << -1 << true << 0 << "-7";
    QTest::newRow("BrtCellReal date style") << 5 << (cellHeader(1, 1) + doubleBytes(44259)) << -1 << true << 1 << "2021-03-04";
    // Style 9 lies past the two styles of the context; the value is then shown as a plain number
    // instead of failing the record.
    QTest::newRow("BrtCellReal style out of range") << 5 << (cellHeader(1, 9) + doubleBytes(0.1)) << -1 << true << 1 << "0.1";
    QTest::newRow("BrtCellBool") << 4 << (cellHeader(2, 0) + bytes({1})) << -1 << true << 2 << "TRUE";
    QTest::newRow("BrtCellError") << 3 << (cellHeader(2, 0) + bytes({0x2A})) << -1 << true << 2 << "#N/A";
    QTest::newRow("BrtCellSt") << 6 << (cellHeader(4, 0) + wideString(QStringLiteral("Café"))) << -1 << true << 4 << "Café";
    QTest::newRow("BrtCellIsst") << 7 << (cellHeader(0, 0) + uint32Bytes(1)) << -1 << true << 0 << "second";
    QTest::newRow("BrtCellBlank") << 1 << cellHeader(6, 0) << -1 << true << 6 << "";
    QTest::newRow("BrtFmlaString") << 8 << (cellHeader(2, 0) + wideString(QStringLiteral("marshmallow")) + formulaTail)
                                   << -1 << true << 2 << "marshmallow";
    QTest::newRow("BrtFmlaNum") << 9 << (cellHeader(2, 0) + doubleBytes(25) + formulaTail) << -1 << true << 2 << "25";
    QTest::newRow("BrtFmlaBool") << 10 << (cellHeader(2, 0) + bytes({0}) + formulaTail) << -1 << true << 2 << "FALSE";
    QTest::newRow("BrtFmlaError") << 11 << (cellHeader(2, 0) + bytes({0x07}) + formulaTail) << -1 << true << 2 << "#DIV/0!";
    // A short record carries no column. It takes the one after its neighbour, here 4 + 1 = 5.
    QTest::newRow("BrtShortRk follows its neighbour") << 13 << (uint32Bytes(0) + uint32Bytes((3u << 2) | 2)) << 4 << true << 5 << "3";
    // With -1 as the previous column the same sum gives column 0, the start of the row.
    QTest::newRow("BrtShortIsst first in row") << 18 << (uint32Bytes(0) + uint32Bytes(0)) << -1 << true << 0 << "first";
    QTest::newRow("BrtShortSt") << 17 << (uint32Bytes(0) + wideString(QStringLiteral("€"))) << 0 << true << 1 << "€";
    // A type that is no cell record is skipped with success, so a caller can pass over it without
    // ending the sheet.
    QTest::newRow("not a cell record") << 148 << QByteArray(16, '\0') << 0 << true << 0 << "";
    // Four bytes hold the column but not the style. The record fails, yet the column already read,
    // 1, is expected in the output.
    QTest::newRow("cell header cut short") << 5 << uint32Bytes(1) << -1 << false << 1 << "";
    QTest::newRow("value cut short") << 5 << (cellHeader(1, 0) + QByteArray(7, '\0')) << -1 << false << 1 << "";
    // The count claims 1000 units, 2000 bytes, where four bytes are left, so it has to be checked
    // against the record before any text is taken.
    QTest::newRow("string longer than its record") << 6 << (cellHeader(0, 0) + uint32Bytes(1000) + QByteArray(4, 'a'))
                                                   << -1 << false << 0 << "";
    // Indexes start at 0, so 2 is one past the last of the two shared strings.
    QTest::newRow("shared string index out of range") << 7 << (cellHeader(0, 0) + uint32Bytes(2)) << -1 << false << 0 << "";
}

void TestXlsbWorkbook::cellRecord()
{
    QFETCH(int, type);
    QFETCH(QByteArray, data);
    QFETCH(int, previousColumn);

    XlsbWorkbookContext context;
    context.sharedStrings = QStringList{QStringLiteral("first"), QStringLiteral("second")};
    context.styleKinds = {NumberFormatKind::Number, NumberFormatKind::Date};
    int column = 0;
    QString text;
    // This call fills column and text, so it must come before the two checks below.
    QTEST(xlsbCellText(context, type, data, previousColumn, column, text), "ok");
    // The cell records tested here have types from 1 to 18; for type 148 the column is left out of
    // the comparison.
    if (type >= 1 && type <= 18)
        QTEST(column, "column");
    QTEST(text, "text");
}

void TestXlsbWorkbook::keptCellsMatchTheStream_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("sheet");
    QTest::newRow("Prices") << "xlsb/sample.xlsb" << 0;
    QTest::newRow("Words") << "xlsb/sample.xlsb" << 2;
}

void TestXlsbWorkbook::keptCellsMatchTheStream()
{
    QFETCH(QString, file);
    QFETCH(int, sheet);
    checkKeptCellsMatchTheStream<XlsbWorkbook>(openXlsbWorkbook, dataPath(file), sheet);
}

// The reasons are compared whole, not searched for a part, so a change in the reader's wording has
// to be made here too.
void TestXlsbWorkbook::unreadableFile_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("reason");
    QTest::newRow("encrypted") << "xlsb/encrypted.xlsb" << "the file is encrypted";
    QTest::newRow("truncated") << "xlsb/truncated.xlsb" << "the package cannot be read: not a zip package";
    QTest::newRow("an xls file") << "xls/sample.xls"
                                 << "not an Excel binary workbook: an OLE2 compound file, such as an Excel 97-2003 workbook";
}

void TestXlsbWorkbook::unreadableFile()
{
    QFETCH(QString, file);
    QString error;
    QVERIFY(!openXlsbWorkbook(dataPath(file), error));
    QTEST(error, "reason");
}

// A record that runs past the end of its part ends the sheet with a reason;
// the cells before it are still read.
void TestXlsbWorkbook::corruptSheetEndsWithAReason()
{
    QString error;
    std::unique_ptr<WorkbookSource> book = openXlsbWorkbook(dataPath(QStringLiteral("xlsb/corrupt.xlsb")), error);
    // The package itself opens; the damage shows up when the sheet's records are read.
    QVERIFY2(book, qPrintable(error));
    CellRange range;
    // The call returns false and still fills the range, which the checks below rely on.
    QVERIFY(!book->usedRange(0, range, error));
    QVERIFY2(error.contains(QLatin1String("runs past the end")), qPrintable(error));
    // The used range holds the cells read before the damage.
    QCOMPARE(range.firstRow, 1);
    QCOMPARE(range.firstColumn, 1);
    // The range starts at row 1, so fewer than 11 rows means that row 11 was not reached, while
    // more than zero means that something was read before the damage.
    QVERIFY(range.rowCount > 0 && range.rowCount < 11);
    const QMap<QString, QString> cells = readSheet(*book, 0);
    QCOMPARE(cells.value(QStringLiteral("A1")), QStringLiteral("Item"));
    QVERIFY(!cells.contains(QStringLiteral("B11")));
    QVERIFY2(book->usedRange(2, range, error), qPrintable(error)); // the other sheets are whole
}

// Runs the tests with a QCoreApplication, so no display is needed. The moc output is included
// below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestXlsbWorkbook)
#include "tst_xlsbworkbook.moc"
