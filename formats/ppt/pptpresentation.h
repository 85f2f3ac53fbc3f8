#ifndef PPTPRESENTATION_H
#define PPTPRESENTATION_H

#include "formats/document.h"

namespace formats {

// Reads the text of a PowerPoint 97-2003 presentation (.ppt .pps .pot): the
// text atoms of its slides, notes pages and comments in the "PowerPoint
// Document" stream of the compound file, each ended with "\r", slide by slide
// in the slides' order, each slide (with its notes and comments) ended with
// "\f". The masters' template text ("Click to edit Master title style") is
// left out. Records are
// walked iteratively and every length is checked against its container, so a
// damaged record ends the read: the text before it is kept and the damage is
// a failure of the part "slides". False with a reason when the file cannot be
// read at all.
bool readPptText(const QString& path, DocumentText& document, QString& error);

} // namespace formats

#endif
