// The csv reader on fixtures written by python's csv module and by
// LibreOffice's csv export (scripts/make-spreadsheet-fixtures.sh), and on
// files built here to put quotes and line ends across the read chunks.

#include "formats/csv/csvworkbook.h"

#include "support/workbookprobe.h"

#include <QtTest>

using namespace formats;
using namespace workbookprobe;

namespace {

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
    void fixtures_data();
    void fixtures();
    void acrossChunks_data();
    void acrossChunks();
    void missingFile();

private:
    void check(const QString& path, const QString& range, const QStringList& cells);
    QTemporaryDir m_dir;
};

void TestCsvWorkbook::check(const QString& path, const QString& range, const QStringList& cells)
{
    QString error;
    std::unique_ptr<WorkbookSource> workbook = openCsvWorkbook(path, error);
    QVERIFY2(workbook, qPrintable(error));
    QCOMPARE(workbook->sheetCount(), 1);
    CellRange used;
    QVERIFY2(workbook->usedRange(0, used, error), qPrintable(error));
    QCOMPARE(rangeText(used), range);
    QCOMPARE(streamedCells(*workbook, 0), cells);
}

void TestCsvWorkbook::fixtures_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("range");
    QTest::addColumn<QStringList>("cells");

    const QStringList quoted = {"B2=plain", "C2=comma, inside", "D2=say \"hi\"", "B3=multi\nline", "D3=12.50",
                                "B4=crlf\r\ninside", "C4=last"};
    QTest::newRow("quoted fields, CRLF records") << "quoted-crlf.csv" << "2,2 3x3" << quoted;
    QTest::newRow("quoted fields, LF records") << "quoted-lf.csv" << "2,2 3x3" << quoted;
    QTest::newRow("CR records") << "cr-only.csv" << "1,1 2x2"
                                << QStringList{"A1=mac", "B1=line", "A2=ends", "B2=here"};
    QTest::newRow("UTF-8 byte-order mark")
        << "utf8-bom.csv" << "1,1 2x2"
        << QStringList{"A1=caf\u00e9", "B1=na\u00efve", "A2=\u20ac 5", "B2=\u65e5\u672c"};
    QTest::newRow("UTF-16LE byte-order mark")
        << "utf16le-bom.csv" << "1,1 2x2"
        << QStringList{"A1=caf\u00e9", "B1=na\u00efve", "A2=\u20ac 5", QStringLiteral("B2=\U0001F600")};
    QTest::newRow("UTF-16BE byte-order mark")
        << "utf16be-bom.csv" << "1,1 2x2"
        << QStringList{"A1=caf\u00e9", "B1=na\u00efve", "A2=\u20ac 5", "B2=\u65e5\u672c"};
    QTest::newRow("Windows-1252")
        << "windows-1252.csv" << "1,1 2x2"
        << QStringList{"A1=caf\u00e9", "B1=\u201equoted\u201c", "A2=\u20ac 5", "B2=na\u00efve"};
    QTest::newRow("unclosed quote runs to the end")
        << "unterminated-quote.csv" << "1,1 1x2" << QStringList{"A1=first", "B1=open field\nstill open,and more\n"};
    QTest::newRow("LibreOffice export")
        << "libreoffice-export.csv" << "1,1 2x6"
        << QStringList{"A1=plain boldrun italictail", "B1=2", "C1=formula", "D1=#DIV/0!", "E1=2021-03-04",
                       "F1=2021-03-04 05:06:07", "A2=comma, inside", "B2=say \"hi\"", "C2=line one\nline two",
                       "D2=3.5", "E2=1", "F2=7"};
    QTest::newRow("empty file") << "empty.csv" << "0,0 0x0" << QStringList();
}

void TestCsvWorkbook::fixtures()
{
    QFETCH(QString, file);
    QFETCH(QString, range);
    QFETCH(QStringList, cells);
    check(dataFile(file), range, cells);
}

void TestCsvWorkbook::acrossChunks_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("range");
    QTest::addColumn<QStringList>("cells");

    // A doubled quote whose halves fall in two chunks.
    const QByteArray x(chunk - 2, 'x');
    QTest::newRow("doubled quote") << QByteArray("\"" + x + "\"\"y\",z\n") << "1,1 1x2"
                                   << QStringList{"A1=" + QString::fromLatin1(x) + "\"y", "B1=z"};
    // A CRLF split between chunks is one record end.
    const QByteArray a(chunk - 1, 'a');
    QTest::newRow("CRLF") << QByteArray(a + "\r\nnext") << "1,1 2x1"
                          << QStringList{"A1=" + QString::fromLatin1(a), "A2=next"};
    // One byte that is not UTF-8 far into the file makes the whole file Windows-1252.
    const QByteArray plain(3 * chunk, 'p');
    QTest::newRow("late Windows-1252 byte")
        << QByteArray("na\xc3\xafve," + plain + "\ncaf\xe9\n") << "1,1 2x2"
        << QStringList{"A1=na\u00c3\u00afve", "B1=" + QString::fromLatin1(plain), "A2=caf\u00e9"};
}

void TestCsvWorkbook::acrossChunks()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, range);
    QFETCH(QStringList, cells);
    QVERIFY(m_dir.isValid());
    const QString path = m_dir.filePath(QStringLiteral("%1.csv").arg(QTest::currentDataTag()));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
    file.close();
    check(path, range, cells);
}

void TestCsvWorkbook::missingFile()
{
    QString error;
    QVERIFY(!openCsvWorkbook(dataFile("no-such-file.csv"), error));
    QVERIFY(!error.isEmpty());
}

QTEST_GUILESS_MAIN(TestCsvWorkbook)
#include "tst_csvworkbook.moc"
