#include "formats/ods/odsworkbook.h"

#include "formats/common/cellvalueformat.h"
#include "formats/common/workbookbookkeeping.h"
#include "formats/common/opendocumentmanifest.h"
#include "formats/common/packagexml.h"
#include "formats/common/readbudget.h"
#include "formats/common/sheetcellcache.h"
#include "formats/common/xmlmarkupguard.h"
#include "formats/common/xmlpullreader.h"
#include "formats/common/zippackage.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <cmath>
#include <string>
#include <string_view>
#include <vector>

namespace formats {

namespace {

using namespace std::string_view_literals;

constexpr std::string_view officeNamespace("urn:oasis:names:tc:opendocument:xmlns:office:1.0");
constexpr std::string_view tableNamespace("urn:oasis:names:tc:opendocument:xmlns:table:1.0");
constexpr std::string_view textNamespace("urn:oasis:names:tc:opendocument:xmlns:text:1.0");

const QString encryptedMessage = QStringLiteral("the file is encrypted");

// The largest repeat count taken from a file; a value past it is damage.
constexpr int maxColumns = 1 << 20;
constexpr int maxRows = 1 << 24;
// A run of spaces written as <text:s text:c="n"/>; larger counts are clamped.
constexpr int maxSpaceRun = 1024;

bool isOdfWhitespace(char c)
{
    return c == 0x20 || c == 0x09 || c == 0x0A || c == 0x0D;
}

int repeatCount(const XmlAttributes& attributes, std::string_view name, int limit)
{
    bool ok = false;
    const qint64 count = toQString(attributes.value(tableNamespace, name)).toLongLong(&ok);
    if (!ok || count < 1)
        return 1;
    return int(std::min<qint64>(count, limit));
}

// "2024-03-05" stays; "2024-03-05T14:30:00.6" is rounded to the second.
QString dateValueText(const QString& value)
{
    if (!value.contains(QLatin1Char('T')))
        return value;
    QDateTime dateTime = QDateTime::fromString(value, Qt::ISODateWithMs);
    if (!dateTime.isValid())
        return value;
    dateTime = dateTime.addMSecs(500);
    return dateTime.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
}

// An ISO 8601 duration such as "PT14H30M00S" or "PT36H00M00.5S" as the time
// of day a spreadsheet shows for it: seconds after 1899-12-30T00:00:00.
QString timeValueText(const QString& text)
{
    if (!text.startsWith(QLatin1String("PT")) && !text.startsWith(QLatin1String("-PT")))
        return text;
    double seconds = 0;
    double number = 0;
    QString digits;
    for (int i = text.indexOf(QLatin1Char('T')) + 1; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isDigit() || c == QLatin1Char('.')) {
            digits += c;
            continue;
        }
        number = digits.toDouble();
        digits.clear();
        if (c == QLatin1Char('H'))
            seconds += number * 3600;
        else if (c == QLatin1Char('M'))
            seconds += number * 60;
        else if (c == QLatin1Char('S'))
            seconds += number;
    }
    if (text.startsWith(QLatin1Char('-')))
        seconds = -seconds;
    const QDateTime base(QDate(1899, 12, 30), QTime(0, 0), Qt::UTC);
    return base.addSecs(qint64(std::llround(seconds))).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
}

// Streams the cells of one sheet (table:table) of content.xml or a flat file.
class OdsSheetStream : public SheetStream
{
public:
    OdsSheetStream(std::unique_ptr<QIODevice> device, std::shared_ptr<ZipPackage> package)
        : m_package(std::move(package))
        , m_device(std::move(device))
    {
        m_xml.setDevice(m_device.get());
    }

    // Moves to the start of sheet (0-based); false when there is no such sheet.
    bool seekSheet(int sheet)
    {
        // Counting starts from where the stream stands, so the index matches the workbook's sheet
        // number only on a newly opened stream.
        QString name;
        for (int index = 0; nextSheet(name); ++index) {
            if (index == sheet)
                return true;
        }
        return false;
    }

