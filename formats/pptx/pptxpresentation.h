#ifndef PPTXPRESENTATION_H
#define PPTXPRESENTATION_H

#include "formats/document.h"

namespace formats {

// Reads the text of a PowerPoint 2007 and later presentation (.pptx .pptm
// .ppsx .ppsm .potx .potm): for each slide in the presentation's order, the
// text of its shapes and tables, then its notes page, then its comments
// (legacy and modern). Paragraphs end with "\r", each slide with "\f". A
// notes or comments part that cannot be read is a part failure; the slides
// are read on.
bool readPptxText(const QString& path, DocumentText& document, QString& error);

} // namespace formats

#endif
