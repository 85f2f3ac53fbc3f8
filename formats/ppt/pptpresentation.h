#ifndef PPTPRESENTATION_H
#define PPTPRESENTATION_H

#include <QString>

namespace automation::native {

// Reads the text of a PowerPoint 97-2003 presentation (.ppt .pps .pot): the
// text atoms of its slides, notes pages and comments in the "PowerPoint
// Document" stream of the compound file, each ended with "\r". The masters'
// template text ("Click to edit Master title style") is left out. Records are
// walked iteratively and every length is checked against its container, so a
// damaged record ends the read with what was found before it kept in text
// and the reason in error.
bool readPptText(const QString& path, QString& text, QString& error);

} // namespace automation::native

#endif
