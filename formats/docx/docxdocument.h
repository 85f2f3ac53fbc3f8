#ifndef DOCXDOCUMENT_H
#define DOCXDOCUMENT_H

#include "formats/document.h"

namespace formats {

// Reads the text of a WordprocessingML package (.docx, .docm, .dotx, .dotm):
// the main document found through the package relationships, then the headers
// and footers it refers to, its footnotes, endnotes and comments. Text boxes
// are read once, after the paragraph that anchors them; deleted revisions,
// moved-from text and field codes are left out. Each part is streamed, so
// memory stays bounded by the text. A header, footer, notes or comments part
// that cannot be read is a part failure; the rest is still read.
bool readDocxText(const QString& path, DocumentText& document, QString& error);

} // namespace formats

#endif
