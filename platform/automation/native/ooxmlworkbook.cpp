#include "ooxmlworkbook.h"

#include "cellvalueformat.h"
#include "formatreaders.h"
#include "zippackage.h"

#include <QDateTime>
#include <QFile>
#include <QHash>
#include <QUrl>
#include <QVector>
#include <QXmlStreamReader>

#include <algorithm>
#include <climits>
#include <optional>

namespace automation::native {

namespace {

// The grid of a worksheet; cells outside it are not part of the sheet.
constexpr int maxRows = 1048576;
constexpr int maxColumns = 16384;

QString encryptedOrNotOoxml()
{
    return QStringLiteral("the file is encrypted or is not an OOXML package");
}

// An encrypted OOXML file is an OLE2 compound file (EncryptionInfo and
// EncryptedPackage streams), not a zip package.
bool hasCompoundFileSignature(const QString& path)
{
    static const char signature[8] = {'\xD0', '\xCF', '\x11', '\xE0', '\xA1', '\xB1', '\x1A', '\xE1'};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray head = file.read(8);
    return head.size() == 8 && std::equal(head.begin(), head.end(), signature);
}

// Passes a zip member through and fails once more than `limit` bytes have
// been inflated, or when the member's data is damaged.
class LimitedMemberDevice : public QIODevice
{
public:
    LimitedMemberDevice(std::unique_ptr<QIODevice> member, QString name, qint64 limit)
        : m_member(std::move(member)), m_name(std::move(name)), m_limit(limit)
    {
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }

