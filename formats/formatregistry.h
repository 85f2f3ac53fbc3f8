#ifndef FORMATREGISTRY_H
#define FORMATREGISTRY_H

#include "formats/common/officesources.h"

// The reader of each file format. Each one returns null (or false) with a
// reason in error for a file it cannot read, and never throws.
namespace automation::native {

std::unique_ptr<WorkbookSource> openXlsxWorkbook(const QString& path, QString& error);
std::unique_ptr<WorkbookSource> openCsvWorkbook(const QString& path, QString& error);
std::unique_ptr<WorkbookSource> openXlsWorkbook(const QString& path, QString& error);
std::unique_ptr<WorkbookSource> openXlsbWorkbook(const QString& path, QString& error);

bool readDocxText(const QString& path, DocumentText& document, QString& error);
bool readOdtText(const QString& path, DocumentText& document, QString& error);
bool readDocText(const QString& path, DocumentText& document, QString& error);

} // namespace automation::native

#endif
