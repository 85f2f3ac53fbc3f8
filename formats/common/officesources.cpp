#include "formats/common/officesources.h"

namespace automation::native {

SheetStream::~SheetStream() = default;
WorkbookSource::~WorkbookSource() = default;

CellRange boundingRangeOf(SheetStream& stream)
{
    int firstRow = 0, lastRow = 0, firstColumn = 0, lastColumn = 0;
    SheetCell cell;
    while (stream.next(cell)) {
        if (firstRow == 0) {
            firstRow = lastRow = cell.row;
            firstColumn = lastColumn = cell.column;
            continue;
        }
        firstRow = qMin(firstRow, cell.row);
        lastRow = qMax(lastRow, cell.row);
        firstColumn = qMin(firstColumn, cell.column);
        lastColumn = qMax(lastColumn, cell.column);
    }
    CellRange range;
    if (firstRow > 0) {
        range.firstRow = firstRow;
        range.firstColumn = firstColumn;
        range.rowCount = lastRow - firstRow + 1;
        range.columnCount = lastColumn - firstColumn + 1;
    }
    return range;
}

} // namespace automation::native
