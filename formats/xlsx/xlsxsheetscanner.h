#ifndef XLSXSHEETSCANNER_H
#define XLSXSHEETSCANNER_H

#include "formats/xlsx/xlsxxmlfeed.h"

// A pull scanner for the XML that spreadsheet applications write for
// worksheets, several times faster than a general parser on cell data.
namespace formats::xlsx {

// Reads UTF-8 text, elements with attributes, the predefined and numeric
// references, comments, processing instructions and CDATA sections, in
// place, and hands the same events to the same handler as expat would. A
// part outside that subset (a DOCTYPE, another encoding) is left to expat:
// proceed() then returns false with needsGeneralParser(), decided before the
// first element, so that no event has been handed over yet.
class SheetXmlScanner : public XmlFeed
{
public:
    virtual bool needsGeneralParser() const = 0;
};

std::unique_ptr<SheetXmlScanner> openSheetXmlScanner(std::unique_ptr<LimitedMemberDevice> device,
                                                      XmlHandler& handler);

// Parses a whole part with the scanner, or with expat when the part needs it;
// false with the reason on damaged data, an oversized part or bad XML. The
// handler may reach the feed through *feed.
bool scanWholePart(ZipPackage& zip, const QString& part, qint64 limit, XmlHandler& handler, QString& error,
                   XmlFeed** feed = nullptr);

} // namespace formats::xlsx

#endif
