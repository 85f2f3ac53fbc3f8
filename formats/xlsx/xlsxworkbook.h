#ifndef XLSXWORKBOOK_H
#define XLSXWORKBOOK_H

#include "formats/document.h"
#include "formats/common/sheetcellcache.h"

#include <QtGlobal>

// OOXML spreadsheets (.xlsx, .xlsm, .xltx, .xltm, .xlam): the worksheets in
// workbook order, each streamed from its zip member.
namespace formats {

// How far a package part may inflate before the file counts as corrupt, so
// that a zip bomb is an error rather than a memory or time sink; and how the
// worksheets are read.
struct XlsxReadOptions {
    qint64 maxSmallPartSize = 16 * 1024 * 1024;        // workbook, relationships, styles
    qint64 maxSharedStringsSize = 512 * 1024 * 1024;   // the shared-string table
    // What the shared strings may hold once read (see opc::SharedStringBudget);
    // past it the workbook is read without them.
    qint64 sharedStringBudget = qint64(1) << 27;
    qint64 maxSheetSize = qint64(4) * 1024 * 1024 * 1024; // one worksheet, per pass
    // A sheet whose cells take less memory than this is read once: the pass
    // that finds its used range keeps them for the stream that follows.
    qint64 sheetCacheSize = defaultSheetCacheSize;
    // Worksheets and shared strings through expat instead of the faster
    // scanner, which otherwise hands expat only what it does not read itself.
    bool generalXmlParser = false;
};

std::unique_ptr<WorkbookSource> openXlsxWorkbook(const QString& path, QString& error,
                                                 const XlsxReadOptions& options);
std::unique_ptr<WorkbookSource> openXlsxWorkbook(const QString& path, QString& error);

} // namespace formats

#endif