    bool isSequential() const override { return true; }
    bool failed() const { return m_failed; }

protected:
    qint64 readData(char* data, qint64 maxSize) override
    {
        if (m_failed || m_ended)
            return -1;
        const qint64 got = m_member->read(data, maxSize);
        if (got <= 0) {
            m_ended = true;
            if (static_cast<ZipMemberDevice*>(m_member.get())->failed())
                fail(QStringLiteral("%1: %2").arg(m_name, m_member->errorString()));
            return -1;
        }
        m_total += got;
        if (m_total > m_limit) {
            fail(QStringLiteral("%1 inflates to more than %2 bytes").arg(m_name).arg(m_limit));
            return -1;
        }
        return got;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    void fail(const QString& reason)
    {
        m_failed = true;
        setErrorString(reason);
    }

    std::unique_ptr<QIODevice> m_member;
    QString m_name;
    qint64 m_limit;
    qint64 m_total = 0;
    bool m_failed = false;
    bool m_ended = false;
};

std::unique_ptr<LimitedMemberDevice> openLimitedMember(ZipPackage& zip, const QString& member,
                                                       qint64 limit, QString& error)
{
    std::unique_ptr<QIODevice> device = zip.openMember(member);
    if (!device) {
        error = zip.errorString();
        return nullptr;
    }
    return std::make_unique<LimitedMemberDevice>(std::move(device), member, limit);
}

// The reason a parse stopped: the device's own failure (damage, size) when
// there is one, else the XML error.
QString parseError(const QXmlStreamReader& xml, const LimitedMemberDevice* device, const QString& member)
{
    if (device && device->failed())
        return device->errorString();
    return QStringLiteral("%1: XML error at line %2, column %3: %4")
        .arg(member)
        .arg(xml.lineNumber())
        .arg(xml.columnNumber())
        .arg(xml.errorString());
}

// Strings of spreadsheet XML escape characters that XML cannot hold as
// "_xHHHH_" (and a literal "_x" as "_x005F_x").
void decodeCharacterEscapes(QString& text)
{
    if (!text.contains(QLatin1String("_x")))
        return;
    QString decoded;
    decoded.reserve(text.size());
    const int size = text.size();
    for (int i = 0; i < size; ++i) {
        if (text[i] == QLatin1Char('_') && i + 6 < size && text[i + 1] == QLatin1Char('x')
            && text[i + 6] == QLatin1Char('_')) {
            bool ok = false;
            const ushort code = text.midRef(i + 2, 4).toUShort(&ok, 16);
            if (ok) {
                decoded += QChar(code);
                i += 6;
                continue;
            }
        }
        decoded += text[i];
    }
    text = decoded;
}

// The text of a rich-text container (<si> or <is>): all <t> of its runs,
// without phonetic guides (<rPh>).
QString readRichText(QXmlStreamReader& xml)
{
    QString text;
    while (xml.readNextStartElement()) {
        const QStringRef name = xml.name();
        if (name == QLatin1String("t")) {
            text += xml.readElementText(QXmlStreamReader::IncludeChildElements);
        } else if (name == QLatin1String("r")) {
            while (xml.readNextStartElement()) {
                if (xml.name() == QLatin1String("t"))
                    text += xml.readElementText(QXmlStreamReader::IncludeChildElements);
                else
                    xml.skipCurrentElement();
            }
        } else {
            xml.skipCurrentElement();
        }
    }
    decodeCharacterEscapes(text);
    return text;
}

// --- package parts ---------------------------------------------------------

struct Relationship {
    QString type;
    QString target; // the part name inside the package
};

QString directoryOf(const QString& part)
{
    const int slash = part.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QString() : part.left(slash + 1);
}

QString relationshipsPartOf(const QString& part)
{
    const int slash = part.lastIndexOf(QLatin1Char('/'));
    return directoryOf(part) + QStringLiteral("_rels/") + part.mid(slash + 1) + QStringLiteral(".rels");
}

// A relationship target, relative to the source part's directory or
// absolute from the package root, as a zip member name.
QString resolveTarget(const QString& sourcePart, QString target)
{
    if (target.contains(QLatin1Char('%')))
        target = QUrl::fromPercentEncoding(target.toUtf8());
    const QString joined = target.startsWith(QLatin1Char('/')) ? target.mid(1) : directoryOf(sourcePart) + target;
    QStringList segments;
    for (const QString& segment : joined.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (segment == QLatin1String("."))
            continue;
        if (segment == QLatin1String("..")) {
            if (!segments.isEmpty())
                segments.removeLast();
            continue;
        }
        segments.append(segment);
    }
    return segments.join(QLatin1Char('/'));
}

bool readSmallPart(ZipPackage& zip, const QString& part, qint64 limit, QByteArray& data, QString& error)
{
    if (!zip.read(part, data, limit)) {
        error = zip.errorString();
        return false;
    }
    return true;
}

// The relationships of a part by id; an absent relationships part is none.
bool readRelationships(ZipPackage& zip, const QString& sourcePart, qint64 limit,
                       QHash<QString, Relationship>& relationships, QString& error)
{
    const QString relsPart = relationshipsPartOf(sourcePart);
    if (!zip.contains(relsPart))
        return true;
    QByteArray data;
    if (!readSmallPart(zip, relsPart, limit, data, error))
        return false;
    QXmlStreamReader xml(data);
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement || xml.name() != QLatin1String("Relationship"))
            continue;
        const QXmlStreamAttributes attributes = xml.attributes();
        if (attributes.value(QLatin1String("TargetMode")) == QLatin1String("External"))
            continue;
        relationships.insert(attributes.value(QLatin1String("Id")).toString(),
                             {attributes.value(QLatin1String("Type")).toString(),
                              resolveTarget(sourcePart, attributes.value(QLatin1String("Target")).toString())});
    }
    if (xml.hasError()) {
        error = parseError(xml, nullptr, relsPart);
        return false;
    }
    return true;
}

// The main part named by the package relationships; xl/workbook.xml when the
// package has none.
QString findWorkbookPart(ZipPackage& zip, qint64 limit, QString& error)
{
    QHash<QString, Relationship> relationships;
    if (!readRelationships(zip, QString(), limit, relationships, error))
        return QString();
    for (const Relationship& relationship : qAsConst(relationships)) {
        if (relationship.type.endsWith(QLatin1String("/officeDocument")))
            return relationship.target;
    }
    return QStringLiteral("xl/workbook.xml");
}

struct WorkbookPart {
    bool date1904 = false;
    QStringList sheetRelationshipIds; // every <sheet>, in workbook order
};

bool isTrue(const QStringRef& value)
{
    return value == QLatin1String("1") || value == QLatin1String("true");
}

bool readWorkbookPart(const QByteArray& data, const QString& part, WorkbookPart& workbook, QString& error)
{
    QXmlStreamReader xml(data);
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        const QStringRef name = xml.name();
        if (name == QLatin1String("workbookPr")) {
            workbook.date1904 = isTrue(xml.attributes().value(QLatin1String("date1904")));
        } else if (name == QLatin1String("sheet")) {
            QString id;
            for (const QXmlStreamAttribute& attribute : xml.attributes()) {
                if (attribute.name() == QLatin1String("id") && !attribute.namespaceUri().isEmpty())
                    id = attribute.value().toString();
            }
            workbook.sheetRelationshipIds.append(id);
        }
    }
    if (xml.hasError()) {
        error = parseError(xml, nullptr, part);
        return false;
    }
    return true;
}

