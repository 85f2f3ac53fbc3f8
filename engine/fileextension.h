#ifndef FILEEXTENSION_H
#define FILEEXTENSION_H

#include <QString>
#include <QStringList>

// File extensions and the document families they belong to, as the format
// registry (formats/formatregistry.h) lists them; the kind of reader of an
// extension is the registry's readerOfExtension().
namespace fileextension {

// "." followed by the piece after the last dot of the name; empty when the
// name has no dot. ".txt" is ".txt", "report.final.docx" is ".docx".
QString extensionOf(const QString& fileName);

// The lower-case extension lists of the form's three families.
const QStringList& spreadsheetExtensions();
const QStringList& wordProcessorExtensions();
const QStringList& textExtensions();

// The extensions of the families named (as the command line names them:
// "excel", "pdf", ...), in the order of the format table; unknown names add
// nothing.
QStringList extensionsOfFamilies(const QStringList& names);

// The request's extension list: the lists of the ticked families, in order.
QStringList requestedExtensions(bool spreadsheets, bool wordProcessor, bool text);

} // namespace fileextension

#endif
