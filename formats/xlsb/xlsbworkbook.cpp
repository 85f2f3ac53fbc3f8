#include "formats/xlsb/xlsbworkbook.h"

#include "formats/common/filesignature.h"
#include "formats/common/olecompound.h"
#include "formats/common/opcpackage.h"
#include "formats/common/packagexml.h"
#include "formats/xlsb/xlsbrecordreader.h"
#include "formats/common/zippackage.h"



namespace formats {

namespace {

// Record types of MS-XLSB used here.
enum RecordType {
    // The numeric order matters: xlsbCellText and the sheet stream treat 1 to 18 as cells by range
    // checks, and those from 12 up as the short form without a column. A new value must not break
    // these ranges.
    BrtRowHdr = 0,
    BrtCellBlank = 1,
    BrtCellRk = 2,
    BrtCellError = 3,
    BrtCellBool = 4,
    BrtCellReal = 5,
    BrtCellSt = 6,
    BrtCellIsst = 7,
    BrtFmlaString = 8,
    BrtFmlaNum = 9,
    BrtFmlaBool = 10,
    BrtFmlaError = 11,
    BrtShortBlank = 12,
    BrtShortRk = 13,
    BrtShortError = 14,
    BrtShortBool = 15,
    BrtShortReal = 16,
    BrtShortSt = 17,
    BrtShortIsst = 18,
    BrtSSTItem = 19,
    BrtFmt = 44,
    BrtXF = 47,
    BrtEndSheetData = 146,
    BrtWbProp = 153,
    BrtBundleSh = 156,
    BrtBeginCellXFs = 617,
    BrtEndCellXFs = 618,
};

constexpr int maxRow = 1048575;   // 0-based limits of a sheet
constexpr int maxColumn = 16383;
constexpr qint64 maxSmallPart = 64 * 1024 * 1024;
// What the shared strings may hold (see opc::SharedStringBudget).
constexpr qint64 maxSharedStringCharacters = qint64(1) << 27;

// Calls handle(record) for each record of a part, streamed, so that a large
// shared-string table costs only its strings; false with a reason when a
// record is damaged or handle returns false.
template <typename Handler>
bool forEachRecordOfPart(ZipPackage& package, const QString& part, QString& error, Handler handle)
{
    // The handler sees records until the part ends and has no way to stop early with success:
    // returning false means a malformed record. The same XlsbRecord is refilled each time, so a
    // handler must copy what it wants to keep.
    std::unique_ptr<QIODevice> device = package.openMember(part);
    if (!device) {
        error = package.errorString();
        return false;
    }
    XlsbRecordReader reader(device.get());
    XlsbRecord record;
    for (;;) {
        switch (reader.next(record)) {
        case XlsbRecordReader::Result::Record:
            if (!handle(record)) {
                error = QStringLiteral("%1: record %2 is malformed").arg(part).arg(record.type);
                return false;
            }
            break;
        case XlsbRecordReader::Result::End:
            // A failed read can look like the end of the data to the record reader, so the device
            // is asked before the part counts as complete. The cast relies on openMember() handing
            // out a ZipMemberDevice.
            if (static_cast<ZipMemberDevice*>(device.get())->failed()) {
                error = QStringLiteral("%1: %2").arg(part, device->errorString());
                return false;
            }
            return true;
        case XlsbRecordReader::Result::Error:
            error = QStringLiteral("%1: %2").arg(part, reader.errorString());
            return false;
        }
    }
}

QString numberCellText(const XlsbWorkbookContext& context, bool withText, quint32 style, double value)
{
    return styledNumberText(context.styleKinds, style, value, context.dateSystem, withText);
}

} // namespace

bool xlsbCellText(const XlsbWorkbookContext& context, int type, const QByteArray& data,
                  int previousColumn, int& column, QString& text, bool withText, bool* missedSharedString)
{
    text.clear();
    if (type < BrtCellBlank || type > BrtShortIsst)
        return true;
    XlsbFieldReader fields(data);
    quint32 style = 0;
    if (type >= BrtShortBlank) {
        column = previousColumn + 1;
    } else {
        quint32 col = 0;
        if (!fields.readUInt32(col))
            return false;
        column = col > quint32(maxColumn) ? maxColumn + 1 : int(col);
    }
    if (!fields.readUInt32(style))
        return false;
    style &= 0x00FFFFFF; // iStyleRef; the high byte holds flags

    switch (type) {
    case BrtCellBlank:
    case BrtShortBlank:
        return true;
    case BrtCellRk:
    case BrtShortRk: {
        quint32 rk = 0;
        if (!fields.readUInt32(rk))
            return false;
        text = numberCellText(context, withText, style, rkNumberValue(rk));
        return true;
    }
    case BrtCellReal:
    case BrtShortReal:
    case BrtFmlaNum: {
        double value = 0;
        if (!fields.readDouble(value))
            return false;
        text = numberCellText(context, withText, style, value);
        return true;
    }
    case BrtCellBool:
    case BrtShortBool:
    case BrtFmlaBool: {
        quint8 value = 0;
        if (!fields.readUInt8(value))
            return false;
        text = value ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
        return true;
    }
    case BrtCellError:
    case BrtShortError:
    case BrtFmlaError: {
        quint8 code = 0;
        if (!fields.readUInt8(code))
            return false;
        text = cellErrorText(code);
        return true;
    }
    case BrtCellSt:
    case BrtShortSt:
    case BrtFmlaString:
        return fields.readWideString(text);
    case BrtCellIsst:
    case BrtShortIsst: {
        quint32 index = 0;
        if (!fields.readUInt32(index))
            return false;
        if (index >= quint32(context.sharedStrings.size())) {
            if (context.sharedStringsComplete)
                return false;
            if (missedSharedString)
                *missedSharedString = true;
            return true;
        }
        text = context.sharedStrings.at(int(index));
        return true;
    }
    default:
        return true;
    }
}

namespace {

// The cells of one sheet part, record by record. Holds one record at a time.
class XlsbSheetStream : public SheetStream
{
public:
    // Without withText the cells carry a placeholder for numbers (see
    // xlsbCellText): for finding the used range.
    XlsbSheetStream(std::shared_ptr<ZipPackage> package, std::shared_ptr<const XlsbWorkbookContext> context,
                    std::unique_ptr<QIODevice> device, QString part, bool withText = true)
        : m_package(std::move(package)), m_context(std::move(context)), m_device(std::move(device)),
          m_reader(m_device.get()), m_part(std::move(part)), m_withText(withText)
    {
        m_record.data.reserve(4096); // kept from record to record
    }

