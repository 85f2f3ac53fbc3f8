#include "formats/document.h"

namespace formats {

SheetStream::~SheetStream() = default;
WorkbookSource::~WorkbookSource() = default;

QString WorkbookSource::sheetName(int sheet) const
{
    return QStringLiteral("Sheet%1").arg(sheet + 1);
}

PartFailures WorkbookSource::workbookFailures() const
{
    return {};
}

CellRange boundingRangeOf(SheetStream& stream)
{
    BoundingBox box;
    SheetCell cell;
    while (stream.next(cell))
        box.add(cell.row, cell.column);
    return box.range();
}

} // namespace formats
