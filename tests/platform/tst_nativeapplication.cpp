// The native automation object model, over small in-memory workbooks and
// texts (the file formats themselves are tested with their readers).
#include "platform/automation/native/nativeapplication.h"
#include "platform/automation/native/nativedocument.h"
#include "platform/automation/native/nativeworkbook.h"
#include "searchfilesthread.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using namespace automation;
using namespace automation::native;
using namespace formats;

namespace {

// What the fake sources saw, shared with the test.
struct Probe {
    // Counts each stream made and never goes down, so a test can tell a sheet that was read once
    // from one that was started over.
    int streamsOpened = 0;
    // Goes up and down with the streams, so 0 means that the last one has been destroyed.
    int streamsAlive = 0;
    bool sourceAlive = false;
    // Set by a stream that is destroyed after its workbook and not cleared again, so one breach at
    // any time in a test is still seen at its end.
    bool streamOutlivedSource = false;
};

// One sheet as the fake workbook serves it. The range is stated apart from the cells and is not
// worked out from them, so a test has to keep the two in agreement.
struct FakeSheet {
    CellRange range;
    QVector<SheetCell> cells; // row-major
    QString rangeError;       // usedRange fails with it when set
    QString streamError;      // openSheet fails with it when set
};

// Serves its own copy of a sheet's cells once, from first to last, and has no way back. Reading an
// earlier cell therefore takes a new stream, which the probe counts.
class FakeStream : public SheetStream
{
public:
    FakeStream(QVector<SheetCell> cells, std::shared_ptr<Probe> probe)
        : m_cells(std::move(cells))
        , m_probe(std::move(probe))
    {
        ++m_probe->streamsOpened;
        ++m_probe->streamsAlive;
    }
    ~FakeStream() override
    {
        --m_probe->streamsAlive;
        // sourceAlive is still true if the stream goes before its workbook, the order that the
        // object model has to keep.
        if (!m_probe->sourceAlive)
            m_probe->streamOutlivedSource = true;
    }
    bool next(SheetCell& cell) override
    {
        if (m_next >= m_cells.size())
            return false;
        cell = m_cells.at(m_next++);
        return true;
    }

private:
    QVector<SheetCell> m_cells;
    int m_next = 0;
    std::shared_ptr<Probe> m_probe;
};

// Reports its own lifetime to the probe and passes the probe on to each stream it opens. The probe
// has one sourceAlive flag, so it can follow one open workbook at a time.
class FakeWorkbook : public WorkbookSource
{
public:
    FakeWorkbook(QVector<FakeSheet> sheets, std::shared_ptr<Probe> probe)
        : m_sheets(std::move(sheets))
        , m_probe(std::move(probe))
    {
        m_probe->sourceAlive = true;
    }
    // The flag is cleared when destruction begins, so a stream destroyed after this point records
    // that it outlived its source.
    ~FakeWorkbook() override { m_probe->sourceAlive = false; }

    int sheetCount() const override { return m_sheets.size(); }
    bool usedRange(int sheet, CellRange& range, QString& error) override
    {
        // A failing sheet here fails whole: no cells were read before it.
        error = m_sheets.at(sheet).rangeError;
        // On failure the range is reset to an empty one, so a caller cannot go on with the sheet's
        // real range by mistake.
        range = error.isEmpty() ? m_sheets.at(sheet).range : CellRange();
        return error.isEmpty();
    }
    // Sheet indexes count from 0 here, while the object model's queries count from 1. Each
    // successful call gives a new stream that starts at the first cell.
    std::unique_ptr<SheetStream> openSheet(int sheet, QString& error) override
    {
        error = m_sheets.at(sheet).streamError;
        if (!error.isEmpty())
            return nullptr;
        return std::make_unique<FakeStream>(m_sheets.at(sheet).cells, m_probe);
    }

private:
    QVector<FakeSheet> m_sheets;
    std::shared_ptr<Probe> m_probe;
};

// Leaves both error texts unset, so the sheet reads without failure until a test assigns one.
FakeSheet sheetOf(int firstRow, int firstColumn, int rowCount, int columnCount, QVector<SheetCell> cells)
{
    FakeSheet sheet;
    sheet.range = CellRange{firstRow, firstColumn, rowCount, columnCount};
    sheet.cells = std::move(cells);
    return sheet;
}

// Readers that serve workbooks and texts by file name; any other file fails
// with "no such file".
struct FakeFiles {
    // Shared with the workbooks and streams made from this object, so a test can still look at the
    // counts after they are gone.
    std::shared_ptr<Probe> probe = std::make_shared<Probe>();
    QHash<QString, QVector<FakeSheet>> workbooks;
    QHash<QString, QString> texts;
    QHash<QString, PartFailures> textFailures; // parts of a text that fail

