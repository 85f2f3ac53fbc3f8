// The HTML page reader: any bytes, decoded and parsed into text and cells;
// the cells must come in row-major order.
#include "formats/html/htmlpage.h"

#include <cstdlib>

using namespace formats;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), int(size));
    const HtmlPage page = parseHtml(decodeHtml(bytes));
    for (int i = 1; i < page.cells.size(); ++i) {
        const SheetCell& before = page.cells.at(i - 1);
        const SheetCell& cell = page.cells.at(i);
        if (cell.row < before.row || (cell.row == before.row && cell.column <= before.column))
            std::abort();
    }
    return 0;
}
