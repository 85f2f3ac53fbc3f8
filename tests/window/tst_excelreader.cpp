// The spreadsheet reader, driven through the real worker over a scripted
// automation adapter.
#include "engine/keywordmatching.h"
#include "searchfilesthread.h"
#include "support/scriptedsearch.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using scripted::Sheet;
using scripted::Workbook;

// Makes a whole list of sheets storable in a QVariant, which QTest::addColumn and QFETCH need for
// the "sheets" column further down. The macro has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(QVector<Sheet>)

namespace {

const QString kReader = QStringLiteral("bool searchFilesThread::parseAndSearchInExcelFiles(QStringList&, QString)");

// A sheet of one row holding these values from column 1 on.
Sheet rowOf(const QStringList& values)
{
    // The arguments are first row, first column, number of rows and number of columns, so three
    // values give the one-row range from cell 1,1 to cell 1,3.
    Sheet sheet = Sheet::range(1, 1, 1, values.size());
    // The list counts from 0 and the sheet's columns from 1: values.at(0) lands in column 1.
    for (int i = 0; i < values.size(); ++i)
        sheet.set(1, i + 1, values.at(i));
    return sheet;
}

// One search of this reader's files over a scripted adapter.
struct Search : ScriptedSearch {
    // Binds the common fixture to this reader: its signature, the one extension searched and the
    // signal for a missing application. Tests that run a search make their own instance, so call
    // counts and signal counts start from zero.
    Search() : ScriptedSearch(kReader, {".xlsx"}, &searchFilesThread::signalExcelApplicationNotInstalled) {}
};

QString pathLine(const QString& path)
{
    // Compared letter for letter with the log, so the odd capitals and the two blanks before the
    // quote belong to the expected text.
    return QStringLiteral("File PaTh ==  \"%1\"").arg(path);
}

} // namespace

class ExcelReaderTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Every test runs over the scripted adapter and again through the COM
    // adapter over the ActiveQt stand-in, whose server is the same script:
    // the calls and the results must be the same.
    void initTestCase_data() { scripted::addRouteRows(); }
    // QtTest calls this before every data row of every test, so the route is chosen before the
    // test body builds its Search.
    void init() { scripted::takeRouteOfRow(); }

    void missingApplicationEndsTheSearch()
    {
        Search search;
        search.touch({"a.xlsx", "b.xlsx", "c.xlsx"});
        for (const QString& name : QStringList{"a.xlsx", "b.xlsx", "c.xlsx"})
            search.factory->addWorkbook(name, Workbook{{rowOf({"needle"})}, false});
        // The three files exist and hold the keyword, so an empty result can come only from the
        // missing application.
        search.factory->setApplicationMissing("Excel.Application");

        QVERIFY(search.run({"needle"}));

        // One announcement for three files shows that the search ended at the first one instead of
        // failing three times.
        QCOMPARE(search.processing.count(), 1);
        // The order in which the directory is walked is not assumed: the file that was visited is
        // taken from the signal itself.
        const QString visited = search.path(search.processing.first().at(0).toString());
        QCOMPARE(search.readerLines(),
                 QStringList({pathLine(visited), "Failed to initialise workbooks pointer"}));
        QCOMPARE(search.errorLines(), 1);
        QCOMPARE(search.notInstalled.count(), 1);
        // No workbook was opened, so there is nothing to close, yet the application object is
        // still told to quit exactly once.
        QCOMPARE(search.factory->count("Close()"), 0);
        QCOMPARE(search.factory->count("Quit()"), 1);
        QCOMPARE(search.factory->count("write DisplayAlerts=false"), 1);
        QCOMPARE(search.found.count(), 0);
        QCOMPARE(search.notReadable.count(), 0);
    }

    void readsTheUsedRangeRowByRow()
    {
        Search search;
        search.touch({"range.xlsx"});
        // The range starts at row 3, column 2 and has 4 rows and 5 columns, so its last cell is
        // 3+4-1 = 6, 2+5-1 = 6. The keyword stands just there: a reader that counted from cell 1,1
        // and used the sizes as limits would stop at 4,5 and miss it.
        search.factory->addWorkbook("range.xlsx", Workbook{{Sheet::range(3, 2, 4, 5).set(6, 6, "Last")}, false});

        QVERIFY(search.run({"last"}));

        QStringList expected;
        // Builds the 4 * 5 = 20 expected positions with the column running fastest: 3,2 then 3,3
        // up to 3,6, then 4,2.
        for (int row = 3; row <= 6; ++row) {
            for (int column = 2; column <= 6; ++column)
                expected.append(QStringLiteral("%1,%2").arg(row).arg(column));
        }
        // Comparing the whole list also rules out a cell read twice, out of order or outside the
        // used range.
        QCOMPARE(search.factory->callsStartingWith("Cells(int,int) "), expected);
        QCOMPARE(search.factory->callsStartingWith("Open(const QString&) "),
                 QStringList{QDir::toNativeSeparators(search.path("range.xlsx"))});
        QCOMPARE(search.foundKeywords(), QStringList{"last"});
        QCOMPARE(search.factory->count("Close()"), 1);
        QCOMPARE(search.factory->count("Quit()"), 1);
        QCOMPARE(search.readerLines(), QStringList{pathLine(search.path("range.xlsx"))});
    }

    void recordsKeywordsByTheMatchingRules_data()
    {
        QTest::addColumn<QVector<Sheet>>("sheets");
        QTest::addColumn<QStringList>("keywords");
        QTest::addColumn<QStringList>("expected");

        // Three cells on two sheets match, but a keyword is listed once per file.
        QTest::newRow("once across cells and sheets")
            << QVector<Sheet>{rowOf({"Tax report", "tax"}), rowOf({"TAX"})} << QStringList{"tax"}
            << QStringList{"tax"};
        // Matching ignores case, while the list keeps the typed spellings: three spellings of one
        // word are three entries, in the order they were typed.
        QTest::newRow("case variants both recorded")
            << QVector<Sheet>{rowOf({"Annual tax"})} << QStringList{"Tax", "tax", "TAX"}
            << QStringList{"Tax", "tax", "TAX"};
        // "beta" comes first because its sheet is read first. The other two share one cell, where
        // the keyword list decides: "gamma" precedes "alpha" although the cell's text has them the
        // other way round.
        QTest::newRow("order of first discovery")
            << QVector<Sheet>{rowOf({"beta"}), rowOf({"alpha gamma"})}
            << QStringList{"gamma", "alpha", "beta"} << QStringList{"beta", "gamma", "alpha"};
        // "bc" would exist only if the texts of neighbouring cells were joined to "abcd".
        QTest::newRow("not across two cells")
            << QVector<Sheet>{rowOf({"ab", "cd"})} << QStringList{"bc"} << QStringList();
        QTest::newRow("typed twice, recorded once")
            << QVector<Sheet>{rowOf({"Ünïcode"})} << QStringList{"üNÏ", "üNÏ"} << QStringList{"üNÏ"};
        // Keywords are not trimmed: " tax" misses the cell "tax", while " vat" fits the second of
        // the two blanks in "a  vat".
        QTest::newRow("leading blank kept")
            << QVector<Sheet>{rowOf({"tax", "a  vat"})} << QStringList{" tax", " vat"}
            << QStringList{" vat"};
        // Each cell is lowered into the storage of the one before it.
        QTest::newRow("nothing left over from a longer cell")
            << QVector<Sheet>{rowOf({"ZZZZ", "AB"})} << QStringList{"abzz", "ab"} << QStringList{"ab"};
        // The bytes C4 B0 are U+0130, whose lower-case form is "i" followed by the combining dot
        // U+0307. The keyword with the dot is therefore found and plain "istan" is not, since the
        // dot stands between "i" and "s".
        QTest::newRow("letters beyond ASCII after an ASCII start")
            << QVector<Sheet>{rowOf({"TAX Ärger", "plain"}), rowOf({QString::fromUtf8("\xC4\xB0STANBUL")})}
            << QStringList{"tax ä", "PLAIN", QString::fromUtf8("i\xCC\x87stan"), "istan"}
            << QStringList{"tax ä", "PLAIN", QString::fromUtf8("i\xCC\x87stan")};
        // Empty text contains the empty keyword, so even a sheet of one empty cell produces a
        // found list, holding one empty string.
        QTest::newRow("empty keyword in an empty cell")
            << QVector<Sheet>{Sheet::range(1, 1, 1, 1)} << QStringList{""} << QStringList{""};
        // Nothing can be found here, but the cell count checked in the test body still requires
        // the cell to be read.
        QTest::newRow("no keywords")
            << QVector<Sheet>{rowOf({"anything"})} << QStringList() << QStringList();
    }

    void recordsKeywordsByTheMatchingRules()
    {
        QFETCH(QVector<Sheet>, sheets);
        QFETCH(QStringList, keywords);
        QFETCH(QStringList, expected);
        Search search;
        search.touch({"book.xlsx"});
        search.factory->addWorkbook("book.xlsx", Workbook{sheets, false});

        QVERIFY(search.run(keywords));

        QCOMPARE(search.foundKeywords(), expected);
        // One signal carries the complete list for the file, and a file without matches sends no
        // signal at all, not an empty list.
        QCOMPARE(search.found.count(), expected.isEmpty() ? 0 : 1);
        int cells = 0;
        for (const Sheet& sheet : sheets)
            cells += sheet.rowCount * sheet.columnCount;
        // Reading does not end early once the keywords are found: in the first row "tax" is
        // matched in the first cell, yet all 2 + 1 = 3 cells have to be fetched.
        QCOMPARE(search.factory->callsStartingWith("Cells(int,int) ").size(), cells);
    }

    // A cell's value is lowered as toString().toLower() would, whatever its
    // type, into a buffer that still holds the cell before it.
    void cellValuesLowerAsTheirText_data()
    {
        QTest::addColumn<QVariant>("value");
        // An invalid QVariant turns into an empty string, so the buffer has to end up empty and
        // not keep its former text.
        QTest::newRow("empty cell") << QVariant();
        QTest::newRow("ASCII text") << QVariant(QStringLiteral("Net TOTAL 12"));
        QTest::newRow("text beyond ASCII") << QVariant(QString::fromUtf8("GR\xC3\x96SSE \xC4\xB0 \xCE\xA3"));
        QString everyAscii;
        for (ushort code = 0; code < 0x80; ++code)
            everyAscii += QChar(code);
        // The second copy lacks its first three characters, so the letters shift against the
        // first: "A" stands at index 65 and again at 128 + 62 = 190. Code that handled several
        // characters at a time would meet each letter at two different places of its group.
        QTest::newRow("every ASCII character") << QVariant(everyAscii + everyAscii.mid(3));
        // "@" and "[" are the neighbours of A to Z, and "`" and "{" those of a to z; they must
        // come through unchanged. The pattern repeats after 9 characters, which moves the letters
        // to other offsets, and the closing "Q" is a capital in the very last place.
        QTest::newRow("capitals at every offset") << QVariant(QStringLiteral("AZ@[`{az AZ@[`{az AZ@[`{azQ"));
        QTest::newRow("number") << QVariant(1234.5);
        QTest::newRow("integer") << QVariant(-42);
        QTest::newRow("boolean") << QVariant(true);
        QTest::newRow("date") << QVariant(QDate(2024, 2, 29));
        QTest::newRow("bytes") << QVariant(QByteArray("ABC def"));
    }

    void cellValuesLowerAsTheirText()
    {
        QFETCH(QVariant, value);
        // Longer than most short values above, so a tail left behind by a shorter one would show
        // in the comparison.
        QString buffer = QStringLiteral("a longer value read before this one");
        keywordmatching::lowerInto(value, buffer);
        QCOMPARE(buffer, value.toString().toLower());
    }

    void unavailableObjectsAreLoggedAndPassedOver_data()
    {
        // Names the object that the scripted sheet withholds; the test body turns the word into
        // one of the sheet's null settings.
        QTest::addColumn<QString>("defect");
        QTest::addColumn<QString>("errorLine");
        QTest::addColumn<QStringList>("expected");

        // These messages are compared exactly, so their spelling must follow what the reader logs.
        // A missing worksheet and a missing used range share one message.
        QTest::newRow("worksheet") << "worksheet" << "Unabel to initialise worksheet ptr for Excel files"
                                   << QStringList{"second"};
        QTest::newRow("used range") << "used range" << "Unabel to initialise worksheet ptr for Excel files"
                                    << QStringList{"second"};
        QTest::newRow("rows") << "rows" << "Unabel tp initialise Rows ptr for Excel files" << QStringList{"second"};
        QTest::newRow("columns") << "columns" << "Unabel tp initialise Columns ptr for Excel files"
                                 << QStringList{"second"};
        // Losing a cell costs that cell alone: "first" in the next column is still found. The
        // other defects cost the whole first sheet, and "second" on the next sheet is what
        // remains.
        QTest::newRow("cell") << "cell" << "Unabel tp initialise Cell ptr for Excel files"
                              << QStringList{"first", "second"};
    }

    void unavailableObjectsAreLoggedAndPassedOver()
    {
        QFETCH(QString, defect);
        QFETCH(QString, errorLine);
        QFETCH(QStringList, expected);
        Sheet broken = rowOf({"hidden", "first"});
        broken.nullWorksheet = defect == "worksheet";
        broken.nullUsedRange = defect == "used range";
        broken.nullRows = defect == "rows";
        broken.nullColumns = defect == "columns";
        // Cell 1,1 holds "hidden", which is therefore expected in no row of the table.
        if (defect == "cell")
            broken.nullCells.insert({1, 1});
        Search search;
        search.touch({"book.xlsx"});
        search.factory->addWorkbook("book.xlsx", Workbook{{broken, rowOf({"second"})}, false});

        QVERIFY(search.run({"hidden", "first", "second"}));

        QCOMPARE(search.readerLines(), QStringList({pathLine(search.path("book.xlsx")), errorLine}));
        QCOMPARE(search.errorLines(), 1);
        QCOMPARE(search.foundKeywords(), expected);
        // A missing object inside the workbook must not keep the workbook from being closed or the
        // application from being quit.
        QCOMPARE(search.factory->count("Close()"), 1);
        QCOMPARE(search.factory->count("Quit()"), 1);
    }

    void workbookWithoutSheetsIsOpenedAndClosed_data()
    {
        QTest::addColumn<bool>("nullWorksheets");
        QTest::newRow("sheet count 0") << false;
        QTest::newRow("no worksheet collection") << true;
    }

    void workbookWithoutSheetsIsOpenedAndClosed()
    {
        QFETCH(bool, nullWorksheets);
        Search search;
        search.touch({"empty.xlsx"});
        search.factory->addWorkbook("empty.xlsx", Workbook{{}, nullWorksheets});
        // A flag raised once the file is open shows whether any flag check runs.
        search.factory->onCall = [&search](const QString& call) {
            if (call.startsWith("Open("))
                search.worker.skipCurrentFile();
        };

        // The empty keyword matches in whatever cell is read, so the missing found signal below
        // shows that no cell was reached.
        QVERIFY(search.run({""}));

        // The path line standing alone means that no loop looked at the skip flag; a look would
        // have added a "Skipping current file" line.
        QCOMPARE(search.readerLines(), QStringList{pathLine(search.path("empty.xlsx"))});
        QCOMPARE(search.factory->callsStartingWith("Worksheets(int)").size(), 0);
        QCOMPARE(search.factory->count("Close()"), 1);
        QCOMPARE(search.factory->count("Quit()"), 1);
        QCOMPARE(search.found.count(), 0);
    }

    void fileThatWillNotOpenIsReportedAndTheSearchGoesOn_data()
    {
        QTest::addColumn<QString>("exception");
        QTest::addColumn<QString>("reason");
        QTest::newRow("with an exception") << "the workbook is encrypted" << "the workbook is encrypted";
        // With an empty exception text the reader has to supply a reason of its own.
        QTest::newRow("without an exception") << "" << "the file could not be opened";
    }

    void fileThatWillNotOpenIsReportedAndTheSearchGoesOn()
    {
        QFETCH(QString, exception);
        QFETCH(QString, reason);
        Search search;
        search.touch({"locked.xlsx", "open.xlsx"});
        search.factory->setUnopenable("locked.xlsx", exception);
        search.factory->addWorkbook("open.xlsx", Workbook{{rowOf({"needle"})}, false});

        QVERIFY(search.run({"needle"}));

        QCOMPARE(search.notReadable.count(), 1);
        QCOMPARE(search.notReadable.first().at(0).toString(), search.path("locked.xlsx"));
        QCOMPARE(search.notReadable.first().at(1).toString(), reason);
        // A file that will not open is reported through its signal and adds no error line to the
        // log.
        QCOMPARE(search.errorLines(), 0);
        QCOMPARE(search.processing.count(), 2);
        QCOMPARE(search.found.count(), 1);
        QCOMPARE(search.found.first().at(0).toString(), search.path("open.xlsx"));
        // Only the workbook that did open is closed, but the application is quit for both files,
        // hence one Close against two Quit calls.
        QCOMPARE(search.factory->count("Close()"), 1);
        QCOMPARE(search.factory->count("Quit()"), 2);
        QCOMPARE(search.notInstalled.count(), 0);
    }

    void flagsEndEveryLoopOutwards_data()
    {
        // Written as "row,column", the form in which the recorded Cells calls give their
        // arguments, so that it can be compared with them directly.
        QTest::addColumn<QString>("flagCell");
        QTest::addColumn<int>("sheetCount");
        QTest::addColumn<bool>("skip");
        QTest::addColumn<bool>("stop");
        QTest::addColumn<QStringList>("flagLines");

        const QString skipping = "Skipping current file";
        const QString stopping = "Stopping thread";
        // Keyword, column, row and sheet loops each see the flag once.
        QTest::newRow("skip inside a cell") << "2,2" << 2 << true << false << repeated(4, skipping);
        // The second sheet is what gives the sheet loop something left to do at cell 2,2; with a
        // single sheet the fourth line would be missing.
        QTest::newRow("stop inside a cell") << "2,2" << 2 << false << true << repeated(4, stopping);
        // With both flags set, every loop logs the stop line first and then the skip line, which
        // makes eight lines in pairs.
        QStringList both;
        for (int i = 0; i < 4; ++i)
            both << stopping << skipping;
        QTest::newRow("both inside a cell") << "2,2" << 2 << true << true << both;
        // Nothing is left to any enclosing loop after the last cell.
        QTest::newRow("skip at the last cell") << "3,3" << 1 << true << false << QStringList{skipping};
        // At a row's last cell the column loop has nothing left; the row loop does.
        QTest::newRow("skip at a row's end") << "2,3" << 1 << true << false << repeated(2, skipping);
    }

    void flagsEndEveryLoopOutwards()
    {
        QFETCH(QString, flagCell);
        QFETCH(int, sheetCount);
        QFETCH(bool, skip);
        QFETCH(bool, stop);
        QFETCH(QStringList, flagLines);
        // The cell at which the flag is raised holds a keyword that must not be found.
        const QStringList flagPosition = flagCell.split(',');
        Sheet sheet = Sheet::range(1, 1, 3, 3);
        // "alpha" at 1,2 is read before any of the flag cells used in the table, so it has been
        // recorded when the flag goes up.
        sheet.set(1, 2, "alpha").set(flagPosition.at(0).toInt(), flagPosition.at(1).toInt(), "gamma");
        Search search;
        search.touch({"book.xlsx"});
        search.factory->addWorkbook("book.xlsx", Workbook{QVector<Sheet>(sheetCount, sheet), false});
        // The flag is raised during the call that fetches the cell, before its text is searched.
        // The locals taken by reference are declared before search and so outlive it.
        search.factory->onCall = [&](const QString& call) {
            if (call != "Cells(int,int) " + flagCell)
                return;
            if (skip)
                search.worker.skipCurrentFile();
            if (stop)
                search.worker.stopThread();
        };

        QVERIFY(search.run({"alpha", "gamma"}));

        QCOMPARE(search.readerLines(), QStringList{pathLine(search.path("book.xlsx"))} + flagLines);
        // The flag cell is the last one fetched: no loop goes on to another cell, row or sheet.
        QCOMPARE(search.factory->callsStartingWith("Cells(int,int) ").last(), flagCell);
        // What was found before the flag is still reported, although the file was left early.
        QCOMPARE(search.foundKeywords(), QStringList{"alpha"});
        QCOMPARE(search.factory->count("Close()"), 1);
        QCOMPARE(search.factory->count("Quit()"), 1);
    }

    void cellsAndSheetsAreReleasedOnceRead()
    {
        Search search;
        search.touch({"big.xlsx"});
        search.factory->addWorkbook("big.xlsx", Workbook{QVector<Sheet>(3, Sheet::range(1, 1, 40, 25)), false});

        QVERIFY(search.run({"x"}));

        QCOMPARE(search.factory->callsStartingWith("Cells(int,int) ").size(), 3 * 40 * 25);
        // At most one cell object exists at a time over 3000 reads, so each has to be released
        // before the next is fetched. The same holds for the three worksheets and their used
        // ranges.
        QCOMPARE(search.factory->peakAlive(scripted::Kind::Cell), 1);
        QCOMPARE(search.factory->peakAlive(scripted::Kind::Worksheet), 1);
        QCOMPARE(search.factory->peakAlive(scripted::Kind::UsedRange), 1);
        for (scripted::Kind kind : {scripted::Kind::Application, scripted::Kind::Workbook,
                                    scripted::Kind::Worksheets, scripted::Kind::Cell})
            QCOMPARE(search.factory->alive(kind), 0);
    }
};

// The tests need an event dispatcher but no widgets, so no display has to be present.
QTEST_GUILESS_MAIN(ExcelReaderTest)
#include "tst_excelreader.moc"
