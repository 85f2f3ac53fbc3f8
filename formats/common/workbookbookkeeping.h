#ifndef WORKBOOKBOOKKEEPING_H
#define WORKBOOKBOOKKEEPING_H

#include "formats/common/sheetcellcache.h"
#include "formats/document.h"

#include <QVector>

#include <memory>

namespace formats {

// What every workbook source does the same way around its own sheets: a
// sheet number checked against sheetCount() (one reason for all), the used
// range found once per sheet by a pass over its cells and kept, and the
// cells of a small sheet kept from that pass for the stream that follows
// it. A source gives sheetCount() and openStream(); a failure part way
// through a sheet is its stream's errorString(), so that the end of a sheet is
// not taken for one.
class BookkeptWorkbook : public WorkbookSource
{
public:
    bool usedRange(int sheet, CellRange& range, QString& error) final;
    std::unique_ptr<SheetStream> openSheet(int sheet, QString& error) final;

    // How much memory the cells of one sheet may take to be kept from the
    // used-range pass for its stream (see SheetCellCache).
    void setSheetCacheSize(qint64 bytes) { m_cache.setBudget(bytes); }

    // The reason given for a sheet number out of range.
    static QString noSuchSheet(int sheet);

protected:
    // A stream over the cells of sheet (0 <= sheet < sheetCount()) from its
    // first; null with a reason when the sheet cannot be read at all.
    virtual std::unique_ptr<SheetStream> openStream(int sheet, QString& error) = 0;
    // Called on the used-range pass's stream once its cells stop fitting the
    // cache: the rest of the pass may read positions only.
    virtual void positionsOnly(SheetStream& stream) { Q_UNUSED(stream); }
    // The used range of sheet, found the first time it is asked for: by
    // default a pass over openStream()'s cells that keeps a small sheet's
    // for its stream. False with the reason (and the range of what was
    // read) when the sheet is damaged; such a range is asked for again.
    virtual bool measureSheet(int sheet, CellRange& range, QString& error);

private:
    QVector<CellRange> m_ranges;
    QVector<bool> m_rangeKnown;
    SheetCellCache m_cache;
};

} // namespace formats

#endif
