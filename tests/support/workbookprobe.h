#ifndef WORKBOOKPROBE_H
#define WORKBOOKPROBE_H

// Reading a workbook's cells back in the forms the spreadsheet reader tests
// compare: "B3=text" lists, maps by cell reference, and the cell references
// of a LibreOffice csv export.

#include "formats/document.h"

#include <QFile>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <memory>

namespace workbookprobe {

using formats::CellRange;
using formats::SheetCell;
using formats::SheetStream;
using formats::WorkbookSource;

// "A", "B", ..., "Z", "AA", ... for 1-based columns.
inline QString columnName(int column)
{
    QString name;
    for (; column > 0; column = (column - 1) / 26)
        name.prepend(QChar('A' + (column - 1) % 26));
    return name;
}

// "B3" for row 3, column 2.
inline QString cellReference(int row, int column)
{
    return columnName(column) + QString::number(row);
}

// "B3=text", one entry per streamed cell, in stream order.
inline QStringList streamedCells(WorkbookSource& workbook, int sheet)
{
    QString error;
    std::unique_ptr<SheetStream> stream = workbook.openSheet(sheet, error);
    if (!stream)
        return {QStringLiteral("cannot open: ") + error};
    QStringList cells;
    SheetCell cell;
    while (stream->next(cell))
        cells.append(QStringLiteral("%1%2=%3").arg(columnName(cell.column)).arg(cell.row).arg(cell.value));
    return cells;
}

// "firstRow,firstColumn rowCountxcolumnCount".
inline QString rangeText(const CellRange& range)
{
    return QStringLiteral("%1,%2 %3x%4").arg(range.firstRow).arg(range.firstColumn).arg(range.rowCount).arg(range.columnCount);
}

// Every cell of a sheet by reference; warns when the stream is not in
// row-major order.
inline QMap<QString, QString> readSheet(WorkbookSource& book, int sheet)
{
    QMap<QString, QString> cells;
    QString error;
    std::unique_ptr<SheetStream> stream = book.openSheet(sheet, error);
    if (!stream) {
        qWarning("openSheet: %s", qPrintable(error));
        return cells;
    }
    SheetCell cell;
    int lastRow = 0, lastColumn = 0;
    while (stream->next(cell)) {
        const bool ordered = cell.row > lastRow || (cell.row == lastRow && cell.column > lastColumn);
        if (!ordered)
            qWarning("cell %s out of row-major order", qPrintable(cellReference(cell.row, cell.column)));
        lastRow = cell.row;
        lastColumn = cell.column;
        cells.insert(cellReference(cell.row, cell.column), cell.value);
    }
    return cells;
}

// The references of the non-empty fields of a LibreOffice csv export
// (comma-separated, text quoted only where it needs to be).
inline QStringList csvCellReferences(const QString& path)
{
    QStringList references;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return references;
    const QString text = QString::fromUtf8(file.readAll());
    int row = 1, column = 1;
    bool quoted = false, fieldHasText = false;
    for (int i = 0; i <= text.size(); ++i) {
        const QChar c = i < text.size() ? text.at(i) : QChar('\n');
        if (quoted) {
            if (c == QLatin1Char('"') && i + 1 < text.size() && text.at(i + 1) == QLatin1Char('"'))
                ++i;
            else if (c == QLatin1Char('"'))
                quoted = false;
            fieldHasText = true;
        } else if (c == QLatin1Char('"')) {
            quoted = true;
        } else if (c == QLatin1Char(',') || c == QLatin1Char('\n')) {
            if (fieldHasText)
                references.append(cellReference(row, column));
            fieldHasText = false;
            if (c == QLatin1Char(',')) {
                ++column;
            } else {
                ++row;
                column = 1;
            }
        } else if (c != QLatin1Char('\r')) {
            fieldHasText = true;
        }
    }
    return references;
}

} // namespace workbookprobe

#endif