    // Moves to the first sheet, or from inside a sheet to the next one;
    // false when there is none. name gets the sheet's name.
    bool nextSheet(QString& name)
    {
        if (m_inSheet) {
            skipToEndOfSheet();
        } else if (!m_inSpreadsheet) {
            while (!m_xml.atEnd() && !m_inSpreadsheet) {
                m_inSpreadsheet = m_xml.readNext() == XmlPullReader::StartElement
                                  && m_xml.namespaceUri() == officeNamespace && m_xml.name() == "spreadsheet"sv;
            }
        }
        while (m_inSpreadsheet && m_xml.readNextStartElement()) {
            if (m_xml.namespaceUri() == tableNamespace && m_xml.name() == "table"sv) {
                name = toQString(m_xml.attributes().value(tableNamespace, "name"sv));
                startSheet();
                return true;
            }
            m_xml.skipCurrentElement();
        }
        m_inSpreadsheet = false;
        return false;
    }

    // The XML could not be read on (not well-formed, or a member that does
    // not inflate): nothing after this point is known.
    bool contentFailed() const { return m_xml.hasError() || zipMemberFailed(); }
    // Why, once contentFailed(); the reason given before, if any.
    QString contentFailure()
    {
        // Besides filling in the reason, this drops the cells still waiting in the current row.
        finish();
        return m_error;
    }
    // This clears the text alone. The reader and the device stay failed, so contentFailed() still
    // answers true and contentFailure() can build the reason again.
    void clearError() { m_error.clear(); }

    bool next(SheetCell& cell) override
    {
        // A repeated row is parsed once and replayed under the next row number. A row at 5 with
        // two values and a repeat count of 3 leaves m_rowRepeats at 2 and gives six cells, two
        // each for rows 5, 6 and 7.
        while (m_pending >= m_rowCells.size()) {
            if (m_rowRepeats > 0) {
                --m_rowRepeats;
                ++m_row;
                m_pending = 0;
                continue;
            }
            if (!readRow())
                return false;
        }
        // The value is copied, not moved, because a repeated row delivers it again.
        const auto& [column, value] = m_rowCells[m_pending++];
        cell.row = m_row;
        cell.column = column;
        cell.value = value;
        return true;
    }

    QString errorString() const { return m_error; }

private:
    // Reads the next table-row of the sheet into m_rowCells; false at the end
    // of the sheet.
    bool readRow()
    {
        m_rowCells.clear();
        m_pending = 0;
        while (!m_xml.atEnd()) {
            const XmlPullReader::TokenType token = m_xml.readNext();
            if (token == XmlPullReader::EndElement) {
                if (m_xml.namespaceUri() == tableNamespace && m_xml.name() == "table"sv) {
                    m_inSheet = false;
                    return finish();
                }
                continue;
            }
            if (token != XmlPullReader::StartElement)
                continue;
            if (m_xml.namespaceUri() != tableNamespace) {
                m_xml.skipCurrentElement();
                continue;
            }
            const std::string_view name = m_xml.name();
            if (name == "table-row"sv) {
                if (readInterrupted()) {
                    m_error = budgetreason::interrupted();
                    return finish();
                }
                int repeats = repeatCount(m_xml.attributes(), "number-rows-repeated"sv, maxRows);
                // Rows past the grid hold nothing a spreadsheet shows; a
                // run of rows that crosses its end is cut there.
                const bool pastGrid = m_nextRow > maxRows;
                if (!pastGrid)
                    repeats = int(std::min<qint64>(repeats, maxRows - m_nextRow + 1));
                m_row = int(std::min<qint64>(m_nextRow, maxRows));
                m_nextRow = std::min<qint64>(m_nextRow + repeats, qint64(maxRows) + 1);
                if (!readCells())
                    return finish();
                if (pastGrid && !m_rowCells.empty()) {
                    if (m_error.isEmpty())
                        m_error = QStringLiteral("values past row %1 are left out").arg(maxRows);
                    m_rowCells.clear();
                }
                if (m_rowCells.empty())
                    continue;
                if (!chargeExpansion(qint64(m_rowCells.size()) * repeats))
                    return finish();
                m_rowRepeats = repeats - 1;
                return true;
            }
            if (name == "table-header-rows"sv || name == "table-rows"sv
                || name == "table-row-group"sv)
                continue; // rows inside
            m_xml.skipCurrentElement(); // columns, shapes, scenarios
        }
        return finish();
    }

