#include "formats/xlsx/xlsxworkbook.h"

#include "formats/common/cellvalueformat.h"
#include "formats/common/filesignature.h"
#include "formats/common/opcpackage.h"
#include "formats/common/packagexml.h"
#include "formats/common/readbudget.h"
#include "formats/common/workbookbookkeeping.h"
#include "formats/xlsx/xlsxsheetscanner.h"
#include "formats/xlsx/xlsxxmlfeed.h"
#include "formats/common/zippackage.h"

#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QVector>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <optional>
#include <string>

// Every part is streamed, never held whole: the worksheets and the shared
// strings through the scanner of xlsxsheetscanner.h (which hands expat what
// it does not read itself), the small parts through expat.
namespace formats {

namespace {

using namespace xlsx;

// The most memory the cells of a sheet stored out of row order may take
// while they are sorted.
constexpr qint64 maxSortedSheetBytes = qint64(256) << 20;

// The grid of a worksheet; cells outside it are not part of the sheet.
constexpr int maxRows = 1048576;
constexpr int maxColumns = 16384;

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

QString stringFromUtf8(const std::string& text)
{
    QString decoded = QString::fromUtf8(text.data(), int(text.size()));
    if (text.find("_x") != std::string::npos)
        decodeCharacterEscapes(decoded);
    return decoded;
}

// Collects the text of rich-text containers (<si> in the shared strings,
// <is> in a cell): all <t> of the runs, without phonetic guides (<rPh>).
class RichTextCollector
{
public:
    void start(const char* local)
    {
        if (named(local, "rPh"))
            ++m_phoneticDepth;
        else if (named(local, "t") && m_phoneticDepth == 0)
            m_inText = true;
    }

    void end(const char* local)
    {
        if (named(local, "rPh"))
            m_phoneticDepth = std::max(0, m_phoneticDepth - 1);
        else if (named(local, "t"))
            m_inText = false;
    }

    void characters(const char* text, int length)
    {
        if (m_inText)
            m_text.append(text, size_t(length));
    }

    void clear()
    {
        m_text.clear();
        m_inText = false;
        m_phoneticDepth = 0;
    }

    const std::string& text() const { return m_text; }

private:
    std::string m_text;
    bool m_inText = false;
    int m_phoneticDepth = 0;
};

class SharedStringsHandler : public XmlHandler
{
public:
    SharedStringsHandler(QVector<QString>& strings, qint64 budget)
        : m_strings(strings), m_budget(budget)
    {
    }

    XmlFeed* feed = nullptr;

    void startElement(const char* local, const char** attributes) override
    {
        if (m_inItem) {
            m_text.start(local);
        } else if (named(local, "si")) {
            m_inItem = true;
            m_text.clear();
        } else if (named(local, "sst")) {
            // A count from the file is only a hint, and not trusted far.
            int count = 0;
            if (parseInteger(attributeValue(attributes, "uniqueCount"), count))
                m_strings.reserve(qBound(0, count, 1 << 20));
        }
    }

    void endElement(const char* local) override
    {
        if (!m_inItem)
            return;
        if (named(local, "si")) {
            m_inItem = false;
            QString text = stringFromUtf8(m_text.text());
            if (!m_budget.charge(text.size())) {
                // The whole table goes: a cell's string is either right or
                // named as not read.
                m_overBudget = true;
                QVector<QString>().swap(m_strings);
                feed->finish();
                return;
            }
            m_strings.append(std::move(text));
        } else {
            m_text.end(local);
        }
    }

    void characters(const char* text, int length) override
    {
        // A string past the text budget is not kept growing; the part is
        // named when it has been read.
        if (qint64(m_text.text().size()) + length > readLimits().xmlTextBytes) {
            m_tooLong = true;
            return;
        }
        m_text.characters(text, length);
    }

