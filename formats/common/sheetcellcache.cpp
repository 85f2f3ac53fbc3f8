#include "formats/common/sheetcellcache.h"

#include <algorithm>

namespace automation::native {

CellRange SheetCellCache::measure(int sheet, SheetStream& stream, const std::function<void()>& overBudget)
{
    m_sheet = -1;
    m_cells = QVector<SheetCell>();
    bool keeping = m_budget > 0;
    if (!keeping && overBudget)
        overBudget();
    qint64 kept = 0;
    int firstRow = 0, lastRow = 0, firstColumn = 0, lastColumn = 0;
    SheetCell cell;
    while (stream.next(cell)) {
        if (firstRow == 0) {
            firstRow = lastRow = cell.row;
            firstColumn = lastColumn = cell.column;
        } else {
            firstRow = std::min(firstRow, cell.row);
            lastRow = std::max(lastRow, cell.row);
            firstColumn = std::min(firstColumn, cell.column);
            lastColumn = std::max(lastColumn, cell.column);
        }
        if (!keeping)
            continue;
        kept += keptCellSize(cell);
        if (kept > m_budget) {
            keeping = false;
            m_cells = QVector<SheetCell>();
            if (overBudget)
                overBudget();
            continue;
        }
        m_cells.append(std::move(cell));
    }
    if (keeping)
        m_sheet = sheet;
    else
        m_cells = QVector<SheetCell>();
    CellRange range;
    if (firstRow > 0)
        range = {firstRow, firstColumn, lastRow - firstRow + 1, lastColumn - firstColumn + 1};
    return range;
}

std::unique_ptr<SheetStream> SheetCellCache::take(int sheet)
{
    if (sheet < 0 || sheet != m_sheet)
        return nullptr;
    m_sheet = -1;
    return std::make_unique<CachedSheetStream>(std::move(m_cells));
}

} // namespace automation::native
