/*
 * Exports one C-named function returning a static Entry, the table through which a loading program
 * starts the module and reads PDF text.
 */
#include "formats/pdf/pdfmodule.h"

#include "formats/pdf/pdfdocument.h"

namespace {

// A default argument is no part of a function's type, so readPdfText itself does not fit Entry's
// three-parameter pointer.
bool readText(const QString& path, formats::DocumentText& document, QString& error)
{
    return formats::readPdfText(path, document, error);
}

} // namespace

extern "C" __attribute__((visibility("default"))) const formats::pdfmodule::Entry* dorvale_pdf_module()
{
    static const formats::pdfmodule::Entry entry{formats::pdfmodule::kInterfaceVersion,
                                                 &formats::useReadStateOf, &readText};
    return &entry;
}
