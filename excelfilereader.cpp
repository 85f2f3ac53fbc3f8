#include "searchfilesthread.h"

#include "platform/customlogger/customlogger.h"
#include "engine/keywordmatching.h"

#include <QDir>

#include <climits>

namespace {

// A used range is read by its values only when it spans more than this many
// cells and more than kSparseRatio cells per value.
constexpr qint64 kSparseAreaFloor = qint64(1) << 20;
constexpr qint64 kSparseRatio = 64;

} // namespace

bool searchFilesThread::parseAndSearchInExcelFiles(QStringList& keywordsFound, QString filePath)
{
    const char* const reader = Q_FUNC_INFO;
    const auto stopOrSkip = [this, reader] { return stopOrSkipRequested(reader); };

    LOG_DEBUG() << "File PaTh == " << filePath << Qt::endl;

    // What the application raised while reading the file: why it did not
    // open, or the parts that could not be read. It outlives the application
    // object whose exceptions it records.
    formats::PartFailures raised;
    const std::unique_ptr<automation::AutomationObject> excel =
        startApplication(QStringLiteral("Excel.Application"), raised);
    automation::AutomationObject* workbooks = excel ? excel->querySubObject("Workbooks") : nullptr;
    if (!workbooks) {
        LOG_ERROR() << "Failed to initialise workbooks pointer" << Qt::endl;
        emit signalExcelApplicationNotInstalled();
        if (excel)
            excel->dynamicCall("Quit()");
        return false;
    }

    automation::AutomationObject* workbook =
        workbooks->querySubObject("Open(const QString&)", QDir::toNativeSeparators(filePath));
    if (!workbook) {
        excel->dynamicCall("Quit()");
        reportUnopenedFile(filePath, raised);
        return true;
    }

    // Lowered once for every cell of the file; each cell is lowered into one
    // reused buffer.
    keywordmatching::LoweredKeywordSearch& search = officeSearch();
    QString loweredValue;

    // A workbook whose sheet collection cannot be reached is read as one
    // without sheets.
    automation::AutomationObject* worksheets = workbook->querySubObject("Worksheets");
    const int sheetCount = worksheets ? worksheets->readProperty("Count").toInt() : 0;

    for (int sheet = 1; sheet <= sheetCount; ++sheet) {
        if (stopOrSkip())
            break;

        // Released when the sheet is done, with its range and collections.
        const std::unique_ptr<automation::AutomationObject> worksheet(
            workbook->querySubObject("Worksheets(int)", sheet));
        if (!worksheet) {
            LOG_ERROR() << "Unabel to initialise worksheet ptr for Excel files" << Qt::endl;
            continue;
        }
        automation::AutomationObject* usedRange = worksheet->querySubObject("UsedRange");
        if (!usedRange) {
            LOG_ERROR() << "Unabel to initialise worksheet ptr for Excel files" << Qt::endl;
            continue;
        }
        automation::AutomationObject* rows = usedRange->querySubObject("Rows");
        if (!rows) {
            LOG_ERROR() << "Unabel tp initialise Rows ptr for Excel files" << Qt::endl;
            continue;
        }
        automation::AutomationObject* columns = usedRange->querySubObject("Columns");
        if (!columns) {
            LOG_ERROR() << "Unabel tp initialise Columns ptr for Excel files" << Qt::endl;
            continue;
        }

        const int firstRow = usedRange->readProperty("Row").toInt();
        const int firstColumn = usedRange->readProperty("Column").toInt();
        const int columnCount = columns->readProperty("Count").toInt();
        const int rowCount = rows->readProperty("Count").toInt();
        // 64-bit bounds, kept within int: a range near the int limit must not wrap.
        const qint64 lastRow = qMin<qint64>(qint64(firstRow) + rowCount - 1, INT_MAX);
        const qint64 lastColumn = qMin<qint64>(qint64(firstColumn) + columnCount - 1, INT_MAX);

        // All keywords in one pass over a lowered cell, after one flag check for the
        // cell's keyword tests, so that a long keyword list costs about what a
        // short one does. The keywords found are recorded in list order, as
        // one test after another would.
        const auto matchLoweredCell = [&] {
            if (keywords.isEmpty() || stopOrSkip())
                return;
            for (const int k : search.occurringIn(loweredValue))
                keywordmatching::recordFound(keywordsFound, keywords.at(k));
        };

        // A range that claims far more cells than hold values (one value in
        // A1 and one in the last cell of the sheet) is read by its values
        // only, where the adapter can tell them; every other range cell by
        // cell.
        const qint64 storedCells = usedRange->readProperty("StoredCellCount").toLongLong();
        const qint64 area = (lastRow - firstRow + 1) * (lastColumn - firstColumn + 1);
        if (storedCells > 0 && area > kSparseAreaFloor && area / kSparseRatio > storedCells) {
            int row = firstRow;
            int column = firstColumn;
            while (row <= lastRow && !stopOrSkip()) {
                automation::AutomationObject* cell =
                    worksheet->querySubObject("NextStoredCell(int,int)", row, column);
                if (!cell)
                    break;
                row = cell->readProperty("Row").toInt();
                column = cell->readProperty("Column").toInt();
                const bool inRange =
                    row >= firstRow && row <= lastRow && column >= firstColumn && column <= lastColumn;
                if (inRange)
                    keywordmatching::lowerInto(cell->readProperty("Value"), loweredValue);
                worksheet->releaseSubObject(cell);
                if (!inRange)
                    break;
                matchLoweredCell();
                if (column < lastColumn) {
                    ++column;
                } else {
                    ++row;
                    column = firstColumn;
                }
            }
            continue;
        }

        for (qint64 row = firstRow; row <= lastRow; ++row) {
            if (stopOrSkip())
                break;
            for (qint64 column = firstColumn; column <= lastColumn; ++column) {
                if (stopOrSkip())
                    break;
                automation::AutomationObject* cell =
                    worksheet->querySubObject("Cells(int,int)", int(row), int(column));
                if (!cell) {
                    LOG_ERROR() << "Unabel tp initialise Cell ptr for Excel files" << Qt::endl;
                    continue;
                }
                keywordmatching::lowerInto(cell->readProperty("Value"), loweredValue);
                // Read once: released now so that memory stays bounded by one cell.
                worksheet->releaseSubObject(cell);
                matchLoweredCell();
            }
        }
    }

    workbook->dynamicCall("Close()");
    excel->dynamicCall("Quit()");
    reportUnreadParts(filePath, raised);
    return true;
}
