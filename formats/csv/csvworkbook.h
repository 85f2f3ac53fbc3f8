#ifndef CSVWORKBOOK_H
#define CSVWORKBOOK_H

#include "formats/document.h"

// Comma-separated files as a one-sheet workbook: each line record is a row,
// each field a column. Quoted fields may hold commas, doubled quotes and line
// breaks; lines end in CRLF, LF or CR. The text is UTF-8 or UTF-16 after a
// byte-order mark, UTF-8 when the whole file is valid UTF-8, and Windows-1252
// otherwise. The file is streamed, never loaded whole.
namespace formats {

// Fields longer than this many characters keep only their start, and the
// sheet names the first such field as cut.
constexpr int csvMaxFieldLength = 16 << 20;

std::unique_ptr<WorkbookSource> openCsvWorkbook(const QString& path, QString& error);

// The same with another separator between fields ('\t' for tab-separated text).
std::unique_ptr<WorkbookSource> openDelimitedTextWorkbook(const QString& path, char delimiter, QString& error);

// A text file that a spreadsheet application opens by what it holds (an .xls
// that a web application wrote as text): tab-separated when a tab stands in
// its first 64 KiB, comma-separated otherwise. In UTF-16 the first 64 KiB
// are looked at as bytes. Text that is neither UTF-8 nor UTF-16 is read in
// the legacy encoding uchardet tells from those bytes, else as Windows-1252.
std::unique_ptr<WorkbookSource> openTextWorkbook(const QString& path, QString& error);

} // namespace formats

#endif
