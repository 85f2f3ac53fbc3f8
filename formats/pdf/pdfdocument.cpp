#include "formats/pdf/pdfdocument.h"

#include "formats/common/filesignature.h"
#include "formats/common/readbudget.h"

#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-page.h>

#include <QFile>
#include <QFileInfo>

namespace formats {

namespace {

// Poppler writes its complaints about damaged files to standard error; the
// reader reports failures itself.
void ignorePopplerMessage(const std::string&, void*) {}

void silencePoppler()
{
    static const bool silenced = [] {
        poppler::set_debug_error_function(ignorePopplerMessage, nullptr);
        return true;
    }();
    (void)silenced;
}

QString fromUstring(const poppler::ustring& text)
{
    return QString::fromUtf16(reinterpret_cast<const char16_t*>(text.data()), int(text.size()));
}

} // namespace

PdfDocument::PdfDocument() = default;
PdfDocument::~PdfDocument() = default;

bool PdfDocument::open(const QString& path)
{
    silencePoppler();
    m_document.reset();
    m_error.clear();
    const QByteArray head = firstBytesOf(path, 1024);
    if (head.isEmpty() && !QFileInfo(path).isReadable()) {
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        m_error = QStringLiteral("the file cannot be opened: %1").arg(file.errorString());
        return false;
    }
    if (!head.contains("%PDF-")) {
        m_error = QStringLiteral("the file is not a PDF document");
        return false;
    }
    m_document.reset(poppler::document::load_from_file(QFile::encodeName(path).toStdString()));
    if (!m_document) {
        m_error = QStringLiteral("the PDF document is damaged or needs a password to open");
        return false;
    }
    if (m_document->is_locked()) {
        m_document.reset();
        m_error = QStringLiteral("the file is encrypted");
        return false;
    }
    return true;
}

int PdfDocument::pageCount() const
{
    return m_document ? m_document->pages() : 0;
}

QString PdfDocument::pageText(int index) const
{
    if (!m_document)
        return QString();
    std::unique_ptr<poppler::page> page(m_document->create_page(index));
    if (!page)
        return QString();
    QString text = fromUstring(page->text(poppler::rectf(), poppler::page::non_raw_non_physical_layout));
    // Poppler may end a page's text with the form feed that separates pages.
    while (text.endsWith(QLatin1Char('\f')))
        text.chop(1);
    return text;
}

bool readPdfText(const QString& path, DocumentText& document, QString& error,
                 const std::function<bool()>& interrupted)
{
    document = DocumentText();
    error.clear();
    PdfDocument pdf;
    if (!pdf.open(path)) {
        error = pdf.errorString();
        return false;
    }
    document.pageName = QStringLiteral("page");
    const int pages = pdf.pageCount();
    for (int page = 0; page < pages; ++page) {
        if (readInterrupted() || (interrupted && interrupted()))
            break;
        document.text += pdf.pageText(page);
        document.text += QLatin1Char('\f');
    }
    return true;
}

} // namespace formats
