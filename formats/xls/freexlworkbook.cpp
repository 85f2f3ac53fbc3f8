#include "formats/xls/freexlworkbook.h"

#include "formats/common/cellvalueformat.h"

#include <QFile>
#include <QtEndian>

#include <freexl.h>

namespace formats {

namespace {

QString freexlErrorText(int code)
{
    switch (code) {
    case FREEXL_FILE_NOT_FOUND:
        return QStringLiteral("the file cannot be opened");
    case FREEXL_INSUFFICIENT_MEMORY:
        return QStringLiteral("the workbook declares sheets too large to load");
    case FREEXL_INVALID_CFBF_HEADER:
    case FREEXL_CFBF_INVALID_SIGNATURE:
        return QStringLiteral("not an Excel 97-2003 workbook");
    case FREEXL_CFBF_READ_ERROR:
    case FREEXL_CFBF_SEEK_ERROR:
        return QStringLiteral("the file is truncated or corrupt");
    case FREEXL_BIFF_WORKBOOK_NOT_FOUND:
        return QStringLiteral("the file holds no workbook stream");
    case FREEXL_UNSUPPORTED_CHARSET:
    case FREEXL_INVALID_CHARACTER:
        return QStringLiteral("the workbook's text cannot be decoded");
    default:
        return QStringLiteral("the workbook is corrupt (freexl error %1)").arg(code);
    }
}

} // namespace

// The freexl handle of one open workbook, shared by the workbook and its
// sheet streams. freexl reads one "active" sheet at a time, so the handle
// remembers which one is selected.
class FreexlHandle
{
public:
    explicit FreexlHandle(const void* handle) : m_handle(handle) {}
    ~FreexlHandle() { freexl_close(m_handle); }
    FreexlHandle(const FreexlHandle&) = delete;
    FreexlHandle& operator=(const FreexlHandle&) = delete;

    const void* get() const { return m_handle; }

    // Selects the sheet and gives its row and column counts.
    bool select(int sheet, unsigned int& rows, unsigned short& columns)
    {
        if (sheet != m_selected) {
            if (freexl_select_active_worksheet(m_handle, static_cast<unsigned short>(sheet)) != FREEXL_OK)
                return false;
            m_selected = sheet;
        }
        return freexl_worksheet_dimensions(m_handle, &rows, &columns) == FREEXL_OK;
    }

    // The cell's value as text; empty for an empty cell.
    QString valueAt(unsigned int row, unsigned short column) const
    {
        FreeXL_CellValue value;
        if (freexl_get_cell_value(m_handle, row, column, &value) != FREEXL_OK)
            return QString();
        switch (value.type) {
        case FREEXL_CELL_INT:
            return QString::number(value.value.int_value);
        case FREEXL_CELL_DOUBLE:
            return formatNumber(value.value.double_value);
        case FREEXL_CELL_TEXT:
        case FREEXL_CELL_SST_TEXT:
        case FREEXL_CELL_DATE: // "YYYY-MM-DD"
        case FREEXL_CELL_TIME: // "HH:MM:SS"
            return value.value.text_value ? QString::fromUtf8(value.value.text_value) : QString();
        case FREEXL_CELL_DATETIME: // "YYYY-MM-DD HH:MM:SS", shown as the ISO "YYYY-MM-DDTHH:MM:SS"
            return value.value.text_value ? QString::fromUtf8(value.value.text_value).replace(QLatin1Char(' '), QLatin1Char('T'))
                                          : QString();
        default:
            return QString();
        }
    }

private:
    const void* m_handle;
    int m_selected = -1;
};

namespace {

class FreexlSheetStream : public SheetStream
{
public:
    FreexlSheetStream(std::shared_ptr<FreexlHandle> handle, int sheet, unsigned int rows,
                   unsigned short columns)
        : m_handle(std::move(handle)), m_sheet(sheet), m_rows(rows), m_columns(columns)
    {
    }

