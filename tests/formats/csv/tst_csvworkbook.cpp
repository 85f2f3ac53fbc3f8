// The csv reader on fixtures written by python's csv module and by
// LibreOffice's csv export (scripts/make-spreadsheet-fixtures.sh), and on
// files built here to put quotes and line ends across the read chunks.

#include "formats/csv/csvworkbook.h"

#include "support/workbookprobe.h"

#include <QtTest>

using namespace formats;
using namespace workbookprobe;

namespace {

// Opens csv files through the workbook interface and compares two things with the expected values:
// the used range and the list of cells that streaming yields. Both the fixture rows and the files
// built at run time end in check(), which opens the workbook, asks for its range and then streams
// its only sheet. The built files are written to a temporary directory first, with their contents
// sized from the chunk constant so that a chosen byte lands on a chunk end.
QString dataFile(const QString& name)
{
    return QStringLiteral(DORVALE_TEST_DATA "/csv/") + name;
}

// The size of the reader's chunks, so that the built files put their tricky
// bytes on both sides of a chunk end.
constexpr int chunk = 64 * 1024;

} // namespace

class TestCsvWorkbook : public QObject
{
    Q_OBJECT

private slots:
    // QtTest calls the slot ending in _data first and then runs the slot of the same name once for
    // each row.
    void fixtures_data();
    void fixtures();
    void acrossChunks_data();
    void acrossChunks();
    void missingFile();

private:
    // damage: how the reason the sheet gives begins (empty: it gives none).
    void check(const QString& path, const QString& range, const QStringList& cells,
               const QString& damage = QString());
    QTemporaryDir m_dir;
};

void TestCsvWorkbook::check(const QString& path, const QString& range, const QStringList& cells,
                            const QString& damage)
{
    QString error;
    std::unique_ptr<WorkbookSource> workbook = openCsvWorkbook(path, error);
    QVERIFY2(workbook, qPrintable(error));
    QCOMPARE(workbook->sheetCount(), 1);
    CellRange used;
    QCOMPARE(workbook->usedRange(0, used, error), damage.isEmpty());
    QVERIFY2(damage.isEmpty() ? error.isEmpty() : error.startsWith(damage), qPrintable(error));
    QCOMPARE(rangeText(used), range);
    QCOMPARE(streamedCells(*workbook, 0), cells);
}

void TestCsvWorkbook::fixtures_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("range");
    QTest::addColumn<QStringList>("cells");
    QTest::addColumn<QString>("damage");

    const QStringList quoted = {"B2=plain", "C2=comma, inside", "D2=say \"hi\"", "B3=multi\nline", "D3=12.50",
                                "B4=crlf\r\ninside", "C4=last"};
    QTest::newRow("quoted fields, CRLF records") << "quoted-crlf.csv" << "2,2 3x3" << quoted << QString();
    QTest::newRow("quoted fields, LF records") << "quoted-lf.csv" << "2,2 3x3" << quoted << QString();
    QTest::newRow("CR records") << "cr-only.csv" << "1,1 2x2"
                                << QStringList{"A1=mac", "B1=line", "A2=ends", "B2=here"} << QString();
    QTest::newRow("UTF-8 byte-order mark")
        << "utf8-bom.csv" << "1,1 2x2"
        << QStringList{"A1=caf\u00e9", "B1=na\u00efve", "A2=\u20ac 5", "B2=\u65e5\u672c"} << QString();
    QTest::newRow("UTF-16LE byte-order mark")
        << "utf16le-bom.csv" << "1,1 2x2"
        << QStringList{"A1=caf\u00e9", "B1=na\u00efve", "A2=\u20ac 5", QStringLiteral("B2=\U0001F600")} << QString();
    QTest::newRow("UTF-16BE byte-order mark")
        << "utf16be-bom.csv" << "1,1 2x2"
        << QStringList{"A1=caf\u00e9", "B1=na\u00efve", "A2=\u20ac 5", "B2=\u65e5\u672c"} << QString();
    QTest::newRow("Windows-1252")
        << "windows-1252.csv" << "1,1 2x2"
        << QStringList{"A1=caf\u00e9", "B1=\u201equoted\u201c", "A2=\u20ac 5", "B2=na\u00efve"} << QString();
    QTest::newRow("unclosed quote runs to the end")
        << "unterminated-quote.csv" << "1,1 1x2" << QStringList{"A1=first", "B1=open field\nstill open,and more\n"}
        << "the file is damaged: a quoted field that opens on row 1 is never closed";
    QTest::newRow("LibreOffice export")
        << "libreoffice-export.csv" << "1,1 2x6"
        << QStringList{"A1=plain boldrun italictail", "B1=2", "C1=formula", "D1=#DIV/0!", "E1=2021-03-04",
                       "F1=2021-03-04 05:06:07", "A2=comma, inside", "B2=say \"hi\"", "C2=line one\nline two",
                       "D2=3.5", "E2=1", "F2=7"} << QString();
    QTest::newRow("empty file") << "empty.csv" << "0,0 0x0" << QStringList() << QString();
}

