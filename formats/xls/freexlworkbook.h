#ifndef FREEXLWORKBOOK_H
#define FREEXLWORKBOOK_H

#include "formats/common/officesources.h"

#include <memory>

namespace formats {

class FreexlHandle;

// A workbook read through libfreexl: here the Excel 2.x to 4.0 worksheets
// (BIFF2 to BIFF4) that are plain record files rather than compound files.
// freexl loads the cells of every sheet when the file is opened. What it
// leaves out: formula results (it skips FORMULA records), and booleans and
// error values, which it gives as the numbers 1 and 0.
class FreexlWorkbook : public WorkbookSource
{
public:
    explicit FreexlWorkbook(std::shared_ptr<FreexlHandle> handle, int sheetCount);
    ~FreexlWorkbook() override;

    // Null with a reason when freexl cannot read the file or it is encrypted.
    static std::unique_ptr<FreexlWorkbook> open(const QString& path, QString& error);

    int sheetCount() const override { return m_sheetCount; }
    bool usedRange(int sheet, CellRange& range, QString& error) override;
    std::unique_ptr<SheetStream> openSheet(int sheet, QString& error) override;

private:
    std::shared_ptr<FreexlHandle> m_handle;
    int m_sheetCount;
};

std::unique_ptr<WorkbookSource> openFreexlWorkbook(const QString& path, QString& error);

} // namespace formats

#endif