// The number format kind of each cell style (<cellXfs><xf>), by style index.
bool readStyles(const QByteArray& data, const QString& part, QVector<NumberFormatKind>& styleKinds, QString& error)
{
    QHash<int, NumberFormatKind> customFormats;
    QVector<int> styleFormatIds;
    QXmlStreamReader xml(data);
    bool inCellXfs = false;
    while (!xml.atEnd()) {
        const QXmlStreamReader::TokenType token = xml.readNext();
        if (token == QXmlStreamReader::EndElement && xml.name() == QLatin1String("cellXfs"))
            inCellXfs = false;
        if (token != QXmlStreamReader::StartElement)
            continue;
        const QStringRef name = xml.name();
        if (name == QLatin1String("numFmt")) {
            const QXmlStreamAttributes attributes = xml.attributes();
            bool ok = false;
            const int id = attributes.value(QLatin1String("numFmtId")).toInt(&ok);
            if (ok)
                customFormats.insert(id, numberFormatCodeKind(attributes.value(QLatin1String("formatCode"))));
        } else if (name == QLatin1String("cellXfs")) {
            inCellXfs = true;
        } else if (name == QLatin1String("xf") && inCellXfs) {
            styleFormatIds.append(xml.attributes().value(QLatin1String("numFmtId")).toInt());
            xml.skipCurrentElement();
        }
    }
    if (xml.hasError()) {
        error = parseError(xml, nullptr, part);
        return false;
    }
    styleKinds.reserve(styleFormatIds.size());
    for (int id : qAsConst(styleFormatIds))
        styleKinds.append(customFormats.value(id, builtInNumberFormatKind(id)));
    return true;
}

bool readSharedStrings(ZipPackage& zip, const QString& part, qint64 limit, QVector<QString>& strings,
                       QString& error)
{
    std::unique_ptr<LimitedMemberDevice> device = openLimitedMember(zip, part, limit, error);
    if (!device)
        return false;
    QXmlStreamReader xml(device.get());
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        const QStringRef name = xml.name();
        if (name == QLatin1String("sst")) {
            // A count from the file is only a hint, and not trusted far.
            const int count = xml.attributes().value(QLatin1String("uniqueCount")).toInt();
            strings.reserve(qBound(0, count, 1 << 20));
        } else if (name == QLatin1String("si")) {
            strings.append(readRichText(xml));
        }
    }
    if (xml.hasError()) {
        error = parseError(xml, device.get(), part);
        return false;
    }
    return true;
}

// --- worksheets ------------------------------------------------------------

// What every sheet of one workbook reads with: fixed once the workbook is open.
struct WorkbookContext {
    QVector<QString> sharedStrings;
    QVector<NumberFormatKind> styleKinds;
    DateSystem dateSystem = DateSystem::Date1900;
    OoxmlLimits limits;
};

