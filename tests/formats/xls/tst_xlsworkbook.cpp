// The .xls family reader: its records, cell values of Excel- and
// LibreOffice-written workbooks, and unreadable files. Expected values come
// from what scripts/make-binary-spreadsheet-fixtures.sh wrote. Used ranges
// and where LibreOffice's csv export shows values are checked with the other
// workbook readers in tests/formats/tst_workbookreaders.cpp.
#include "formats/xls/biffdecryption.h"
#include "formats/xls/biffrecordreader.h"
#include "formats/common/olecompound.h"
#include "formats/document.h"
#include "formats/xls/xlsworkbook.h"

#include "support/littleendianbytes.h"
#include "support/sheetcachecheck.h"
#include "support/workbookprobe.h"

#include <QFile>
#include <QMap>
#include <QTemporaryDir>
#include <QTextCodec>
#include <QtTest>

#include <cstring>

using namespace formats;
using namespace littleendianbytes;
using namespace workbookprobe;

namespace {

// Names are taken relative to the xls data directory, which is why rows of unreadableFile_data can
// reach a neighbouring directory with "../xlsb/...".
QString dataPath(const QString& name)
{
    return QStringLiteral(DORVALE_TEST_DATA "/xls/") + name;
}

// A byte array as the stream a record reader reads.
class ByteArraySource : public BiffByteSource
{
public:
    // Takes the bytes over, so a temporary may be passed. The tests declare the source before its
    // reader, so it is destroyed after the reader that uses it.
    explicit ByteArraySource(QByteArray data) : m_data(std::move(data)) {}
    qint64 size() const override { return m_data.size(); }
    // A request that does not fit fails as a whole, with nothing copied to out. Reading right up
    // to the end is allowed: in a 4-byte stream, offset 0 with length 4 succeeds and offset 2 with
    // length 4 fails.
    bool read(qint64 offset, qint64 length, char* out) override
    {
        if (offset < 0 || length < 0 || offset + length > m_data.size())
            return false;
        std::memcpy(out, m_data.constData() + offset, size_t(length));
        return true;
    }

private:
    QByteArray m_data;
};

// One BIFF record: type, size, payload.
QByteArray record(quint16 type, const QByteArray& payload)
{
    // The size field is derived from the payload, so these records are well formed: type 0x000A
    // with no payload gives the bytes 0A 00 00 00. The cast keeps 16 bits, so a payload must stay
    // below 65536 bytes. Rows that need a size that does not match write the header by hand.
    return uint16Bytes(type) + uint16Bytes(quint16(payload.size())) + payload;
}

// Row, column and XF index of a cell record.
QByteArray cellHeader(quint16 row, quint16 column, quint16 format = 0)
{
    // Row and column count from zero here, so cellHeader(1, 2) is cell C2. The format is an index
    // into the formatKinds that cellRecords() sets up; the default of 0 selects a plain number
    // there.
    return uint16Bytes(row) + uint16Bytes(column) + uint16Bytes(format);
}

// The cells that a run of BIFF records gives, as "A1=text" in order.
QStringList cellsOfRecords(const BiffWorkbookContext& context, const QByteArray& records, bool& ok)
{
    // Runs the records through the real reader and then the cell decoder, so CONTINUE records are
    // framed just as they are in a workbook stream.
    ByteArraySource source(records);
    BiffRecordReader reader(source, 0);
    BiffRecord record;
    QVector<SheetCell> cells;
    // Must outlive the single loop pass: a FORMULA with a string result leaves its position here
    // until the STRING record supplies the text. Declared inside the loop, it would lose the cell.
    SheetCell pending;
    ok = true;
    // After the first record that fails, ok stays false and the short circuit skips decoding the
    // rest, while the reader still runs to its end. The reader's own final result is not looked
    // at, so ok speaks for the cell decoding alone.
    while (reader.next(record) == BiffRecordReader::Result::Record)
        ok = ok && biffCellsOfRecord(context, record, cells, pending);
    QStringList texts;
    for (const SheetCell& cell : qAsConst(cells))
        texts.append(cellReference(cell.row, cell.column) + QLatin1Char('=') + cell.value);
    return texts;
}

} // namespace

// Lets the enum be stored in a test data column and fetched by QFETCH. It has to stand at global
// scope and ahead of the first use of the type there.
Q_DECLARE_METATYPE(BiffRecordReader::Result)

