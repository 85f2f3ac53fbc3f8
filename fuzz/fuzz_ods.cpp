// The OpenDocument spreadsheet reader: the input's first part becomes
// content.xml of an .ods package (with the manifest from the second part),
// and the whole input is also read as a flat .fods file; every sheet is
// read as the search reads it.
#include "formats/ods/odsworkbook.h"
#include "fuzz/fuzzinput.h"

using namespace formats;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const QStringList members = {QStringLiteral("content.xml"), QStringLiteral("META-INF/manifest.xml")};
    const std::vector<QByteArray> parts = fuzzing::splitParts(data, size, members.size());
    for (const QString& path : {fuzzing::writeStoredZip(parts, members, ".ods"),
                                fuzzing::writeScratchFile(data, size, ".fods")}) {
        QString error;
        if (std::unique_ptr<WorkbookSource> workbook = openOdsWorkbook(path, error))
            fuzzing::drainWorkbook(*workbook);
    }
    return 0;
}
