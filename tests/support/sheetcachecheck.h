#ifndef SHEETCACHECHECK_H
#define SHEETCACHECHECK_H

#include "formats/document.h"
#include "formats/common/sheetcellcache.h"
#include "support/workbookprobe.h"

#include <QtTest>

#include <memory>

// The used-range pass keeps a sheet's cells for the stream that follows
// while they fit the budget; a sheet past it (100 bytes hold a cell or two)
// and a budget of 0 are streamed again. Each way the range and the cells,
// in order, must be those of a plain stream, read twice (the kept cells go
// after the first read). Workbook is the reader's class, open its opener.
template <typename Workbook, typename Open>
void checkKeptCellsMatchTheStream(Open open, const QString& path, int sheet)
{
    using namespace formats;
    using namespace workbookprobe;
    QString error;
    std::unique_ptr<WorkbookSource> plain = open(path, error);
    QVERIFY2(plain, qPrintable(error));
    const QStringList expected = streamedCells(*plain, sheet);
    QVERIFY2(expected.size() > 2, "the sheet must hold more cells than the small budget");
    std::unique_ptr<SheetStream> stream = plain->openSheet(sheet, error);
    QVERIFY2(stream, qPrintable(error));
    const QString expectedRange = rangeText(boundingRangeOf(*stream));

    for (qint64 budget : {defaultSheetCacheSize, qint64(100), qint64(0)}) {
        std::unique_ptr<WorkbookSource> book = open(path, error);
        QVERIFY2(book, qPrintable(error));
        auto* workbook = dynamic_cast<Workbook*>(book.get());
        QVERIFY(workbook);
        workbook->setSheetCacheSize(budget);
        CellRange range;
        QVERIFY2(book->usedRange(sheet, range, error), qPrintable(error));
        QCOMPARE(rangeText(range), expectedRange);
        QCOMPARE(streamedCells(*book, sheet), expected);
        QCOMPARE(streamedCells(*book, sheet), expected);
    }
}

#endif
