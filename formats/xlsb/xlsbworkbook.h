#ifndef XLSBWORKBOOK_H
#define XLSBWORKBOOK_H

#include "formats/common/cellvalueformat.h"
#include "formats/document.h"
#include "formats/common/workbookbookkeeping.h"

#include <QHash>
#include <QStringList>
#include <QVector>

#include <memory>

namespace formats {

class ZipPackage;

// What the cells of every sheet of one .xlsb workbook share: the shared
// strings, the number format kind of each cell style, and the date system.
struct XlsbWorkbookContext {
    QStringList sharedStrings;
    // False when some shared strings could not be read (damage, or a table
    // past its budget): a cell that uses one of them is left out and named.
    bool sharedStringsComplete = true;
    PartFailures failures; // the shared strings' and the styles'

    QVector<NumberFormatKind> styleKinds; // by cell style (BrtXF) index
    DateSystem dateSystem = DateSystem::Date1900;
};

// The text of one cell record of a sheet part (BrtCell*, BrtShort*,
// BrtFmla*); empty for blanks and for records that are not cells. column
// is the cell's 0-based column: read from the record, or for the short
// records, which carry none, the one after previousColumn. False when the
// record is too short for its type. Without withText, numbers get a
// placeholder instead of their text: enough to know where the values are.
// A cell whose shared string was not read (the table incomplete) gives no
// text and sets *missedSharedString.
bool xlsbCellText(const XlsbWorkbookContext& context, int type, const QByteArray& data,
                  int previousColumn, int& column, QString& text, bool withText = true,
                  bool* missedSharedString = nullptr);

// An Excel binary workbook (.xlsb): a zip package whose parts are records
// (see XlsbRecordReader). The workbook, its relationships, the shared
// strings and the styles are read when it opens; each sheet part is
// streamed record by record.
class XlsbWorkbook : public BookkeptWorkbook
{
public:
    ~XlsbWorkbook() override;

    // Null with a reason when the file is not a readable .xlsb package or
    // is encrypted.
    static std::unique_ptr<XlsbWorkbook> open(const QString& path, QString& error);

    int sheetCount() const override { return m_sheetParts.size(); }
    PartFailures workbookFailures() const override;

protected:
    std::unique_ptr<SheetStream> openStream(int sheet, QString& error) override;
    void positionsOnly(SheetStream& stream) override;

private:
    XlsbWorkbook() = default;
    bool load(const QString& path, QString& error);
    bool readWorkbookPart(const QString& part, const QHash<QString, QString>& sheetTargets,
                          XlsbWorkbookContext& context, QString& error);
    bool readSharedStrings(const QString& part, XlsbWorkbookContext& context, QString& error);
    bool readStyles(const QString& part, XlsbWorkbookContext& context, QString& error);

    std::shared_ptr<ZipPackage> m_package;
    std::shared_ptr<const XlsbWorkbookContext> m_context;
    QStringList m_sheetParts;
};

// XlsbWorkbook::open, as the format registry calls it.
std::unique_ptr<WorkbookSource> openXlsbWorkbook(const QString& path, QString& error);

} // namespace formats

#endif