    bool next(SheetCell& cell) override
    {
        if (m_done)
            return false;
        XlsbRecord& record = m_record;
        for (;;) {
            const XlsbRecordReader::Result result = m_reader.next(record);
            if (result == XlsbRecordReader::Result::Error)
                return finish(QStringLiteral("%1: %2").arg(m_part, m_reader.errorString()));
            if (result == XlsbRecordReader::Result::End) {
                if (static_cast<ZipMemberDevice*>(m_device.get())->failed())
                    return finish(QStringLiteral("%1: %2").arg(m_part, m_device->errorString()));
                return finish(QString());
            }
            if (record.type == BrtEndSheetData)
                return finish(QString());
            if (record.type == BrtRowHdr) {
                XlsbFieldReader fields(record.data);
                quint32 row = 0;
                if (!fields.readUInt32(row))
                    return finish(QStringLiteral("%1: a row header is malformed").arg(m_part));
                m_row = row > quint32(maxRow) ? -1 : int(row);
                m_column = -1;
                continue;
            }
            int column = 0;
            QString& text = m_text;
            if (!xlsbCellText(*m_context, record.type, record.data, m_column, column, text, m_withText,
                              &m_missedSharedString))
                return finish(QStringLiteral("%1: cell record %2 is malformed").arg(m_part).arg(record.type));
            if (record.type < BrtCellBlank || record.type > BrtShortIsst)
                continue;
            m_column = column;
            if (text.isEmpty() || m_row < 0 || column > maxColumn)
                continue;
            cell.row = m_row + 1;
            cell.column = column + 1;
            cell.value = std::move(text);
            return true;
        }
    }

    QString errorString() const override
    {
        return m_error.isEmpty() && m_missedSharedString ? opc::sharedStringCellsUnread() : m_error;
    }
    // From the next record on, numbers with text or with a placeholder only.
    void setWithText(bool withText) { m_withText = withText; }

private:
    // Gives false so that next() can end with it in one statement, whether the reason is empty or
    // not.
    bool finish(const QString& error)
    {
        m_done = true;
        m_error = error;
        return false;
    }

