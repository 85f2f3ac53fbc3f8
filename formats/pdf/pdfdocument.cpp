#include "formats/pdf/pdfdocument.h"

#include "formats/common/readbudget.h"
#include "formats/pdf/pagetextoutput.h"
#include "formats/pdf/pdfpagetree.h"
#include "formats/pdf/popplerstate.h"

#include <ErrorCodes.h>
#include <goo/GooString.h>
#include <PDFDoc.h>
#include <Stream.h>

#include <QFile>

#include <algorithm>
#include <limits>
#include <cstring>

namespace formats {

PdfDocument::PdfDocument(std::function<bool()> interrupted)
    : m_interrupted(std::move(interrupted))
{
}

PdfDocument::~PdfDocument() = default;

namespace {

// Files up to this size are read whole into memory, in one read, and parsed
// from there: Poppler reads a file through a buffer of 256 bytes, a system
// call per refill. Larger files are read from the file, so that memory does
// not grow with them.
constexpr qint64 kReadWholeBytes = 4 * 1024 * 1024;

} // namespace

bool PdfDocument::open(const QString& path)
{
    preparePoppler();
    m_pages.reset();
    m_document.reset();
    m_bytes.clear();
    m_error.clear();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        m_error = QStringLiteral("the file cannot be opened: %1").arg(file.errorString());
        return false;
    }
    const qint64 size = file.size();
    const bool whole = size <= kReadWholeBytes;
    QByteArray head;
    if (whole) {
        m_bytes.resize(int(size));
        qint64 done = 0;
        while (done < size) {
            const qint64 got = file.read(m_bytes.data() + done, size - done);
            if (got <= 0)
                break;
            done += got;
        }
        if (done < size && file.error() != QFileDevice::NoError) {
            m_error = QStringLiteral("the file cannot be read: %1").arg(file.errorString());
            m_bytes.clear();
            return false;
        }
        // A file that shrank while it was read is parsed as far as it goes.
        m_bytes.resize(int(done));
        head = QByteArray::fromRawData(m_bytes.constData(), int(std::min<qint64>(done, 1024)));
    } else {
        head = file.read(1024);
    }
    file.close();
    if (!head.contains("%PDF-")) {
        m_error = QStringLiteral("the file is not a PDF document");
        m_bytes.clear();
        return false;
    }
    std::unique_ptr<PDFDoc> document;
    if (whole) {
        auto* stream = new MemStream(m_bytes.constData(), 0, Goffset(m_bytes.size()), Object(objNull));
        document = std::make_unique<PDFDoc>(stream);
    } else {
        document = std::make_unique<PDFDoc>(std::make_unique<GooString>(QFile::encodeName(path).toStdString()));
    }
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
        document.reset();
        m_bytes.clear();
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
    QByteArray utf8;
    PageText result = pageUtf8(index, utf8);
    result.text = QString::fromUtf8(utf8);
    return result;
}

PdfDocument::PageText PdfDocument::pageUtf8(int index, QByteArray& utf8)
{
    PageText result;
    utf8.clear();
    if (!m_pages)
        return result;
    m_output->beginPage();
    if (!m_pages->draw(index, *m_output, &PageTextOutput::abortCheck, &PageTextOutput::drawAnnotation,
                       m_output.get())) {
        result.failure = QStringLiteral("the page cannot be read");
        return result;
    }
    result.read = true;
    utf8 = m_output->pageText();
    // Poppler may end a page's text with the form feed that separates pages.
    int end = utf8.size();
    while (end > 0 && utf8.at(end - 1) == '\f')
        --end;
    utf8.truncate(end);
    result.failure = m_output->cutReason();
    result.interrupted = m_output->interrupted();
    return result;
}

namespace {

// Makes room in text for more characters. The first time and each time it is
// full, the text is given the room that the pages read so far foretell for
// the whole document (at most eight times what it holds then, and at least
// half as much again), so that it is seldom copied: each outgrown copy stays
// with the allocator. Room not yet written is not resident.
void makeRoom(QString& text, qint64 more, qint64 pagesRead, qint64 pages)
{
    const qint64 need = qint64(text.size()) + more;
    if (need <= text.capacity())
        return;
    const qint64 foretold = std::min(need * pages / std::max<qint64>(pagesRead, 1) + need / 8, need * 8);
    const qint64 room = std::max({need, foretold, qint64(text.capacity()) * 3 / 2});
    text.reserve(int(std::min<qint64>(room, std::numeric_limits<int>::max() - 1)));
}

} // namespace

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
    bool stopped = false;
    QByteArray utf8;
    for (int page = 0; page < pages && !stopped; ++page) {
        if (readInterrupted() || (interrupted && interrupted())) {
            stopped = true;
            break;
        }
        const PdfDocument::PageText text = pdf.pageUtf8(page, utf8);
        const QString pageText = QString::fromUtf8(utf8);
        makeRoom(document.text, pageText.size() + 1, page + 1, pages);
        document.text += pageText;
        document.text += QLatin1Char('\f');
        if (text.interrupted) {
            stopped = true;
            break;
        }
        if (text.read)
            ++read;
        if (!text.failure.isEmpty())
            document.failures.append({QStringLiteral("page %1").arg(page + 1), text.failure});
    }
    if (stopped)
        return true;
    if (read == 0) {
        document = DocumentText();
        error = QStringLiteral("no readable page");
        return false;
    }
    return true;
}

} // namespace formats
