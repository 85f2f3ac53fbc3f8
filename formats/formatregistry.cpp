#include "formats/formatregistry.h"

#include "formats/common/filesignature.h"
#include "formats/csv/csvworkbook.h"
#include "formats/doc/docdocument.h"
#include "formats/docx/docxdocument.h"
#include "formats/ods/odsworkbook.h"
#include "formats/odt/odtdocument.h"
#include "formats/pdf/pdfdocument.h"
#include "formats/ppt/pptpresentation.h"
#include "formats/pptx/pptxpresentation.h"
#include "formats/xls/xlsworkbook.h"
#include "formats/xlsb/xlsbworkbook.h"
#include "formats/xlsx/xlsxworkbook.h"

#include <QFileInfo>

namespace formats {

namespace {

using namespace automation::native;

constexpr const char* excel = "excel";
constexpr const char* word = "word";
constexpr const char* text = "text";
constexpr const char* pdf = "pdf";
constexpr const char* presentation = "presentation";
constexpr const char* opendocument = "opendocument";

bool readPdf(const QString& path, DocumentText& document, QString& error)
{
    return readPdfText(path, document, error);
}

} // namespace

const std::vector<Family>& families()
{
    static const std::vector<Family> table{
        {excel, Reader::Spreadsheet, true},
        {word, Reader::WordProcessor, true},
        {text, Reader::Text, true},
        // Families of the command line only. Presentations and PDF files are
        // read as documents; the OpenDocument family holds spreadsheets and
        // documents, each read by its format's kind of reader.
        {pdf, Reader::WordProcessor, false},
        {presentation, Reader::WordProcessor, false},
        {opendocument, Reader::WordProcessor, false},
    };
    return table;
}

const std::vector<Format>& formats()
{
    static const std::vector<Format> table{
        {".csv", excel, &openCsvWorkbook, nullptr},
        {".xls", excel, &openXlsWorkbook, nullptr},
        {".xlsx", excel, &openXlsxWorkbook, nullptr},
        {".xlsm", excel, &openXlsxWorkbook, nullptr},
        {".xltx", excel, &openXlsxWorkbook, nullptr},
        {".xltm", excel, &openXlsxWorkbook, nullptr},
        {".xlt", excel, &openXlsWorkbook, nullptr},
        {".xlm", excel, nullptr, nullptr}, // Excel 4 macro sheets
        {".xlsb", excel, &openXlsbWorkbook, nullptr},
        {".xla", excel, &openXlsWorkbook, nullptr},
        {".xlam", excel, &openXlsxWorkbook, nullptr},
        {".xll", excel, nullptr, nullptr}, // a program library, not a document
        {".xlw", excel, &openXlsWorkbook, nullptr},
        {".doc", word, nullptr, &readDocText},
        {".docx", word, nullptr, &readDocxText},
        {".docm", word, nullptr, &readDocxText},
        {".dot", word, nullptr, &readDocText},
        {".dotm", word, nullptr, &readDocxText},
        {".dotx", word, nullptr, &readDocxText},
        {".odt", word, nullptr, &readOdtText},
        {".txt", text, nullptr, nullptr},
        {".rtf", text, nullptr, nullptr},
        {".pdf", pdf, nullptr, &readPdf},
        {".pptx", presentation, nullptr, &readPptxText},
        {".pptm", presentation, nullptr, &readPptxText},
        {".ppsx", presentation, nullptr, &readPptxText},
        {".ppsm", presentation, nullptr, &readPptxText},
        {".potx", presentation, nullptr, &readPptxText},
        {".potm", presentation, nullptr, &readPptxText},
        {".odp", presentation, nullptr, &readOdpText},
        {".otp", presentation, nullptr, &readOdpText},
        {".ppt", presentation, nullptr, &readPptText},
        {".pps", presentation, nullptr, &readPptText},
        {".pot", presentation, nullptr, &readPptText},
        {".ods", opendocument, &openOdsWorkbook, nullptr},
        {".ots", opendocument, &openOdsWorkbook, nullptr},
        {".fods", opendocument, &openOdsWorkbook, nullptr},
        {".ott", opendocument, nullptr, &readOdtText},
        {".fodt", opendocument, nullptr, &readOdtText},
    };
    return table;
}

const Family* familyNamed(const QString& name)
{
    for (const Family& family : families()) {
        if (name.compare(QLatin1String(family.name), Qt::CaseInsensitive) == 0)
            return &family;
    }
    return nullptr;
}

const Format* formatOfExtension(const QString& extension)
{
    for (const Format& format : formats()) {
        if (extension.compare(QLatin1String(format.extension), Qt::CaseInsensitive) == 0)
            return &format;
    }
    return nullptr;
}

const Format* chooseFormat(const QString& path)
{
    const QString suffix = QFileInfo(path).suffix();
    return suffix.isEmpty() ? nullptr : formatOfExtension(QLatin1Char('.') + suffix);
}

} // namespace formats

namespace automation::native {

namespace {

QString notReadHere(const QString& path)
{
    return QStringLiteral("the .%1 format is not read on this platform").arg(QFileInfo(path).suffix().toLower());
}

} // namespace

std::unique_ptr<WorkbookSource> openWorkbook(const QString& path, QString& error)
{
    if (!isRegularFile(path, error))
        return nullptr;
    const formats::Format* format = formats::chooseFormat(path);
    if (!format || !format->openWorkbook) {
        error = notReadHere(path);
        return nullptr;
    }
    return format->openWorkbook(path, error);
}

bool readDocumentText(const QString& path, DocumentText& document, QString& error)
{
    document = DocumentText();
    if (!isRegularFile(path, error))
        return false;
    const formats::Format* format = formats::chooseFormat(path);
    if (!format || !format->readDocument) {
        error = notReadHere(path);
        return false;
    }
    return format->readDocument(path, document, error);
}

} // namespace automation::native
