/*
 * Answers automation calls given by member name, from opening a workbook down to single cell
 * values, out of a WorkbookSource that reads the file. The workbook object owns the source, and
 * its sheets fetch it on each query, so after "Close()" they answer null. Each sheet has one
 * SheetCursor that walks the sheet's cells forward in row order, so callers should ask for cells
 * in reading order. A cell's text is moved from the cursor into the cell object and moved back
 * when that cell is released or destroyed. This ties lifetimes together: cells go before their
 * cursor, and streams before the source.
 */
#include "platform/automation/native/nativeworkbook.h"

#include <QtGlobal>

#include <new>

namespace automation::native {
using namespace formats;

// --- SheetCursor ---------------------------------------------------------

bool SheetCursor::open(WorkbookSource& source, int sheet, QString& error)
{
    // Clears the failure mark along with the position, so calling this directly tries again even
    // after a failed open.
    close();
    m_stream = source.openSheet(sheet, error);
    if (!m_stream) {
        m_failed = true;
        return false;
    }
    return true;
}

void SheetCursor::close()
{
    m_borrower = nullptr; // a lent value stays with its cell
    m_stream.reset();
    m_pending = SheetCell();
    m_hasPending = false;
    m_exhausted = false;
    m_failed = false;
    m_lastRow = 0;
    m_lastColumn = 0;
}

// True when the stored cell comes earlier in reading order than the position: (3,9) is before
// (4,1), but (4,1) is not before itself, so advanceTo() stops on an exact match.
bool SheetCursor::before(int row, int column, const SheetCell& cell)
{
    return cell.row < row || (cell.row == row && cell.column < column);
}

// Stops at the first stored cell at or after the position, which may lie well beyond it. That cell
// stays pending, so queries for the gap in front of it read nothing further from the stream.
void SheetCursor::advanceTo(int row, int column)
{
    while (!m_exhausted && (!m_hasPending || before(row, column, m_pending))) {
        m_borrower = nullptr; // a lent value stays with its cell
        // Memory that runs out ends the sheet's stream, as damage does.
        try {
            m_hasPending = m_stream->next(m_pending);
        } catch (const std::bad_alloc&) {
            // With nothing pending the sheet counts as exhausted: later positions come back empty
            // until a query behind the last one reopens the stream.
            m_hasPending = false;
        }
        m_exhausted = !m_hasPending;
    }
}

// Leaves cellValue untouched when there is no value, so the caller must pass an empty string. The
// string must also stay at its address until it is given back or the cursor moves on, because its
// address is kept as the borrower.
void SheetCursor::lendValueAt(WorkbookSource& source, int sheet, int row, int column, QString& cellValue)
{
    // Asking for the same position again is not behind. After a query for (3,2) that stopped at a
    // stored (5,1), (4,1) is answered without reading, while (3,1) reopens the sheet.
    const bool behind = row < m_lastRow || (row == m_lastRow && column < m_lastColumn);
    if (m_failed)
        return;
    if (!m_stream || behind) {
        QString error;
        if (!open(source, sheet, error))
            return;
    }
    m_lastRow = row;
    m_lastColumn = column;
    advanceTo(row, column);
    if (!m_hasPending || m_pending.row != row || m_pending.column != column)
        return;
    if (m_borrower) {
        cellValue = *m_borrower;
    } else {
        // The pending cell keeps its position but not its text, which is why a second query here
        // has to go through the borrower.
        cellValue = std::move(m_pending.value);
        m_borrower = &cellValue;
    }
}

bool SheetCursor::lendNextValueAt(WorkbookSource& source, int sheet, int row, int column,
                                  QString& cellValue, int& foundRow, int& foundColumn)
{
    lendValueAt(source, sheet, row, column, cellValue);
    if (m_failed || !m_hasPending || !m_stream)
        return false;
    foundRow = m_pending.row;
    foundColumn = m_pending.column;
    // For a query at (2,3) with the next value at (4,1), the first call only moves the stream
    // there and the second lends the value. The last position is then (4,1), so a later query for
    // (3,1) restarts the stream.
    if (foundRow != row || foundColumn != column) {
        // lendValueAt lends only a value at the very position.
        m_lastRow = foundRow;
        m_lastColumn = foundColumn;
        lendValueAt(source, sheet, foundRow, foundColumn, cellValue);
    }
    return true;
}

void SheetCursor::giveBack(QString& cellValue)
{
    // A string that got a copy, or whose cell the stream has passed, is not the borrower. Taking
    // its text would put it into the wrong pending cell.
    if (m_borrower != &cellValue)
        return;
    m_pending.value = std::move(cellValue);
    m_borrower = nullptr;
}

// --- Workbooks -----------------------------------------------------------

AutomationObject* NativeWorkbooks::querySubObject(const char* name, const QVariant& argument1,
                                                  const QVariant&)
{
    if (!isMember(name, "Open(const QString&)"))
        return nullptr;
    QString error;
    std::unique_ptr<WorkbookSource> source;
    if (application()->readers().openWorkbook)
        source = application()->readers().openWorkbook(argument1.toString(), error);
    // Also reached when no workbook reader is installed; the general reason then stands in for the
    // missing one.
    if (!source) {
        if (error.isEmpty())
            error = QStringLiteral("the workbook could not be read");
        application()->raiseException(NativeApplication::FileNotReadable, error);
        return nullptr;
    }
    // Damage of the workbook as a whole is named; its sheets are still read.
    for (const PartFailure& failure : source->workbookFailures())
        application()->tellUnreadPart(failure);
    return new NativeWorkbook(application(), this, std::move(source));
}

// --- Workbook ------------------------------------------------------------

NativeWorkbook::NativeWorkbook(NativeApplication* application, NativeObject* owner,
                               std::unique_ptr<WorkbookSource> source)
    : NativeObject(application, owner)
    , m_source(std::move(source))
{
}

// Members are destroyed before the base class, so without this call the source would be gone while
// sub-objects still existed.
NativeWorkbook::~NativeWorkbook()
{
    // The sheets' streams may use the source: they go first.
    release();
}

AutomationObject* NativeWorkbook::querySubObject(const char* name, const QVariant& argument1,
                                                 const QVariant&)
{
    if (isMember(name, "Worksheets"))
        return new NativeWorksheets(application(), this);
    if (isMember(name, "Worksheets(int)")) {
        const int sheet = argument1.toInt();
        // Callers count sheets from 1 and the source from 0, so "Worksheets(3)" reads sheet 2. An
        // argument that is no number converts to 0 and gives null.
        if (!m_source || sheet < 1 || sheet > m_source->sheetCount())
            return nullptr;
        return new NativeWorksheet(application(), this, sheet - 1);
    }
    return nullptr;
}

QVariant NativeWorkbook::dynamicCall(const char* function)
{
    if (isMember(function, "Close()"))
        release();
    return QVariant();
}

// The workbook object itself stays usable: a null source is the closed state that the sheets and
// the sheet count test for.
void NativeWorkbook::release()
{
    releaseDescendants();
    m_source.reset();
}

// --- Worksheets ----------------------------------------------------------

NativeWorksheets::NativeWorksheets(NativeApplication* application, NativeWorkbook* workbook)
    : NativeObject(application, workbook)
    , m_workbook(workbook)
{
}

QVariant NativeWorksheets::readProperty(const char* name)
{
    if (isMember(name, "Count"))
        return m_workbook->source() ? m_workbook->source()->sheetCount() : 0;
    return QVariant();
}

// --- Worksheet -----------------------------------------------------------

NativeWorksheet::NativeWorksheet(NativeApplication* application, NativeWorkbook* workbook, int sheet)
    : NativeObject(application, workbook)
    , m_workbook(workbook)
    , m_sheet(sheet)
{
}

AutomationObject* NativeWorksheet::querySubObject(const char* name, const QVariant& argument1,
                                                  const QVariant& argument2)
{
    if (isMember(name, "Cells(int,int)"))
        return cell(argument1.toInt(), argument2.toInt());
    if (isMember(name, "NextStoredCell(int,int)"))
        return nextStoredCell(argument1.toInt(), argument2.toInt());
    if (isMember(name, "UsedRange"))
        return usedRange();
    return nullptr;
}

// Measures the sheet and opens its stream early, so that both kinds of failure are told before any
// cell is asked for.
AutomationObject* NativeWorksheet::usedRange()
{
    WorkbookSource* source = m_workbook->source();
    if (!source)
        return nullptr;
    CellRange range;
    QString error;
    bool measured = false;
    try {
        measured = source->usedRange(m_sheet, range, error);
    } catch (const std::bad_alloc&) {
        // Drops a half-filled range, so running out of memory ends in null below instead of a
        // partial search.
        range = CellRange();
        error = budgetreason::outOfMemory();
    }
    if (!measured) {
        raiseSheetFailure(error);
        // The cells read before the failure are still searched.
        if (range.rowCount <= 0 || range.columnCount <= 0)
            return nullptr;
    }
    // A sheet whose cells cannot be streamed is reported here, once, rather
    // than as an empty value in each of its cells.
    if (range.rowCount > 0 && range.columnCount > 0 && !m_cursor.isOpen()
        && !m_cursor.open(*source, m_sheet, error)) {
        raiseSheetFailure(error);
        return nullptr;
    }
    // An empty sheet's used range is A1, one empty cell, as in the office
    // application.
    if (range.rowCount <= 0 || range.columnCount <= 0)
        range = CellRange{1, 1, 1, 1};
    range.firstRow = qMax(range.firstRow, 1);
    range.firstColumn = qMax(range.firstColumn, 1);
    return new NativeUsedRange(application(), this, range);
}

void NativeWorksheet::raiseSheetFailure(const QString& reason)
{
    application()->tellUnreadPart(PartFailure{sheetPartName(m_sheet), reason});
}

NativeWorksheet::~NativeWorksheet()
{
    // Cells give their values back to the cursor: they go while it is there.
    destroyOwned();
}

// Returns a cell object even where the sheet has no value. Its position is not set, so "Row" and
// "Column" stay invalid on it.
AutomationObject* NativeWorksheet::cell(int row, int column)
{
    WorkbookSource* source = m_workbook->source();
    if (!source)
        return nullptr;
    NativeCell* cell = takeCell();
    m_cursor.lendValueAt(*source, m_sheet, row, column, cell->value());
    return cell;
}

// The spare is made on first use and lent to one caller at a time; cells asked for meanwhile are
// separate objects that releaseSubObject() deletes.
NativeCell* NativeWorksheet::takeCell()
{
    if (m_spareHandedOut)
        return new NativeCell(application(), this, m_cursor);
    if (!m_spareCell)
        m_spareCell = new NativeCell(application(), this, m_cursor);
    m_spareHandedOut = true;
    return m_spareCell;
}

void NativeWorksheet::subObjectDestroyed(NativeObject* subObject)
{
    // A caller may destroy a cell rather than release it.
    if (subObject == m_spareCell) {
        // Otherwise the next takeCell() would hand out a dangling pointer.
        m_spareCell = nullptr;
        m_spareHandedOut = false;
    }
}

void NativeWorksheet::releaseSubObject(AutomationObject* subObject)
{
    if (subObject && subObject == m_spareCell) {
        // Resetting at release, not at reuse, returns the text to the cursor at once, so asking
        // for the same position again still finds it.
        m_spareCell->reset();
        m_spareHandedOut = false;
    } else {
        delete subObject;
    }
}

// A member of this adapter only (an office application has none of that
// name): the first cell with a value at or after the position, row by row.
AutomationObject* NativeWorksheet::nextStoredCell(int row, int column)
{
    WorkbookSource* source = m_workbook->source();
    if (!source)
        return nullptr;
    NativeCell* cell = takeCell();
    int foundRow = 0;
    int foundColumn = 0;
    if (!m_cursor.lendNextValueAt(*source, m_sheet, row, column, cell->value(), foundRow, foundColumn)) {
        // The cell was taken before the search, so it must go back, or the spare would count as
        // handed out for good.
        releaseSubObject(cell);
        return nullptr;
    }
    // The found position can differ from the one asked for: a search from (1,1) may end at (2,3),
    // and the caller learns that only from "Row" and "Column".
    cell->setPosition(foundRow, foundColumn);
    return cell;
}

void NativeWorksheet::release()
{
    // Cells still held by callers keep their text, since closing forgets the borrower and their
    // later giveBack() does nothing.
    m_cursor.close();
}

// --- Used range, counts, cells ------------------------------------------

NativeUsedRange::NativeUsedRange(NativeApplication* application, NativeObject* owner,
                                 const CellRange& range)
    : NativeObject(application, owner)
    , m_range(range)
{
}

AutomationObject* NativeUsedRange::querySubObject(const char* name, const QVariant&, const QVariant&)
{
    if (isMember(name, "Rows"))
        return new NativeCount(application(), this, m_range.rowCount);
    if (isMember(name, "Columns"))
        return new NativeCount(application(), this, m_range.columnCount);
    return nullptr;
}

QVariant NativeUsedRange::readProperty(const char* name)
{
    if (isMember(name, "Row"))
        return m_range.firstRow;
    if (isMember(name, "Column"))
        return m_range.firstColumn;
    // Of this adapter only: how many of the range's cells hold values.
    if (isMember(name, "StoredCellCount") && m_range.storedCells > 0)
        return m_range.storedCells;
    return QVariant();
}

NativeCount::NativeCount(NativeApplication* application, NativeObject* owner, int count)
    : NativeObject(application, owner)
    , m_count(count)
{
}

QVariant NativeCount::readProperty(const char* name)
{
    if (isMember(name, "Count"))
        return m_count;
    return QVariant();
}

NativeCell::NativeCell(NativeApplication* application, NativeObject* owner, SheetCursor& cursor)
    : NativeObject(application, owner)
    , m_cursor(cursor)
{
}

NativeCell::~NativeCell()
{
    m_cursor.giveBack(m_value);
}

void NativeCell::reset()
{
    m_cursor.giveBack(m_value);
    // Needed for a cell that held a copy or an outdated value, which giveBack() leaves in place;
    // the next query expects an empty string.
    m_value.clear();
    m_row = 0;
    m_column = 0;
}

QVariant NativeCell::readProperty(const char* name)
{
    if (isMember(name, "Value"))
        return m_value.isEmpty() ? QVariant() : QVariant(m_value);
    // Row 0 means no position was set, as rows count from 1.
    if (isMember(name, "Row") && m_row > 0)
        return m_row;
    if (isMember(name, "Column") && m_column > 0)
        return m_column;
    return QVariant();
}

} // namespace automation::native