    // The cells of the open table-row, up to its end.
    bool readCells()
    {
        int column = 1;
        while (m_xml.readNextStartElement()) {
            const std::string_view name = m_xml.name();
            if (m_xml.namespaceUri() != tableNamespace
                || (name != "table-cell"sv && name != "covered-table-cell"sv)) {
                m_xml.skipCurrentElement();
                continue;
            }
            const XmlAttributes attributes = m_xml.attributes();
            const int repeats = repeatCount(attributes, "number-columns-repeated"sv, maxColumns);
            QString value = cellValue(attributes);
            if (!value.isEmpty()) {
                if (!chargeExpansion(repeats))
                    return false;
                for (int i = 0; i < repeats && column + i < maxColumns; ++i)
                    m_rowCells.emplace_back(column + i, value);
            }
            column = std::min(maxColumns, column + repeats);
        }
        return !m_xml.hasError();
    }

    // Adds to the running total of the current sheet, which startSheet() sets back to zero.
    // Reaching odsMaxExpandedCells exactly is still allowed.
    bool chargeExpansion(qint64 cells)
    {
        m_expanded += cells;
        if (m_expanded <= odsMaxExpandedCells)
            return true;
        m_error = QStringLiteral("the sheet's repeated cells expand past %1 values").arg(odsMaxExpandedCells);
        m_rowCells.clear();
        return false;
    }

    // The cell's value from its attributes, or from its text; reads the cell
    // to its end.
    QString cellValue(const XmlAttributes& attributes)
    {
        const std::string_view type = attributes.value(officeNamespace, "value-type"sv);
        const auto office = [&attributes](std::string_view name) {
            return toQString(attributes.value(officeNamespace, name));
        };
        QString value;
        if (type == "float"sv || type == "percentage"sv || type == "currency"sv) {
            double number = 0;
            if (parseStoredNumber(office("value"sv), number))
                value = formatNumber(number);
        } else if (type == "date"sv) {
            value = dateValueText(office("date-value"sv));
        } else if (type == "time"sv) {
            value = timeValueText(office("time-value"sv));
        } else if (type == "boolean"sv) {
            const std::string_view flag = attributes.value(officeNamespace, "boolean-value"sv);
            value = (flag == "true"sv || flag == "1"sv) ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
        } else if (type == "string"sv && attributes.contains(officeNamespace, "string-value"sv)) {
            value = office("string-value"sv);
        }
        const QString text = readCellText();
        return value.isEmpty() ? text : value;
    }

    // The paragraphs of the open cell joined by "\n", whitespace collapsed as
    // the format defines it; annotations and drawings left out.
    QString readCellText()
    {
        QString text;
        bool firstParagraph = true;
        while (m_xml.readNextStartElement()) {
            if (m_xml.namespaceUri() == textNamespace && (m_xml.name() == "p"sv || m_xml.name() == "h"sv)) {
                if (!firstParagraph)
                    text += QLatin1Char('\n');
                firstParagraph = false;
                bool afterSpace = true;
                readInline(text, afterSpace);
            } else {
                m_xml.skipCurrentElement();
            }
        }
        return text;
    }

