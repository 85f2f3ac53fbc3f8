#ifndef FORMATS_DOCUMENT_H
#define FORMATS_DOCUMENT_H

#include "formats/common/partfailure.h"

#include <QString>
#include <QVector>

#include <climits>

#include <memory>

// What every format reader gives: a spreadsheet reader a WorkbookSource of
// sheets streamed cell by cell, a word-processor reader a DocumentText; and
// how either tells what it could not read (partfailure.h). The readers are
// opened through the format registry (formatregistry.h).
namespace formats {

// The bounding box of a sheet's non-empty cells, 1-based. A sheet without
// values has rowCount and columnCount 0.
struct CellRange {
    int firstRow = 0;
    int firstColumn = 0;
    int rowCount = 0;
    int columnCount = 0;
    // How many cells with values lie in it; 0 when the reader did not count
    // them.
    qint64 storedCells = 0;
};

// One non-empty cell: 1-based position and its value as text (numbers in
// their shortest round-trip form, dates by their format as ISO dates,
// booleans TRUE/FALSE, errors as written, e.g. "#DIV/0!").
struct SheetCell {
    int row = 0;
    int column = 0;
    QString value;
};

// The non-empty cells of one sheet, in row-major order (rows ascending, and
// columns ascending within a row). Holds at most what it needs for the row
// at hand, so memory stays bounded however large the sheet.
class SheetStream
{
public:
    virtual ~SheetStream();
    // The next cell; false at the end of the sheet or when the rest of it
    // cannot be read.
    virtual bool next(SheetCell& cell) = 0;
    // After next() gave false: why the rest of the sheet could not be read;
    // empty at the sheet's end.
    virtual QString errorString() const { return QString(); }
};

// The smallest range that holds every 1-based position added to it: the
// used range of a sheet, built as its cells are read.
class BoundingBox
{
public:
    // Without a branch: this runs for every cell or field a pass meets.
    void add(int row, int column)
    {
        ++m_added;
        m_firstRow = qMin(m_firstRow, row);
        m_lastRow = qMax(m_lastRow, row);
        m_firstColumn = qMin(m_firstColumn, column);
        m_lastColumn = qMax(m_lastColumn, column);
    }
    // Empty (rowCount and columnCount 0) when nothing was added.
    CellRange range() const
    {
        if (m_lastRow == 0)
            return CellRange();
        return {m_firstRow, m_firstColumn, m_lastRow - m_firstRow + 1, m_lastColumn - m_firstColumn + 1,
                m_added};
    }

private:
    qint64 m_added = 0;
    int m_firstRow = INT_MAX;
    int m_lastRow = 0;
    int m_firstColumn = INT_MAX;
    int m_lastColumn = 0;
};

// The bounding box of the cells that stream hands out, read to its end.
CellRange boundingRangeOf(SheetStream& stream);

// A workbook opened for reading: its worksheets in workbook order (chart
// sheets and other non-cell sheets are not counted).
class WorkbookSource
{
public:
    virtual ~WorkbookSource();
    virtual int sheetCount() const = 0;
    // For 0 <= sheet < sheetCount(); false with a reason when the sheet cannot
    // be read (a failure of that sheet only: see partfailure.h). A sheet read
    // in part (damaged or past its budget further on) gives false with the
    // range of the cells read before the failure, which its stream hands
    // out; range stays empty when nothing of the sheet could be read.
    virtual bool usedRange(int sheet, CellRange& range, QString& error) = 0;
    virtual std::unique_ptr<SheetStream> openSheet(int sheet, QString& error) = 0;
    // The sheet's name as the workbook gives it; "Sheet" and its 1-based
    // number where a format keeps no name.
    virtual QString sheetName(int sheet) const;
    // What of the workbook as a whole could not be read although it opened
    // (damage in its globals after the sheet list): its sheets are still
    // read. Empty for most workbooks.
    virtual PartFailures workbookFailures() const;
};

// A word-processor document as read: its text, and the parts of it that
// could not be read (the text holds the others).
struct DocumentText {
    QString text;
    PartFailures failures;
    // Where each story beside the body begins in text, in order: a header, a
    // footer, the footnotes, endnotes, comments (named as in partfailure.h);
    // the text before the first is the body. Empty for a reader that does not
    // tell its stories apart.
    struct StoryStart {
        int offset = 0;
        QString name;
    };
    QVector<StoryStart> stories;
    // For a document of pages or slides whose text ends each one with "\f":
    // what one is called ("page", "slide"), to say where a match stands.
    // Empty for a flowing document.
    QString pageName;
};

} // namespace formats

#endif