    bool next(SheetCell& cell) override
    {
        unsigned int rows = 0;
        unsigned short columns = 0;
        // Another stream of the same workbook may have selected its sheet.
        if (!m_handle->select(m_sheet, rows, columns))
            return false;
        while (m_row < m_rows) {
            while (m_column < m_columns) {
                const unsigned short column = m_column++;
                QString value = m_handle->valueAt(m_row, column);
                if (!value.isEmpty()) {
                    cell.row = int(m_row) + 1;
                    cell.column = int(column) + 1;
                    cell.value = std::move(value);
                    return true;
                }
            }
            m_column = 0;
            ++m_row;
        }
        return false;
    }

private:
    std::shared_ptr<FreexlHandle> m_handle;
    int m_sheet;
    unsigned int m_rows;
    unsigned short m_columns;
    unsigned int m_row = 0;
    unsigned short m_column = 0;
};

// libfreexl trusts the text length of a LABEL record of Excel 2.x to 4.0 and
// reads past its buffer when the length is larger than the record: such
// records are looked for first. The stream is a run of records, each a
// 16-bit type and a 16-bit length before its data.
QString lyingLabelRecord(const QString& path)
{
    constexpr quint16 biff2Label = 0x0004;
    constexpr quint16 biff34Label = 0x0204;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString(); // libfreexl gives its own reason
    char head[4];
    // Only a stream that begins with the BOF record of Excel 2.x, 3.0 or 4.0.
    if (file.peek(head, 4) != 4)
        return QString();
    const quint16 first = qFromLittleEndian<quint16>(head);
    if (first != 0x0009 && first != 0x0209 && first != 0x0409)
        return QString();
    while (file.read(head, 4) == 4) {
        const quint16 type = qFromLittleEndian<quint16>(head);
        const quint16 length = qFromLittleEndian<quint16>(head + 2);
        const qint64 data = file.pos();
        if (type == biff2Label || type == biff34Label) {
            // Row, column and cell attributes (3 bytes in Excel 2.x, an XF
            // index of 2 in 3.0 and 4.0), then the text length and the text.
            const int before = type == biff2Label ? 7 : 6;
            const int lengthSize = type == biff2Label ? 1 : 2;
            char fields[8] = {};
            if (length < before + lengthSize || file.read(fields, before + lengthSize) != before + lengthSize)
                return QStringLiteral("a LABEL record of the workbook is damaged");
            const int textLength = lengthSize == 1 ? quint8(fields[before])
                                                   : qFromLittleEndian<quint16>(fields + before);
            if (textLength > length - before - lengthSize)
                return QStringLiteral("a LABEL record of the workbook is damaged (its text runs past the record)");
        }
        if (!file.seek(data + length))
            break;
    }
    return QString();
}

} // namespace

FreexlWorkbook::FreexlWorkbook(std::shared_ptr<FreexlHandle> handle, int sheetCount)
    : m_handle(std::move(handle)), m_sheetCount(sheetCount)
{
}

FreexlWorkbook::~FreexlWorkbook() = default;

std::unique_ptr<FreexlWorkbook> FreexlWorkbook::open(const QString& path, QString& error)
{
    error = lyingLabelRecord(path);
    if (!error.isEmpty())
        return nullptr;
    const void* raw = nullptr;
    const int code = freexl_open(QFile::encodeName(path).constData(), &raw);
    if (code != FREEXL_OK) {
        freexl_close(raw); // freexl asks for a close even after a failed open
        error = freexlErrorText(code);
        return nullptr;
    }
    if (!raw) {
        // freexl hands back no workbook yet reports success when it stops
        // early: at a FILEPASS record (the rest is ciphered), at 8-bit text
        // without a code page, at a record that runs past the stream.
        error = QStringLiteral("libfreexl cannot read the workbook (encrypted or damaged)");
        return nullptr;
    }
    auto handle = std::make_shared<FreexlHandle>(raw);
    unsigned int info = 0;
    if (freexl_get_info(raw, FREEXL_BIFF_PASSWORD, &info) == FREEXL_OK && info == FREEXL_BIFF_OBFUSCATED) {
        error = QStringLiteral("the file is encrypted");
        return nullptr;
    }
    if (freexl_get_info(raw, FREEXL_BIFF_SHEET_COUNT, &info) != FREEXL_OK) {
        error = QStringLiteral("the workbook's sheets cannot be read");
        return nullptr;
    }
    return std::make_unique<FreexlWorkbook>(std::move(handle), int(info));
}

bool FreexlWorkbook::usedRange(int sheet, CellRange& range, QString& error)
{
    range = CellRange();
    unsigned int rows = 0;
    unsigned short columns = 0;
    if (sheet < 0 || sheet >= m_sheetCount || !m_handle->select(sheet, rows, columns)) {
        error = QStringLiteral("sheet %1 cannot be read").arg(sheet + 1);
        return false;
    }
    // freexl's dimensions come from the sheet's DIMENSION record; the box of
    // the cells that hold values can be smaller.
    BoundingBox box;
    for (unsigned int row = 0; row < rows; ++row) {
        for (unsigned short column = 0; column < columns; ++column) {
            if (!m_handle->valueAt(row, column).isEmpty())
                box.add(int(row) + 1, int(column) + 1);
        }
    }
    range = box.range();
    return true;
}

std::unique_ptr<SheetStream> FreexlWorkbook::openSheet(int sheet, QString& error)
{
    unsigned int rows = 0;
    unsigned short columns = 0;
    if (sheet < 0 || sheet >= m_sheetCount || !m_handle->select(sheet, rows, columns)) {
        error = QStringLiteral("sheet %1 cannot be read").arg(sheet + 1);
        return nullptr;
    }
    return std::make_unique<FreexlSheetStream>(m_handle, sheet, rows, columns);
}

std::unique_ptr<WorkbookSource> openFreexlWorkbook(const QString& path, QString& error)
{
    return FreexlWorkbook::open(path, error);
}

} // namespace formats