    void readInline(QString& text, bool& afterSpace)
    {
        while (!m_xml.atEnd()) {
            const XmlPullReader::TokenType token = m_xml.readNext();
            if (token == XmlPullReader::EndElement)
                return;
            if (token == XmlPullReader::Characters) {
                std::string collapsed;
                for (const char c : m_xml.text()) {
                    if (isOdfWhitespace(c)) {
                        if (!afterSpace)
                            collapsed += ' ';
                        afterSpace = true;
                    } else {
                        collapsed += c;
                        afterSpace = false;
                    }
                }
                appendUtf8(text, collapsed);
                continue;
            }
            if (token != XmlPullReader::StartElement)
                continue;
            const std::string_view name = m_xml.name();
            if (m_xml.namespaceUri() != textNamespace) {
                m_xml.skipCurrentElement(); // annotations, frames
            } else if (name == "s"sv) {
                bool ok = false;
                const int count = toQString(m_xml.attributes().value(textNamespace, "c"sv)).toInt(&ok);
                text += QString(ok ? qBound(0, count, maxSpaceRun) : 1, QLatin1Char(' '));
                afterSpace = false;
                m_xml.skipCurrentElement();
            } else if (name == "tab"sv) {
                text += QLatin1Char('\t');
                afterSpace = false;
                m_xml.skipCurrentElement();
            } else if (name == "line-break"sv) {
                text += QLatin1Char('\n');
                afterSpace = false;
                m_xml.skipCurrentElement();
            } else if (name == "note"sv) {
                m_xml.skipCurrentElement();
            } else {
                readInline(text, afterSpace); // span, a, fields
            }
        }
    }

    // Called with the reader on the sheet's start tag. m_error is left alone, so a caller that
    // walks several sheets has to clear it between them.
    void startSheet()
    {
        m_inSheet = true;
        m_rowCells.clear();
        m_pending = 0;
        m_row = 0;
        m_nextRow = 1;
        m_rowRepeats = 0;
        m_expanded = 0;
    }

    // Reads on to the end of the open sheet (its table:table element).
    void skipToEndOfSheet()
    {
        int nested = 0;
        while (m_inSheet && !m_xml.atEnd()) {
            const XmlPullReader::TokenType token = m_xml.readNext();
            const bool table = (token == XmlPullReader::StartElement || token == XmlPullReader::EndElement)
                               && m_xml.namespaceUri() == tableNamespace && m_xml.name() == "table"sv;
            if (table && token == XmlPullReader::StartElement)
                ++nested;
            else if (table && nested-- == 0)
                m_inSheet = false;
        }
        m_inSheet = false;
        m_rowCells.clear();
        m_pending = 0;
        m_rowRepeats = 0;
    }

    // A device of another type has no failure state to ask for and counts as not failed.
    bool zipMemberFailed() const
    {
        const auto* guarded = dynamic_cast<const GuardedXmlDevice*>(m_device.get());
        return guarded && guarded->failed();
    }

    // Ends reading, for a normal end of sheet as well as for a failure, and returns false so that
    // callers can return its result directly. A reason already in m_error is kept.
    bool finish()
    {
        // A source that failed (damage, or markup past the read budget) comes
        // first: the XML error it leaves behind is its effect.
        if (zipMemberFailed() && m_error.isEmpty())
            m_error = m_device->errorString();
        if (m_xml.hasError() && m_error.isEmpty())
            m_error = QStringLiteral("content.xml is not well-formed XML: %1 (line %2)")
                          .arg(m_xml.errorString())
                          .arg(m_xml.lineNumber());
        m_rowCells.clear();
        m_pending = 0;
        m_rowRepeats = 0;
        return false;
    }

    std::shared_ptr<ZipPackage> m_package; // keeps a member device's package open
    std::unique_ptr<QIODevice> m_device;
    XmlPullReader m_xml;
    std::vector<std::pair<int, QString>> m_rowCells;
    size_t m_pending = 0;
    int m_row = 0;
    qint64 m_nextRow = 1;
    int m_rowRepeats = 0;
    qint64 m_expanded = 0;
    bool m_inSpreadsheet = false;
    bool m_inSheet = false;
    QString m_error;
};

class OdsWorkbook : public WorkbookSource
{
public:
    OdsWorkbook(QString path, std::shared_ptr<ZipPackage> package, QString member)
        : m_path(std::move(path))
        , m_package(std::move(package))
        , m_member(std::move(member))
    {
    }

