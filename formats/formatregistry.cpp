/*
 * Chooses a reader for a file and runs it. Two static tables tie extensions to families and to
 * reader functions, and lookups hand out pointers into them. chooseFormat() starts from the
 * extension's row, compares the content it expects with the file's first bytes, and on a mismatch
 * moves to another row or to one of three content-only formats, provided that one has a reader of
 * the requested kind. open() checks that the path is a regular file, asks chooseFormat(), calls
 * the row's function and settles the result so that an empty error means success. openWorkbook()
 * and readDocumentText() are thin wrappers over it.
 */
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
#ifndef DORVALE_WINDOW_FORMATS
#include "formats/pdf/loadedpdfreader.h"
#include "formats/ppt/pptpresentation.h"
#include "formats/pptx/pptxpresentation.h"
#endif
#include "formats/xls/xlsworkbook.h"
#include "formats/xlsb/xlsbworkbook.h"
#include "formats/xlsx/xlsxworkbook.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <climits>

#include <cstring>
#include <new>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <unistd.h>
#endif

namespace formats {

namespace {

using namespace formats;

// These names are shared by the two tables below: a row in formats() finds its Family by this text
// through familyNamed(), so a name used in one table and missing from the other leaves its
// extensions with Reader::None.
constexpr const char* excel = "excel";
constexpr const char* word = "word";
constexpr const char* text = "text";
constexpr const char* pdf = "pdf";
constexpr const char* presentation = "presentation";
constexpr const char* opendocument = "opendocument";
constexpr const char* archive = "archive";
constexpr const char* mail = "mail";

#ifdef DORVALE_WINDOW_FORMATS
// The window searches neither PDF files nor presentations and is built
// without their readers (dorvale_formats_window): their rows have none.
constexpr DocumentReader pdfReader = nullptr;
// A null reader keeps the extension known but unreadable: hasReader() is false for it, and open()
// answers that the .ppt format is not read on this platform.
constexpr DocumentReader pptReader = nullptr;
constexpr DocumentReader pptxReader = nullptr;
#else
bool readPdf(const QString& path, DocumentText& document, QString& error)
{
    return readPdfTextLoaded(path, document, error);
}

constexpr DocumentReader pdfReader = &readPdf;
constexpr DocumentReader pptReader = &readPptText;
constexpr DocumentReader pptxReader = &readPptxText;
#endif

} // namespace

const std::vector<Family>& families()
{
    // Built on the first call and not changed afterwards, so the Family addresses that
    // familyNamed() returns stay valid while the program runs. A row that could change would break
    // callers that keep the pointer.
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
    // Columns are extension, family, workbook opener, document reader and expected content. A row
    // without the last column has FileContent::Unknown, which makes chooseFormat() trust the
    // extension without looking into the file. Lookups stop at the first match, so a second row
    // for the same extension would not be reached.
    static const std::vector<Format> table{
        {".csv", excel, &openCsvWorkbook, nullptr},
        {".xls", excel, &openXlsWorkbook, nullptr, FileContent::CompoundFile},
        {".xlsx", excel, &openXlsxWorkbook, nullptr, FileContent::ZipPackage},
        {".xlsm", excel, &openXlsxWorkbook, nullptr, FileContent::ZipPackage},
        {".xltx", excel, &openXlsxWorkbook, nullptr, FileContent::ZipPackage},
        {".xltm", excel, &openXlsxWorkbook, nullptr, FileContent::ZipPackage},
        {".xlt", excel, &openXlsWorkbook, nullptr, FileContent::CompoundFile},
        {".xlm", excel, nullptr, nullptr}, // Excel 4 macro sheets
        {".xlsb", excel, &openXlsbWorkbook, nullptr, FileContent::ZipPackage},
        {".xla", excel, &openXlsWorkbook, nullptr, FileContent::CompoundFile},
        {".xlam", excel, &openXlsxWorkbook, nullptr, FileContent::ZipPackage},
        {".xll", excel, nullptr, nullptr}, // a program library, not a document
        {".xlw", excel, &openXlsWorkbook, nullptr, FileContent::CompoundFile},
        {".doc", word, nullptr, &readDocText, FileContent::CompoundFile},
        {".docx", word, nullptr, &readDocxText, FileContent::ZipPackage},
        {".docm", word, nullptr, &readDocxText, FileContent::ZipPackage},
        {".dot", word, nullptr, &readDocText, FileContent::CompoundFile},
        {".dotm", word, nullptr, &readDocxText, FileContent::ZipPackage},
        {".dotx", word, nullptr, &readDocxText, FileContent::ZipPackage},
        {".odt", word, nullptr, &readOdtText, FileContent::ZipPackage},
        {".txt", text, nullptr, nullptr},
        {".rtf", text, nullptr, nullptr},
        {".pdf", pdf, nullptr, pdfReader},
        {".pptx", presentation, nullptr, pptxReader, FileContent::ZipPackage},
        {".pptm", presentation, nullptr, pptxReader, FileContent::ZipPackage},
        {".ppsx", presentation, nullptr, pptxReader, FileContent::ZipPackage},
        {".ppsm", presentation, nullptr, pptxReader, FileContent::ZipPackage},
        {".potx", presentation, nullptr, pptxReader, FileContent::ZipPackage},
        {".potm", presentation, nullptr, pptxReader, FileContent::ZipPackage},
        {".odp", presentation, nullptr, &readOdpText, FileContent::ZipPackage},
        {".otp", presentation, nullptr, &readOdpText, FileContent::ZipPackage},
        {".ppt", presentation, nullptr, pptReader, FileContent::CompoundFile},
        {".pps", presentation, nullptr, pptReader, FileContent::CompoundFile},
        {".pot", presentation, nullptr, pptReader, FileContent::CompoundFile},
        {".ods", opendocument, &openOdsWorkbook, nullptr, FileContent::ZipPackage},
        {".ots", opendocument, &openOdsWorkbook, nullptr, FileContent::ZipPackage},
        {".fods", opendocument, &openOdsWorkbook, nullptr, FileContent::Text},
        {".ott", opendocument, nullptr, &readOdtText, FileContent::ZipPackage},
        {".fodt", opendocument, nullptr, &readOdtText, FileContent::Text},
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

// The readers of what a file holds when its extension says otherwise. Their
// family is the one their text is searched as.
const Format htmlContent{".html", excel, &openHtmlWorkbook, &readHtmlText};
// These three are not rows of formats(), so formatOfExtension(".txt") finds the table's row
// without readers and not this one. This one has both an opener and a document reader, so plain
// text under a binary name can serve either kind of request.
const Format textContent{".txt", excel, &openTextWorkbook, &readPlainText};
// Without a workbook opener, rich text named .xls fails the last hasReader() test in
// chooseFormat() when a spreadsheet is wanted, and the .xls row is kept.
const Format richTextContent{".rtf", word, nullptr, &readRtfText};

// The extension of the format that a zip package's content types (or its
// OpenDocument mimetype) name; empty when they name none read here.
QString extensionOfPackage(const QString& path)
{
    ZipPackage package;
    if (!package.open(path))
        return QString();
    QByteArray types;
    // Content types that can be read decide alone: when no name below occurs in them the result is
    // empty and the mimetype is not consulted. The mimetype is tried only when this part is absent
    // or its read fails.
    if (package.contains(QStringLiteral("[Content_Types].xml"))
        && package.read(QStringLiteral("[Content_Types].xml"), types, 1 << 20)) {
        if (types.contains("sheet.binary.macroEnabled.main"))
            return QStringLiteral(".xlsb");
        // The names end in ".main" because a document with an embedded workbook can list the
        // workbook's plain type, "spreadsheetml.sheet", among its own content types. Only the main
        // part's type tells what the package itself is.
        for (const char* main : {"spreadsheetml.sheet.main", "spreadsheetml.template.main",
                                 "ms-excel.sheet.macroEnabled.main", "ms-excel.template.macroEnabled.main",
                                 "ms-excel.addin.macroEnabled.main"})
            if (types.contains(main))
                return QStringLiteral(".xlsx");
        for (const char* main : {"wordprocessingml.document.main", "wordprocessingml.template.main",
                                 "ms-word.document.macroEnabled.main", "ms-word.template.macroEnabledTemplate.main"})
            if (types.contains(main))
                return QStringLiteral(".docx");
        // Tested last and by a shorter name: macro-enabled presentations name their main part
        // differently, but their slides still carry a "presentationml." type.
        if (types.contains("presentationml."))
            return QStringLiteral(".pptx");
        return QString();
    }
    QByteArray mimetype;
    if (package.contains(QStringLiteral("mimetype")) && package.read(QStringLiteral("mimetype"), mimetype, 256)) {
        // A prefix test, so that templates match too:
        // "application/vnd.oasis.opendocument.spreadsheet-template" also gives .ods.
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

// Maps the content found to a format, without checking that the format has a reader of the wanted
// kind; chooseFormat() does that afterwards. Falling back to byExtension means the content gave no
// better answer.
const Format* formatForContent(const QString& path, const Format& byExtension, FileContent content,
                               Reader reader)
{
    switch (content) {
    case FileContent::CompoundFile:
        // Must come before the choice of a binary format. Otherwise an encrypted .docx, being a
        // compound file, would go to the .doc reader instead of the one that can name it
        // encrypted.
        if (isEncryptedPackage(path))
            return &byExtension;
        if (reader == Reader::Spreadsheet)
            return formatOfExtension(QStringLiteral(".xls"));
        // The first bytes are the same for all compound files, so the family of the extension
        // decides: a .pptx that holds one is read as .ppt, a .docx or .odt as .doc.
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

// Every kind other than Spreadsheet is tested against readDocument. chooseFormat() has already
// returned for Reader::Text before it calls this.
bool hasReader(const Format& format, Reader reader)
{
    return reader == Reader::Spreadsheet ? format.openWorkbook != nullptr : format.readDocument != nullptr;
}

} // namespace

Reader readerOf(const Format& format)
{
    // The opener is tested before the family: .ods belongs to a family marked WordProcessor, yet
    // gives Spreadsheet. A row with neither function, such as .txt or .xlm, takes the family's
    // kind, here Text and Spreadsheet.
    if (format.openWorkbook)
        return Reader::Spreadsheet;
    if (format.readDocument)
        return Reader::WordProcessor;
    const Family* family = familyNamed(QLatin1String(format.family));
    return family ? family->reader : Reader::WordProcessor;
}

Reader readerOfExtension(const QString& extension)
{
    const Format* format = formatOfExtension(extension);
    // None means unknown, not unreadable: .xlm has no opener but still gives Spreadsheet, and
    // open() reports the failure later.
    if (!format || !familyNamed(QLatin1String(format->family)))
        return Reader::None;
    return readerOf(*format);
}

const Format* chooseFormat(const QString& path, const QString& extension, Reader reader)
{
    const Format* byExtension = formatOfExtension(extension);
    if (!byExtension || reader == Reader::Text)
        return byExtension;
    const FileContent expected = byExtension->content;
    // Settled before the file is touched: with no expected content there is nothing to compare,
    // and a row without the wanted kind of reader is returned as it is for open() to refuse.
    if (expected == FileContent::Unknown || !hasReader(*byExtension, reader))
        return byExtension;
    // For an .xls that holds a zip package, expected is CompoundFile and content is ZipPackage, so
    // neither return below applies. formatForContent() then finds a workbook's content types, and
    // the .xlsx row is chosen.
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
    // The kind of reader outranks the content: a .doc that is a zip package of a workbook leads to
    // the .xlsx row, which has no readDocument, so the .doc row is returned.
    return chosen && hasReader(*chosen, reader) ? chosen : byExtension;
}

const Format* chooseFormat(const QString& path)
{
    // The suffix is what follows the last dot, so "a.tar.gz" is looked up as .gz.
    const QString suffix = QFileInfo(path).suffix();
    if (suffix.isEmpty())
        return nullptr;
    const QString extension = QLatin1Char('.') + suffix;
    const Format* format = formatOfExtension(extension);
    const Family* family = format ? familyNamed(QLatin1String(format->family)) : nullptr;
    if (!family)
        return format;
    return chooseFormat(path, extension, readerOf(*format));
}

} // namespace formats

namespace formats {

namespace {

#ifdef Q_OS_UNIX
// Opens a path too long for the system to open by name, one folder at a
// time by its parent's handle; -1 with errno set.
int openFolderByFolder(const QByteArray& path)
{
    // An absolute path such as "/a/b" splits into an empty part, "a" and "b". The loop skips the
    // empty parts that a leading or doubled slash leaves.
    const QByteArrayList parts = path.split('/');
    // AT_FDCWD is itself a negative number, so the loop has to accept it by name beside the valid
    // handles. If "/" cannot be opened the loop does not run, and errno from that call stands.
    int folder = path.startsWith('/') ? ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC) : AT_FDCWD;
    for (int i = 0; i < parts.size() && (folder >= 0 || folder == AT_FDCWD); ++i) {
        const QByteArray& part = parts.at(i);
        if (part.isEmpty() && i + 1 < parts.size())
            continue;
        const bool last = i + 1 == parts.size();
        // Folders are opened with O_PATH, which needs no permission to list them. O_NONBLOCK keeps
        // the open of a FIFO from waiting for a writer, since the check for a regular file comes
        // only afterwards in open().
        const int next = ::openat(folder, part.constData(),
                                  last ? O_RDONLY | O_NONBLOCK | O_CLOEXEC : O_PATH | O_DIRECTORY | O_CLOEXEC);
        // close() may overwrite errno, and the caller builds its message from the errno of
        // openat().
        const int saved = errno;
        if (folder != AT_FDCWD)
            ::close(folder);
        errno = saved;
        if (last)
            return next;
        folder = next;
    }
    return -1;
}

// A workbook read through the descriptor of a file opened folder by folder:
// the descriptor stays open while the workbook is read.
class WorkbookThroughDescriptor : public WorkbookSource
{
public:
    // Takes over both the workbook and the descriptor; the caller must not close fd after this.
    WorkbookThroughDescriptor(std::unique_ptr<WorkbookSource> workbook, int fd)
        : m_workbook(std::move(workbook)), m_fd(fd)
    {
    }
    ~WorkbookThroughDescriptor() override
    {
        // Members are destroyed after the destructor's body, so without this reset the descriptor
        // would be closed while the workbook still existed.
        m_workbook.reset();
        ::close(m_fd);
    }
    int sheetCount() const override { return m_workbook->sheetCount(); }
    bool usedRange(int sheet, CellRange& range, QString& error) override
    {
        return m_workbook->usedRange(sheet, range, error);
    }
    // The stream gets no share in the descriptor, which is closed when this object is destroyed,
    // even if a stream is still around.
    std::unique_ptr<SheetStream> openSheet(int sheet, QString& error) override
    {
        return m_workbook->openSheet(sheet, error);
    }
    QString sheetName(int sheet) const override { return m_workbook->sheetName(sheet); }
    PartFailures workbookFailures() const override { return m_workbook->workbookFailures(); }

private:
    std::unique_ptr<WorkbookSource> m_workbook;
    int m_fd;
};
#endif

} // namespace

// The format stays set when its reader fails, so a caller can still tell which reader was tried.
// On failure the workbook is null, the document empty and the error filled, which isOpen() relies
// on.
OpenedFile open(const QString& path, const QString& extension, Reader reader)
{
    OpenedFile file;
#ifdef Q_OS_UNIX
    // A path past PATH_MAX (a document deep in a tree) is opened folder by
    // folder and read through its descriptor's name.
    const QByteArray native = QFile::encodeName(path);
    // PATH_MAX counts the terminating null, so a path of exactly that many bytes is already too
    // long: with 4096, the longest that opens by name has 4095.
    if (native.size() >= PATH_MAX) {
        const int fd = openFolderByFolder(native);
        if (fd < 0) {
            file.error = QString::fromLocal8Bit(std::strerror(errno));
            return file;
        }
        // The call goes one level deep, because a name like "/proc/self/fd/7" is far below the
        // limit. That name has no suffix, so the original extension is handed on.
        file = open(QStringLiteral("/proc/self/fd/%1").arg(fd), extension, reader);
        // A workbook is read after this function returns, so it takes the descriptor along. A
        // document's text has been read in full by now, and a failure needs nothing more, so there
        // the descriptor is closed at once.
        if (file.workbook)
            file.workbook = std::make_unique<WorkbookThroughDescriptor>(std::move(file.workbook), fd);
        else
            ::close(fd);
        return file;
    }
#endif
    // Has to precede chooseFormat(), which already opens the file to read its first bytes.
    if (!isRegularFile(path, file.error))
        return file;
    file.format = chooseFormat(path, extension, reader);
    // Only Spreadsheet and WordProcessor can pass. Text, Container and None end in the error
    // below, whatever the format.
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
            // isOpen() looks at the error alone, so a reason left behind would turn a file that
            // was read into a failed one.
            file.error.clear();
        } else {
            // The reverse case: a reader that fails without a reason would otherwise count as a
            // success. Text gathered before the failure is dropped, so no caller takes part of a
            // document for the whole.
            if (file.error.isEmpty())
                file.error = QStringLiteral("the file could not be opened");
            file.workbook.reset();
            file.document = DocumentText();
        }
    } catch (const std::bad_alloc&) {
        // What was read so far is released first, which gives memory back before the message is
        // set.
        file.workbook.reset();
        file.document = DocumentText();
        file.error = budgetreason::outOfMemory();
    }
    return file;
}

OpenedFile open(const QString& path, Reader reader)
{
    // A path without a suffix gives just ".", which no row has, so the file is refused as a format
    // that is not read.
    return open(path, QLatin1Char('.') + QFileInfo(path).suffix(), reader);
}

std::unique_ptr<WorkbookSource> openWorkbook(const QString& path, QString& error)
{
    OpenedFile file = open(path, Reader::Spreadsheet);
    error = file.error;
    // Null exactly when error is filled, since open() clears one whenever it sets the other.
    return std::move(file.workbook);
}

bool readDocumentText(const QString& path, DocumentText& document, QString& error)
{
    OpenedFile file = open(path, Reader::WordProcessor);
    // Copied, not moved, because isOpen() below still reads file.error. The caller's document is
    // replaced on failure too, with an empty one.
    error = file.error;
    document = std::move(file.document);
    return file.isOpen();
}

} // namespace formats
