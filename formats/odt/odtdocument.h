#ifndef ODTDOCUMENT_H
#define ODTDOCUMENT_H

#include "formats/document.h"

#include <QString>

namespace formats {

// Reads the text of an OpenDocument text package (.odt, .ott, and
// presentations .odp, .otp, whose slides and notes are frames of paragraphs)
// or of a flat OpenDocument XML file (.fodt): the body of
// content.xml with its tables, frames, text boxes, notes and annotations, then
// the headers and footers of the master pages in styles.xml. The text of a
// tracked deletion is read where its mark stands. Note citation marks, list
// labels, and the authors and dates of annotations and changes are left out. Each part is streamed, so memory stays bounded by the text. A
// password-protected package is refused with "the file is encrypted". A body
// that fails part way is a part failure: the text before it is kept.
bool readOdtText(const QString& path, DocumentText& document, QString& error);
// The same for a presentation (.odp, .otp), each slide with its notes ended
// with "\f".
bool readOdpText(const QString& path, DocumentText& document, QString& error);

} // namespace formats

#endif