    // The readers hold copies of the tables and a share of the probe. They stay usable when the
    // FakeFiles object is a temporary, as in FakeFiles().readers(), but do not see anything added
    // after this call, so a test has to fill the tables first.
    OfficeReaders readers() const
    {
        const auto workbooksCopy = workbooks;
        const auto textsCopy = texts;
        const auto textFailuresCopy = textFailures;
        const auto probeCopy = probe;
        OfficeReaders readers;
        readers.openWorkbook = [workbooksCopy, probeCopy](const QString& path,
                                                          QString& error) -> std::unique_ptr<WorkbookSource> {
            // The directory is ignored, so "/data/book.xlsx" and "book.xlsx" open the same
            // workbook, and files in a temporary directory can be served by their names.
            const QString name = QFileInfo(path).fileName();
            if (!workbooksCopy.contains(name)) {
                error = QStringLiteral("no such file: %1").arg(name);
                return nullptr;
            }
            // Each opening gets a workbook of its own, with its own copy of the sheets.
            return std::make_unique<FakeWorkbook>(workbooksCopy.value(name), probeCopy);
        };
        readers.readDocumentText = [textsCopy, textFailuresCopy](const QString& path, DocumentText& document,
                                                                 QString& error) {
            const QString name = QFileInfo(path).fileName();
            if (!textsCopy.contains(name)) {
                error = QStringLiteral("no such file: %1").arg(name);
                return false;
            }
            document.text = textsCopy.value(name);
            // A text without an entry in textFailures gets an empty list, which stands for a
            // document read in full.
            document.failures = textFailuresCopy.value(name);
            return true;
        };
        return readers;
    }
};

// Queries one cell, reads it and deletes it. A query that gives no object returns "<null>", so a
// missing cell object is not taken for a cell without a value.
QString valueAt(AutomationObject* sheet, int row, int column)
{
    std::unique_ptr<AutomationObject> cell(sheet->querySubObject("Cells(int,int)", row, column));
    return cell ? cell->readProperty("Value").toString() : QStringLiteral("<null>");
}

// The word items of a text, as wordItemStarts cuts it.
QStringList itemsOf(const QString& text)
{
    // Each item runs from its own start to the next one, and the last to the end of the text, so
    // the items leave no gap and do not overlap.
    QStringList items;
    const QVector<int> starts = wordItemStarts(text);
    for (int i = 0; i < starts.size(); ++i) {
        const int end = i + 1 < starts.size() ? starts.at(i + 1) : text.size();
        items.append(text.mid(starts.at(i), end - starts.at(i)));
    }
    return items;
}

// Where the word items of a text begin, worked out the plain way, one code
// point at a time with Qt's character classes: what the adapter's splitter
// must give for any text.
QVector<int> referenceItemStarts(const QString& text)
{
    // A Mark here is a paragraph, line, tab or cell mark that stands alone as an item; Unicode's
    // combining marks count as Word.
    enum Kind { Word, Blank, Mark, Symbol };
    // The order of the tests matters. Tabs and line breaks are spaces to Qt as well, so they must
    // be taken as marks before the test for blanks; otherwise they would join the word before
    // them.
    const auto kindOf = [](uint point) {
        if (point == '\r' || point == '\n' || point == '\v' || point == '\f' || point == '\t' || point == 0x07
            || point == 0x2028 || point == 0x2029)
            return Mark;
        if (QChar::isSpace(point))
            return Blank;
        // Combining marks belong to the letter before them, and connector punctuation such as the
        // underscore holds a word together, so "a_b" is one item.
        if (QChar::isLetterOrNumber(point) || QChar::isMark(point)
            || QChar::category(point) == QChar::Punctuation_Connector)
            return Word;
        return Symbol;
    };
    // Works on code points so that a surrogate pair is classified as one character. offsets keeps
    // the unit at which each point starts, because the result counts UTF-16 units.
    QVector<uint> points;
    QVector<int> offsets;
    for (int i = 0; i < text.size(); ++i) {
        offsets.append(i);
        // A surrogate without its partner falls through to the other branch and is kept as a point
        // of its own, which kindOf takes for a symbol.
        if (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            points.append(QChar::surrogateToUcs4(text.at(i), text.at(i + 1)));
            ++i;
        } else {
            points.append(text.at(i).unicode());
        }
    }
    QVector<int> starts;
    Kind before = Mark; // the text's start: the next character begins an item, as after a mark
    for (int i = 0; i < points.size(); ++i) {
        // The kind may change just below. In "don't" the apostrophe has a word character on each
        // side and becomes Word, so the t does not begin an item. In "rock''n" each apostrophe has
        // the other as a neighbour and both stay symbols.
        Kind kind = kindOf(points.at(i));
        // An apostrophe between word characters is one.
        if ((points.at(i) == '\'' || points.at(i) == 0x2019) && i > 0 && before == Word && i + 1 < points.size()
            && kindOf(points.at(i + 1)) == Word)
            kind = Word;
        // Marks and symbols keep this value, so each one begins an item; the two tests below take
        // it back for characters that continue one.
        bool begins = true;
        if (before != Mark && kind == Blank)
            begins = false; // blanks go with the word or symbol before them
        if (before == Word && kind == Word)
            begins = false;
        // A blank after a mark, or at the start of the text, begins an item, and the blanks after
        // it join it: "\r  b" gives the starts 0, 1 and 3.
        if (begins)
            starts.append(offsets.at(i));
        // Stores the kind after the apostrophe rule, so the letter after a joined apostrophe sees
        // a Word before it.
        before = kind;
    }
    return starts;
}

// A random text from pieces that decide where items begin: runs of ASCII
// letters and blanks (long enough to fill whole blocks of the splitter),
// punctuation, marks, apostrophes, field characters, non-ASCII letters and
// blanks, surrogate pairs and lone surrogates, and any unit at all.
QString randomText(QRandomGenerator& random)
{
    static const QVector<ushort> specials = {
        '\'', 0x2019, ',', '.', '-', '"', '(', ')', '_', '\t', '\r', '\n', '\v', '\f', 0x07, 0x13, 0x14, 0x15,
        0x01, 0x00, 0x7F, 0xA0, 0x85, 0x2028, 0x2029, 0x3000, 0x2003, 0xE9, 0x0308, 0x4E2D, 0x0664, 0xFF10, 0xD800,
        0xDFFF, 0x203F, 0xFEFF, 0x0436, 0x03B1, 0x05D0, 0x0E31, 0x00BF, 0x2014, 0x200B};
    // From 0 to 199 units. This is the length at which the loop stops and not an exact one: the
    // last run may go past it by up to 38 units.
    const int length = int(random.bounded(0, 200));
    QString text;
    while (text.size() < length) {
        // Cases 0 and 1 share a branch, so ASCII runs come twice as often as any other piece and
        // give the block-wise path enough to work on.
        switch (random.bounded(6)) {
        case 0:
        case 1: { // an ASCII run: words, blanks, digits, now and then a symbol
            const int run = int(random.bounded(1, 40));
            // Blanks, tabs and a carriage return stand among the letters so that a run breaks into
            // several items. The size below is reduced by one to leave out the terminating zero.
            static const char alphabet[] = "abcXYZ09 _ ,.;  \t\r";
            for (int i = 0; i < run; ++i)
                text.append(QLatin1Char(alphabet[random.bounded(int(sizeof alphabet) - 1)]));
            break;
        }
        case 2:
            // Picks one character from the list, where apostrophes, marks, field characters, odd
            // blanks and two lone surrogates stand side by side.
            text.append(QChar(specials.at(int(random.bounded(specials.size())))));
            break;
        case 3: { // a code point outside the BMP: a letter, a digit, a symbol
            static const uint astral[] = {0x1F600, 0x10400, 0x1D7CE, 0x20000, 0x1F44D};
            const uint point = astral[random.bounded(int(sizeof astral / sizeof astral[0]))];
            // A point above 0xFFFF takes two units, the high surrogate first.
            text.append(QChar(QChar::highSurrogate(point)));
            text.append(QChar(QChar::lowSurrogate(point)));
            break;
        }
        case 4:
            // May give half of a surrogate pair, which the splitter has to cut as the reference
            // does.
            text.append(QChar(ushort(random.bounded(0x10000))));
            break;
        default:
            text.append(QChar(ushort(random.bounded(0x80))));
            break;
        }
    }
    return text;
}

// The object a native sub-object was queried from.
AutomationObject* ownerOf(AutomationObject* object)
{
    // owner() belongs to NativeObject and not to the general interface, hence the cast. A null or
    // foreign object gives null, which makes the comparison with an expected owner fail.
    auto* native = dynamic_cast<NativeObject*>(object);
    return native ? native->owner() : nullptr;
}

// Reads each item in three ways, by query, by indexed query and by appending its text, and checks
// that they agree. A difference goes into the list as a marker in angle brackets, so the caller's
// comparison shows at which item and how it differed.
QStringList wordItemsOf(AutomationObject* words)
{
    QStringList items;
    const int count = words->dynamicCall("Count()").toInt();
    for (int i = 1; i <= count; ++i) {
        // Both item objects are alive at the same time here, so the second query cannot simply
        // reuse the first one's object.
        std::unique_ptr<AutomationObject> item(words->querySubObject("Item(int)", i));
        // The same item, queried without a QVariant.
        std::unique_ptr<AutomationObject> indexed(words->queryIndexed("Item(int)", i));
        if (!item || !indexed) {
            items.append(item || indexed ? QStringLiteral("<queried apart>") : QStringLiteral("<null>"));
            continue;
        }
        const QString text = item->dynamicCall("Text()").toString();
        if (indexed->dynamicCall("Text()").toString() != text) {
            items.append(QStringLiteral("<indexed: %1>").arg(indexed->dynamicCall("Text()").toString()));
            continue;
        }
        // The text appended straight from the document is the same.
        QString appended = QStringLiteral("before ");
        item->appendCallResult("Text()", appended);
        // The text that was in the string beforehand must still be there, which shows that the
        // call appends and does not replace.
        items.append(appended == QStringLiteral("before ") + text ? text : QStringLiteral("<appended: %1>").arg(appended));
    }
    return items;
}

} // namespace