enum class CellType { Number, SharedString, InlineString, Boolean, Error, FormulaString, IsoDate };

CellType cellTypeOf(const QStringRef& t)
{
    if (t.isEmpty() || t == QLatin1String("n"))
        return CellType::Number;
    if (t == QLatin1String("s"))
        return CellType::SharedString;
    if (t == QLatin1String("inlineStr"))
        return CellType::InlineString;
    if (t == QLatin1String("b"))
        return CellType::Boolean;
    if (t == QLatin1String("e"))
        return CellType::Error;
    if (t == QLatin1String("d"))
        return CellType::IsoDate;
    return CellType::FormulaString; // "str", and any other type: the text as stored
}

// A reference such as "B12" as 1-based row and column; false when it is
// malformed or outside the grid.
bool parseCellReference(const QStringRef& reference, int& row, int& column)
{
    int i = 0;
    const int size = reference.size();
    int col = 0;
    for (; i < size && i < 4; ++i) {
        const char16_t c = reference.at(i).unicode();
        if (c >= u'A' && c <= u'Z')
            col = col * 26 + (c - u'A' + 1);
        else if (c >= u'a' && c <= u'z')
            col = col * 26 + (c - u'a' + 1);
        else
            break;
    }
    if (col == 0 || col > maxColumns || i == size)
        return false;
    qint64 r = 0;
    for (; i < size; ++i) {
        const char16_t c = reference.at(i).unicode();
        if (c < u'0' || c > u'9' || r > maxRows)
            return false;
        r = r * 10 + (c - u'0');
    }
    if (r < 1 || r > maxRows)
        return false;
    row = int(r);
    column = col;
    return true;
}

bool positionBefore(const SheetCell& a, const SheetCell& b)
{
    return a.row != b.row ? a.row < b.row : a.column < b.column;
}

// Reads a worksheet part one <row> at a time. In Presence mode the values
// are not built: a cell only says whether it holds something (for the used
// range). Both modes apply the same order and position rules, so the range
// and the cells always agree.
class SheetRowReader
{
public:
    enum class Mode { Values, Presence };

    SheetRowReader(std::shared_ptr<ZipPackage> zip, std::shared_ptr<const WorkbookContext> context,
                   QString part, Mode mode)
        : m_zip(std::move(zip)), m_context(std::move(context)), m_part(std::move(part)), m_mode(mode)
    {
    }

    bool open(QString& error)
    {
        m_device = openLimitedMember(*m_zip, m_part, m_context->limits.maxSheetSize, error);
        if (!m_device)
            return false;
        m_xml.setDevice(m_device.get());
        return true;
    }

    // The next row that holds values, its cells in column order, each after
    // every cell returned before; false at the end of the sheet or on an
    // error (failed()).
    bool nextRow(QVector<SheetCell>& cells)
    {
        cells.clear();
        while (!m_done) {
            const QXmlStreamReader::TokenType token = m_xml.readNext();
            if (token == QXmlStreamReader::StartElement) {
                if (!m_inSheetData) {
                    m_inSheetData = m_xml.name() == QLatin1String("sheetData");
                } else if (m_xml.name() == QLatin1String("row")) {
                    readRow(cells);
                    if (!cells.isEmpty() && !m_xml.hasError())
                        return true;
                } else {
                    m_xml.skipCurrentElement();
                }
            } else if (token == QXmlStreamReader::EndElement) {
                // Nothing after the cell data holds values.
                if (m_inSheetData && m_xml.name() == QLatin1String("sheetData"))
                    m_done = true;
            } else if (token == QXmlStreamReader::EndDocument) {
                m_done = true;
            }
            if (m_xml.hasError()) {
                m_error = parseError(m_xml, m_device.get(), m_part);
                m_done = true;
            }
        }
        cells.clear();
        return false;
    }

