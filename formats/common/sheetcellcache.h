#ifndef SHEETCELLCACHE_H
#define SHEETCELLCACHE_H

#include "formats/document.h"

#include <QVector>

#include <functional>
#include <memory>

namespace formats {

// How much memory the cells of one sheet may take to be kept between the
// pass that finds the sheet's used range and the stream that follows it.
constexpr qint64 defaultSheetCacheSize = 4 * 1024 * 1024;

// What one kept cell costs, roughly: the cell, the string header and its
// characters.
inline qint64 keptCellSize(const SheetCell& cell)
{
    return qint64(sizeof(SheetCell)) + 32 + 2 * qint64(cell.value.size());
}

// Cells kept from an earlier pass, handed out in their order.
class CachedSheetStream : public SheetStream
{
public:
    explicit CachedSheetStream(QVector<SheetCell> cells) : m_cells(std::move(cells)) {}

    bool next(SheetCell& cell) override
    {
        if (m_index >= m_cells.size())
            return false;
        // Cells shared with their owner are copied (their strings are
        // shared too), never the whole vector.
        if (m_cells.isDetached())
            cell = std::move(m_cells[m_index++]);
        else
            cell = m_cells.at(m_index++);
        return true;
    }

private:
    QVector<SheetCell> m_cells;
    int m_index = 0;
};

// The cells of at most one sheet of a workbook, kept from the pass that
// found its used range, so that a small sheet is read once instead of
// twice. A sheet whose cells take more than the budget is not kept: the
// pass lets go of what it held and its stream reads the sheet again.
class SheetCellCache
{
public:
    explicit SheetCellCache(qint64 budget = defaultSheetCacheSize) : m_budget(budget) {}

    qint64 budget() const { return m_budget; }
    void setBudget(qint64 budget) { m_budget = budget; }

    // Reads stream to its end for the bounding box of its cells, keeping
    // them as sheet's while they fit the budget (the cells kept for any
    // other sheet are let go first). When they stop fitting, the cells are
    // let go and overBudget is called, e.g. to make the rest of the pass
    // read positions only.
    CellRange measure(int sheet, SheetStream& stream, const std::function<void()>& overBudget = {});

    // The kept cells of sheet as a stream, once; null when none are kept.
    std::unique_ptr<SheetStream> take(int sheet);

private:
    qint64 m_budget;
    int m_sheet = -1;
    QVector<SheetCell> m_cells;
};

} // namespace formats

#endif
