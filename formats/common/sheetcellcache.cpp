/*
 * Reads a sheet's cells for their bounding box and keeps them, so that take() can replay them once
 * without a second read. m_sheet stays -1 unless the pass ends within budget, so cells dropped
 * midway are not offered.
 */
#include "formats/common/sheetcellcache.h"

#include <algorithm>

namespace formats {

CellRange SheetCellCache::measure(int sheet, SheetStream& stream, const std::function<void()>& overBudget)
{
    m_sheet = -1;
    m_cells = QVector<SheetCell>();
    bool keeping = m_budget > 0;
    if (!keeping && overBudget)
        overBudget();
    qint64 kept = 0;
    BoundingBox box;
    SheetCell cell;
    while (stream.next(cell)) {
        // The box grows before the budget is tested, so cells that are not kept still count in the
        // range.
        box.add(cell.row, cell.column);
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
    return box.range();
}

std::unique_ptr<SheetStream> SheetCellCache::take(int sheet)
{
    if (sheet < 0 || sheet != m_sheet)
        return nullptr;
    m_sheet = -1;
    return std::make_unique<CachedSheetStream>(std::move(m_cells));
}

} // namespace formats