    bool failed() const { return !m_error.isEmpty(); }
    QString error() const { return m_error; }

private:
    void readRow(QVector<SheetCell>& cells)
    {
        bool ok = false;
        const int number = m_xml.attributes().value(QLatin1String("r")).toInt(&ok);
        m_rowNumber = ok && number >= 1 && number <= maxRows ? number : m_rowNumber + 1;
        int column = 0;
        while (m_xml.readNextStartElement()) {
            if (m_xml.name() == QLatin1String("c"))
                readCell(cells, column);
            else
                m_xml.skipCurrentElement();
            if (cells.size() > 4 * maxColumns)
                keepInOrder(cells, false);
        }
        keepInOrder(cells, true);
    }

    void readCell(QVector<SheetCell>& cells, int& previousColumn)
    {
        int row = m_rowNumber;
        int column = previousColumn + 1;
        CellType type;
        int style;
        {
            const QXmlStreamAttributes attributes = m_xml.attributes();
            const QStringRef reference = attributes.value(QLatin1String("r"));
            if (!reference.isEmpty())
                parseCellReference(reference, row, column);
            type = cellTypeOf(attributes.value(QLatin1String("t")));
            style = attributes.value(QLatin1String("s")).toInt();
        }
        previousColumn = column;

        QString stored;
        while (m_xml.readNextStartElement()) {
            const QStringRef name = m_xml.name();
            if (name == QLatin1String("v"))
                stored = m_xml.readElementText(QXmlStreamReader::IncludeChildElements);
            else if (name == QLatin1String("is")) {
                type = CellType::InlineString;
                stored = readRichText(m_xml);
            }
            else
                m_xml.skipCurrentElement(); // <f>, <extLst>
        }
        if (column > maxColumns || stored.isEmpty())
            return;
        QString value = m_mode == Mode::Values ? cellValue(type, style, stored) : presence(type, stored);
        if (!value.isEmpty())
            cells.append({row, column, std::move(value)});
    }

    const QString* sharedString(const QString& stored) const
    {
        bool ok = false;
        const int index = stored.toInt(&ok);
        if (!ok || index < 0 || index >= m_context->sharedStrings.size())
            return nullptr;
        return &m_context->sharedStrings[index];
    }

    NumberFormatKind formatKind(int style) const
    {
        return style >= 0 && style < m_context->styleKinds.size() ? m_context->styleKinds[style]
                                                                   : NumberFormatKind::Number;
    }

    // A non-empty marker when the cell holds a value, without building it.
    QString presence(CellType type, const QString& stored) const
    {
        if (type == CellType::SharedString) {
            const QString* text = sharedString(stored);
            return text && !text->isEmpty() ? stored : QString();
        }
        return stored;
    }

    QString cellValue(CellType type, int style, QString& stored) const
    {
        switch (type) {
        case CellType::SharedString: {
            const QString* text = sharedString(stored);
            return text ? *text : QString();
        }
        case CellType::Boolean:
            if (stored == QLatin1String("1") || stored == QLatin1String("true"))
                return QStringLiteral("TRUE");
            if (stored == QLatin1String("0") || stored == QLatin1String("false"))
                return QStringLiteral("FALSE");
            return stored;
        case CellType::Number: {
            double number = 0;
            if (!parseStoredNumber(stored, number))
                return stored;
            return formatCellNumber(number, formatKind(style), m_context->dateSystem);
        }
        case CellType::IsoDate: {
            const QDateTime moment = QDateTime::fromString(stored, Qt::ISODate);
            if (!moment.isValid())
                return stored;
            return formatKind(style) == NumberFormatKind::Date
                ? moment.date().toString(Qt::ISODate)
                : moment.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
        }
        case CellType::InlineString:
        case CellType::Error:
        case CellType::FormulaString:
            break;
        }
        return stored;
    }

