#ifndef XLSWORKBOOK_H
#define XLSWORKBOOK_H

#include "formats/common/cellvalueformat.h"
#include "formats/document.h"
#include "formats/common/workbookbookkeeping.h"

#include <QStringList>
#include <QVector>

#include <memory>

class QTextCodec;

namespace formats {

class OleCompoundFile;
class OleStream;
class BiffByteSource;
struct BiffRecord;

// What the cells of every sheet of one BIFF workbook share.
struct BiffWorkbookContext {
    int biffVersion = 8;                     // 2 to 4 (Excel 2.x to 4.0), 5 (Excel 5, 95) or 8 (97 to 2003)
    QTextCodec* codec = nullptr;             // 8-bit text of BIFF2 to BIFF5
    DateSystem dateSystem = DateSystem::Date1900;
    QStringList sharedStrings;
    QVector<NumberFormatKind> formatKinds;   // by XF (cell format) index; in BIFF2 by FORMAT index
};

// The cells that one record of a worksheet substream gives (MULRK gives
// several), appended to cells with 1-based positions. A FORMULA whose
// result is a string gives no cell: its text is in the STRING record that
// follows, and pendingFormula holds the cell until then (row 0: none).
// False when the record is too short for its type. Without withText,
// numbers get a placeholder instead of their text: enough to know where
// the values are.
bool biffCellsOfRecord(const BiffWorkbookContext& context, const BiffRecord& record,
                       QVector<SheetCell>& cells, SheetCell& pendingFormula, bool withText = true);

// An Excel workbook (.xls, .xlt, .xla, .xlw): the BIFF5 or BIFF8 records of
// the compound file's "Workbook" (or "Book") stream, or the BIFF2 to BIFF4
// records that make up a file of Excel 2.x to 4.0 (a worksheet, a macro
// sheet, or an Excel 4.0 workbook of several). The
// workbook globals (sheet list, shared strings, formats, code page, date
// system) are read when it opens; each worksheet substream is streamed
// record by record, holding one record at a time. Text is decoded as the
// format says: BIFF8 strings are UTF-16 or Latin-1 (their high bytes
// left out), BIFF2 to BIFF5 strings are 8-bit in the workbook's code page
// (Windows-1252 when it names none).
class XlsWorkbook : public BookkeptWorkbook
{
public:
    ~XlsWorkbook() override;

    // Null with a reason for a file that is not a BIFF workbook, is damaged
    // or is encrypted.
    static std::unique_ptr<WorkbookSource> open(const QString& path, QString& error);

    int sheetCount() const override { return m_sheetOffsets.size(); }
    QString sheetName(int sheet) const override
    {
        const QString name = m_sheetNames.value(sheet);
        return name.isEmpty() ? WorkbookSource::sheetName(sheet) : name;
    }
    PartFailures workbookFailures() const override { return m_workbookFailures; }

protected:
    std::unique_ptr<SheetStream> openStream(int sheet, QString& error) override;
    void positionsOnly(SheetStream& stream) override;

private:
    XlsWorkbook();
    bool load(const QString& path, QString& error);
    // A file that is one BIFF record stream, as Excel 2.x to 4.0 wrote them.
    bool loadRecordFile(const QString& path, QString& error);
    // The globals of m_source, deciphered first where Excel's default
    // password opens them.
    bool readWorkbook(QString& error);
    // False with filePassOffset set at a FILEPASS record of the stream.
    bool readGlobals(BiffWorkbookContext& context, qint64& filePassOffset, QString& error);
    // Deciphers the stream with the default password into m_source.
    bool decrypt(qint64 filePassOffset, QString& error);

    std::shared_ptr<OleCompoundFile> m_file;
    std::shared_ptr<OleStream> m_stream;
    std::shared_ptr<BiffByteSource> m_source; // the stream, or its decrypted bytes
    bool m_decrypted = false;
    PartFailures m_workbookFailures;
    std::shared_ptr<const BiffWorkbookContext> m_context;
    QVector<qint64> m_sheetOffsets;          // of each worksheet's BOF record
    QVector<QString> m_sheetNames;           // their names, as the workbook gives them
};

// XlsWorkbook::open, as the format registry calls it.
std::unique_ptr<WorkbookSource> openXlsWorkbook(const QString& path, QString& error);

} // namespace formats

#endif
