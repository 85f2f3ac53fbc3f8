// The comma-separated reader: any bytes as a .csv file, read to its last cell.
#include "formats/formatregistry.h"
#include "fuzz/fuzzinput.h"

using namespace formats;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString path = fuzzing::writeScratchFile(data, size, ".csv");
    QString error;
    if (std::unique_ptr<WorkbookSource> workbook = openWorkbook(path, error))
        fuzzing::drainWorkbook(*workbook);
    return 0;
}