class TestXlsWorkbook : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test finds a test's rows by name: a slot called like the test with "_data" added runs
    // first and fills the table. Renaming one of a pair without the other leaves the test without
    // its rows.
    void recordReader_data();
    void recordReader();
    void cellRecords_data();
    void cellRecords();
    void cellValues_data();
    void cellValues();
    void keptCellsMatchTheStream_data();
    void keptCellsMatchTheStream();
    void unreadableFile_data();
    void unreadableFile();
    void everyExtensionOfTheFamilyOpens_data();
    void everyExtensionOfTheFamilyOpens();
    void textWithoutCodePageIsWindows1252();
    void excel4WorkbookNamesItsSheets();
    void xorPasswordVerifierAndKey_data();
    void xorPasswordVerifierAndKey();
    void decryptsWithTheRightPasswordOnly_data();
    void decryptsWithTheRightPasswordOnly();
    void damagedRecordEndsItsSheet();
    void damagedGlobalsAfterTheSheetListKeepTheSheets();
    void malformedCellRecordIsPassedOver();
};

void TestXlsWorkbook::recordReader_data()
{
    // Columns have to be declared before the first row, and the values streamed into a row must
    // follow their order and types.
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QList<int>>("types");  // of the records read before the result
    QTest::addColumn<BiffRecordReader::Result>("last");
    QTest::addColumn<QString>("error");

    using R = BiffRecordReader::Result;
    // The empty payload of the second record checks that a size of zero is a valid record and not
    // taken for the end of the stream.
    QTest::newRow("two records") << (record(0x0809, QByteArray(16, 'b')) + record(0x000A, QByteArray()))
                                 << QList<int>{0x0809, 0x000A} << R::End << QString();
    QTest::newRow("empty stream") << QByteArray() << QList<int>{} << R::End << QString();
    // Two bytes remain where a header needs four. They would be the type 0x0203, but without a
    // size there is no record to name, so the message speaks of a header.
    QTest::newRow("header cut short") << (record(0x000A, QByteArray()) + bytes({0x03, 0x02}))
                                      << QList<int>{0x000A} << R::Error
                                      << "a record header runs past the end of the workbook stream";
    // The header promises 0x0E = 14 bytes and a single one follows. The complete 0x0203 record
    // before it must still be delivered, hence one entry in the list of types.
    QTest::newRow("payload past the end") << (record(0x0203, QByteArray(14, '\0')) + bytes({0x03, 0x02, 0x0E, 0x00, 0x01}))
                                          << QList<int>{0x0203} << R::Error
                                          << "record 0x0203 runs past the end of the workbook stream";
    // Built without record() because the size has to disagree with the payload: 65535 bytes are
    // announced and 100 are there.
    QTest::newRow("size of 0xFFFF") << (uint16Bytes(0x00FC) + uint16Bytes(0xFFFF) + QByteArray(100, '\0'))
                                    << QList<int>{} << R::Error
                                    << "record 0x00fc runs past the end of the workbook stream";
    // A CONTINUE after a shared-string table is part of it; after a cell
    // it is a record of its own.
    QTest::newRow("continued table") << (record(0x00FC, QByteArray(8, '\0')) + record(0x003C, QByteArray(3, 'c'))
                                         + record(0x000A, QByteArray()))
                                     << QList<int>{0x00FC, 0x000A} << R::End << QString();
    // The table itself is complete, yet no record is expected: the reader has to join the CONTINUE
    // before it can hand the table out. That CONTINUE promises 20 bytes and has none, so the error
    // names 0x003c and not 0x00fc.
    QTest::newRow("continue cut short") << (record(0x00FC, QByteArray(8, '\0')) + uint16Bytes(0x003C) + uint16Bytes(20))
                                        << QList<int>{} << R::Error
                                        << "record 0x003c runs past the end of the workbook stream";
}

void TestXlsWorkbook::recordReader()
{
    QFETCH(QByteArray, input);
    QFETCH(QList<int>, types);
    QFETCH(BiffRecordReader::Result, last);
    ByteArraySource source(input);
    BiffRecordReader reader(source, 0);
    BiffRecord record;
    QList<int> read;
    BiffRecordReader::Result result;
    // Collects the types up to the first result that is not a record; that result is then compared
    // with the expected End or Error.
    while ((result = reader.next(record)) == BiffRecordReader::Result::Record)
        read.append(record.type);
    QCOMPARE(read, types);
    QCOMPARE(result, last);
    // QTEST compares with the named column of the current row. Rows that finish with End expect an
    // empty error text.
    QTEST(reader.errorString(), "error");
    QCOMPARE(reader.next(record), last); // and it stays there
}

