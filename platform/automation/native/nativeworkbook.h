#ifndef NATIVEWORKBOOK_H
#define NATIVEWORKBOOK_H

#include "platform/automation/native/nativeapplication.h"

namespace automation::native {
using namespace formats;

// Reads the cells of one sheet by position from its row-major stream.
// Queries in reading order cost one step of the stream each; a query behind
// the stream's position starts the stream again. Holds one cell at a time.
class SheetCursor
{
public:
    // Opens (or reopens) the stream of the sheet; false with a reason.
    bool open(WorkbookSource& source, int sheet, QString& error);
    bool isOpen() const { return m_stream != nullptr; }
    void close();

    // Puts the value at the 1-based position into cellValue, empty where the
    // sheet has no value. The value is lent rather than shared: it moves into
    // cellValue, and back with giveBack() when the cell goes, so that each
    // cell costs no reference-count round trips. While it is out, a query of
    // the same position copies it from the borrower.
    void lendValueAt(WorkbookSource& source, int sheet, int row, int column, QString& cellValue);
    // The same for the first cell with a value at or after the position in
    // reading order; false when there is none. Its position goes into
    // foundRow and foundColumn.
    bool lendNextValueAt(WorkbookSource& source, int sheet, int row, int column, QString& cellValue,
                         int& foundRow, int& foundColumn);
    // Takes back a value lent by lendValueAt(); nothing happens when the
    // stream has moved on or been closed since.
    void giveBack(QString& cellValue);

private:
    static bool before(int row, int column, const SheetCell& cell);
    void advanceTo(int row, int column);

    std::unique_ptr<SheetStream> m_stream;
    SheetCell m_pending;      // first cell at or after the last query
    QString* m_borrower = nullptr; // holds m_pending's value while it is lent
    bool m_hasPending = false;
    bool m_exhausted = false;
    bool m_failed = false;    // the last open failed: no retry until close()
    int m_lastRow = 0;
    int m_lastColumn = 0;
};

// "Workbooks": opens workbooks.
class NativeWorkbooks : public NativeObject
{
public:
    using NativeObject::NativeObject;
    AutomationObject* querySubObject(const char* name, const QVariant& argument1 = QVariant(),
                                     const QVariant& argument2 = QVariant()) override;
};

// One open workbook; its sheets read from the source until "Close()".
class NativeWorkbook : public NativeObject
{
public:
    NativeWorkbook(NativeApplication* application, NativeObject* owner,
                   std::unique_ptr<WorkbookSource> source);
    ~NativeWorkbook() override;

    AutomationObject* querySubObject(const char* name, const QVariant& argument1 = QVariant(),
                                     const QVariant& argument2 = QVariant()) override;
    QVariant dynamicCall(const char* function) override;
    void release() override;

    // Null once the workbook is closed.
    WorkbookSource* source() const { return m_source.get(); }

private:
    std::unique_ptr<WorkbookSource> m_source;
};

// "Worksheets": the sheet count.
class NativeWorksheets : public NativeObject
{
public:
    NativeWorksheets(NativeApplication* application, NativeWorkbook* workbook);
    QVariant readProperty(const char* name) override;

private:
    NativeWorkbook* m_workbook;
};

class NativeCell;

// One worksheet: its used range and its cells. One cell object serves every
// query whose cell the caller has released before the next: a sheet's cells
// cost no object each.
class NativeWorksheet : public NativeObject
{
public:
    NativeWorksheet(NativeApplication* application, NativeWorkbook* workbook, int sheet);

    AutomationObject* querySubObject(const char* name, const QVariant& argument1 = QVariant(),
                                     const QVariant& argument2 = QVariant()) override;
    void releaseSubObject(AutomationObject* subObject) override;
    void release() override;

    ~NativeWorksheet() override;

    const SheetCursor& cursor() const { return m_cursor; }

private:
    AutomationObject* usedRange();
    AutomationObject* cell(int row, int column);
    AutomationObject* nextStoredCell(int row, int column);
    // The spare cell unless it is handed out, else a new one.
    NativeCell* takeCell();
    void subObjectDestroyed(NativeObject* subObject) override;
    // Tells the caller that this sheet cannot be read, naming it.
    void raiseSheetFailure(const QString& reason);

    NativeWorkbook* m_workbook;
    int m_sheet; // 0-based
    SheetCursor m_cursor;
    NativeCell* m_spareCell = nullptr; // owned, as a sub-object
    bool m_spareHandedOut = false;
};

// The used range: "Row", "Column", and "Rows"/"Columns" with their "Count".
class NativeUsedRange : public NativeObject
{
public:
    NativeUsedRange(NativeApplication* application, NativeObject* owner, const CellRange& range);
    AutomationObject* querySubObject(const char* name, const QVariant& argument1 = QVariant(),
                                     const QVariant& argument2 = QVariant()) override;
    QVariant readProperty(const char* name) override;

private:
    CellRange m_range;
};

// A collection that only tells its "Count" (a range's rows or columns).
class NativeCount : public NativeObject
{
public:
    NativeCount(NativeApplication* application, NativeObject* owner, int count);
    QVariant readProperty(const char* name) override;

private:
    int m_count;
};

// One cell: its "Value" as text, invalid when empty, and its "Row" and
// "Column". The value is lent by the sheet's cursor and given back when the
// cell goes.
class NativeCell : public NativeObject, public RecycledMemory<NativeCell>
{
public:
    NativeCell(NativeApplication* application, NativeObject* owner, SheetCursor& cursor);
    ~NativeCell() override;
    QVariant readProperty(const char* name) override;

    // Gives the value back and forgets the position, to serve as another cell.
    void reset();

    QString& value() { return m_value; }
    void setPosition(int row, int column)
    {
        m_row = row;
        m_column = column;
    }

private:
    SheetCursor& m_cursor;
    QString m_value;
    int m_row = 0;
    int m_column = 0;
};

} // namespace automation::native

#endif
