#ifndef PDFPAGETREE_H
#define PDFPAGETREE_H

#include <Object.h>

#include <memory>
#include <vector>

class Annot;
class OutputDev;
class PDFDoc;

namespace formats {

// The pages of a PDF document in order, found by walking its page tree from
// the catalog rather than trusting the tree's /Count, which damaged and
// hostile files get wrong (zero, negative, not a number, far too large).
// Every node is visited once, so that a /Kids array naming one page many
// times, or a node that lists itself, yields each page once.
//
// A page is drawn by Poppler's own page object where Poppler's catalog
// finds the same page at that place (annotations included); otherwise from
// the dictionary found here, with the attributes it inherits, without its
// annotations.
class PdfPageTree
{
public:
    explicit PdfPageTree(PDFDoc& document);
    ~PdfPageTree();
    PdfPageTree(const PdfPageTree&) = delete;
    PdfPageTree& operator=(const PdfPageTree&) = delete;

    int count() const { return int(m_pages.size()); }

    // Draws page index (0-based) to out at 72 dpi, its content stopped when
    // abortCheck(data) says so and each annotation drawn when
    // drawAnnotation(annotation, data) says so. Where the crop box is empty
    // (Poppler cuts it to the media box, so one outside the media box is
    // empty too), the page is drawn in its media box. False when the page's
    // dictionary cannot be read.
    bool draw(int index, OutputDev& out, bool (*abortCheck)(void*), bool (*drawAnnotation)(Annot*, void*),
              void* data);

private:
    // The attributes a page inherits from the nodes above it.
    struct Inherited {
        Object mediaBox;
        Object cropBox;
        Object rotate;
        Object resources;
    };
    struct Entry {
        // The page's reference, or its dictionary where a node holds it
        // directly.
        Ref ref;
        Object direct;
        std::shared_ptr<const Inherited> inherited;
    };

    bool drawFromDictionary(int index, OutputDev& out, bool (*abortCheck)(void*), void* data);

    PDFDoc& m_document;
    std::vector<Entry> m_pages;
    // Whether Poppler's catalog counts the pages found here.
    bool m_catalogAgrees = false;
};

} // namespace formats

#endif
