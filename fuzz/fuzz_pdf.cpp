// The PDF reader through Poppler: any bytes as a PDF file, every page drawn
// under a tight per-page budget (so that a page of endless content ends
// soon), the page tree walked whatever it claims. Seeds: tests/data/pdf and
// fuzz/corpus/pdf (a lying page count, nested forms, a kid that is not a
// page, as tests/cli/make_hostile_files.py makes them).
#include "formats/common/readbudget.h"
#include "formats/pdf/pdfdocument.h"
#include "fuzz/fuzzinput.h"

using namespace formats;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const bool budgeted = [] {
        ReadLimits limits = readLimits();
        limits.pdfPageMilliseconds = 200;
        limits.pdfPageCharacters = 100000;
        setReadLimits(limits);
        return true;
    }();
    (void)budgeted;
    const QString path = fuzzing::writeScratchFile(data, size, ".pdf");
    DocumentText document;
    QString error;
    readPdfText(path, document, error);
    return 0;
}
