#ifndef CSVWORKBOOK_H
#define CSVWORKBOOK_H

#include "formats/common/officesources.h"

// Comma-separated files as a one-sheet workbook: each line record is a row,
// each field a column. Quoted fields may hold commas, doubled quotes and line
// breaks; lines end in CRLF, LF or CR. The text is UTF-8 or UTF-16 after a
// byte-order mark, UTF-8 when the whole file is valid UTF-8, and Windows-1252
// otherwise. The file is streamed, never loaded whole.
namespace automation::native {

// Fields longer than this many characters keep only their start.
constexpr int csvMaxFieldLength = 1 << 20;

std::unique_ptr<WorkbookSource> openCsvWorkbook(const QString& path, QString& error);

} // namespace automation::native

#endif
