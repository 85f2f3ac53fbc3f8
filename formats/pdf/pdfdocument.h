#ifndef PDFDOCUMENT_H
#define PDFDOCUMENT_H

#include "formats/document.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>

class PDFDoc;

namespace formats {

class PageTextOutput;
class PdfPageTree;

// A PDF file opened for reading its text through Poppler, page by page, so
// that a caller can stop between pages and memory holds one page's text at a
// time. Each page is drawn under the per-page budget of PageTextOutput. Text
// that exists only as images is not there to read.
class PdfDocument
{
public:
    // interrupted (when set) is asked, beside readInterrupted(), whether the
    // reading is still wanted, between pages and while one is drawn.
    explicit PdfDocument(std::function<bool()> interrupted = {});
    ~PdfDocument();
    PdfDocument(const PdfDocument&) = delete;
    PdfDocument& operator=(const PdfDocument&) = delete;

    // Opens the file; false with errorString() when it is not a PDF, is
    // damaged, or needs a user password to open. A file encrypted with only an
    // owner password opens, as viewers open it.
    bool open(const QString& path);
    QString errorString() const { return m_error; }

    // The pages found in the document's page tree.
    int pageCount() const;

    struct PageText {
        // In reading order, lines ending "\n".
        QString text;
        // Why the page was not read, or was read only in part (past its
        // budget, interrupted); empty when it was read whole.
        QString failure;
        bool interrupted = false;
        bool read = false;
    };
    // Page index (0-based), drawn as PdfPageTree::draw() says.
    PageText pageText(int index);
    // The same with the page's text in UTF-8 into utf8 and text left empty.
    PageText pageUtf8(int index, QByteArray& utf8);

private:
    std::function<bool()> m_interrupted;
    // The file's bytes when it is parsed from memory; they outlive the
    // document that reads them.
    QByteArray m_bytes;
    std::unique_ptr<PDFDoc> m_document;
    std::unique_ptr<PdfPageTree> m_pages;
    std::unique_ptr<PageTextOutput> m_output;
    QString m_error;
};

// The text of every page, each page ended with "\f". A page past its budget
// keeps the text read before and is named ("page 3") in document.failures;
// so is a page that cannot be read. Between pages, and while a page is
// drawn, the read stops when readInterrupted() or interrupted (when set)
// says so; the text read so far stays.
// False with a reason when the file cannot be opened or holds no page that
// can be read.
bool readPdfText(const QString& path, DocumentText& document, QString& error,
                 const std::function<bool()>& interrupted = {});

} // namespace formats

#endif
