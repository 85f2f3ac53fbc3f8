#include "formats/formatregistry.h"

#include "formats/common/filesignature.h"
#include "formats/common/olecompound.h"
#include "formats/common/readbudget.h"
#include "formats/common/zippackage.h"
#include "formats/csv/csvworkbook.h"
#include "formats/html/htmlpage.h"
#include "formats/plaintext/plaintextdocument.h"
#include "formats/rtf/rtfdocument.h"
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

#include <cstring>
#include <new>

namespace formats {

namespace {

using namespace formats;

constexpr const char* excel = "excel";
constexpr const char* word = "word";
constexpr const char* text = "text";
constexpr const char* pdf = "pdf";
constexpr const char* presentation = "presentation";
constexpr const char* opendocument = "opendocument";
constexpr const char* archive = "archive";
constexpr const char* mail = "mail";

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
        // Archives and mail: each member or attachment is read as a file of its own kind.
        {archive, Reader::Container, false},
        {mail, Reader::Container, false},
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
        {".zip", archive, nullptr, nullptr},
        {".7z", archive, nullptr, nullptr},
        {".tar", archive, nullptr, nullptr},
        {".tgz", archive, nullptr, nullptr},
        {".tbz2", archive, nullptr, nullptr},
        {".txz", archive, nullptr, nullptr},
        {".tzst", archive, nullptr, nullptr},
        {".gz", archive, nullptr, nullptr},
        {".bz2", archive, nullptr, nullptr},
        {".xz", archive, nullptr, nullptr},
        {".zst", archive, nullptr, nullptr},
        {".rar", archive, nullptr, nullptr},
        {".cab", archive, nullptr, nullptr},
        {".iso", archive, nullptr, nullptr},
        {".eml", mail, nullptr, nullptr},
        {".mbox", mail, nullptr, nullptr},
        {".msg", mail, nullptr, nullptr},
        {".pst", mail, nullptr, nullptr},
        {".ost", mail, nullptr, nullptr},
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

namespace {

// What the files of a format hold: Unknown where the first bytes do not
// choose the reader (PDF, and the extensions that are not read).
FileContent contentOfFormat(const Format& format)
{
    static const QStringList compound{".xls", ".xlt", ".xla", ".xlw", ".doc", ".dot", ".ppt", ".pps", ".pot"};
    static const QStringList zip{".xlsx", ".xlsm", ".xltx", ".xltm", ".xlam", ".xlsb", ".docx", ".docm",
                                 ".dotx", ".dotm", ".odt", ".ott", ".pptx", ".pptm", ".ppsx", ".ppsm",
                                 ".potx", ".potm", ".odp", ".otp", ".ods", ".ots"};
    // A .csv is read as comma-separated text, whatever it holds, as Excel does.
    static const QStringList text{".fods", ".fodt"};
    const QString extension = QLatin1String(format.extension);
    if (compound.contains(extension))
        return FileContent::CompoundFile;
    if (zip.contains(extension))
        return FileContent::ZipPackage;
    if (text.contains(extension))
        return FileContent::Text;
    return FileContent::Unknown;
}

// The readers of what a file holds when its extension says otherwise. Their
// family is the one their text is searched as.
const Format htmlContent{".html", excel, &openHtmlWorkbook, &readHtmlText};
const Format textContent{".txt", excel, &openTextWorkbook, &readPlainText};
const Format richTextContent{".rtf", word, nullptr, &readRtfText};

// The extension of the format that a zip package's content types (or its
// OpenDocument mimetype) name; empty when they name none read here.
QString extensionOfPackage(const QString& path)
{
    ZipPackage package;
    if (!package.open(path))
        return QString();
    QByteArray types;
    if (package.contains(QStringLiteral("[Content_Types].xml"))
        && package.read(QStringLiteral("[Content_Types].xml"), types, 1 << 20)) {
        if (types.contains("sheet.binary.macroEnabled.main"))
            return QStringLiteral(".xlsb");
        for (const char* main : {"spreadsheetml.sheet.main", "spreadsheetml.template.main",
                                 "ms-excel.sheet.macroEnabled.main", "ms-excel.template.macroEnabled.main",
                                 "ms-excel.addin.macroEnabled.main"})
            if (types.contains(main))
                return QStringLiteral(".xlsx");
        for (const char* main : {"wordprocessingml.document.main", "wordprocessingml.template.main",
                                 "ms-word.document.macroEnabled.main", "ms-word.template.macroEnabledTemplate.main"})
            if (types.contains(main))
                return QStringLiteral(".docx");
        if (types.contains("presentationml."))
            return QStringLiteral(".pptx");
        return QString();
    }
    QByteArray mimetype;
    if (package.contains(QStringLiteral("mimetype")) && package.read(QStringLiteral("mimetype"), mimetype, 256)) {
        if (mimetype.startsWith("application/vnd.oasis.opendocument.spreadsheet"))
            return QStringLiteral(".ods");
        if (mimetype.startsWith("application/vnd.oasis.opendocument.text"))
            return QStringLiteral(".odt");
        if (mimetype.startsWith("application/vnd.oasis.opendocument.presentation"))
            return QStringLiteral(".odp");
    }
    return QString();
}

// A password-protected OOXML package is stored as a compound file: its own
// reader names it encrypted.
bool isEncryptedPackage(const QString& path)
{
    OleCompoundFile compound;
    return compound.open(path) && compound.openStream(QStringLiteral("EncryptedPackage"));
}

const Format* formatForContent(const QString& path, const Format& byExtension, FileContent content,
                               Reader reader)
{
    switch (content) {
    case FileContent::CompoundFile:
        if (isEncryptedPackage(path))
            return &byExtension;
        if (reader == Reader::Spreadsheet)
            return formatOfExtension(QStringLiteral(".xls"));
        return formatOfExtension(std::strcmp(byExtension.family, presentation) == 0 ? QStringLiteral(".ppt")
                                                                                   : QStringLiteral(".doc"));
    case FileContent::ZipPackage: {
        const QString extension = extensionOfPackage(path);
        return extension.isEmpty() ? &byExtension : formatOfExtension(extension);
    }
    case FileContent::RichText:
        return &richTextContent;
    case FileContent::Html:
        return &htmlContent;
    case FileContent::Text:
        return &textContent;
    case FileContent::Unknown:
        break;
    }
    return &byExtension;
}

bool hasReader(const Format& format, Reader reader)
{
    return reader == Reader::Spreadsheet ? format.openWorkbook != nullptr : format.readDocument != nullptr;
}

} // namespace

const Format* chooseFormat(const QString& path, const QString& extension, Reader reader)
{
    const Format* byExtension = formatOfExtension(extension);
    if (!byExtension || reader == Reader::Text)
        return byExtension;
    const FileContent expected = contentOfFormat(*byExtension);
    if (expected == FileContent::Unknown || !hasReader(*byExtension, reader))
        return byExtension;
    const FileContent content = contentOf(firstBytesOf(path, contentSniffLength));
    if (content == expected || content == FileContent::Unknown)
        return byExtension;
    // Rich text, web pages and plain text are opened by content under the
    // names of the binary formats (.xls, .doc) only: the applications refuse
    // them as .xlsx or .docx, as damaged packages.
    if (expected != FileContent::CompoundFile
        && (content == FileContent::RichText || content == FileContent::Html || content == FileContent::Text))
        return byExtension;
    const Format* chosen = formatForContent(path, *byExtension, content, reader);
    return chosen && hasReader(*chosen, reader) ? chosen : byExtension;
}

const Format* chooseFormat(const QString& path)
{
    const QString suffix = QFileInfo(path).suffix();
    if (suffix.isEmpty())
        return nullptr;
    const QString extension = QLatin1Char('.') + suffix;
    const Format* format = formatOfExtension(extension);
    const Family* family = format ? familyNamed(QLatin1String(format->family)) : nullptr;
    if (!family)
        return format;
    // A family read as documents may hold spreadsheets (OpenDocument): the
    // format's own kind of reader decides.
    const Reader reader = format->openWorkbook ? Reader::Spreadsheet
                          : format->readDocument ? Reader::WordProcessor
                                                 : family->reader;
    return chooseFormat(path, extension, reader);
}

} // namespace formats

namespace formats {

OpenedFile open(const QString& path, const QString& extension, Reader reader)
{
    OpenedFile file;
    if (!isRegularFile(path, file.error))
        return file;
    file.format = chooseFormat(path, extension, reader);
    const bool readable = file.format
                          && (reader == Reader::Spreadsheet ? file.format->openWorkbook != nullptr
                                                            : reader == Reader::WordProcessor
                                                                  && file.format->readDocument != nullptr);
    if (!readable) {
        file.error = QStringLiteral("the %1 format is not read on this platform").arg(extension.toLower());
        return file;
    }
    try {
        bool read;
        if (reader == Reader::Spreadsheet) {
            file.workbook = file.format->openWorkbook(path, file.error);
            read = file.workbook != nullptr;
        } else {
            read = file.format->readDocument(path, file.document, file.error);
        }
        // A reader may leave a reason behind that it got past (a default
        // password tried after the file was found encrypted).
        if (read) {
            file.error.clear();
        } else {
            if (file.error.isEmpty())
                file.error = QStringLiteral("the file could not be opened");
            file.workbook.reset();
            file.document = DocumentText();
        }
    } catch (const std::bad_alloc&) {
        file.workbook.reset();
        file.document = DocumentText();
        file.error = budgetreason::outOfMemory();
    }
    return file;
}

OpenedFile open(const QString& path, Reader reader)
{
    return open(path, QLatin1Char('.') + QFileInfo(path).suffix(), reader);
}

std::unique_ptr<WorkbookSource> openWorkbook(const QString& path, QString& error)
{
    OpenedFile file = open(path, Reader::Spreadsheet);
    error = file.error;
    return std::move(file.workbook);
}

bool readDocumentText(const QString& path, DocumentText& document, QString& error)
{
    OpenedFile file = open(path, Reader::WordProcessor);
    error = file.error;
    document = std::move(file.document);
    return file.isOpen();
}

} // namespace formats