    // Reads the content once, over all sheets: their names and used ranges,
    // and their cells while they fit the budget. Past it the cells are let
    // go, and the sheets are then streamed in one more pass, each from where
    // the one before ended (see openSheet). False with a reason when the
    // content cannot be read.
    bool readContent(QString& error)
    {
        std::unique_ptr<OdsSheetStream> stream = openContent(error);
        if (!stream)
            return false;
        qint64 keptBytes = 0;
        m_keepingCells = true;
        QString name;
        while (stream->nextSheet(name)) {
            Sheet sheet;
            sheet.name = name;
            SheetCell cell;
            BoundingBox box;
            while (stream->next(cell)) {
                box.add(cell.row, cell.column);
                if (!m_keepingCells)
                    continue;
                keptBytes += keptCellSize(cell);
                if (keptBytes > defaultSheetCacheSize) {
                    m_keepingCells = false;
                    for (Sheet& before : m_sheets)
                        QVector<SheetCell>().swap(before.cells);
                    continue;
                }
                sheet.cells.append(std::move(cell));
            }
            if (!m_keepingCells)
                QVector<SheetCell>().swap(sheet.cells);
            sheet.range = box.range();
            sheet.error = stream->contentFailed() ? stream->contentFailure() : stream->errorString();
            stream->clearError();
            m_sheets.append(std::move(sheet));
            if (stream->contentFailed())
                break;
        }
        if (!stream->contentFailed())
            return true;
        // Damage part way: the sheets read before it stay and the sheet it
        // struck keeps what was read of it, named with the reason; with no
        // sheet begun, the file fails.
        if (!m_sheets.isEmpty())
            return true;
        error = stream->contentFailure();
        return false;
    }

    int sheetCount() const override { return m_sheets.size(); }

    // What the package holds wrong (members of one name, members found
    // damaged after they were left); none for a flat XML file.
    PartFailures workbookFailures() const override
    {
        return m_package ? m_package->failures() : PartFailures();
    }

    QString sheetName(int sheet) const override
    {
        const QString name = sheet >= 0 && sheet < m_sheets.size() ? m_sheets.at(sheet).name : QString();
        return name.isEmpty() ? WorkbookSource::sheetName(sheet) : name;
    }

    bool usedRange(int sheet, CellRange& range, QString& error) override
    {
        if (sheet < 0 || sheet >= m_sheets.size()) {
            error = BookkeptWorkbook::noSuchSheet(sheet);
            return false;
        }
        range = m_sheets.at(sheet).range;
        error = m_sheets.at(sheet).error;
        return error.isEmpty();
    }

    std::unique_ptr<SheetStream> openSheet(int sheet, QString& error) override
    {
        if (sheet < 0 || sheet >= m_sheets.size()) {
            error = BookkeptWorkbook::noSuchSheet(sheet);
            return nullptr;
        }
        if (m_keepingCells)
            return std::make_unique<CachedSheetStream>(m_sheets.at(sheet).cells);
        // Sheets asked for in order are read in one pass over the content;
        // one before the pass's position starts it again.
        if (!m_live || m_liveSheet > sheet || (m_liveSheet == sheet && m_liveHandedOut)) {
            m_live.reset();
            std::unique_ptr<OdsSheetStream> content = openContent(error);
            if (!content)
                return nullptr;
            m_live = std::shared_ptr<OdsSheetStream>(std::move(content));
            m_liveSheet = -1;
        }
        QString name;
        while (m_liveSheet < sheet) {
            if (!m_live->nextSheet(name)) {
                m_live.reset();
                error = QStringLiteral("sheet %1 cannot be found").arg(sheet + 1);
                return nullptr;
            }
            ++m_liveSheet;
            m_liveHandedOut = false;
        }
        m_liveHandedOut = true;
        return std::make_unique<LiveSheetStream>(m_live);
    }

private:
    // The open sheet of the pass over the content, for as long as the pass
    // stays on it.
    class LiveSheetStream : public SheetStream
    {
    public:
        explicit LiveSheetStream(std::shared_ptr<OdsSheetStream> content) : m_content(std::move(content)) {}
        bool next(SheetCell& cell) override { return m_content->next(cell); }