void TestXlsWorkbook::cellRecords_data()
{
    // The records are decoded against the context built in cellRecords(): XF index 0 is a number
    // and 1 a date, and shared strings 0 and 1 are "first" and "second".
    QTest::addColumn<int>("biffVersion");
    QTest::addColumn<QByteArray>("records");
    QTest::addColumn<QStringList>("cells");
    QTest::addColumn<bool>("ok");

    // Layouts of MS-XLS: row, column, XF index, then the value.
    QTest::newRow("NUMBER") << 8 << record(0x0203, cellHeader(0, 0) + doubleBytes(0.1))
                            << QStringList{"A1=0.1"} << true;
    // Day 44259 of the 1900 date system is 2021-03-04 (44197 is 2021-01-01, and 62 days follow).
    // XF index 1 is what turns the number into a date.
    QTest::newRow("NUMBER with a date format") << 8 << record(0x0203, cellHeader(1, 2, 1) + doubleBytes(44259))
                                               << QStringList{"C2=2021-03-04"} << true;
    // The two low bits of an RK value are flags: bit 0 means divided by 100, bit 1 means a 30-bit
    // integer. With both set, 1234 is read as 1234 / 100 = 12.34.
    QTest::newRow("RK x100") << 8 << record(0x027E, cellHeader(0, 1) + uint32Bytes((1234u << 2) | 3))
                             << QStringList{"B1=12.34"} << true;
    // One record for several cells of a row: row 4, first column 1, then pairs of XF index and RK
    // value, then last column 2. The first RK is the integer 7. The second has both flag bits
    // clear, so it is the upper half of a double: 0x4029000000000000 is 12.5.
    QTest::newRow("MULRK") << 8
                           << record(0x00BD, uint16Bytes(4) + uint16Bytes(1) + uint16Bytes(0) + uint32Bytes((7u << 2) | 2)
                                                 + uint16Bytes(0) + uint32Bytes(0x40290000u) + uint16Bytes(2))
                           << QStringList{"B5=7", "C5=12.5"} << true;
    // The value byte comes first and the byte after it tells its kind: 0 for a boolean, 1 for an
    // error code.
    QTest::newRow("BOOLERR true") << 8 << record(0x0205, cellHeader(0, 0) + bytes({1, 0}))
                                  << QStringList{"A1=TRUE"} << true;
    // With the kind byte set, 0x1D is the error code of #NAME? and not a truth value.
    QTest::newRow("BOOLERR error") << 8 << record(0x0205, cellHeader(0, 0) + bytes({0x1D, 1}))
                                   << QStringList{"A1=#NAME?"} << true;
    QTest::newRow("LABELSST") << 8 << record(0x00FD, cellHeader(2, 0) + uint32Bytes(1))
                              << QStringList{"A3=second"} << true;
    // Index 9 lies outside the two shared strings of the context. The record has to be reported as
    // bad, without a cell being made from it.
    QTest::newRow("LABELSST out of range") << 8 << record(0x00FD, cellHeader(2, 0) + uint32Bytes(9))
                                           << QStringList{} << false;
    // After the character count of 1 comes an option byte whose low bit selects 16-bit characters;
    // AC 20 is then U+20AC, the euro sign.
    QTest::newRow("LABEL BIFF8 16-bit") << 8 << record(0x0204, cellHeader(0, 0) + uint16Bytes(1) + bytes({1, 0xAC, 0x20}))
                                        << QStringList{"A1=€"} << true;
    // With the option bit clear, each byte is the low half of a UTF-16 unit, so 0x80 becomes
    // U+0080. The context's Windows-1252 codec would make it a euro sign, so this row shows that
    // BIFF8 text bypasses the codec.
    QTest::newRow("LABEL BIFF8 8-bit is Latin-1") << 8 << record(0x0204, cellHeader(0, 0) + uint16Bytes(2) + bytes({0, 0xE9, 0x80}))
                                                  << QStringList{QStringLiteral("A1=\u00E9\u0080")} << true;
    // The same two characters in the older layout, which has no option byte and does go through
    // the codec: 0x80 is now the euro sign.
    QTest::newRow("LABEL BIFF5 code page") << 5 << record(0x0204, cellHeader(0, 0) + uint16Bytes(2) + bytes({0xE9, 0x80}))
                                           << QStringList{"A1=é€"} << true;
    // What follows the 8-byte result in a FORMULA record: option flags, a reserved field and the
    // length of the formula's tokens, here zero because the cells are made from the stored
    // results.
    const QByteArray formulaTail = uint16Bytes(0) + uint32Bytes(0) + uint16Bytes(0);
    // The result field is a plain double unless its last two bytes are FF FF; the rows below use
    // that mark for the other kinds of result.
    QTest::newRow("FORMULA number") << 8 << record(0x0006, cellHeader(0, 1) + doubleBytes(25) + formulaTail)
                                    << QStringList{"B1=25"} << true;
    // Behind the FF FF mark the first byte gives the kind, 1 for a boolean, and the third byte the
    // value, here 0 for FALSE.
    QTest::newRow("FORMULA boolean") << 8 << record(0x0006, cellHeader(0, 1) + bytes({1, 0, 0, 0, 0, 0, 0xFF, 0xFF}) + formulaTail)
                                     << QStringList{"B1=FALSE"} << true;
    // Kind 2 is an error, with its code in the third byte: 0x07 is #DIV/0!.
    QTest::newRow("FORMULA error") << 8 << record(0x0006, cellHeader(0, 1) + bytes({2, 0, 0x07, 0, 0, 0, 0xFF, 0xFF}) + formulaTail)
                                   << QStringList{"B1=#DIV/0!"} << true;
    // Kind 3 is complete in itself: no STRING record follows. It gives no cell, yet it is valid,
    // so ok stays true.
    QTest::newRow("FORMULA empty string") << 8 << record(0x0006, cellHeader(0, 1) + bytes({3, 0, 0, 0, 0, 0, 0xFF, 0xFF}) + formulaTail)
                                          << QStringList{} << true;
    // A string result comes in the STRING record after the formula (a
    // shared formula record may stand between them); its characters may go
    // on in a CONTINUE that starts with a new option byte.
    QTest::newRow("FORMULA string")
        << 8
        << (record(0x0006, cellHeader(3, 3) + bytes({0, 0, 0, 0, 0, 0, 0xFF, 0xFF}) + formulaTail)
            + record(0x04BC, QByteArray(10, '\0'))
            + record(0x0207, uint16Bytes(11) + bytes({0}) + QByteArray("marsh"))
            + record(0x003C, bytes({1}) + QByteArray("m\0a\0l\0l\0o\0w\0", 12)))
        << QStringList{"D4=marshmallow"} << true;
    // No formula is waiting for this text, so it belongs to no cell. It is passed over without
    // counting as an error.
    QTest::newRow("STRING without a formula") << 8 << record(0x0207, uint16Bytes(1) + bytes({0}) + QByteArray("x"))
                                              << QStringList{} << true;
    // Six bytes of cell header and seven of the eight that a double takes: the record must be
    // refused rather than read beyond its payload.
    QTest::newRow("NUMBER cut short") << 8 << record(0x0203, cellHeader(0, 0) + QByteArray(7, '\0'))
                                      << QStringList{} << false;
    // The text claims 50 characters and has three. No shortened text is expected, but a failure.
    QTest::newRow("LABEL longer than its record") << 8 << record(0x0204, cellHeader(0, 0) + uint16Bytes(50) + bytes({0}) + QByteArray("abc"))
                                                  << QStringList{} << false;
    // Two 16-bit characters are announced, but the first part ends after one byte, 0x41. A string
    // may be continued between characters and not within one, so the halves must not be joined
    // across the CONTINUE and its option byte.
    QTest::newRow("string cut inside a character")
        << 8
        << (record(0x0006, cellHeader(0, 0) + bytes({0, 0, 0, 0, 0, 0, 0xFF, 0xFF}) + formulaTail)
            + record(0x0207, uint16Bytes(2) + bytes({1, 0x41})) + record(0x003C, bytes({0x00, 0x42, 0x00})))
        << QStringList{} << false;
}

