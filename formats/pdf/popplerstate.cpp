#include "formats/pdf/popplerstate.h"

#include <Error.h>
#include <GlobalParams.h>
#include <PDFDoc.h>
#include <Stream.h>
#include <TextOutputDev.h>

#include <cstring>
#include <mutex>

namespace formats {

namespace {

// Poppler reports the damage it meets on standard error; the readers report
// failures themselves.
void ignorePopplerError(ErrorCategory, Goffset, const char*) {}

void ignoreText(void*, const char*, int) {}

// One page that shows one word in a standard font: enough for Poppler to
// build its drawing state (colour spaces, profiles, the text device's font
// tables) once.
const char warmUpDocument[] =
    "%PDF-1.4\n"
    "1 0 obj <</Type/Catalog/Pages 2 0 R>> endobj\n"
    "2 0 obj <</Type/Pages/Kids[3 0 R]/Count 1>> endobj\n"
    "3 0 obj <</Type/Page/Parent 2 0 R/MediaBox[0 0 200 200]"
    "/Resources<</Font<</F1 5 0 R>>>>/Contents 4 0 R>> endobj\n"
    "4 0 obj <</Length 37>> stream\n"
    "BT /F1 12 Tf 20 100 Td (ready) Tj ET\n"
    "endstream endobj\n"
    "5 0 obj <</Type/Font/Subtype/Type1/BaseFont/Helvetica/Encoding/WinAnsiEncoding>> endobj\n"
    "trailer <</Root 1 0 R/Size 6>>\n"
    "%%EOF\n";

void setUp()
{
    setErrorCallback(ignorePopplerError);
    globalParams = std::make_unique<GlobalParams>();
    globalParams->setErrQuiet(true);
    globalParams->setTextEncoding("UTF-8");

    // Without an xref table Poppler rebuilds one by scanning the objects.
    auto* stream = new MemStream(warmUpDocument, 0, Goffset(std::strlen(warmUpDocument)), Object(objNull));
    PDFDoc document(stream);
    if (document.isOk() && document.getNumPages() > 0) {
        TextOutputDev text(ignoreText, nullptr, false, 0, false);
        if (text.isOk())
            document.displayPage(&text, 1, 72, 72, 0, false, true, false);
    }
}

} // namespace

void preparePoppler()
{
    static std::once_flag once;
    std::call_once(once, setUp);
}

} // namespace formats
