#ifndef PDFMODULE_H
#define PDFMODULE_H

#include "formats/common/readbudget.h"
#include "formats/document.h"

#include <QString>

// The PDF reader as a module of its own, dorvale-pdf.so, which the programs
// load the first time they read a PDF file: Poppler and the twenty libraries
// it brings (NSS, FreeType, the image codecs) then cost nothing to a search
// that meets no PDF file, where loading them with the program cost every run
// about 7 ms. What the module and the program that loads it share.
namespace formats {
namespace pdfmodule {

// Raised whenever Entry changes, so that a module of another build is refused.
constexpr int kInterfaceVersion = 1;
constexpr const char* kFileName = "dorvale-pdf.so";
// The one symbol the module exports: a function returning its Entry.
constexpr const char* kEntrySymbol = "dorvale_pdf_module";

struct Entry {
    int interfaceVersion;
    // Called once, before the first read: the program's read limits and
    // interruption, which the module's readers then follow.
    void (*start)(const ReadStateSource& source);
    // readPdfText (pdfdocument.h).
    bool (*readText)(const QString& path, DocumentText& document, QString& error);
};
using EntryFunction = const Entry* (*)();

} // namespace pdfmodule
} // namespace formats

#endif