void TestXlsWorkbook::cellRecords()
{
    QFETCH(int, biffVersion);
    QFETCH(QByteArray, records);
    BiffWorkbookContext context;
    context.biffVersion = biffVersion;
    // Windows-1252 applies to the BIFF5 row; the BIFF8 labels are expected to decode without it.
    context.codec = codecForCodePage(1252);
    context.sharedStrings = QStringList{QStringLiteral("first"), QStringLiteral("second")};
    // Indexed by the XF index of a cell record, so the order matters: 0 is the number format and 1
    // the date format.
    context.formatKinds = {NumberFormatKind::Number, NumberFormatKind::Date};
    bool ok = false;
    // This call also sets ok, so the check of ok has to come after it.
    QTEST(cellsOfRecords(context, records, ok), "cells");
    QTEST(ok, "ok");
}

void TestXlsWorkbook::cellValues_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("sheet");
    QTest::addColumn<QString>("cell");
    QTest::addColumn<QString>("expected");

    // Written by the fixture script (openpyxl), converted by LibreOffice;
    // formula results as LibreOffice's csv export shows them.
    const struct { const char* cell; const char* value; } prices[] = {
        {"A1", "Item"},
        {"A2", "Café crème"},
        {"B2", "12.5"},
        {"A3", "Euro sign €"},
        {"B3", "3"},
        {"B4", "2021-03-04"},
        {"B5", "TRUE"},        // LibreOffice stores it as the formula TRUE()
        {"B6", "25"},          // =B2*2
        {"B7", "#DIV/0!"},     // =1/0
        {"B8", "marshmallow"}, // =CONCATENATE("marsh","mallow")
        {"B9", "123456789012"},
        {"B10", "0.1"},
        {"B11", "-7.25"},
    };
    // The workbook and the template are expected to hold the same cells, so both go through one
    // list; the file name in the row's tag tells which one failed.
    for (const char* file : {"sample.xls", "sample.xlt"}) {
        for (const auto& row : prices)
            QTest::addRow("%s Prices %s", file, row.cell) << file << 0 << row.cell << QString::fromUtf8(row.value);
        // Sheets are numbered from zero, so 2 is the third one.
        QTest::addRow("%s Words C3", file) << file << 2 << "C3" << "quartermaster";
        QTest::addRow("%s Words E7", file) << file << 2 << "E7" << "zeppelin";
        QTest::addRow("%s Words B12", file) << file << 2 << "B12" << "Gazpacho soup";
    }

    // Written by Excel 97 and Excel 95 (BIFF5, Shift-JIS text by its
    // CODEPAGE record); values as LibreOffice's csv export shows them.
    QTest::newRow("Test97 integer") << "Test97.xls" << 0 << "B3" << "12345";
    QTest::newRow("Test97 double") << "Test97.xls" << 0 << "B5" << "1234567.89012345";
    QTest::newRow("Test97 date") << "Test97.xls" << 0 << "B2" << "1964-03-23";
    // The stored result equals the sum of the two values above: 12345 + 1234567.89012345 =
    // 1246912.89012345. It checks that the fraction survives with all its digits.
    QTest::newRow("Test97 formula") << "Test97.xls" << 0 << "B6" << "1246912.89012345";
    QTest::newRow("Test97 sheet 2") << "Test97.xls" << 1 << "A1" << "This is Sheet2";
    QTest::newRow("Test1904 date") << "Test1904.xls" << 0 << "B2" << "1964-03-23";
    QTest::newRow("Test95J formula") << "Test95J.xls" << 0 << "B6" << "1246912.89012345";
    QTest::newRow("Test95J code page text") << "Test95J.xls" << 1 << "B2" << QString::fromUtf8("漢字のデータ");
    QTest::newRow("Test95J code page text 2") << "Test95J.xls" << 1 << "A2" << QString::fromUtf8("漢字も入る");
    QTest::newRow("type-me boolean") << "type-me.xls" << 0 << "A6" << "TRUE";
    QTest::newRow("type-me false") << "type-me.xls" << 0 << "A7" << "FALSE";
    // A value with a time of day is shown as date, "T" and time, while the whole day in the next
    // row is shown as the date alone.
    QTest::newRow("type-me datetime") << "type-me.xls" << 2 << "A4" << "2016-04-28T11:30:00";
    QTest::newRow("type-me date") << "type-me.xls" << 2 << "A3" << "2016-05-23";
    // Lower case on purpose: this is the text of a string result and stays as it is, whereas a
    // boolean cell is shown as TRUE.
    QTest::newRow("type-me string formula") << "type-me.xls" << 0 << "A9" << "true";
    QTest::newRow("type-me shared string") << "type-me.xls" << 3 << "A3" << "cabbage";
    // The shared-string table split inside C3's string, the characters going
    // on after a CONTINUE that holds only the option byte, or an empty one.
    for (const char* file : {"continue-option-only.xls", "continue-empty.xls"}) {
        // C3 holds the split string itself. E7 and Prices A2 are other texts of the same workbook,
        // which would come out wrong if the split upset the reading of the table around it.
        QTest::addRow("%s Words C3", file) << file << 2 << "C3" << "quartermaster";
        QTest::addRow("%s Words E7", file) << file << 2 << "E7" << "zeppelin";
        QTest::addRow("%s Prices A2", file) << file << 0 << "A2" << QString::fromUtf8("Café crème");
    }
    // Excel 2.x to 4.0 files, one record stream each (the values xlrd reads
    // back from them, shown as the later versions' cells are).
    const struct { const char* file; int sheet; const char* cell; const char* value; } old[] = {
        {"biff2-numbers.xls", 0, "A1", "12345"},      // INTEGER
        {"biff2-numbers.xls", 0, "B1", "2.5"},        // NUMBER
        {"biff2-numbers.xls", 0, "A2", "2021-03-04"}, // a date format named by the cell's attributes
        {"biff2-numbers.xls", 0, "B3", "42"},         // FORMULA
        {"biff2-text.xls", 0, "A1", "excelsior café"},
        {"biff2-text.xls", 0, "B1", "TRUE"},
        {"biff2-text.xls", 0, "B2", "-7.25"},
        {"biff3.xls", 0, "A1", "crème brûlée"}, // code page 850
        {"biff3.xls", 0, "B1", "12.5"},
        {"biff3.xls", 0, "A2", "12.34"},        // RK
        {"biff4.xls", 0, "A1", "quartermaster"},
        {"biff4.xls", 0, "B1", "2021-03-04"}, // a date format by its XF
        {"biff4.xls", 0, "B2", "zeppelin"},   // FORMULA, then its STRING
        {"biff4-workbook.xls", 0, "A1", "gazpacho"},
        {"biff4-workbook.xls", 0, "A2", "3"},
        {"biff4-workbook.xls", 1, "B3", "marshmallow"},
    };
    // The sheet number is raised by one in the row's tag only; the test still gets the zero-based
    // index.
    for (const auto& row : old)
        QTest::addRow("%s sheet %d %s", row.file, row.sheet + 1, row.cell)
            << row.file << row.sheet << row.cell << QString::fromUtf8(row.value);
    // Protected with Excel's default password, which it opens without asking.
    QTest::newRow("default password, RC4") << "poi-default-password-rc4.xls" << 0 << "A1" << "test cell value";
    QTest::newRow("default password, XOR, Excel 95") << "poi-default-password-xor.xls" << 0 << "B3"
                                                     << "PI PAD Attenuator (ver 3.2)";
}

