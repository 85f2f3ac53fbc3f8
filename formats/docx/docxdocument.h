#ifndef OOXMLDOCUMENT_H
#define OOXMLDOCUMENT_H

#include <QString>

namespace automation::native {

// Reads the text of a WordprocessingML package (.docx, .docm, .dotx, .dotm):
// the main document found through the package relationships, then the headers
// and footers it refers to, its footnotes, endnotes and comments. Text boxes
// are read once, after the paragraph that anchors them; deleted revisions,
// moved-from text and field codes are left out. Each part is streamed, so
// memory stays bounded by the text.
bool readOoxmlDocumentText(const QString& path, QString& text, QString& error);

} // namespace automation::native

#endif
