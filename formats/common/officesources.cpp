/*
 * Widens one box by the position of each cell a sheet stream still gives, which uses the stream
 * up.
 */
#include "formats/common/officesources.h"

namespace automation::native {

SheetStream::~SheetStream() = default;
WorkbookSource::~WorkbookSource() = default;

CellRange boundingRangeOf(SheetStream& stream)
{
    BoundingBox box;
    SheetCell cell;
    while (stream.next(cell))
        box.add(cell.row, cell.column);
    return box.range();
}

} // namespace automation::native