    private:
        std::shared_ptr<OdsSheetStream> m_content;
    };

    // Each call opens a device of its own at the start of the content, so several streams can be
    // in use without sharing a reading position.
    std::unique_ptr<OdsSheetStream> openContent(QString& error)
    {
        std::unique_ptr<QIODevice> device;
        if (m_package) {
            device = m_package->openMember(m_member);
            if (!device) {
                error = m_package->isEncrypted(m_member) ? encryptedMessage : m_package->errorString();
                return nullptr;
            }
        } else {
            auto file = std::make_unique<QFile>(m_path);
            if (!file->open(QIODevice::ReadOnly)) {
                error = file->errorString();
                return nullptr;
            }
            device = std::move(file);
        }
        // The markup is checked against the read budget as it streams.
        const QString part = m_package ? m_member : QFileInfo(m_path).fileName();
        return std::make_unique<OdsSheetStream>(std::make_unique<GuardedXmlDevice>(std::move(device), part),
                                                m_package);
    }

    QString m_path;
    std::shared_ptr<ZipPackage> m_package; // null for a flat XML file
    QString m_member;
    // A sheet as the first pass found it: its name, the range its cells
    // span, why it was read only in part (if it was), and its cells while
    // the whole workbook's fit the budget.
    struct Sheet {
        QString name;
        CellRange range;
        QString error;
        QVector<SheetCell> cells;
    };
    QVector<Sheet> m_sheets;
    bool m_keepingCells = true; // every sheet's cells are kept, or none

    // The second pass, at sheet m_liveSheet.
    std::shared_ptr<OdsSheetStream> m_live;
    int m_liveSheet = -1;
    bool m_liveHandedOut = false;
};

} // namespace

std::unique_ptr<WorkbookSource> openOdsWorkbook(const QString& path, QString& error)
{
    // Must be empty before the manifest check below, which treats any text in error as a failure.
    error.clear();
    std::shared_ptr<ZipPackage> package;
    QString member;
    const QByteArray head = firstBytesOf(path, 4);
    // The flat route needs both a .fods name and no zip signature. A zip file named .fods is thus
    // read as a package, and a file that is neither goes through the package route, whose failure
    // message explains it.
    if (head == QByteArray("PK\x03\x04", 4) || QFileInfo(path).suffix().compare(QLatin1String("fods"), Qt::CaseInsensitive) != 0) {
        package = std::make_shared<ZipPackage>();
        if (!package->open(path)) {
            error = packageOpenFailure(path, package->errorString());
            return nullptr;
        }
        if (manifestDeclaresEncryption(*package, error)) {
            error = encryptedMessage;
            return nullptr;
        }
        // A false result above means either no encryption or a manifest that could not be checked;
        // the error text separates the two.
        if (!error.isEmpty())
            return nullptr;
        member = findPackageMember(*package, QStringLiteral("content.xml"));
        if (member.isEmpty()) {
            error = QStringLiteral("the package has no content.xml");
            return nullptr;
        }
    }
    // For a flat file package is null and member empty, and the null package is what makes the
    // workbook read the path directly.
    auto workbook = std::make_unique<OdsWorkbook>(path, package, member);
    if (!workbook->readContent(error))
        return nullptr;
    return workbook;
}

} // namespace formats
