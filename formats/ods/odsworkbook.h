#ifndef ODSWORKBOOK_H
#define ODSWORKBOOK_H

#include "formats/document.h"

// OpenDocument spreadsheets: packages (.ods, .ots) and flat XML files (.fods).
// The sheets are the table:table elements of the spreadsheet body, in order.
// Cell values read as the other spreadsheet readers give them: numbers
// (float, percentage, currency) in their shortest round-trip form, dates as
// "yyyy-MM-dd" or "yyyy-MM-ddTHH:mm:ss", times of day as
// "1899-12-30THH:mm:ss", booleans TRUE/FALSE, strings as their text with
// paragraphs joined by "\n". Repeated cells and rows are expanded only where
// they hold a value, so a sheet that declares a million empty repeated rows
// costs nothing; cell annotations are not part of a cell's value.
namespace formats {

// A sheet whose repeated cells would expand past this many values is read up
// to that point and reported.
constexpr qint64 odsMaxExpandedCells = qint64(1) << 24;

std::unique_ptr<WorkbookSource> openOdsWorkbook(const QString& path, QString& error);

} // namespace formats

#endif
