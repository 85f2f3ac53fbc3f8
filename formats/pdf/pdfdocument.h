#ifndef PDFDOCUMENT_H
#define PDFDOCUMENT_H

#include "formats/common/officesources.h"

#include <QString>

#include <functional>
#include <memory>

namespace poppler {
class document;
}

namespace formats {

// A PDF file opened for reading its text through Poppler, page by page, so
// that a caller can stop between pages and memory holds one page's text at a
// time. Text that exists only as images is not there to read.
class PdfDocument
{
public:
    PdfDocument();
    ~PdfDocument();
    PdfDocument(const PdfDocument&) = delete;
    PdfDocument& operator=(const PdfDocument&) = delete;

    // Opens the file; false with errorString() when it is not a PDF, is
    // damaged, or needs a user password to open. A file encrypted with only an
    // owner password opens, as viewers open it.
    bool open(const QString& path);
    QString errorString() const { return m_error; }

    int pageCount() const;
    // The text of page index (0-based) in reading order, lines ending "\n";
    // empty for a page without text or one that cannot be read.
    QString pageText(int index) const;

private:
    std::unique_ptr<poppler::document> m_document;
    QString m_error;
};

// The text of every page, each page ended with "\f". Between pages the read
// stops when readInterrupted() or interrupted (when set) says so; the text
// read so far stays.
// False with a reason when the file cannot be opened.
bool readPdfText(const QString& path, DocumentText& document, QString& error,
                 const std::function<bool()>& interrupted = {});

} // namespace formats

#endif
