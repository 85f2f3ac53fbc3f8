#include "formats/common/workbookbookkeeping.h"

namespace formats {

QString BookkeptWorkbook::noSuchSheet(int sheet)
{
    return QStringLiteral("sheet %1 does not exist").arg(sheet + 1);
}

bool BookkeptWorkbook::usedRange(int sheet, CellRange& range, QString& error)
{
    range = CellRange();
    if (sheet < 0 || sheet >= sheetCount()) {
        error = noSuchSheet(sheet);
        return false;
    }
    if (m_rangeKnown.size() != sheetCount()) {
        m_ranges.resize(sheetCount());
        m_rangeKnown.fill(false, sheetCount());
    }
    if (m_rangeKnown.at(sheet)) {
        range = m_ranges.at(sheet);
        return true;
    }
    if (!measureSheet(sheet, range, error))
        return false;
    m_ranges[sheet] = range;
    m_rangeKnown[sheet] = true;
    return true;
}

bool BookkeptWorkbook::measureSheet(int sheet, CellRange& range, QString& error)
{
    // A pass over the cells: the cells of a small sheet are kept on the way
    // for the stream that usually follows; past the budget only their
    // positions are read.
    std::unique_ptr<SheetStream> stream = openStream(sheet, error);
    if (!stream)
        return false;
    SheetStream& cells = *stream;
    range = m_cache.measure(sheet, cells, [this, &cells] { positionsOnly(cells); });
    const QString streamError = cells.errorString();
    if (!streamError.isEmpty()) {
        // The cells before the damage are read (their range stays), and the
        // damage is named.
        error = streamError;
        return false;
    }
    return true;
}

std::unique_ptr<SheetStream> BookkeptWorkbook::openSheet(int sheet, QString& error)
{
    if (sheet < 0 || sheet >= sheetCount()) {
        error = noSuchSheet(sheet);
        return nullptr;
    }
    if (std::unique_ptr<SheetStream> kept = m_cache.take(sheet))
        return kept;
    return openStream(sheet, error);
}

} // namespace formats