void TestXlsWorkbook::cellValues()
{
    QFETCH(QString, file);
    QFETCH(int, sheet);
    QFETCH(QString, cell);
    QFETCH(QString, expected);

    QString error;
    std::unique_ptr<WorkbookSource> book = openXlsWorkbook(dataPath(file), error);
    // On failure the macro returns from the test, so the lines below may use the pointer. The same
    // guard follows the other successful openings.
    QVERIFY2(book, qPrintable(error));
    QVERIFY(sheet < book->sheetCount());
    // readSheet() gives a map from cell reference to text. A cell that is missing yields an empty
    // string, so it shows up here as a mismatch.
    QCOMPARE(readSheet(*book, sheet).value(cell), expected);
}

void TestXlsWorkbook::keptCellsMatchTheStream_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("sheet");
    QTest::newRow("sample Prices") << "sample.xls" << 0;
    QTest::newRow("Test97 Sheet1") << "Test97.xls" << 0;
    QTest::newRow("type-me numeric") << "type-me.xls" << 1;
}

void TestXlsWorkbook::keptCellsMatchTheStream()
{
    QFETCH(QString, file);
    QFETCH(int, sheet);
    // The opening function is handed over rather than an opened workbook, so the shared check does
    // the opening itself.
    checkKeptCellsMatchTheStream<XlsWorkbook>(openXlsWorkbook, dataPath(file), sheet);
}