    // Sorts a row's cells by position, keeps the last of cells that share a
    // position, and drops cells at or before the last one already returned
    // (rows written out of order), so that the sheet reads in row-major order.
    // A long row is compacted on the way; only its last call (rowDone)
    // moves the mark of what has been returned.
    void keepInOrder(QVector<SheetCell>& cells, bool rowDone)
    {
        if (!std::is_sorted(cells.begin(), cells.end(), positionBefore))
            std::stable_sort(cells.begin(), cells.end(), positionBefore);
        int kept = 0;
        for (int i = 0; i < cells.size(); ++i) {
            SheetCell& cell = cells[i];
            if (cell.row < m_lastRow || (cell.row == m_lastRow && cell.column <= m_lastColumn))
                continue;
            if (kept > 0 && cells[kept - 1].row == cell.row && cells[kept - 1].column == cell.column)
                cells[kept - 1] = std::move(cell);
            else if (kept != i)
                cells[kept++] = std::move(cell);
            else
                ++kept;
        }
        cells.resize(kept);
        if (rowDone && !cells.isEmpty()) {
            m_lastRow = cells.last().row;
            m_lastColumn = cells.last().column;
        }
    }

    // Declared first: the member device and the reader go before the package.
    std::shared_ptr<ZipPackage> m_zip;
    std::shared_ptr<const WorkbookContext> m_context;
    QString m_part;
    Mode m_mode;
    std::unique_ptr<LimitedMemberDevice> m_device;
    QXmlStreamReader m_xml;
    bool m_inSheetData = false;
    bool m_done = false;
    int m_rowNumber = 0;
    int m_lastRow = 0;
    int m_lastColumn = 0;
    QString m_error;
};

class XlsxSheetStream : public SheetStream
{
public:
    explicit XlsxSheetStream(std::unique_ptr<SheetRowReader> reader)
        : m_reader(std::move(reader))
    {
    }

    bool next(SheetCell& cell) override
    {
        while (m_index >= m_row.size()) {
            m_index = 0;
            if (!m_reader->nextRow(m_row))
                return false;
        }
        cell = std::move(m_row[m_index++]);
        return true;
    }

private:
    std::unique_ptr<SheetRowReader> m_reader;
    QVector<SheetCell> m_row;
    int m_index = 0;
};

class XlsxWorkbook : public WorkbookSource
{
public:
    struct Sheet {
        QString part;
        std::optional<CellRange> range;
        QString rangeError;
    };

    XlsxWorkbook(std::shared_ptr<ZipPackage> zip, std::shared_ptr<const WorkbookContext> context,
                 QVector<Sheet> sheets)
        : m_zip(std::move(zip)), m_context(std::move(context)), m_sheets(std::move(sheets))
    {
    }

    int sheetCount() const override { return m_sheets.size(); }

    bool usedRange(int sheet, CellRange& range, QString& error) override
    {
        if (sheet < 0 || sheet >= m_sheets.size()) {
            error = QStringLiteral("no sheet %1").arg(sheet + 1);
            return false;
        }
        Sheet& entry = m_sheets[sheet];
        if (!entry.range && entry.rangeError.isEmpty())
            measure(entry);
        if (!entry.range) {
            error = entry.rangeError;
            return false;
        }
        range = *entry.range;
        return true;
    }

