#ifndef FORMATREGISTRY_H
#define FORMATREGISTRY_H

#include "formats/common/filesignature.h"
#include "formats/document.h"

#include <QString>

#include <vector>

// The one table of the file formats: each extension, the family a search
// selects it by, and the reader that opens its files. The worker's selection
// (engine/fileextension), the native adapter's dispatch (openWorkbook,
// readDocumentText) and the README's format table are checked against it.
//
// Adding a format: its folder under formats/ with its reader, a row per
// extension in formats(), a line in formats/CMakeLists.txt, a README row and
// its tests (with a readable and an unreadable fixture).
namespace formats {


// Which of the worker's readers reads a family's files.
// Container: archives and mail, whose members are read by the others.
// None: no reader here reads the file (an extension not in the table, or
// one a search did not select).
enum class Reader { None, Spreadsheet, WordProcessor, Text, Container };

// A family of documents that a search selects, by the name the command line
// gives it ("excel"). The form has a check box for each family on the form;
// the command line may offer families that the form does not.
struct Family {
    const char* name;
    // The reader of the family's files; for a format that has an opener of
    // the other kind (an OpenDocument spreadsheet among OpenDocument files),
    // the opener's kind decides.
    Reader reader;
    bool onForm;
};

using WorkbookOpener = std::unique_ptr<WorkbookSource> (*)(const QString& path, QString& error);
using DocumentReader = bool (*)(const QString& path, DocumentText& document, QString& error);

// One extension. Spreadsheet formats have an openWorkbook, word-processor
// formats a readDocument; text files have neither (the worker reads them
// itself), nor have extensions of a family whose files are not read here.
struct Format {
    const char* extension; // lower case, with its dot: ".xlsx"
    const char* family;    // a Family's name
    WorkbookOpener openWorkbook;
    DocumentReader readDocument;
    // What its files hold, as their first bytes tell (filesignature.h);
    // Unknown where those do not choose the reader (PDF, the formats not
    // read, and .csv, read as comma-separated text whatever it holds).
    FileContent content = FileContent::Unknown;
};

// The kind of reader that reads a format's files: its own opener's, else
// its family's (a family may hold both kinds, as OpenDocument does).
Reader readerOf(const Format& format);

// The families, the form's first, in the form's order.
const std::vector<Family>& families();
// Every extension, grouped by family in the order of families(), each
// family's extensions in the order of the search request's list.
const std::vector<Format>& formats();

// Null when there is no such family or extension (any letter case).
const Family* familyNamed(const QString& name);
const Format* formatOfExtension(const QString& extension);
// The kind of reader of an extension's files (any letter case); None for an
// extension that is not in the table.
Reader readerOfExtension(const QString& extension);

// The format whose reader opens the file at path for a reader of the given
// kind, as the office applications choose it: by what the file holds, with
// the extension as the tie-breaker. A file that holds what its extension's
// format holds (an OLE2 compound file, a zip package, text) is read by that
// format; otherwise its first bytes and, for a zip package, the package's
// content types (or OpenDocument mimetype) choose: an .xls that is a zip
// package of a workbook is read as .xlsx, an .xlsx that is a compound file
// as .xls, a .doc that is a zip package of a document as .docx; a file named
// as a binary format (.xls, .doc, …) that is rich text, an HTML page or plain
// text is read as such: a web page or text as a workbook cell by cell, a page
// or rich text as a document by the text it shows. When what the file holds has no reader of that kind, the
// extension's format is chosen, and its reader says why the file cannot be
// read. Null for an extension that is not in the table.
//
// This is the one place where the reader of a file is chosen, and open()
// below the one way to run it.
const Format* chooseFormat(const QString& path, const QString& extension, Reader reader);
// The same with the extension of path and its family's reader.
const Format* chooseFormat(const QString& path);

// A file as its format's reader opened it: a workbook, or the text of a
// document with the parts that could not be read; or, when it could not be
// read at all, why.
struct OpenedFile {
    const Format* format = nullptr; // the format whose reader read it, if any
    std::unique_ptr<WorkbookSource> workbook; // opened by a spreadsheet reader
    DocumentText document;                    // read by a word-processor reader
    QString error;                            // empty when the file was read

    bool isOpen() const { return error.isEmpty(); }
};

// The one way the readers open a file. The path must name a regular file
// (a FIFO or a device is never opened); chooseFormat() picks the reader by
// content for a reader of the given kind, with extension (".docx") as the
// tie-breaker, so that a path without the name's extension (a file opened
// through /proc/self/fd) still finds its reader. Memory that runs out in
// the reader ends this file only, with budgetreason::outOfMemory().
OpenedFile open(const QString& path, const QString& extension, Reader reader);
// The same with the extension of path.
OpenedFile open(const QString& path, Reader reader);

// Opens a spreadsheet through formats::open (formatregistry.h): the reader
// chosen by what the file holds, with its extension as the tie-breaker; null
// with a reason in error when the format is not read here or the file is not
// a regular file, corrupt, truncated, encrypted or too large for the memory.
std::unique_ptr<WorkbookSource> openWorkbook(const QString& path, QString& error);

// The whole text of a word-processor document, as a user would search it:
// the body with its tables, headers, footers, footnotes, endnotes, comments
// and text boxes. Paragraphs end with "\r". False with a reason when the
// file cannot be read.
bool readDocumentText(const QString& path, DocumentText& document, QString& error);

} // namespace formats

#endif