void TestXlsWorkbook::unreadableFile_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("reason"); // how the reason begins

    QTest::newRow("encrypted") << "encrypted.xls" << "the file is encrypted";
    QTest::newRow("own password, RC4") << "poi-password-rc4.xls" << "the file is encrypted";
    QTest::newRow("own password, RC4 CryptoAPI") << "poi-password-cryptoapi.xls" << "the file is encrypted";
    QTest::newRow("own password, XOR") << "poi-password-xor.xls" << "the file is encrypted";
    // An encrypted OOXML workbook is a compound file around the encrypted package, not a zip file.
    // It therefore gets as far as this reader and should be named as encrypted, not as some
    // foreign format.
    QTest::newRow("encrypted OOXML workbook") << "../xlsb/encrypted.xlsb" << "the file is encrypted";
    QTest::newRow("truncated") << "truncated.xls" << "the compound file is damaged or truncated";
    QTest::newRow("corrupt") << "corrupt.xls" << "the compound file is damaged or truncated";
    QTest::newRow("missing") << "no-such-file.xls" << "the file cannot be opened";
    // A sound workbook of another family: the reason has to say that the format is wrong, not that
    // the file is damaged.
    QTest::newRow("zip package") << "../xlsb/sample.xlsb" << "not an Excel 97-2003 workbook";
}

void TestXlsWorkbook::unreadableFile()
{
    QFETCH(QString, file);
    QFETCH(QString, reason);
    QString error;
    std::unique_ptr<WorkbookSource> book = openXlsWorkbook(dataPath(file), error);
    // A null pointer is the sign of failure; the text in error explains it.
    QVERIFY(!book);
    // Compares the beginning only, so a reason may go on with details without breaking the row.
    QVERIFY2(error.startsWith(reason), qPrintable(error));
}

void TestXlsWorkbook::excel4WorkbookNamesItsSheets()
{
    QString error;
    std::unique_ptr<WorkbookSource> book = openXlsWorkbook(dataPath("biff4-workbook.xls"), error);
    QVERIFY2(book, qPrintable(error));
    QCOMPARE(book->sheetCount(), 2);
    QCOMPARE(book->sheetName(0), QStringLiteral("Prices"));
    QCOMPARE(book->sheetName(1), QStringLiteral("Words"));
    // A single-sheet file of the same versions keeps no name.
    book = openXlsWorkbook(dataPath("biff4.xls"), error);
    QVERIFY2(book, qPrintable(error));
    QCOMPARE(book->sheetCount(), 1);
    // The reader supplies this name itself, since the file has none to offer.
    QCOMPARE(book->sheetName(0), QStringLiteral("Sheet1"));
}

void TestXlsWorkbook::everyExtensionOfTheFamilyOpens_data()
{
    QTest::addColumn<QString>("name");
    // The upper-case name is there because the spelling of the extension must not matter.
    for (const char* name : {"book.xls", "book.XLS", "book.xlt", "book.xla", "book.xlw"})
        QTest::newRow(name) << name;
}