// Drives the native object model with the query strings its callers use, such as
// "Worksheets(int)". FakeFiles supplies the content, and its probe shows how often sheets were
// streamed and when sources were released. The splitter tests compare wordItemStarts with
// referenceItemStarts directly. The last two tests run searchFilesThread over a temporary
// directory, first on fake readers and then on real fixtures.
class NativeApplicationTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void unknownProgIdsAndMembersAreNull()
    {
        NativeApplicationFactory factory{FakeFiles().readers()};
        // An unknown program name still gives an object and not null; that object just answers no
        // queries.
        const std::unique_ptr<AutomationObject> other = factory.createApplication("Outlook.Application");
        QVERIFY(other);
        QVERIFY(!other->querySubObject("Workbooks"));
        QVERIFY(!other->querySubObject("Documents"));

        const std::unique_ptr<AutomationObject> excel = factory.createApplication("Excel.Application");
        const std::unique_ptr<AutomationObject> word = factory.createApplication("Word.Application");
        // Writing this property must report success on both applications even though there are no
        // alerts to turn off here.
        QVERIFY(excel->writeProperty("DisplayAlerts", false));
        QVERIFY(word->writeProperty("DisplayAlerts", false));
        // Each application answers for its own kind of file and must not offer the other's
        // collection.
        QVERIFY(!excel->querySubObject("Documents"));
        QVERIFY(!word->querySubObject("Workbooks"));
        QVERIFY(!excel->querySubObject("Charts"));
        QVERIFY(!excel->readProperty("Version").isValid());
        AutomationObject* workbooks = excel->querySubObject("Workbooks");
        QVERIFY(workbooks);
        // The collection opens existing workbooks; a query for a new one gives null.
        QVERIFY(!workbooks->querySubObject("Add()"));
    }

    // Walks from the application down to single cells and checks at each step the answers and the
    // owner of the object returned.
    void workbookAnswersTheReadersQueries()
    {
        FakeFiles files;
        // The first sheet covers rows 2 to 3 and columns 3 to 5, with values in three of the six
        // cells. The second one has no cells and a range of zeros.
        files.workbooks.insert("book.xlsx",
                               {sheetOf(2, 3, 2, 3, {{2, 3, "a"}, {2, 5, "c"}, {3, 4, "e"}}),
                                sheetOf(0, 0, 0, 0, {})});
        NativeApplicationFactory factory{files.readers()};
        const std::unique_ptr<AutomationObject> excel = factory.createApplication("Excel.Application");

        AutomationObject* workbooks = excel->querySubObject("Workbooks");
        AutomationObject* workbook = workbooks->querySubObject("Open(const QString&)", "/data/book.xlsx");
        QVERIFY(workbook);
        AutomationObject* worksheets = workbook->querySubObject("Worksheets");
        QCOMPARE(worksheets->readProperty("Count").toInt(), 2);
        // Worksheet numbers start at 1, so with two sheets both 0 and 3 are out of range.
        QVERIFY(!workbook->querySubObject("Worksheets(int)", 0));
        QVERIFY(!workbook->querySubObject("Worksheets(int)", 3));

        AutomationObject* sheet = workbook->querySubObject("Worksheets(int)", 1);
        AutomationObject* usedRange = sheet->querySubObject("UsedRange");
        QCOMPARE(usedRange->readProperty("Row").toInt(), 2);
        QCOMPARE(usedRange->readProperty("Column").toInt(), 3);
        AutomationObject* rows = usedRange->querySubObject("Rows");
        AutomationObject* columns = usedRange->querySubObject("Columns");
        QCOMPARE(rows->readProperty("Count").toInt(), 2);
        QCOMPARE(columns->readProperty("Count").toInt(), 3);

        // Reads the whole range row by row, the gaps included.
        QStringList values;
        for (int row = 2; row <= 3; ++row) {
            for (int column = 3; column <= 5; ++column)
                values.append(valueAt(sheet, row, column));
        }
        QCOMPARE(values, QStringList({"a", "", "c", "", "e", ""}));
        // Six cells came from one stream: a gap must not use up the next cell or start the sheet
        // again. This is checked before the query below, which goes back in the sheet.
        QCOMPARE(files.probe->streamsOpened, 1);
        std::unique_ptr<AutomationObject> emptyCell(sheet->querySubObject("Cells(int,int)", 2, 4));
        // A cell without a value gives an invalid QVariant, not a string of length zero; valueAt
        // cannot show this because it turns both into the same text.
        QVERIFY(!emptyCell->readProperty("Value").isValid());

        // Each object belongs to the one it was queried from.
        QCOMPARE(ownerOf(workbooks), excel.get());
        QCOMPARE(ownerOf(workbook), workbooks);
        QCOMPARE(ownerOf(worksheets), workbook);
        QCOMPARE(ownerOf(sheet), workbook);
        QCOMPARE(ownerOf(usedRange), sheet);
        // Rows and Columns belong to the used range and not to the sheet, so they go when the
        // range does.
        QCOMPARE(ownerOf(rows), usedRange);
        QCOMPARE(ownerOf(columns), usedRange);
        QCOMPARE(ownerOf(emptyCell.get()), sheet);

        // A sheet without values: a used range of one empty cell, A1, as
        // Excel answers.
        AutomationObject* emptySheet = workbook->querySubObject("Worksheets(int)", 2);
        AutomationObject* empty = emptySheet->querySubObject("UsedRange");
        QCOMPARE(empty->readProperty("Row").toInt(), 1);
        QCOMPARE(empty->readProperty("Column").toInt(), 1);
        QCOMPARE(empty->querySubObject("Rows")->readProperty("Count").toInt(), 1);
        QCOMPARE(empty->querySubObject("Columns")->readProperty("Count").toInt(), 1);
        QCOMPARE(valueAt(emptySheet, 1, 1), QString());
    }

    // What the reader deletes leaves its owner; what it leaves is destroyed
    // with its owner, sub-objects in the order they were made, then the owner.
    void subObjectsAreDestroyedWithTheirOwner()
    {
        FakeFiles files;
        files.workbooks.insert("book.xlsx", {sheetOf(1, 1, 1, 3, {{1, 1, "a"}, {1, 2, "b"}, {1, 3, "c"}})});
        NativeApplicationFactory factory{files.readers()};
        std::unique_ptr<AutomationObject> excel = factory.createApplication("Excel.Application");
        QStringList destroyed;
        // Notes the name when the object is destroyed and hands the object back, so a query can be
        // wrapped where it is made.
        const auto watched = [&destroyed](AutomationObject* object, const QString& name) {
            QObject::connect(object, &QObject::destroyed, [&destroyed, name] { destroyed.append(name); });
            return object;
        };
        AutomationObject* workbooks = watched(excel->querySubObject("Workbooks"), "workbooks");
        AutomationObject* workbook = watched(workbooks->querySubObject("Open(const QString&)", "book.xlsx"), "workbook");
        AutomationObject* sheet = watched(workbook->querySubObject("Worksheets(int)", 1), "sheet");
        watched(sheet->querySubObject("UsedRange"), "range");
        QList<AutomationObject*> cells;
        for (int column = 1; column <= 3; ++column)
            cells.append(watched(sheet->querySubObject("Cells(int,int)", 1, column), QStringLiteral("cell %1").arg(column)));

        // The cells are deleted by the caller, the later one first, and each must be taken off the
        // sheet's list so that it is not destroyed a second time with the sheet.
        delete cells.at(1);
        delete cells.at(0);
        QCOMPARE(destroyed, QStringList({"cell 2", "cell 1"}));
        // The remaining cell still reads its value after its siblings are gone.
        QCOMPARE(cells.at(2)->readProperty("Value").toString(), QStringLiteral("c"));

        // QObject emits destroyed before it deletes its children, so plain parentage would report
        // the sheet first. The expected order needs the owner to destroy its sub-objects before
        // its own QObject part ends: the range, made first, then cell 3, then the sheet.
        delete sheet;
        QCOMPARE(destroyed, QStringList({"cell 2", "cell 1", "range", "cell 3", "sheet"}));
        // Deleting a sheet object does not close the workbook, so the same sheet can be queried
        // again. This object is not watched and does not appear in the last list.
        AutomationObject* again = workbook->querySubObject("Worksheets(int)", 1);
        QVERIFY(again);
        QCOMPARE(valueAt(again, 1, 2), QStringLiteral("b"));

        // Destroys the rest from the top; the workbook must be gone before the collection that
        // owns it.
        excel.reset();
        QCOMPARE(destroyed, QStringList({"cell 2", "cell 1", "range", "cell 3", "sheet", "workbook", "workbooks"}));
        QCOMPARE(files.probe->streamsAlive, 0);
        QVERIFY(!files.probe->sourceAlive);
        // The sheet's stream must be destroyed before the workbook source it reads from.
        QVERIFY(!files.probe->streamOutlivedSource);
    }

    void cellQueriesFollowTheStream_data()
    {
        QTest::addColumn<QList<QPoint>>("queries"); // x = row, y = column
        QTest::addColumn<QStringList>("values");
        // The number of streams opened over the whole row of queries, which tells a restart from
        // simply reading on.
        QTest::addColumn<int>("streamsOpened");

        // Two of the four cells have no value. Asking for them must not move the stream past r2c2,
        // so one stream is enough.
        QTest::newRow("in reading order") << QList<QPoint>{{1, 1}, {1, 2}, {2, 1}, {2, 2}}
                                          << QStringList({"r1c1", "", "", "r2c2"}) << 1;
        // The stream has already given the cell out, so the second query must be answered from
        // what was kept and not by a new stream.
        QTest::newRow("the same cell twice") << QList<QPoint>{{2, 2}, {2, 2}} << QStringList({"r2c2", "r2c2"}) << 1;
        // Going back to the first cell opens a second stream. The last query lies ahead of that
        // one and is served by it, which makes two and not three.
        QTest::newRow("behind the stream") << QList<QPoint>{{2, 2}, {1, 1}, {2, 2}}
                                           << QStringList({"r2c2", "r1c1", "r2c2"}) << 2;
        // The query for row 9 runs through the sheet to its end, so row 3 then lies behind the
        // stream and needs a new one.
        QTest::newRow("past the end, then back") << QList<QPoint>{{9, 9}, {3, 1}}
                                                 << QStringList({"", "r3c1"}) << 2;
    }

    void cellQueriesFollowTheStream()
    {
        QFETCH(QList<QPoint>, queries);
        QFETCH(QStringList, values);
        QFETCH(int, streamsOpened);
        FakeFiles files;
        files.workbooks.insert("book.xlsx", {sheetOf(1, 1, 3, 2, {{1, 1, "r1c1"}, {2, 2, "r2c2"}, {3, 1, "r3c1"}})});
        NativeApplicationFactory factory{files.readers()};
        const std::unique_ptr<AutomationObject> excel = factory.createApplication("Excel.Application");
        AutomationObject* sheet = excel->querySubObject("Workbooks")
                                      ->querySubObject("Open(const QString&)", "book.xlsx")
                                      ->querySubObject("Worksheets(int)", 1);

        QStringList read;
        for (const QPoint& query : queries)
            read.append(valueAt(sheet, query.x(), query.y()));

        QCOMPARE(read, values);
        QCOMPARE(files.probe->streamsOpened, streamsOpened);
        // A restart must give up the old stream; no more than one may be left for the sheet.
        QVERIFY(files.probe->streamsAlive <= 1);
    }

    // A cell keeps its value however the stream moves on, and the same cell
    // asked for twice gives the value twice.
    void cellsKeepTheirValues()
    {
        FakeFiles files;
        files.workbooks.insert("book.xlsx", {sheetOf(1, 1, 1, 3, {{1, 1, "a"}, {1, 2, "b"}, {1, 3, "c"}})});
        NativeApplicationFactory factory{files.readers()};
        const std::unique_ptr<AutomationObject> excel = factory.createApplication("Excel.Application");
        AutomationObject* workbook = excel->querySubObject("Workbooks")->querySubObject("Open(const QString&)", "book.xlsx");
        AutomationObject* sheet = workbook->querySubObject("Worksheets(int)", 1);
        const auto value = [](AutomationObject* cell) { return cell->readProperty("Value").toString(); };

        // Two objects for the same cell are held at once, so the value cannot be moved out to the
        // first of them.
        std::unique_ptr<AutomationObject> first(sheet->querySubObject("Cells(int,int)", 1, 1));
        std::unique_ptr<AutomationObject> again(sheet->querySubObject("Cells(int,int)", 1, 1));
        QCOMPARE(value(first.get()), QStringLiteral("a"));
        QCOMPARE(value(again.get()), QStringLiteral("a"));
        std::unique_ptr<AutomationObject> second(sheet->querySubObject("Cells(int,int)", 1, 2));
        QCOMPARE(value(second.get()), QStringLiteral("b"));
        QCOMPARE(value(first.get()), QStringLiteral("a"));
        // Destroying one of the two objects must not take the value away from the other.
        first.reset();
        QCOMPARE(value(again.get()), QStringLiteral("a"));
        again.reset();

        // Asks for the cell again while second still holds it; the two queries further down repeat
        // this when no object holds it any more.
        QCOMPARE(valueAt(sheet, 1, 2), QStringLiteral("b"));
        second.reset();
        QCOMPARE(valueAt(sheet, 1, 2), QStringLiteral("b"));
        QCOMPARE(valueAt(sheet, 1, 2), QStringLiteral("b"));

        // The cell is queried before the workbook is closed and read afterwards, so it must have
        // its value by then and not fetch it on demand.
        std::unique_ptr<AutomationObject> third(sheet->querySubObject("Cells(int,int)", 1, 3));
        workbook->dynamicCall("Close()");
        QCOMPARE(value(third.get()), QStringLiteral("c"));
        third.reset();
        // Each query above was for the current cell or a later one, so the sheet was never started
        // again.
        QCOMPARE(files.probe->streamsOpened, 1);
    }

    // A workbook that does not open raises an exception, as the office
    // application does; a part that cannot be read is told as data, its
    // part and its reason apart.
    void failuresAreToldOnTheApplication_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("rangeError");
        QTest::addColumn<QString>("streamError");
        QTest::addColumn<QString>("part"); // empty: an exception
        QTest::addColumn<QString>("description");

        // The name is not in the fake's table, so opening it fails with the fake's own message,
        // which must arrive unchanged.
        QTest::newRow("workbook that does not open") << "missing.xlsx" << "" << "" << ""
                                                     << "no such file: missing.xlsx";
        QTest::newRow("used range that cannot be read") << "book.xlsx" << "sheet1.xml is corrupt" << ""
                                                        << "sheet 1" << "sheet1.xml is corrupt";
        // The range can be read in this row and the stream cannot. The failure is still expected
        // at the query for UsedRange.
        QTest::newRow("sheet that cannot be streamed") << "book.xlsx" << "" << "sheet1.xml is encrypted"
                                                       << "sheet 1" << "sheet1.xml is encrypted";
    }

    // Runs a failing query and checks which of the two signals reports it and that the other one
    // stays silent.
    void failuresAreToldOnTheApplication()
    {
        QFETCH(QString, file);
        QFETCH(QString, rangeError);
        QFETCH(QString, streamError);
        QFETCH(QString, part);
        QFETCH(QString, description);
        FakeFiles files;
        FakeSheet sheet = sheetOf(1, 1, 1, 1, {{1, 1, "x"}});
        sheet.rangeError = rangeError;
        sheet.streamError = streamError;
        files.workbooks.insert("book.xlsx", {sheet});
        NativeApplicationFactory factory{files.readers()};
        const std::unique_ptr<AutomationObject> excel = factory.createApplication("Excel.Application");
        // Both spies watch the application object, where failures of its sub-objects are reported,
        // and must be in place before Open, which already reports the first kind.
        QSignalSpy exceptions(excel.get(), &AutomationObject::exception);
        QSignalSpy parts(excel.get(), &AutomationObject::partNotReadable);

        AutomationObject* workbook = excel->querySubObject("Workbooks")->querySubObject("Open(const QString&)", file);
        // No workbook comes back in the row whose file does not open. In the other two rows it
        // opens, and the query for the used range gives null.
        if (workbook)
            QVERIFY(!workbook->querySubObject("Worksheets(int)", 1)->querySubObject("UsedRange"));

        if (!part.isEmpty()) {
            QCOMPARE(exceptions.count(), 0);
            QCOMPARE(parts.count(), 1);
            // The part's name counts sheets from 1, as the queries do.
            QCOMPARE(parts.first().at(0).toString(), part);
            QCOMPARE(parts.first().at(1).toString(), description);
            return;
        }
        QCOMPARE(parts.count(), 0);
        QCOMPARE(exceptions.count(), 1);
        // The arguments are a code, a source and a description, in that order.
        QCOMPARE(exceptions.first().at(1).toString(), QStringLiteral("Dorvale"));
        QCOMPARE(exceptions.first().at(2).toString(), description);
        // The value of the code is not fixed, just that it is not 0.
        QVERIFY(exceptions.first().at(0).toInt() != 0);
    }

    void closeAndQuitReleaseTheContent_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("Close()") << "Close()";
        QTest::newRow("Quit()") << "Quit()";
        QTest::newRow("destroying the application") << "destroy";
    }

    // Checks that the three ways to let go of a file release its stream and source, and what
    // objects still held by the caller answer afterwards.
    void closeAndQuitReleaseTheContent()
    {
        QFETCH(QString, how);
        FakeFiles files;
        files.workbooks.insert("book.xlsx", {sheetOf(1, 1, 2, 1, {{1, 1, "x"}, {2, 1, "y"}})});
        files.texts.insert("letter.docx", "Hello world\r");
        NativeApplicationFactory factory{files.readers()};
        std::unique_ptr<AutomationObject> excel = factory.createApplication("Excel.Application");
        std::unique_ptr<AutomationObject> word = factory.createApplication("Word.Application");
        AutomationObject* workbook = excel->querySubObject("Workbooks")->querySubObject("Open(const QString&)", "book.xlsx");
        AutomationObject* sheet = workbook->querySubObject("Worksheets(int)", 1);
        // The cell object is deleted at once, but the sheet keeps its stream open for the next
        // query, which the count of 1 below confirms.
        QCOMPARE(valueAt(sheet, 1, 1), QStringLiteral("x"));
        AutomationObject* document = word->querySubObject("Documents")->querySubObject("Open(const QString&)", "letter.docx");
        AutomationObject* words = document->querySubObject("Words");
        // "Hello ", "world" and the paragraph mark.
        QCOMPARE(words->dynamicCall("Count()").toInt(), 3);
        // Makes sure that there is something to release; without this the zeros checked at the end
        // would prove nothing.
        QCOMPARE(files.probe->streamsAlive, 1);
        QVERIFY(files.probe->sourceAlive);

        if (how == "Close()") {
            workbook->dynamicCall("Close()");
            document->dynamicCall("Close()");
        } else if (how == "Quit()") {
            // Quit is called on the application while the workbook and document are still open, so
            // it has to close them itself.
            excel->dynamicCall("Quit()");
            word->dynamicCall("Quit()");
        } else {
            excel.reset();
            word.reset();
        }

        QCOMPARE(files.probe->streamsAlive, 0);
        QVERIFY(!files.probe->sourceAlive);
        QVERIFY(!files.probe->streamOutlivedSource);
        // After Close() or Quit() the objects still exist and must answer as if they were empty.
        // When the applications are destroyed these pointers no longer point to anything and must
        // not be used.
        if (how != "destroy") {
            QCOMPARE(workbook->querySubObject("Worksheets")->readProperty("Count").toInt(), 0);
            QVERIFY(!workbook->querySubObject("Worksheets(int)", 1));
            // Cell (2,1) had not been read before closing, so an answer could come only from
            // content that should be gone.
            QVERIFY(!sheet->querySubObject("Cells(int,int)", 2, 1));
            QCOMPARE(words->dynamicCall("Count()").toInt(), 0);
            QVERIFY(!words->querySubObject("Item(int)", 1));
        }
    }

    void wordItemsSplitAsAWordProcessorDoes_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("items");

        // A word takes all the blanks after it, so "World" keeps both of its spaces.
        QTest::newRow("words with their blanks") << "Hello World  again" << QStringList({"Hello ", "World  ", "again"});
        // A symbol also takes the blanks after it, but a paragraph mark is not one of them and
        // stands alone.
        QTest::newRow("punctuation on its own") << "Hello, world.\r" << QStringList({"Hello", ", ", "world", ".", "\r"});
        // Blanks with nothing before them form one item of their own.
        QTest::newRow("leading blanks") << "  lead" << QStringList({"  ", "lead"});
        QTest::newRow("paragraph marks alone") << "one\r\rtwo  \r" << QStringList({"one", "\r", "\r", "two  ", "\r"});
        QTest::newRow("tabs, breaks and cell marks") << QString("a\tb\vc\x07\x07")
                                                     << QStringList({"a", "\t", "b", "\v", "c", "\x07", "\x07"});
        // The apostrophe in "don't" has letters on both sides and stays inside the word; the
        // quotes each lack one and become items.
        QTest::newRow("apostrophe inside a word") << "don't 'quote'" << QStringList({"don't ", "'", "quote", "'"});
        // The apostrophe after "dogs" is followed by a blank, so it is a symbol and takes that
        // blank. A doubled one gives two items, as neither has a word character on both sides.
        QTest::newRow("apostrophes at a word's ends and doubled")
            << "dogs' ''tis rock''n" << QStringList({"dogs", "' ", "'", "'", "tis ", "rock", "'", "'", "n"});
        QTest::newRow("curly apostrophe inside a word") << QString::fromUtf8("don\xE2\x80\x99t go")
                                                        << QStringList({QString::fromUtf8("don\xE2\x80\x99t "), "go"});
        QTest::newRow("blanks after a mark") << "a\r  b" << QStringList({"a", "\r", "  ", "b"});
        // The literal is split before the b, because a hexadecimal escape would otherwise take the
        // letter in as another digit.
        QTest::newRow("no-break space is a blank") << QString::fromUtf8("a\xC2\xA0" "b")
                                                   << QStringList({QString::fromUtf8("a\xC2\xA0"), "b"});
        // 9000 units in 3000 equal items, enough to show a slip that builds up over many blocks.
        QTest::newRow("a long text") << QString("ab ").repeated(3000) << QStringList(QVector<QString>(3000, "ab ").toList());
        QTest::newRow("combining marks and accents") << QString::fromUtf8("nai\xCC\x88ve café")
                                                     << QStringList({QString::fromUtf8("nai\xCC\x88ve "), "café"});
        // The character is a surrogate pair; it must be cut from the letter before it and not
        // between its halves, and it takes the blank after it.
        QTest::newRow("a symbol outside the BMP") << QString::fromUtf8("a\xF0\x9F\x98\x80 b")
                                                  << QStringList({"a", QString::fromUtf8("\xF0\x9F\x98\x80 "), "b"});
        QTest::newRow("a lone surrogate") << QString("x") + QChar(0xD800) + "y"
                                          << QStringList({"x", QString(QChar(0xD800)), "y"});
        QTest::newRow("empty text") << "" << QStringList();
    }

    // A released word item or cell serves the next query, with the new
    // item's text or cell's value; one still held, or destroyed by the
    // caller instead, leaves the next query its own object.
    void releasedItemsAndCellsServeTheNextQuery()
    {
        FakeFiles files;
        files.texts.insert("letter.docx", QStringLiteral("one two three four"));
        files.workbooks.insert("book.xlsx", {sheetOf(1, 1, 1, 3, {{1, 1, "a"}, {1, 2, "b"}, {1, 3, "c"}})});
        NativeApplicationFactory factory{files.readers()};

        const std::unique_ptr<AutomationObject> word = factory.createApplication("Word.Application");
        AutomationObject* words = word->querySubObject("Documents")
                                      ->querySubObject("Open(const QString&)", "/docs/letter.docx")
                                      ->querySubObject("Words");
        const auto text = [](AutomationObject* item) { return item->dynamicCall("Text()").toString(); };
        AutomationObject* first = words->querySubObject("Item(int)", 1);
        QCOMPARE(text(first), QStringLiteral("one "));
        // Gives the item back instead of deleting it. The pointer must not be used as the old item
        // from here on, since the next query may hand it out again.
        words->releaseSubObject(first);
        AutomationObject* second = words->querySubObject("Item(int)", 2);
        // The same object returns with another item's text, so nothing of the first item may stick
        // to it.
        QCOMPARE(second, first);
        QCOMPARE(text(second), QStringLiteral("two "));
        AutomationObject* third = words->querySubObject("Item(int)", 3);
        // second has not been released, so it must not be handed out again under its holder.
        QVERIFY(third != second);
        QCOMPARE(text(third), QStringLiteral("three "));
        QCOMPARE(text(second), QStringLiteral("two "));
        words->releaseSubObject(third);
        // Destroyed instead of released, while third lies released: the next query must not be
        // given the destroyed object.
        delete second;
        AutomationObject* fourth = words->querySubObject("Item(int)", 4);
        QCOMPARE(text(fourth), QStringLiteral("four"));
        words->releaseSubObject(fourth);
        // This item is neither deleted nor released; it is left for its owner to destroy.
        QCOMPARE(text(words->querySubObject("Item(int)", 1)), QStringLiteral("one "));

        const std::unique_ptr<AutomationObject> excel = factory.createApplication("Excel.Application");
        AutomationObject* sheet = excel->querySubObject("Workbooks")
                                      ->querySubObject("Open(const QString&)", "book.xlsx")
                                      ->querySubObject("Worksheets(int)", 1);
        const auto value = [](AutomationObject* cell) { return cell->readProperty("Value").toString(); };
        AutomationObject* a = sheet->querySubObject("Cells(int,int)", 1, 1);
        QCOMPARE(value(a), QStringLiteral("a"));
        sheet->releaseSubObject(a);
        AutomationObject* b = sheet->querySubObject("Cells(int,int)", 1, 2);
        // Cells are reused in the same way as word items, through the sheet that owns them.
        QCOMPARE(b, a);
        QCOMPARE(value(b), QStringLiteral("b"));
        AutomationObject* c = sheet->querySubObject("Cells(int,int)", 1, 3);
        QVERIFY(c != b);
        QCOMPARE(value(c), QStringLiteral("c"));
        // Reading a later cell into another object must leave the value of the one still held as
        // it was.
        QCOMPARE(value(b), QStringLiteral("b"));
        // b and a are the same object, so this deletes it for both names.
        delete b;
        sheet->releaseSubObject(c);
        // Asked again after its value was given back, a cell still has it.
        AutomationObject* again = sheet->querySubObject("Cells(int,int)", 1, 2);
        QCOMPARE(value(again), QStringLiteral("b"));
        sheet->releaseSubObject(again);
    }

    void wordItemsSplitAsAWordProcessorDoes()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, items);
        FakeFiles files;
        files.texts.insert("letter.docx", text);
        NativeApplicationFactory factory{files.readers()};
        const std::unique_ptr<AutomationObject> word = factory.createApplication("Word.Application");
        AutomationObject* documents = word->querySubObject("Documents");
        QVERIFY(documents->writeProperty("DisplayAlerts", false));
        AutomationObject* document = documents->querySubObject("Open(const QString&)", "/docs/letter.docx");
        QVERIFY(document);
        AutomationObject* words = document->querySubObject("Words");

        // wordItemsOf also compares the indexed query and the appended text with each item.
        const QStringList read = wordItemsOf(words);

        QCOMPARE(read, items);
        // Joining the items must give back the text exactly, so no character is lost, doubled or
        // changed.
        QCOMPARE(read.join(QString()), text);
        // Items count from 1, so 0 and one past the last are both refused, by either kind of
        // query. For a text without items the second number is 1.
        QVERIFY(!words->querySubObject("Item(int)", 0));
        QVERIFY(!words->querySubObject("Item(int)", items.size() + 1));
        QVERIFY(!words->queryIndexed("Item(int)", 0));
        QVERIFY(!words->queryIndexed("Item(int)", items.size() + 1));
        // The indexed query must check the name it is given and not answer to an index alone.
        QVERIFY(!words->queryIndexed("Words", 1));
        QCOMPARE(ownerOf(documents), word.get());
        QCOMPARE(ownerOf(document), documents);
        QCOMPARE(ownerOf(words), document);
        if (!items.isEmpty()) {
            std::unique_ptr<AutomationObject> item(words->querySubObject("Item(int)", 1));
            QCOMPARE(ownerOf(item.get()), words);
        }
    }

    void splitterAgreesWithThePlainReference_data()
    {
        QTest::addColumn<QString>("text");
        // Sixteen units, the length of one block, so repeating it puts the same characters at the
        // same places of each block.
        const QString sixteen = QStringLiteral("abcdefgh ijklmn ");
        QTest::newRow("blocks of words and blanks") << sixteen.repeated(5);
        // Fifteen letters come before each of the first two marks, which puts them at offsets 15
        // and 31, the last places of the first two blocks.
        QTest::newRow("a mark at each block's edge") << QString("abcdefghijklmno\rpqrstuvwxyzabcd\t  efghijklmnopqrs\r");
        QTest::newRow("blanks that open a block") << QString("abcdefghijklmnop   qrstuvwxyzabcd\r               x");
        // The first apostrophe is at offset 15 and the letter after it at 16, so whether it
        // belongs to the word is decided by a character in the next block.
        QTest::newRow("an apostrophe on a block's edge") << QString("abcdefghijklmno'pqrstuvwxyzabcd'   efghijklmnopq'");
        // The high half is at offset 15 and the low half at 16; they must still be taken as one
        // character.
        QTest::newRow("a surrogate pair across a block's edge")
            << QString("abcdefghijklmno") + QChar(0xD83D) + QChar(0xDE00) + QString("abcdefghijklmn  x");
        // The look ahead for a low surrogate has to stop at the end of the text.
        QTest::newRow("a lone surrogate at the end") << QString("abcdefghijklmnopqrstuvwxyz") + QChar(0xD800);
        // The literal is split after \x14 so that the digits of "12" are not read as part of the
        // escape.
        QTest::newRow("fields") << QString("see \x13 PAGE \\* MERGEFORMAT \x14" "12\x15 and \x13HYPERLINK \"x\"\x14link\x15.");
        QTest::newRow("tabs, cells and paragraph marks")
            << QString("Name\tCity\x07\x07" "Ann\tRome\x07\x07\r\rThe end.\r\f\vnext page\r\n");
        QTest::newRow("punctuation and blanks") << QString("Well -- (yes), \"no\"; ok... a_b __ 3.14 1,000  !?  ");
        QTest::newRow("non-ASCII blanks and words") << QString::fromUtf8("caf\xC3\xA9\xC2\xA0\xE3\x80\x80\xE4\xB8\xAD\xE6\x96\x87 \xE2\x80\x83x");
        QTest::newRow("apostrophes and quotes")
            << QString::fromUtf8("rock'n'roll dogs' 'tis \xE2\x80\x99quoted\xE2\x80\x99 don\xE2\x80\x99t ''a''");
        // The zero character is added as a QChar, since inside the literal it would end the
        // string.
        QTest::newRow("control characters and DEL") << (QString("a\x01" "b\x1f" "c\x7f" "d") + QChar(0) + QString("e\x1c ")).repeated(4);

        // The seed is fixed, so each run makes the same 3000 texts and a failing row can be run
        // again by its name. A change to randomText changes all of them.
        QRandomGenerator random(20270103);
        for (int i = 0; i < 3000; ++i)
            QTest::newRow(qPrintable(QStringLiteral("random %1").arg(i))) << randomText(random);
    }

    // The splitter, which cuts ASCII text by blocks, against the plain
    // reference, over texts that put every kind of character at every place
    // of a block.
    void splitterAgreesWithThePlainReference()
    {
        QFETCH(QString, text);
        QCOMPARE(wordItemStarts(text), referenceItemStarts(text));
        // Every offset into a block, and the text's end at every offset.
        for (int shift = 1; shift < 16 && shift <= text.size(); ++shift) {
            // Dropping 1 to 15 units from the front moves each character to other places in its
            // block. It may also cut a surrogate pair in two, and both sides must then agree on
            // the half that is left.
            QCOMPARE(wordItemStarts(text.mid(shift)), referenceItemStarts(text.mid(shift)));
            QCOMPARE(wordItemStarts(text.left(text.size() - shift)), referenceItemStarts(text.left(text.size() - shift)));
        }
    }

    // Uses the splitter's table again, so a text added there is tested here as well.
    void itemsAppendedOneByOneJoinBackToTheText_data() { splitterAgreesWithThePlainReference_data(); }

    // Each item's text appended to one string, as the reader does, with room
    // reserved ahead (where items are copied in fixed blocks) and without.
    void itemsAppendedOneByOneJoinBackToTheText()
    {
        QFETCH(QString, text);
        FakeFiles files;
        files.texts.insert("letter.docx", text);
        NativeApplicationFactory factory{files.readers()};
        const std::unique_ptr<AutomationObject> word = factory.createApplication("Word.Application");
        AutomationObject* words = word->querySubObject("Documents")
                                      ->querySubObject("Open(const QString&)", "/docs/letter.docx")
                                      ->querySubObject("Words");
        const int count = words->dynamicCall("Count()").toInt();
        // The first pass reserves nothing, so the string has to grow while items are appended; the
        // second sets aside eight units for each item and 64 more.
        for (const int room : {0, 8 * count + 64}) {
            QString joined;
            joined.reserve(room);
            for (int i = 1; i <= count; ++i) {
                AutomationObject* item = words->queryIndexed("Item(int)", i);
                QVERIFY(item);
                item->appendCallResult("Text()", joined);
                // Each item is released before the next is queried, so one object can serve the
                // whole loop.
                words->releaseSubObject(item);
            }
            // Copying in fixed blocks may write past an item's end; the comparison shows that
            // nothing of that stays in the result.
            QCOMPARE(joined, text);
        }
    }

    // Every unit of the Basic Multilingual Plane, between two letters and
    // before a blank, as the plain reference cuts it: the splitter's table
    // of kinds for the plane is checked whole.
    void everyBmpUnitSplitsAsTheReferenceSays()
    {
        // The counter is wider than a UTF-16 unit because it has to reach 0x10000 to end the loop;
        // a 16-bit one would wrap to 0.
        for (uint unit = 0; unit < 0x10000; ++unit) {
            const QChar character{ushort(unit)};
            // Between letters a mark and a symbol are cut alike. Before a blank they differ,
            // because a symbol takes the blank and a mark does not, so both texts are needed.
            for (const QString& text : {QStringLiteral("x") + character + QStringLiteral("y"),
                                        QString(character) + QStringLiteral(" y")}) {
                // Compared by hand so that a failure names the unit; the offsets alone would not
                // tell which character was wrong.
                if (wordItemStarts(text) != referenceItemStarts(text))
                    QFAIL(qPrintable(QStringLiteral("unit 0x%1").arg(unit, 4, 16, QLatin1Char('0'))));
            }
        }
    }

    // Every ASCII character between two letters, against the word
    // processor's classes written out by hand.
    void asciiCharactersSplitByTheirKind()
    {
        // The ASCII characters that stand alone and leave the blanks after them to an item of
        // their own.
        const QString marks = QStringLiteral("\t\n\v\f\r\x07");
        for (ushort code = 0; code < 0x80; ++code) {
            const QChar character(code);
            const QString text = QStringLiteral("x") + character + QStringLiteral("y");
            QStringList expected;
            // The apostrophe is in this list because the text puts a letter on each side of it. In
            // the second check, where it comes first, it is a symbol.
            if ((code >= '0' && code <= '9') || (code >= 'A' && code <= 'Z') || (code >= 'a' && code <= 'z')
                || code == '_' || code == '\'')
                expected = QStringList{text};
            else if (code == ' ')
                expected = QStringList{"x ", "y"};
            else
                expected = QStringList{"x", QString(character), "y"}; // marks and symbols alike here
            const QStringList items = itemsOf(text);
            QVERIFY2(items == expected, qPrintable(QStringLiteral("character 0x%1").arg(code, 2, 16, QLatin1Char('0'))));

            // A word or a symbol takes the blanks after it; a mark does not.
            const QStringList afterBlank = itemsOf(QString(character) + QStringLiteral(" y"));
            // The space itself is left out of both branches: with the blank after it, it forms a
            // single item of two blanks.
            if (marks.contains(character))
                QVERIFY2(afterBlank == QStringList({QString(character), " ", "y"}), qPrintable(QString::number(code)));
            else if (code != ' ')
                QVERIFY2(afterBlank == QStringList({QString(character) + " ", "y"}), qPrintable(QString::number(code)));
        }
    }

    // Counterpart of the workbook row that does not open: the query gives null and the application
    // reports one exception with the reader's message.
    void documentThatDoesNotOpenRaisesAnException()
    {
        NativeApplicationFactory factory{FakeFiles().readers()};
        const std::unique_ptr<AutomationObject> word = factory.createApplication("Word.Application");
        QSignalSpy exceptions(word.get(), &AutomationObject::exception);

        QVERIFY(!word->querySubObject("Documents")->querySubObject("Open(const QString&)", "/docs/gone.docx"));

        QCOMPARE(exceptions.count(), 1);
        QCOMPARE(exceptions.first().at(1).toString(), QStringLiteral("Dorvale"));
        QCOMPARE(exceptions.first().at(2).toString(), QStringLiteral("no such file: gone.docx"));
    }

    // A document whose body was read opens normally, and each unread part is told on its own.
    void documentWithUnreadPartsOpensAndTellsEach()
    {
        FakeFiles files;
        files.texts.insert("notes.docx", "Body words\r");
        files.textFailures.insert("notes.docx", {{"footnotes", "word/footnotes.xml is not well-formed XML"},
                                                 {"header", "word/header1.xml cannot be read"}});
        NativeApplicationFactory factory{files.readers()};
        const std::unique_ptr<AutomationObject> word = factory.createApplication("Word.Application");
        QSignalSpy exceptions(word.get(), &AutomationObject::exception);
        QSignalSpy parts(word.get(), &AutomationObject::partNotReadable);

        AutomationObject* document =
            word->querySubObject("Documents")->querySubObject("Open(const QString&)", "/docs/notes.docx");

        QVERIFY(document);
        // "Body ", "words" and the paragraph mark: the failed parts do not take away from the text
        // that was read.
        QCOMPARE(document->querySubObject("Words")->dynamicCall("Count()").toInt(), 3);
        QCOMPARE(exceptions.count(), 0);
        QCOMPARE(parts.count(), 2);
        // One signal for each part, in the order the reader listed them, with the name and reason
        // unchanged.
        QCOMPARE(parts.at(0), (QList<QVariant>{"footnotes", "word/footnotes.xml is not well-formed XML"}));
        QCOMPARE(parts.at(1), (QList<QVariant>{"header", "word/header1.xml cannot be read"}));
    }

    // The readers over the native model: what the worker finds and reports.
    void workerSearchesThroughTheNativeModel()
    {
        FakeFiles files;
        FakeSheet damaged = sheetOf(1, 1, 1, 1, {{1, 1, "gross"}});
        // The sheet's one cell holds "gross", but with the range failing it is not searched, so
        // that keyword must not be found. It lies between two good sheets to show that the search
        // goes on after it.
        damaged.rangeError = QStringLiteral("the sheet's XML is broken");
        files.workbooks.insert("sales.xlsx", {sheetOf(1, 1, 1, 2, {{1, 2, "Quarterly TOTAL"}}), damaged,
                                              sheetOf(5, 5, 1, 1, {{5, 5, "net"}})});
        files.texts.insert("letter.docx", "Dear Sir,\rthe total is net.\r");
        files.textFailures.insert("letter.docx", {{"comments", "word/comments.xml cannot be read"}});
        QTemporaryDir dir;
        // The files on disk are empty and exist for the worker to find in the directory; their
        // content comes from the fake readers by name. corrupt.xlsx has no entry there and so
        // fails to open.
        for (const QString& name : QStringList{"sales.xlsx", "letter.docx", "corrupt.xlsx"}) {
            QFile file(dir.filePath(name));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        searchFilesThread worker(std::make_shared<NativeApplicationFactory>(files.readers()));
        // The spies are connected before the worker starts, so no early signal is missed, and are
        // read after wait() has returned, when the thread no longer adds to them.
        QSignalSpy found(&worker, &searchFilesThread::signalKeywordFoundInFile);
        QSignalSpy notReadable(&worker, &searchFilesThread::signalFileNotReadable);
        QSignalSpy partsNotReadable(&worker, &searchFilesThread::signalPartNotReadable);

        // The third keyword runs across a paragraph mark and so over several word items, which
        // means that the worker has to search the joined text. The keywords are in another case
        // than some of the content.
        worker.setSearchParameters(dir.path(), {".xlsx", ".docx"}, {"net", "total", "sir,\rthe", "gross"}, "OR");
        worker.start();
        // The wait is bounded so that a worker that hangs fails the test.
        QVERIFY(worker.wait(30000));

        QMap<QString, QStringList> reported;
        for (const QList<QVariant>& arguments : qAsConst(found))
            reported.insert(QFileInfo(arguments.at(0).toString()).fileName(), arguments.at(1).toStringList());
        // "total" comes from the first sheet and "net" from the third, so the keywords stand in
        // the order of the sheets and not in that of the search.
        QCOMPARE(reported.value("sales.xlsx"), QStringList({"total", "net"}));
        // Within one text the found keywords follow the order of the search, although "sir" comes
        // first in the letter.
        QCOMPARE(reported.value("letter.docx"), QStringList({"net", "total", "sir,\rthe"}));
        QCOMPARE(reported.size(), 2);
        // The whole file that does not open, and the parts of files that did,
        // each part and reason as the reader gave them.
        QCOMPARE(notReadable.count(), 1);
        QCOMPARE(QFileInfo(notReadable.first().at(0).toString()).fileName(), QStringLiteral("corrupt.xlsx"));
        QCOMPARE(notReadable.first().at(1).toString(), QStringLiteral("no such file: corrupt.xlsx"));
        QMap<QString, QStringList> unreadParts;
        for (const QList<QVariant>& arguments : qAsConst(partsNotReadable))
            unreadParts.insert(QFileInfo(arguments.at(0).toString()).fileName(),
                               {arguments.at(1).toString(), arguments.at(2).toString()});
        // The map holds one entry for each file, so a part reported twice would be hidden in it;
        // the count shows it.
        QCOMPARE(partsNotReadable.count(), 2);
        QCOMPARE(unreadParts.value("sales.xlsx"), (QStringList{"sheet 2", "the sheet's XML is broken"}));
        QCOMPARE(unreadParts.value("letter.docx"), (QStringList{"comments", "word/comments.xml cannot be read"}));
        // The worker has to release the files it searched before its thread ends.
        QCOMPARE(files.probe->streamsAlive, 0);
        QVERIFY(!files.probe->sourceAlive);
    }

    // The whole chain on committed fixtures, with the platform's adapter and
    // the registered formats. The words come from the fixtures' own exports
    // (xlsx2csv, docx2txt, odt2txt, iconv of the csv).
    void platformAdapterSearchesRealFiles()
    {
        const QStringList fixtures{"xlsx/openpyxl-mixed.xlsx", "xlsx/not-a-zip.xlsx", "xlsx/encrypted.xlsx",
                                   "xlsx/bad-second-sheet.xlsx",
                                   "docx/lowriter.docx", "docx/encrypted.docx", "odt/handwritten.odt",
                                   "odt/corrupt.odt", "csv/windows-1252.csv"};
        QTemporaryDir dir;
        for (const QString& fixture : fixtures) {
            const QString source = QStringLiteral(DORVALE_TEST_DATA "/") + fixture;
            // The fixtures are copied side by side under their bare names, so these must differ
            // from one another: QFile::copy does not overwrite and would fail here.
            QVERIFY2(QFile::copy(source, dir.filePath(QFileInfo(fixture).fileName())), qPrintable(source));
        }
        // Made without a factory, unlike in the test above, so that the worker picks its own.
        searchFilesThread worker;
        QSignalSpy found(&worker, &searchFilesThread::signalKeywordFoundInFile);
        QSignalSpy notReadable(&worker, &searchFilesThread::signalFileNotReadable);
        QSignalSpy partsNotReadable(&worker, &searchFilesThread::signalPartNotReadable);

        // "zzqx" is in none of the expected results and guards against keywords being reported
        // without a match. "offset END" is reported as it was typed, not as the cell spells it.
        worker.setSearchParameters(dir.path(), {".xlsx", ".csv", ".docx", ".odt"},
                                   {"thirdsheet", "offset END", "BodyPlover", "textboxheron", "wagtail",
                                    "kittiwake", "naïve", "€ 5", "zzqx"},
                                   "OR");
        worker.start();
        QVERIFY(worker.wait(60000));

        QMap<QString, QStringList> reported;
        for (const QList<QVariant>& arguments : qAsConst(found))
            reported.insert(QFileInfo(arguments.at(0).toString()).fileName(), arguments.at(1).toStringList());
        QMap<QString, QStringList> expected;
        expected.insert("openpyxl-mixed.xlsx", {"offset END", "thirdsheet"}); // second sheet, then third
        expected.insert("bad-second-sheet.xlsx", {"thirdsheet"});            // the second is damaged
        expected.insert("lowriter.docx", {"BodyPlover", "textboxheron"});
        expected.insert("handwritten.odt", {"wagtail", "kittiwake"});
        expected.insert("windows-1252.csv", {"€ 5", "naïve"});
        // The whole maps are compared, so an unexpected file or an extra keyword fails the test as
        // well as a missing one.
        QCOMPARE(reported, expected);
        // Collects the files that did not open and those with an unread part in one list.
        // bad-second-sheet.xlsx is in it and among the results too, because its other sheets were
        // searched.
        QStringList unreadable;
        for (const QList<QVariant>& arguments : qAsConst(notReadable)) {
            const QString name = QFileInfo(arguments.at(0).toString()).fileName();
            const QString reason = arguments.at(1).toString();
            unreadable.append(name);
            QVERIFY(!reason.isEmpty());
        }
        for (const QList<QVariant>& arguments : qAsConst(partsNotReadable)) {
            const QString name = QFileInfo(arguments.at(0).toString()).fileName();
            unreadable.append(name);
            QVERIFY(!arguments.at(2).toString().isEmpty());
            if (name == QLatin1String("bad-second-sheet.xlsx"))
                QCOMPARE(arguments.at(1).toString(), QStringLiteral("sheet 2"));
        }
        // Sorted because the order in which the directory is searched is not part of what is
        // tested.
        unreadable.sort();
        QCOMPARE(unreadable, QStringList({"bad-second-sheet.xlsx", "corrupt.odt", "encrypted.docx", "encrypted.xlsx",
                                          "not-a-zip.xlsx"}));
    }
};

// The worker threads and signals need an application object but no display, so a QCoreApplication
// is enough.
QTEST_GUILESS_MAIN(NativeApplicationTest)
#include "tst_nativeapplication.moc"
