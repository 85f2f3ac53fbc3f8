/*
 * Walks a PDF's page tree once, at construction, into a flat list of pages, and draws one of them
 * on request. Each tree node passes its merged boxes, rotation and resources down to its kids as
 * one shared object, and a page keeps its parent's set until it is drawn. Drawing goes through
 * Poppler's page object where its reference matches the one found here, and otherwise builds the
 * page from its dictionary. The PDFDoc is held by reference, so it must outlive this object.
 */
#include "formats/pdf/pdfpagetree.h"

#include <Catalog.h>
#include <Gfx.h>
#include <Page.h>
#include <PDFDoc.h>
#include <XRef.h>

#include <algorithm>
#include <cstdint>
#include <unordered_set>

namespace formats {

namespace {

// Object number in the high half, generation in the low: 12 1 R gives 12 * 2^32 + 1. The casts
// through 32 bits keep a negative generation from spreading its sign into the high half.
std::uint64_t refKey(Ref ref)
{
    return (std::uint64_t(std::uint32_t(ref.num)) << 32) | std::uint32_t(ref.gen);
}

// The node's own value of key where it has one, else the inherited one.
Object inherit(Dict* node, const char* key, const Object& inherited)
{
    Object own = node->lookup(key);
    return own.isNull() ? inherited.copy() : std::move(own);
}

// Accepts the corners in either order, so [612 792 0 0] gives 0 0 612 792. On false, box is left
// as it was.
bool readBox(const Object& array, PDFRectangle& box)
{
    if (!array.isArray() || array.arrayGetLength() != 4)
        return false;
    double values[4];
    for (int i = 0; i < 4; ++i) {
        Object value = array.arrayGet(i);
        if (!value.isNum())
            return false;
        values[i] = value.getNum();
    }
    box = PDFRectangle(std::min(values[0], values[2]), std::min(values[1], values[3]),
                       std::max(values[0], values[2]), std::max(values[1], values[3]));
    return true;
}

// Cuts box to within limits, as Poppler cuts a crop box to the media box.
void clipBox(PDFRectangle& box, const PDFRectangle& limits)
{
    // std::clamp needs limits with x1 <= x2 and y1 <= y2, which readBox() ensures. A box wholly
    // outside collapses onto an edge: x 700 to 800 within 0 to 612 becomes 612 to 612, which
    // isEmpty() then reports.
    box.x1 = std::clamp(box.x1, limits.x1, limits.x2);
    box.x2 = std::clamp(box.x2, limits.x1, limits.x2);
    box.y1 = std::clamp(box.y1, limits.y1, limits.y2);
    box.y2 = std::clamp(box.y2, limits.y1, limits.y2);
}

bool isEmpty(const PDFRectangle& box)
{
    return !(box.x2 > box.x1 && box.y2 > box.y1);
}

} // namespace

PdfPageTree::PdfPageTree(PDFDoc& document)
    : m_document(document)
{
    XRef* xref = document.getXRef();
    if (!xref)
        return;
    Object catalog = xref->getCatalog();
    if (!catalog.isDict())
        return;

    // Depth first, in the order of each /Kids array, with a stack of its own
    // so that a tree as deep as the file has objects cannot exhaust the
    // thread's stack.
    struct Pending {
        Object node;
        std::shared_ptr<const Inherited> inherited;
    };
    std::vector<Pending> pending;
    pending.push_back({catalog.dictLookupNF("Pages").copy(), std::make_shared<const Inherited>()});
    std::unordered_set<std::uint64_t> visited;
    while (!pending.empty()) {
        Pending next = std::move(pending.back());
        pending.pop_back();
        Ref ref = Ref::INVALID();
        Object node;
        if (next.node.isRef()) {
            ref = next.node.getRef();
            // Marked before it is fetched, so a reference back to a node already met, even an
            // ancestor, is dropped here and the walk ends.
            if (!visited.insert(refKey(ref)).second)
                continue;
            node = xref->fetch(ref);
        } else {
            node = std::move(next.node);
        }
        if (!node.isDict())
            continue;
        Object kids = node.dictLookup("Kids");
        // /Type decides where it says Page or Pages. With any other type, or none, a node is a
        // page unless it has a /Kids array.
        const bool isPage = node.isDict("Page") || (!node.isDict("Pages") && !kids.isArray());
        if (isPage) {
            Entry entry{ref, Object(), next.inherited};
            // Only a page without a reference keeps its dictionary; the others are fetched again
            // when drawn. The page's own attributes are merged then too, over those of its parent.
            if (ref == Ref::INVALID())
                entry.direct = std::move(node);
            m_pages.push_back(std::move(entry));
            continue;
        }
        if (!kids.isArray())
            continue;
        Dict* dict = node.getDict();
        auto attributes = std::make_shared<Inherited>();
        attributes->mediaBox = inherit(dict, "MediaBox", next.inherited->mediaBox);
        attributes->cropBox = inherit(dict, "CropBox", next.inherited->cropBox);
        attributes->rotate = inherit(dict, "Rotate", next.inherited->rotate);
        attributes->resources = inherit(dict, "Resources", next.inherited->resources);
        // Pushed last to first, as the stack pops the last one pushed: kids A, B go on as B, A and
        // come off as A, B.
        for (int kid = kids.arrayGetLength() - 1; kid >= 0; --kid)
            pending.push_back({kids.arrayGetNF(kid).copy(), attributes});
    }

    // Poppler's catalog counts the pages from /Count and gives none where it
    // lies; where it agrees, its page objects are the same pages.
    Catalog* pages = document.getCatalog();
    m_catalogAgrees = pages && pages->isOk() && pages->getNumPages() == count();
}

PdfPageTree::~PdfPageTree() = default;

bool PdfPageTree::draw(int index, OutputDev& out, bool (*abortCheck)(void*),
                       bool (*drawAnnotation)(Annot*, void*), void* data)
{
    if (index < 0 || index >= count())
        return false;
    const Entry& entry = m_pages[std::size_t(index)];
    // Equal counts do not prove equal pages, so the references are compared as well. A page held
    // directly has none to compare and is drawn from its dictionary.
    if (m_catalogAgrees && !(entry.ref == Ref::INVALID())) {
        Page* page = m_document.getPage(index + 1);
        if (page && page->getRef() == entry.ref) {
            const bool useMediaBox = isEmpty(*page->getCropBox());
            // Rotation 0 adds nothing to the page's own, and the four -1 values ask for the whole
            // page rather than a slice. data is passed twice, once for each callback.
            page->displaySlice(&out, 72, 72, 0, useMediaBox, !useMediaBox, -1, -1, -1, -1, false, abortCheck, data,
                               drawAnnotation, data);
            return true;
        }
    }
    return drawFromDictionary(index, out, abortCheck, data);
}

// Relies on draw() having checked index. That also covers a missing xref, with which the
// constructor lists no pages.
bool PdfPageTree::drawFromDictionary(int index, OutputDev& out, bool (*abortCheck)(void*), void* data)
{
    const Entry& entry = m_pages[std::size_t(index)];
    XRef* xref = m_document.getXRef();
    Object page = entry.ref == Ref::INVALID() ? entry.direct.copy() : xref->fetch(entry.ref);
    if (!page.isDict())
        return false;
    Dict* dict = page.getDict();
    const Inherited& inherited = *entry.inherited;

    // The boxes as Poppler reads them: a letter page without a media box, the
    // crop box cut to the media box.
    PDFRectangle mediaBox(0, 0, 612, 792);
    PDFRectangle media;
    if (readBox(inherit(dict, "MediaBox", inherited.mediaBox), media) && !isEmpty(media))
        mediaBox = media;
    PDFRectangle box = mediaBox;
    PDFRectangle crop;
    if (readBox(inherit(dict, "CropBox", inherited.cropBox), crop)) {
        // A crop box of 0 0 700 400 on a 612 by 792 page becomes 0 0 612 400. One left empty by
        // the cut is ignored and the media box stays.
        clipBox(crop, mediaBox);
        if (!isEmpty(crop))
            box = crop;
    }
    Object rotateValue = inherit(dict, "Rotate", inherited.rotate);
    // The remainder keeps the sign in C++, so -90 stays -90 and becomes 270 below, while 450 gives
    // 90. A value that is not an integer counts as 0.
    int rotate = rotateValue.isInt() ? rotateValue.getInt() % 360 : 0;
    if (rotate < 0)
        rotate += 360;
    Object resources = inherit(dict, "Resources", inherited.resources);

    Object contents = page.dictLookup("Contents");
    {
        // Gfx starts the page on out when built and ends it when destroyed, so a page without
        // contents still comes out as an empty page. It takes bare pointers to the resources and
        // the box, which must outlive it.
        Gfx gfx(&m_document, &out, index + 1, resources.isDict() ? resources.getDict() : nullptr, 72, 72, &box,
                nullptr, rotate, abortCheck, data);
        if (contents.isStream() || contents.isArray()) {
            gfx.saveState();
            gfx.display(&contents);
            gfx.restoreState();
        }
    }
    return true;
}

} // namespace formats