void TestXlsWorkbook::everyExtensionOfTheFamilyOpens()
{
    QFETCH(QString, name);
    // Declared before the workbook, so the workbook is destroyed first and has let go of its file
    // when the directory is removed.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(name);
    // The same bytes are copied under each name, so a failing row can only be due to the
    // extension.
    QVERIFY(QFile::copy(dataPath(QStringLiteral("sample.xls")), path));
    QString error;
    std::unique_ptr<WorkbookSource> book = openXlsWorkbook(path, error);
    QVERIFY2(book, qPrintable(error));
    QCOMPARE(book->sheetCount(), 3);
    QCOMPARE(readSheet(*book, 2).value(QStringLiteral("E7")), QStringLiteral("zeppelin"));
}

// An Excel 95 workbook without a CODEPAGE record: its 8-bit text is read
// as Windows-1252 (here the Shift-JIS bytes of Test95J.xls), never as UTF-8.
void TestXlsWorkbook::textWithoutCodePageIsWindows1252()
{
    QString error;
    std::unique_ptr<WorkbookSource> book = openXlsWorkbook(dataPath(QStringLiteral("no-codepage.xls")), error);
    QVERIFY2(book, qPrintable(error));
    // Recreates the bytes of the cell: five characters at two bytes each in Shift-JIS, which read
    // as Windows-1252 give ten characters.
    const QByteArray shiftJis = QTextCodec::codecForName("Shift_JIS")->fromUnicode(QString::fromUtf8("漢字も入る"));
    const QString expected = QTextCodec::codecForName("windows-1252")->toUnicode(shiftJis);
    // Checks the derived text against a literal first, so that an error in the two conversions is
    // not mistaken for one in the workbook reader.
    QCOMPARE(expected, QString::fromUtf8("Š¿Žš‚à“ü‚é"));
    QCOMPARE(readSheet(*book, 1).value(QStringLiteral("A2")), expected);
}

// A record that runs past the end of the workbook stream ends its sheet
// with a reason; the cells before it and the other sheets are still read.
void TestXlsWorkbook::damagedRecordEndsItsSheet()
{
    QString error;
    // Opening succeeds in spite of the damage, which lies within one sheet and is reported when
    // that sheet is read.
    std::unique_ptr<WorkbookSource> book = openXlsWorkbook(dataPath(QStringLiteral("bad-record.xls")), error);
    QVERIFY2(book, qPrintable(error));
    CellRange range;
    // A false return does not mean that range is unset: it covers the cells met before the damage,
    // as the checks below rely on.
    QVERIFY(!book->usedRange(2, range, error));
    QVERIFY2(error.contains(QLatin1String("runs past the end")), qPrintable(error));
    // The cells before the damage are kept: the used range holds them, C3
    // to E7 and B12.
    QCOMPARE(range.firstRow, 3);
    // Rows and columns of a range count from one, so column 2 is B, from cell B12. The range is B3
    // to E12: 12 - 3 + 1 = 10 rows, and the four columns B to E.
    QCOMPARE(range.firstColumn, 2);
    QCOMPARE(range.rowCount, 10);
    QCOMPARE(range.columnCount, 4);
    QCOMPARE(readSheet(*book, 2).value(QStringLiteral("B12")), QStringLiteral("Gazpacho soup"));
    QCOMPARE(readSheet(*book, 2).value(QStringLiteral("C3")), QStringLiteral("quartermaster"));
    // The first sheet must come out whole after the failure of the third: the 11 rows of Prices,
    // A1 to B11.
    QVERIFY2(book->usedRange(0, range, error), qPrintable(error));
    QCOMPARE(range.rowCount, 11);
}


// A cell record too short for its type loses its cell only: the records
// after it are still framed by their lengths. The sheet is named.
void TestXlsWorkbook::malformedCellRecordIsPassedOver()
{
    QString error;
    std::unique_ptr<WorkbookSource> book = openXlsWorkbook(dataPath(QStringLiteral("malformed-cell.xls")), error);
    QVERIFY2(book, qPrintable(error));
    CellRange range;
    // The sheet is reported as faulty even though reading went on to its end, so the loss of a
    // cell does not pass unnoticed.
    QVERIFY(!book->usedRange(2, range, error));
    QCOMPARE(error, QStringLiteral("record 0x0203 is malformed"));
    const QMap<QString, QString> cells = readSheet(*book, 2);
    // Asks for the key itself, because value() would give the same empty string for a missing cell
    // as for an empty one.
    QVERIFY(!cells.contains(QStringLiteral("C3")));
    QCOMPARE(cells.value(QStringLiteral("E7")), QStringLiteral("zeppelin"));
    QCOMPARE(cells.value(QStringLiteral("B12")), QStringLiteral("Gazpacho soup"));
}

