#include "formats/pdf/pdfdocument.h"

#include "formats/common/filesignature.h"
#include "formats/common/readbudget.h"
#include "formats/pdf/pagetextoutput.h"
#include "formats/pdf/pdfpagetree.h"
#include "formats/pdf/popplerstate.h"

#include <ErrorCodes.h>
#include <goo/GooString.h>
#include <PDFDoc.h>

#include <QFile>
#include <QFileInfo>

#include <cstring>

namespace formats {

PdfDocument::PdfDocument(std::function<bool()> interrupted)
    : m_interrupted(std::move(interrupted))
{
}

PdfDocument::~PdfDocument() = default;

bool PdfDocument::open(const QString& path)
{
    preparePoppler();
    m_pages.reset();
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
    auto document = std::make_unique<PDFDoc>(std::make_unique<GooString>(QFile::encodeName(path).toStdString()));
    if (!document->isOk()) {
        switch (document->getErrorCode()) {
        case errEncrypted:
            m_error = QStringLiteral("the file is encrypted");
            break;
        case errOpenFile:
            m_error = QStringLiteral("the file cannot be opened: %1")
                          .arg(QString::fromLocal8Bit(std::strerror(document->getFopenErrno())));
            break;
        default:
            m_error = QStringLiteral("the PDF document is damaged");
            break;
        }
        return false;
    }
    m_document = std::move(document);
    m_pages = std::make_unique<PdfPageTree>(*m_document);
    if (!m_output)
        m_output = std::make_unique<PageTextOutput>(m_interrupted);
    return true;
}

int PdfDocument::pageCount() const
{
    return m_pages ? m_pages->count() : 0;
}

PdfDocument::PageText PdfDocument::pageText(int index)
{
    PageText result;
    if (!m_pages)
        return result;
    m_output->beginPage();
    if (!m_pages->draw(index, *m_output, &PageTextOutput::abortCheck, &PageTextOutput::drawAnnotation,
                       m_output.get())) {
        result.failure = QStringLiteral("the page cannot be read");
        return result;
    }
    result.read = true;
    result.text = QString::fromUtf8(m_output->pageText());
    // Poppler may end a page's text with the form feed that separates pages.
    while (result.text.endsWith(QLatin1Char('\f')))
        result.text.chop(1);
    result.failure = m_output->cutReason();
    result.interrupted = m_output->interrupted();
    return result;
}

bool readPdfText(const QString& path, DocumentText& document, QString& error,
                 const std::function<bool()>& interrupted)
{
    document = DocumentText();
    error.clear();
    PdfDocument pdf(interrupted);
    if (!pdf.open(path)) {
        error = pdf.errorString();
        return false;
    }
    document.pageName = QStringLiteral("page");
    const int pages = pdf.pageCount();
    int read = 0;
    for (int page = 0; page < pages; ++page) {
        if (readInterrupted() || (interrupted && interrupted()))
            return true;
        PdfDocument::PageText text = pdf.pageText(page);
        document.text += text.text;
        document.text += QLatin1Char('\f');
        if (text.interrupted)
            return true;
        if (text.read)
            ++read;
        if (!text.failure.isEmpty())
            document.failures.append({QStringLiteral("page %1").arg(page + 1), text.failure});
    }
    if (read == 0) {
        document = DocumentText();
        error = QStringLiteral("no readable page");
        return false;
    }
    return true;
}

} // namespace formats