    bool tooLong() const { return m_tooLong; }
    bool overBudget() const { return m_overBudget; }
    QString budgetReason() const { return m_budget.reason(); }

private:
    QVector<QString>& m_strings;
    opc::SharedStringBudget m_budget;
    RichTextCollector m_text;
    bool m_inItem = false;
    bool m_tooLong = false;
    bool m_overBudget = false;
};

// Reads the shared strings into strings. Empty when the table was read
// whole; otherwise why not, with complete false when some of its strings
// are missing (damage part way keeps those before it, a table past its
// budget keeps none).
QString readSharedStrings(ZipPackage& zip, const QString& part, const XlsxReadOptions& options,
                          QVector<QString>& strings, bool& complete)
{
    SharedStringsHandler handler(strings, options.sharedStringBudget);
    QString error;
    const bool parsed = options.generalXmlParser
        ? parseWholePart(zip, part, options.maxSharedStringsSize, handler, error, &handler.feed)
        : scanWholePart(zip, part, options.maxSharedStringsSize, handler, error, &handler.feed);
    complete = parsed && !handler.overBudget();
    if (handler.overBudget())
        return QStringLiteral("%1: %2").arg(part, handler.budgetReason());
    if (!parsed)
        return error;
    if (handler.tooLong())
        return QStringLiteral("%1 has an XML text longer than its budget").arg(part);
    return QString();
}

// --- package parts ---------------------------------------------------------

// What a handler that needs no text or end tags leaves out.
struct PartHandler : XmlHandler {
    XmlFeed* feed = nullptr;
    void endElement(const char*) override {}
    void characters(const char*, int) override {}
};

QString attributeText(const char** attributes, const char* name)
{
    const char* value = attributeValue(attributes, name);
    return value ? QString::fromUtf8(value) : QString();
}

bool isTrue(const char* value)
{
    return value && (named(value, "1") || named(value, "true"));
}

struct WorkbookHandler : PartHandler {
    bool date1904 = false;
    QStringList sheetRelationshipIds; // every <sheet>, in workbook order
    QStringList sheetNames;           // their names, in the same order

    void startElement(const char* local, const char** attributes) override
    {
        if (named(local, "workbookPr")) {
            date1904 = isTrue(attributeValue(attributes, "date1904"));
        } else if (named(local, "sheet")) {
            // The relationship id is the "id" attribute in the relationships
            // namespace, whatever its prefix.
            QString id;
            QString name;
            for (; attributes[0]; attributes += 2) {
                if (std::strchr(attributes[0], ':') && named(localName(attributes[0]), "id"))
                    id = QString::fromUtf8(attributes[1]);
                else if (named(attributes[0], "name"))
                    name = QString::fromUtf8(attributes[1]);
            }
            sheetRelationshipIds.append(id);
            sheetNames.append(name);
        }
    }

    void endElement(const char* local) override
    {
        if (named(local, "sheets"))
            feed->finish();
    }
};

// The number format kind of each cell style (<cellXfs><xf>), by style index.
struct StylesHandler : PartHandler {
    QHash<int, NumberFormatKind> customFormats;
    QVector<int> styleFormatIds;
    bool inCellXfs = false;

    void startElement(const char* local, const char** attributes) override
    {
        int id = 0;
        if (named(local, "numFmt")) {
            if (parseInteger(attributeValue(attributes, "numFmtId"), id))
                customFormats.insert(id, numberFormatCodeKind(attributeText(attributes, "formatCode")));
        } else if (named(local, "cellXfs")) {
            inCellXfs = true;
        } else if (inCellXfs && named(local, "xf")) {
            parseInteger(attributeValue(attributes, "numFmtId"), id);
            styleFormatIds.append(id);
        }
    }

    void endElement(const char* local) override
    {
        if (named(local, "cellXfs"))
            feed->finish();
    }

    QVector<NumberFormatKind> styleKinds() const
    {
        QVector<NumberFormatKind> kinds;
        kinds.reserve(styleFormatIds.size());
        for (int id : styleFormatIds)
            kinds.append(customFormats.value(id, builtInNumberFormatKind(id)));
        return kinds;
    }
};

// --- worksheets ------------------------------------------------------------

// What every sheet of one workbook reads with: fixed once the workbook is open.
struct WorkbookContext {
    QVector<QString> sharedStrings;
    // False when some shared strings could not be read: the cells that use
    // one of them are named.
    bool sharedStringsComplete = true;
    PartFailures failures; // the shared strings' and the styles'

