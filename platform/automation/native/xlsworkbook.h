#ifndef XLSWORKBOOK_H
#define XLSWORKBOOK_H

#include "officesources.h"

#include <memory>

namespace automation::native {

class FreexlHandle;

// A BIFF workbook (.xls, .xlt, .xla, .xlw: Excel 5 to 2003) read through
// libfreexl. freexl loads the cells of every sheet when the file is opened
// and decodes text to UTF-8 itself: BIFF8 text as UTF-16, BIFF5 text by the
// workbook's CODEPAGE record. What freexl leaves out: formula results (it
// skips FORMULA records), and booleans and error values, which it gives as
// the numbers 1 and 0.
class XlsWorkbook : public WorkbookSource
{
public:
    explicit XlsWorkbook(std::shared_ptr<FreexlHandle> handle, int sheetCount);
    ~XlsWorkbook() override;

    // Null with a reason when freexl cannot read the file or it is encrypted.
    static std::unique_ptr<XlsWorkbook> open(const QString& path, QString& error);

    int sheetCount() const override { return m_sheetCount; }
    bool usedRange(int sheet, CellRange& range, QString& error) override;
    std::unique_ptr<SheetStream> openSheet(int sheet, QString& error) override;

private:
    std::shared_ptr<FreexlHandle> m_handle;
    int m_sheetCount;
};

} // namespace automation::native

#endif