    std::shared_ptr<ZipPackage> m_package; // keeps the member's archive open
    std::shared_ptr<const XlsbWorkbookContext> m_context;
    std::unique_ptr<QIODevice> m_device;
    XlsbRecordReader m_reader;
    QString m_part;
    bool m_withText;
    XlsbRecord m_record;
    QString m_text;
    int m_row = -1;
    int m_column = -1;
    bool m_done = false;
    bool m_missedSharedString = false;
    QString m_error;
};

} // namespace

XlsbWorkbook::~XlsbWorkbook() = default;

std::unique_ptr<XlsbWorkbook> XlsbWorkbook::open(const QString& path, QString& error)
{
    // The constructor is private, so std::make_unique cannot be used. When load() fails the
    // half-filled object is dropped, which is why load() need not undo anything.
    std::unique_ptr<XlsbWorkbook> book(new XlsbWorkbook);
    if (!book->load(path, error))
        return nullptr;
    return book;
}

bool XlsbWorkbook::load(const QString& path, QString& error)
{
    // A password-protected workbook is an OLE2 compound file that holds the
    // ciphered package.
    if (hasCompoundFileSignature(path)) {
        error = ooxmlOpenFailure(path, QString());
        if (error != encryptedFileReason())
            error = QStringLiteral("not an Excel binary workbook: an OLE2 compound file, such as an Excel 97-2003 workbook");
        return false;
    }
    m_package = std::make_shared<ZipPackage>();
    if (!m_package->open(path)) {
        error = QStringLiteral("the package cannot be read: %1").arg(m_package->errorString());
        return false;
    }

    const QString workbookPart =
        opc::findMainPart(*m_package, QStringLiteral("xl/workbook.bin"), maxSmallPart, error);
    if (workbookPart.isEmpty())
        return false;
    if (!m_package->contains(workbookPart)) {
        error = QStringLiteral("not an Excel binary workbook: %1 is missing").arg(workbookPart);
        return false;
    }
    if (m_package->isEncrypted(workbookPart)) {
        error = QStringLiteral("the file is encrypted");
        return false;
    }

    opc::Relationships relationships;
    if (!opc::readRelationships(*m_package, workbookPart, maxSmallPart, relationships, error))
        return false;
    QHash<QString, QString> worksheetTargets; // relationship id -> part
    auto context = std::make_shared<XlsbWorkbookContext>();
    for (const opc::Relationship& relationship : relationships.all) {
        if (opc::isWorksheetRelationship(relationship.type) && !worksheetTargets.contains(relationship.id))
            worksheetTargets.insert(relationship.id, relationship.part);
    }
    // Damaged shared strings or styles keep what was read before the
    // damage: a cell that needs a missing string then reports its sheet,
    // and a lost number format shows a date as its number.
    for (const opc::Relationship& relationship : relationships.all) {
        QString partError;
        if (relationship.type == QLatin1String("sharedStrings")) {
            if (!readSharedStrings(relationship.part, *context, partError)) {
                context->sharedStringsComplete = false;
                context->failures.append({QStringLiteral("shared strings"), partError});
            }
        } else if (relationship.type == QLatin1String("styles")) {
            if (!readStyles(relationship.part, *context, partError))
                context->failures.append({QStringLiteral("styles"), partError});
        }
    }
    if (!readWorkbookPart(workbookPart, worksheetTargets, *context, error))
        return false;
    m_context = std::move(context);
    return true;
}

bool XlsbWorkbook::readWorkbookPart(const QString& part, const QHash<QString, QString>& sheetTargets,
                                    XlsbWorkbookContext& context, QString& error)
{
    return forEachRecordOfPart(*m_package, part, error, [&](const XlsbRecord& record) {
        XlsbFieldReader fields(record.data);
        if (record.type == BrtWbProp) {
            quint32 flags = 0;
            if (!fields.readUInt32(flags))
                return false;
            // Only the lowest bit decides: flags of 0x21 select the 1904 system, 0x20 the 1900
            // system. Without a BrtWbProp record the default of 1900 stays.
            context.dateSystem = (flags & 0x01) ? DateSystem::Date1904 : DateSystem::Date1900;
        } else if (record.type == BrtBundleSh) {
            // hsState, iTabID, strRelID, strName. Sheets whose relationship
            // is not a worksheet (chart, dialog and macro sheets) are left out.
            quint32 state = 0, tabId = 0;
            QString relationshipId;
            // The state and the tab id are read only to get to the relationship id behind them, so
            // hidden sheets are listed like visible ones.
            if (!fields.readUInt32(state) || !fields.readUInt32(tabId)
                || !fields.readNullableWideString(relationshipId))
                return false;
            // A part that several entries name is one sheet, read once.
            const QString target = sheetTargets.value(relationshipId);
            // The position in m_sheetParts is the sheet number used by usedRange and openSheet, so
            // entries left out shift the later ones: worksheet, chart, worksheet become sheets 0
            // and 1.
            if (!target.isEmpty() && m_package->contains(target) && !m_sheetParts.contains(target))
                m_sheetParts.append(target);
        }
        return true;
    });
}

bool XlsbWorkbook::readSharedStrings(const QString& part, XlsbWorkbookContext& context, QString& error)
{
    opc::SharedStringBudget budget(maxSharedStringCharacters);
    bool overBudget = false;
    const bool read = forEachRecordOfPart(*m_package, part, error, [&](const XlsbRecord& record) {
        if (record.type != BrtSSTItem)
            return true;
        // RichStr: flags, then the text; formatting runs and phonetic text
        // follow and are not searched.
        XlsbFieldReader fields(record.data);
        quint8 flags = 0;
        QString text;
        if (!fields.readUInt8(flags) || !fields.readWideString(text))
            return false;
        if (!budget.charge(text.size())) {
            overBudget = true;
            return false;
        }
        context.sharedStrings.append(text);
        return true;
    });
    if (!overBudget)
        return read;
    // The whole table goes: a cell's string is either right or named as
    // not read.
    QStringList().swap(context.sharedStrings);
    error = QStringLiteral("%1: %2").arg(part, budget.reason());
    return false;
}

PartFailures XlsbWorkbook::workbookFailures() const
{
    // With what the package holds wrong (members of one name, members found
    // damaged after a sheet was read).
    if (!m_context)
        return PartFailures();
    return m_context->failures + (m_package ? m_package->failuresBeside(m_context->failures) : PartFailures());
}

bool XlsbWorkbook::readStyles(const QString& part, XlsbWorkbookContext& context, QString& error)
{
    // Formats by id, as found so far. A BrtXF looks its format up at once, so the BrtFmt records
    // have to come before it in the part.
    QHash<int, NumberFormatKind> customFormats;
    bool inCellStyles = false;
    return forEachRecordOfPart(*m_package, part, error, [&](const XlsbRecord& record) {
        XlsbFieldReader fields(record.data);
        switch (record.type) {
        case BrtFmt: {
            quint16 id = 0;
            QString code;
            if (!fields.readUInt16(id) || !fields.readWideString(code))
                return false;
            customFormats.insert(id, numberFormatCodeKind(code));
            return true;
        }
        case BrtBeginCellXFs:
            inCellStyles = true;
            return true;
        case BrtEndCellXFs:
            inCellStyles = false;
            return true;
        case BrtXF: {
            // Only the BrtXF records between the begin and end records count, since the style
            // number of a cell is an index into that list alone. Appending others would shift the
            // index.
            if (!inCellStyles)
                return true;
            quint16 parent = 0, format = 0;
            if (!fields.readUInt16(parent) || !fields.readUInt16(format))
                return false;
            // A format defined in the part wins over the built-in meaning of the same id. With a
            // BrtFmt for 164, style format 164 takes its kind from that code; format 14 without a
            // BrtFmt goes to builtInNumberFormatKind.
            context.styleKinds.append(customFormats.contains(format) ? customFormats.value(format)
                                                                      : builtInNumberFormatKind(format));
            return true;
        }
        default:
            return true;
        }
    });
}

// The used range comes from a pass over the cells (BrtWsDim also counts
// blank cells that carry only formatting), numbers as positions only past
// the cache.
std::unique_ptr<SheetStream> XlsbWorkbook::openStream(int sheet, QString& error)
{
    const QString part = m_sheetParts.at(sheet);
    std::unique_ptr<QIODevice> device = m_package->openMember(part);
    if (!device) {
        error = m_package->errorString();
        return nullptr;
    }
    return std::make_unique<XlsbSheetStream>(m_package, m_context, std::move(device), part);
}

void XlsbWorkbook::positionsOnly(SheetStream& stream)
{
    static_cast<XlsbSheetStream&>(stream).setWithText(false);
}

std::unique_ptr<WorkbookSource> openXlsbWorkbook(const QString& path, QString& error)
{
    return XlsbWorkbook::open(path, error);
}

} // namespace formats