    QVector<NumberFormatKind> styleKinds;
    DateSystem dateSystem = DateSystem::Date1900;
    XlsxReadOptions options;
};

enum class CellType { Number, SharedString, InlineString, Boolean, Error, FormulaString, IsoDate };

CellType cellTypeOf(const char* t)
{
    if (!t || !*t || named(t, "n"))
        return CellType::Number;
    if (named(t, "s"))
        return CellType::SharedString;
    if (named(t, "inlineStr"))
        return CellType::InlineString;
    if (named(t, "b"))
        return CellType::Boolean;
    if (named(t, "e"))
        return CellType::Error;
    if (named(t, "d"))
        return CellType::IsoDate;
    return CellType::FormulaString; // "str", and any other type: the text as stored
}

// A reference such as "B12" as 1-based row and column; false when it is
// malformed or outside the grid.
bool parseCellReference(const char* reference, int& row, int& column)
{
    int col = 0;
    int i = 0;
    for (; i < 4; ++i) {
        const char c = reference[i];
        if (c >= 'A' && c <= 'Z')
            col = col * 26 + (c - 'A' + 1);
        else if (c >= 'a' && c <= 'z')
            col = col * 26 + (c - 'a' + 1);
        else
            break;
    }
    if (col == 0 || col > maxColumns)
        return false;
    int r = 0;
    if (!parseInteger(reference + i, r) || r < 1 || r > maxRows)
        return false;
    row = r;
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
class SheetRowReader : public XmlHandler
{
public:
    enum class Mode { Values, Presence };

    SheetRowReader(std::shared_ptr<ZipPackage> zip, std::shared_ptr<const WorkbookContext> context,
                   QString part, Mode mode)
        : m_zip(std::move(zip)), m_context(std::move(context)), m_part(std::move(part)), m_mode(mode)
    {
    }

    bool open(QString& error) { return openFeed(m_context->options.generalXmlParser, error); }

    // The next row that holds values, its cells in column order, each after
    // every cell returned before; false at the end of the sheet or on an
    // error (failed()).
    bool nextRow(QVector<SheetCell>& cells)
    {
        cells.clear();
        m_rowReady = false;
        if (!m_openError.isEmpty())
            return false;
        bool suspended = m_feed->proceed();
        if (!suspended && m_scanner && m_scanner->needsGeneralParser()) {
            QString error;
            if (!openFeed(true, error)) {
                m_openError = error;
                return false;
            }
            suspended = m_feed->proceed();
        }
        if (!suspended || !m_rowReady)
            return false;
        cells.swap(m_rowCells);
        return true;
    }

    bool failed() const { return !errorString().isEmpty(); }
    QString errorString() const
    {
        if (!m_openError.isEmpty())
            return m_openError;
        const QString feedError = m_feed->errorString();
        return feedError.isEmpty() && m_missedSharedString ? opc::sharedStringCellsUnread() : feedError;
    }
    // From the next row on.
    void setMode(Mode mode) { m_mode = mode; }
    // Whether a row came with cells at or before a cell already returned
    // (rows written out of order); those cells were left out.
    bool outOfOrder() const { return m_outOfOrder; }
    // Returns every row's cells, sorted within the row but not against the
    // rows before: for a reader that sorts the whole sheet itself.
    void keepRowsOutOfOrder() { m_keepOutOfOrder = true; }

    void startElement(const char* local, const char** attributes) override
    {
        if (!m_inSheetData) {
            m_inSheetData = named(local, "sheetData");
        } else if (m_inCell) {
            if (named(local, "v")) {
                m_inValue = true;
            } else if (named(local, "is")) {
                m_inInline = true;
                m_type = CellType::InlineString;
                m_inlineText.clear();
            } else if (m_inInline) {
                m_inlineText.start(local);
            }
        } else if (named(local, "c")) {
            startCell(attributes);
        } else if (named(local, "row")) {
            startRow(attributes);
        }
    }

    void endElement(const char* local) override
    {
        if (m_inCell) {
            if (named(local, "c")) {
                endCell();
            } else if (named(local, "v")) {
                m_inValue = false;
            } else if (named(local, "is")) {
                m_inInline = false;
            } else if (m_inInline) {
                m_inlineText.end(local);
            }
        } else if (named(local, "row")) {
            keepInOrder(m_rowCells, true);
            if (!m_rowCells.isEmpty()) {
                m_rowReady = true;
                m_feed->suspend();
            }
        } else if (named(local, "sheetData") && m_inSheetData) {
            // Nothing after the cell data holds values.
            m_feed->finish();
        }
    }

    void characters(const char* text, int length) override
    {
        if (m_inValue)
            m_stored.append(text, size_t(length));
        else if (m_inInline)
            m_inlineText.characters(text, length);
        else
            return;
        // One cell's text past the budget ends the sheet there; the cells
        // before it are kept.
        if (qint64(m_stored.size()) + qint64(m_inlineText.text().size()) > readLimits().xmlTextBytes) {
            m_openError = QStringLiteral("%1 has an XML text longer than its budget").arg(m_part);
            m_feed->finish();
        }
    }

private:
    bool openFeed(bool generalParser, QString& error)
    {
        std::unique_ptr<LimitedMemberDevice> device =
            openLimitedMember(*m_zip, m_part, m_context->options.maxSheetSize, error);
        if (!device)
            return false;
        m_scanner = nullptr;
        if (generalParser) {
            m_feed = openExpatFeed(std::move(device), *this);
        } else {
            std::unique_ptr<SheetXmlScanner> scanner = openSheetXmlScanner(std::move(device), *this);
            m_scanner = scanner.get();
            m_feed = std::move(scanner);
        }
        return true;
    }

    void startRow(const char** attributes)
    {
        int number = 0;
        m_rowNumber = parseInteger(attributeValue(attributes, "r"), number) && number >= 1 && number <= maxRows
            ? number
            : m_rowNumber + 1;
        m_column = 0;
        m_rowCells.clear();
    }

    void startCell(const char** attributes)
    {
        m_inCell = true;
        m_cellRow = m_rowNumber;
        m_cellColumn = m_column + 1;
        m_type = CellType::Number;
        m_style = 0;
        for (; attributes[0]; attributes += 2) {
            const char* name = attributes[0];
            const char* value = attributes[1];
            if (named(name, "r"))
                parseCellReference(value, m_cellRow, m_cellColumn);
            else if (named(name, "t"))
                m_type = cellTypeOf(value);
            else if (named(name, "s"))
                parseInteger(value, m_style);
        }
        m_column = m_cellColumn;
        m_stored.clear();
        m_inlineText.clear();
    }

    void endCell()
    {
        m_inCell = m_inValue = m_inInline = false;
        const std::string& stored = m_type == CellType::InlineString ? m_inlineText.text() : m_stored;
        if (m_cellColumn > maxColumns || stored.empty())
            return;
        QString value = m_mode == Mode::Values ? cellValue(stored) : presence(stored);
        if (!value.isEmpty())
            m_rowCells.append({m_cellRow, m_cellColumn, std::move(value)});
        if (m_rowCells.size() > 4 * maxColumns)
            keepInOrder(m_rowCells, false);
    }

    const QString* sharedString(const std::string& stored) const
    {
        int index = 0;
        const std::from_chars_result parsed = std::from_chars(stored.data(), stored.data() + stored.size(), index);
        if (parsed.ec != std::errc() || parsed.ptr != stored.data() + stored.size() || index < 0)
            return nullptr;
        if (index >= m_context->sharedStrings.size()) {
            if (!m_context->sharedStringsComplete)
                m_missedSharedString = true;
            return nullptr;
        }
        return &m_context->sharedStrings[index];
    }

    NumberFormatKind formatKind() const
    {
        return m_style >= 0 && m_style < m_context->styleKinds.size() ? m_context->styleKinds[m_style]
                                                                       : NumberFormatKind::Number;
    }

    // A non-empty marker when the cell holds a value, without building it.
    QString presence(const std::string& stored) const
    {
        static const QString present = QStringLiteral("1");
        if (m_type == CellType::SharedString) {
            const QString* text = sharedString(stored);
            return text && !text->isEmpty() ? present : QString();
        }
        return present;
    }

    QString cellValue(const std::string& stored) const
    {
        switch (m_type) {
        case CellType::SharedString: {
            const QString* text = sharedString(stored);
            return text ? *text : QString();
        }
        case CellType::Boolean:
            if (stored == "1" || stored == "true")
                return QStringLiteral("TRUE");
            if (stored == "0" || stored == "false")
                return QStringLiteral("FALSE");
            break;
        case CellType::Number: {
            double number = 0;
            if (parseStoredNumber(stored.data(), stored.data() + stored.size(), number))
                return formatCellNumber(number, formatKind(), m_context->dateSystem);
            break;
        }
        case CellType::IsoDate: {
            const QDateTime moment = QDateTime::fromString(QString::fromLatin1(stored.data(), int(stored.size())),
                                                           Qt::ISODate);
            if (!moment.isValid())
                break;
            return formatKind() == NumberFormatKind::Date ? moment.date().toString(Qt::ISODate)
                                                          : moment.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
        }
        case CellType::InlineString:
        case CellType::Error:
        case CellType::FormulaString:
            break;
        }
        return stringFromUtf8(stored);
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
            if (!m_keepOutOfOrder
                && (cell.row < m_lastRow || (cell.row == m_lastRow && cell.column <= m_lastColumn))) {
                m_outOfOrder = true;
                continue;
            }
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

    // Declared first: the feed and its member device go before the package.
    std::shared_ptr<ZipPackage> m_zip;
    std::shared_ptr<const WorkbookContext> m_context;
    QString m_part;
    Mode m_mode;
    std::unique_ptr<XmlFeed> m_feed;
    SheetXmlScanner* m_scanner = nullptr; // m_feed, when it is the scanner
    QString m_openError;
    mutable bool m_missedSharedString = false;
    bool m_outOfOrder = false;
    bool m_keepOutOfOrder = false;

    bool m_inSheetData = false;
    bool m_inCell = false;
    bool m_inValue = false;
    bool m_inInline = false;
    bool m_rowReady = false;
    int m_rowNumber = 0;
    int m_column = 0;
    int m_cellRow = 0;
    int m_cellColumn = 0;
    CellType m_type = CellType::Number;
    int m_style = 0;
    std::string m_stored;
    RichTextCollector m_inlineText;
    QVector<SheetCell> m_rowCells;
    int m_lastRow = 0;
    int m_lastColumn = 0;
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
        QString name;
        // A sheet whose rows are stored out of order, read whole and sorted.
        std::optional<QVector<SheetCell>> sortedCells;
    };

    XlsxWorkbook(std::shared_ptr<ZipPackage> zip, std::shared_ptr<const WorkbookContext> context,
                 QVector<Sheet> sheets)
        : m_zip(std::move(zip)), m_context(std::move(context)), m_sheets(std::move(sheets)),
          m_cache(m_context->options.sheetCacheSize)
    {
    }

    int sheetCount() const override { return m_sheets.size(); }

    // With what the package holds wrong (members of one name, members found
    // damaged after a sheet was read).
    PartFailures workbookFailures() const override
    {
        return m_context->failures + m_zip->failuresBeside(m_context->failures);
    }

    QString sheetName(int sheet) const override
    {
        const QString& name = m_sheets.value(sheet).name;
        return name.isEmpty() ? WorkbookSource::sheetName(sheet) : name;
    }

    bool usedRange(int sheet, CellRange& range, QString& error) override
    {
        if (sheet < 0 || sheet >= m_sheets.size()) {
            error = BookkeptWorkbook::noSuchSheet(sheet);
            return false;
        }
        Sheet& entry = m_sheets[sheet];
        if (!entry.range && entry.rangeError.isEmpty())
            measure(sheet);
        if (entry.range)
            range = *entry.range;
        error = entry.rangeError;
        return error.isEmpty();
    }

    std::unique_ptr<SheetStream> openSheet(int sheet, QString& error) override
    {
        if (sheet < 0 || sheet >= m_sheets.size()) {
            error = BookkeptWorkbook::noSuchSheet(sheet);
            return nullptr;
        }
        Sheet& entry = m_sheets[sheet];
        if (!entry.range && entry.rangeError.isEmpty())
            measure(sheet);
        if (entry.sortedCells)
            return std::make_unique<CachedSheetStream>(*entry.sortedCells);
        if (std::unique_ptr<SheetStream> kept = m_cache.take(sheet))
            return kept;
        if (entry.part.isEmpty()) {
            error = entry.rangeError;
            return nullptr;
        }
        auto reader = std::make_unique<SheetRowReader>(m_zip, m_context, m_sheets[sheet].part,
                                                       SheetRowReader::Mode::Values);
        if (!reader->open(error))
            return nullptr;
        return std::make_unique<XlsxSheetStream>(std::move(reader));
    }

private:
    // One pass over the sheet that notes where values are. The cells of a
    // small sheet are kept on the way, so that its stream, which usually
    // follows, need not inflate and parse the sheet again; past the cache
    // size only the positions are noted.
    void measure(int sheet)
    {
        Sheet& entry = m_sheets[sheet];
        if (entry.part.isEmpty()) {
            entry.rangeError = QStringLiteral("the workbook names a sheet that the package lacks");
            return;
        }
        auto reader = std::make_unique<SheetRowReader>(m_zip, m_context, entry.part, SheetRowReader::Mode::Values);
        if (!reader->open(entry.rangeError))
            return;
        SheetRowReader& rows = *reader;
        XlsxSheetStream stream(std::move(reader));
        const CellRange range =
            m_cache.measure(sheet, stream, [&rows] { rows.setMode(SheetRowReader::Mode::Presence); });
        // A sheet that fails part way keeps the range of the cells before the
        // failure (and the cells, when kept): they are searched.
        if (rows.failed())
            entry.rangeError = rows.errorString();
        entry.range = range;
        if (rows.outOfOrder()) {
            m_cache.take(sheet);
            readSorted(entry);
        }
    }

    // A sheet whose rows are not stored in ascending order cannot be
    // streamed in order: its cells are read whole, sorted by position (the
    // last of cells that share one kept), and handed out from memory.
    void readSorted(Sheet& entry)
    {
        SheetRowReader rows(m_zip, m_context, entry.part, SheetRowReader::Mode::Values);
        rows.keepRowsOutOfOrder();
        entry.rangeError.clear();
        if (!rows.open(entry.rangeError))
            return;
        QVector<SheetCell> cells;
        QVector<SheetCell> row;
        qint64 bytes = 0;
        while (rows.nextRow(row)) {
            for (SheetCell& cell : row) {
                bytes += keptCellSize(cell);
                cells.append(std::move(cell));
            }
            if (bytes > maxSortedSheetBytes) {
                entry.rangeError = QStringLiteral("the rows are stored out of order and their cells take more "
                                                  "than %1 MiB; the rest of the sheet is not read")
                                       .arg(maxSortedSheetBytes >> 20);
                break;
            }
        }
        if (entry.rangeError.isEmpty() && rows.failed())
            entry.rangeError = rows.errorString();
        std::stable_sort(cells.begin(), cells.end(), positionBefore);
        int kept = 0;
        BoundingBox box;
        for (int i = 0; i < cells.size(); ++i) {
            if (kept > 0 && cells[kept - 1].row == cells[i].row && cells[kept - 1].column == cells[i].column)
                cells[kept - 1] = std::move(cells[i]);
            else
                cells[kept++] = std::move(cells[i]);
        }
        cells.resize(kept);
        for (const SheetCell& cell : cells)
            box.add(cell.row, cell.column);
        entry.range = box.range();
        entry.sortedCells = std::move(cells);
    }

    std::shared_ptr<ZipPackage> m_zip;
    std::shared_ptr<const WorkbookContext> m_context;
    QVector<Sheet> m_sheets;
    SheetCellCache m_cache;
};

} // namespace

std::unique_ptr<WorkbookSource> openXlsxWorkbook(const QString& path, QString& error,
                                                 const XlsxReadOptions& options)
{
    auto zip = std::make_shared<ZipPackage>();
    if (!zip->open(path)) {
        error = hasCompoundFileSignature(path) ? ooxmlOpenFailure(path, zip->errorString())
                                               : QStringLiteral("not an OOXML package: %1").arg(zip->errorString());
        return nullptr;
    }
    const QString workbookPart =
        opc::findMainPart(*zip, QStringLiteral("xl/workbook.xml"), options.maxSmallPartSize, error);
    if (workbookPart.isEmpty())
        return nullptr;
    if (!zip->contains(workbookPart)) {
        error = QStringLiteral("not a spreadsheet package: %1 is missing").arg(workbookPart);
        return nullptr;
    }
    WorkbookHandler workbook;
    opc::Relationships relationships;
    if (!parseWholePart(*zip, workbookPart, options.maxSmallPartSize, workbook, error, &workbook.feed)
        || !opc::readRelationships(*zip, workbookPart, options.maxSmallPartSize, relationships, error))
        return nullptr;

    auto context = std::make_shared<WorkbookContext>();
    context->options = options;
    context->dateSystem = workbook.date1904 ? DateSystem::Date1904 : DateSystem::Date1900;
    // Damaged or oversized shared strings or styles are failures of those
    // parts: the sheets are read without what they lost (a cell whose
    // string is missing is named with its sheet, a lost number format shows
    // a date as its number).
    for (const opc::Relationship& relationship : relationships.all) {
        if (!zip->contains(relationship.part))
            continue;
        if (relationship.type == QLatin1String("sharedStrings")) {
            const QString failure = readSharedStrings(*zip, relationship.part, options, context->sharedStrings,
                                                      context->sharedStringsComplete);
            if (!failure.isEmpty())
                context->failures.append({QStringLiteral("shared strings"), failure});
        } else if (relationship.type == QLatin1String("styles")) {
            StylesHandler styles;
            QString failure;
            if (parseWholePart(*zip, relationship.part, options.maxSmallPartSize, styles, failure, &styles.feed))
                context->styleKinds = styles.styleKinds();
            else
                context->failures.append({QStringLiteral("styles"), failure});
        }
        if (readInterrupted()) {
            error = budgetreason::interrupted();
            return nullptr;
        }
    }

    // Worksheets and Excel 4.0 macro sheets, which Excel counts among the
    // worksheets; chart sheets and dialog sheets have relationships of their
    // own types.
    // A part that several entries name is one sheet, read once.
    QVector<XlsxWorkbook::Sheet> sheets;
    QSet<QString> sheetParts;
    for (int i = 0; i < workbook.sheetRelationshipIds.size(); ++i) {
        const QString name = workbook.sheetNames.value(i);
        const opc::Relationship* found = relationships.withId(workbook.sheetRelationshipIds.at(i));
        if (!found) {
            sheets.append({QString(), std::nullopt, QString(), name, std::nullopt});
            continue;
        }
        if (!opc::isWorksheetRelationship(found->type) || sheetParts.contains(found->part))
            continue;
        sheetParts.insert(found->part);
        sheets.append({zip->contains(found->part) ? found->part : QString(), std::nullopt, QString(), name, std::nullopt});
    }
    return std::make_unique<XlsxWorkbook>(std::move(zip), std::move(context), std::move(sheets));
}

std::unique_ptr<WorkbookSource> openXlsxWorkbook(const QString& path, QString& error)
{
    return openXlsxWorkbook(path, error, XlsxReadOptions());
}

} // namespace formats