void TestCsvWorkbook::fixtures()
{
    QFETCH(QString, file);
    QFETCH(QString, range);
    QFETCH(QStringList, cells);
    QFETCH(QString, damage);
    check(dataFile(file), range, cells, damage);
}

void TestCsvWorkbook::acrossChunks_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("range");
    QTest::addColumn<QStringList>("cells");
    QTest::addColumn<QString>("damage");

    // A doubled quote whose halves fall in two chunks.
    const QByteArray x(chunk - 2, 'x');
    QTest::newRow("doubled quote") << QByteArray("\"" + x + "\"\"y\",z\n") << "1,1 1x2"
                                   << QStringList{"A1=" + QString::fromLatin1(x) + "\"y", "B1=z"} << QString();
    // A CRLF split between chunks is one record end.
    const QByteArray a(chunk - 1, 'a');
    QTest::newRow("CRLF") << QByteArray(a + "\r\nnext") << "1,1 2x1"
                          << QStringList{"A1=" + QString::fromLatin1(a), "A2=next"} << QString();
    // The same past the size of a file whose fields are kept from the pass
    // that measures it: its cells are streamed from the file.
    const QByteArray lead(5 * chunk - 1, 'p');
    QTest::newRow("doubled quote, streamed")
        << QByteArray(lead + "\n\"" + x + "\"\"y\",z\n") << "1,1 2x2"
        << QStringList{"A1=" + QString::fromLatin1(lead), "A2=" + QString::fromLatin1(x) + "\"y", "B2=z"}
        << QString();
    QTest::newRow("CRLF, streamed") << QByteArray(lead + "\n" + a + "\r\nnext") << "1,1 3x1"
                                    << QStringList{"A1=" + QString::fromLatin1(lead), "A2=" + QString::fromLatin1(a),
                                                   "A3=next"}
                                    << QString();
    // One byte that is not UTF-8 far into the file makes the whole file Windows-1252.
    const QByteArray plain(3 * chunk, 'p');
    QTest::newRow("late Windows-1252 byte")
        << QByteArray("na\xc3\xafve," + plain + "\ncaf\xe9\n") << "1,1 2x2"
        << QStringList{"A1=na\u00c3\u00afve", "B1=" + QString::fromLatin1(plain), "A2=caf\u00e9"} << QString();
    // A field past the longest one kept: its start is searched and the cut
    // named; the fields after it are read as ever.
    const QByteArray longField(csvMaxFieldLength + chunk, 'l');
    QTest::newRow("field past the longest kept")
        << QByteArray("a,b\nc," + longField + ",d\ne\n") << "1,1 3x3"
        << QStringList{"A1=a", "B1=b", "A2=c", "B2=" + QString::fromLatin1(longField.left(csvMaxFieldLength)),
                       "C2=d", "A3=e"}
        << "the field at row 2, column 2 is cut: only its first 16777216 characters are searched";
    // An unclosed quote far into the file, past chunk ends.
    QTest::newRow("unclosed quote after many chunks")
        << QByteArray(plain + "\nx,\"runs " + plain + "\n") << "1,1 2x2"
        << QStringList{"A1=" + QString::fromLatin1(plain), "A2=x", "B2=runs " + QString::fromLatin1(plain) + "\n"}
        << "the file is damaged: a quoted field that opens on row 2 is never closed";
}

void TestCsvWorkbook::acrossChunks()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, range);
    QFETCH(QStringList, cells);
    QFETCH(QString, damage);
    QVERIFY(m_dir.isValid());
    const QString path = m_dir.filePath(QStringLiteral("%1.csv").arg(QTest::currentDataTag()));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
    file.close();
    check(path, range, cells, damage);
}

void TestCsvWorkbook::missingFile()
{
    QString error;
    QVERIFY(!openCsvWorkbook(dataFile("no-such-file.csv"), error));
    QVERIFY(!error.isEmpty());
}

QTEST_GUILESS_MAIN(TestCsvWorkbook)
#include "tst_csvworkbook.moc"
