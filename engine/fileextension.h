#ifndef FILEEXTENSION_H
#define FILEEXTENSION_H

#include <QString>
#include <QStringList>

// File extensions and the document families they belong to.
namespace fileextension {

enum class Family { None, Spreadsheet, WordProcessor, Text };

// "." followed by the piece after the last dot of the name; empty when the
// name has no dot. ".txt" is ".txt", "report.final.docx" is ".docx".
QString extensionOf(const QString& fileName);

// The family whose reader serves the extension, in any letter case.
Family familyOf(const QString& extension);

// The lower-case extension lists of the three families, in the form's order.
const QStringList& spreadsheetExtensions();
const QStringList& wordProcessorExtensions();
const QStringList& textExtensions();

// The request's extension list: the lists of the ticked families, in order.
QStringList requestedExtensions(bool spreadsheets, bool wordProcessor, bool text);

} // namespace fileextension

#endif