void TestXlsWorkbook::damagedGlobalsAfterTheSheetListKeepTheSheets()
{
    QString error;
    std::unique_ptr<WorkbookSource> book = openXlsWorkbook(dataPath(QStringLiteral("bad-globals.xls")), error);
    QVERIFY2(book, qPrintable(error));
    // Damage that leaves the sheets usable does not fail the opening; it is kept as a list of
    // parts with reasons, separate from the error text.
    const PartFailures failures = book->workbookFailures();
    QCOMPARE(failures.size(), 1);
    QCOMPARE(failures.first().part, QStringLiteral("workbook"));
    QVERIFY2(failures.first().reason.contains(QLatin1String("record 0x00ff runs past the end")),
             qPrintable(failures.first().reason));
    QCOMPARE(book->sheetCount(), 3);
    // Texts are checked in two sheets, to show that the cells can still be resolved and not merely
    // that the sheet names survived.
    QCOMPARE(readSheet(*book, 0).value(QStringLiteral("A2")), QStringLiteral("Café crème"));
    QCOMPARE(readSheet(*book, 2).value(QStringLiteral("C3")), QStringLiteral("quartermaster"));

    // A sound workbook names nothing.
    book = openXlsWorkbook(dataPath(QStringLiteral("sample.xls")), error);
    QVERIFY2(book, qPrintable(error));
    QVERIFY(book->workbookFailures().isEmpty());
}

void TestXlsWorkbook::xorPasswordVerifierAndKey_data()
{
    QTest::addColumn<QByteArray>("password");
    QTest::addColumn<int>("verifier");
    // Both 16-bit values are held as int, and the test casts the computed ones to int as well,
    // because QCOMPARE needs the same type on both sides.
    QTest::addColumn<int>("key");

    // As the FILEPASS records of poi-password-xor.xls and
    // poi-default-password-xor.xls store them.
    QTest::newRow("abc") << QByteArray("abc") << 0xCC1A << 0x514A;
    QTest::newRow("default password") << QByteArray("VelvetSweatshop") << 0x9A0A << 0xB359;
}

void TestXlsWorkbook::xorPasswordVerifierAndKey()
{
    QFETCH(QByteArray, password);
    QFETCH(int, verifier);
    QFETCH(int, key);
    QCOMPARE(int(biffcrypto::xorVerifier(password)), verifier);
    QCOMPARE(int(biffcrypto::xorKey(password)), key);
}

void TestXlsWorkbook::decryptsWithTheRightPasswordOnly_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("password");
    // Has to be a text stored with one byte per character, since the test searches the deciphered
    // bytes for it directly.
    QTest::addColumn<QByteArray>("plainText"); // in the deciphered stream

    // Their passwords are those of Apache POI's tests.
    QTest::newRow("RC4") << "poi-password-rc4.xls" << "password" << QByteArray("A ZIP bomb is a variant of mail-bombing");
    QTest::newRow("RC4 CryptoAPI") << "poi-password-cryptoapi.xls" << "freedom" << QByteArray("hello there!");
    QTest::newRow("XOR") << "poi-password-xor.xls" << "abc" << QByteArray("Sheet1");
}

void TestXlsWorkbook::decryptsWithTheRightPasswordOnly()
{
    QFETCH(QString, file);
    QFETCH(QString, password);
    QFETCH(QByteArray, plainText);

    OleCompoundFile compound;
    QVERIFY(compound.open(dataPath(file)));
    std::unique_ptr<OleStream> stream = compound.openStream(QStringLiteral("Workbook"));
    QVERIFY(stream);
    QByteArray enciphered;
    QVERIFY(stream->read(0, stream->size(), enciphered));
    // FILEPASS follows the first BOF.
    const qint64 filePass = 4 + qFromLittleEndian<quint16>(enciphered.constData() + 2);
    QCOMPARE(qFromLittleEndian<quint16>(enciphered.constData() + filePass), quint16(0x002F));
    // Without this check, finding the text after deciphering would prove nothing.
    QVERIFY(!enciphered.contains(plainText));

    // Deciphering works in place, so the original is kept aside for the comparisons below.
    QByteArray bytes = enciphered;
    QString error;
    // None of these files uses the default password, so it serves as the wrong one.
    QVERIFY(!biffcrypto::decryptWorkbookStream(bytes, filePass, QString::fromLatin1(biffcrypto::defaultPassword), error));
    QCOMPARE(error, QStringLiteral("the file is encrypted"));
    // A refused password must leave the buffer untouched; the next attempt starts from these same
    // bytes.
    QCOMPARE(bytes, enciphered);

    QVERIFY2(biffcrypto::decryptWorkbookStream(bytes, filePass, password, error), qPrintable(error));
    QVERIFY(bytes.contains(plainText));
    // The length must not change, or offsets into the stream, such as those of the sheets, would
    // no longer fit.
    QCOMPARE(bytes.size(), enciphered.size());
}

// Runs the tests with a core application only, so no display is needed. The generated moc file is
// included after it because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestXlsWorkbook)
#include "tst_xlsworkbook.moc"
