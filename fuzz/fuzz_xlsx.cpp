// The XML walkers of the OOXML workbook reader: the input's parts become the
// worksheets, shared strings, workbook, relationships and styles of a
// package, read as an .xlsx, every sheet to its last cell. Both the worksheet
// scanner and expat read it.
#include "formats/xlsx/xlsxworkbook.h"
#include "fuzz/fuzzinput.h"

using namespace formats;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const QStringList members = {
        QStringLiteral("xl/worksheets/sheet1.xml"),   QStringLiteral("xl/sharedStrings.xml"),
        QStringLiteral("xl/workbook.xml"),            QStringLiteral("xl/_rels/workbook.xml.rels"),
        QStringLiteral("xl/styles.xml"),              QStringLiteral("_rels/.rels"),
        QStringLiteral("[Content_Types].xml"),        QStringLiteral("xl/worksheets/sheet2.xml"),
    };
    const std::vector<QByteArray> parts = fuzzing::splitParts(data, size, members.size());
    const QString path = fuzzing::writeStoredZip(parts, members, ".xlsx");
    for (const bool generalXmlParser : {false, true}) {
        XlsxReadOptions options;
        options.generalXmlParser = generalXmlParser;
        QString error;
        if (std::unique_ptr<WorkbookSource> workbook = openXlsxWorkbook(path, error, options))
            fuzzing::drainWorkbook(*workbook);
    }
    return 0;
}