    std::unique_ptr<SheetStream> openSheet(int sheet, QString& error) override
    {
        if (sheet < 0 || sheet >= m_sheets.size()) {
            error = QStringLiteral("no sheet %1").arg(sheet + 1);
            return nullptr;
        }
        auto reader = std::make_unique<SheetRowReader>(m_zip, m_context, m_sheets[sheet].part,
                                                       SheetRowReader::Mode::Values);
        if (!reader->open(error))
            return nullptr;
        return std::make_unique<XlsxSheetStream>(std::move(reader));
    }

private:
    // One pass over the sheet that only notes where values are.
    void measure(Sheet& entry)
    {
        if (entry.part.isEmpty()) {
            entry.rangeError = QStringLiteral("the workbook names a sheet that the package lacks");
            return;
        }
        SheetRowReader reader(m_zip, m_context, entry.part, SheetRowReader::Mode::Presence);
        if (!reader.open(entry.rangeError))
            return;
        QVector<SheetCell> row;
        int firstRow = 0, lastRow = 0, firstColumn = INT_MAX, lastColumn = 0;
        while (reader.nextRow(row)) {
            if (firstRow == 0)
                firstRow = row.first().row;
            lastRow = row.last().row;
            for (const SheetCell& cell : qAsConst(row)) {
                firstColumn = std::min(firstColumn, cell.column);
                lastColumn = std::max(lastColumn, cell.column);
            }
        }
        if (reader.failed()) {
            entry.rangeError = reader.error();
            return;
        }
        CellRange range;
        if (firstRow > 0)
            range = {firstRow, firstColumn, lastRow - firstRow + 1, lastColumn - firstColumn + 1};
        entry.range = range;
    }

    std::shared_ptr<ZipPackage> m_zip;
    std::shared_ptr<const WorkbookContext> m_context;
    QVector<Sheet> m_sheets;
};

} // namespace

std::unique_ptr<WorkbookSource> openXlsxWorkbook(const QString& path, QString& error,
                                                 const OoxmlLimits& limits)
{
    auto zip = std::make_shared<ZipPackage>();
    if (!zip->open(path)) {
        error = hasCompoundFileSignature(path) ? encryptedOrNotOoxml()
                                               : QStringLiteral("not an OOXML package: %1").arg(zip->errorString());
        return nullptr;
    }
    const QString workbookPart = findWorkbookPart(*zip, limits.maxSmallPartSize, error);
    if (workbookPart.isEmpty())
        return nullptr;
    if (!zip->contains(workbookPart)) {
        error = QStringLiteral("not a spreadsheet package: %1 is missing").arg(workbookPart);
        return nullptr;
    }
    QByteArray data;
    WorkbookPart workbook;
    QHash<QString, Relationship> relationships;
    if (!readSmallPart(*zip, workbookPart, limits.maxSmallPartSize, data, error)
        || !readWorkbookPart(data, workbookPart, workbook, error)
        || !readRelationships(*zip, workbookPart, limits.maxSmallPartSize, relationships, error))
        return nullptr;

    auto context = std::make_shared<WorkbookContext>();
    context->limits = limits;
    context->dateSystem = workbook.date1904 ? DateSystem::Date1904 : DateSystem::Date1900;
    for (const Relationship& relationship : qAsConst(relationships)) {
        if (!zip->contains(relationship.target))
            continue;
        if (relationship.type.endsWith(QLatin1String("/sharedStrings"))) {
            if (!readSharedStrings(*zip, relationship.target, limits.maxSharedStringsSize,
                                   context->sharedStrings, error))
                return nullptr;
        } else if (relationship.type.endsWith(QLatin1String("/styles"))) {
            if (!readSmallPart(*zip, relationship.target, limits.maxSmallPartSize, data, error)
                || !readStyles(data, relationship.target, context->styleKinds, error))
                return nullptr;
        }
    }

    // Worksheets only: chart sheets, dialog sheets and macro sheets have
    // relationships of their own types.
    QVector<XlsxWorkbook::Sheet> sheets;
    for (const QString& id : qAsConst(workbook.sheetRelationshipIds)) {
        const auto found = relationships.constFind(id);
        if (found == relationships.constEnd()) {
            sheets.append({QString(), std::nullopt, QString()});
            continue;
        }
        if (!found->type.endsWith(QLatin1String("/worksheet")))
            continue;
        sheets.append({zip->contains(found->target) ? found->target : QString(), std::nullopt, QString()});
    }
    return std::make_unique<XlsxWorkbook>(std::move(zip), std::move(context), std::move(sheets));
}

std::unique_ptr<WorkbookSource> openXlsxWorkbook(const QString& path, QString& error)
{
    return openXlsxWorkbook(path, error, OoxmlLimits());
}

} // namespace automation::native
