// PDF access through MuPDF. Every document owns a MuPDF context of its own,
// so each worker thread can open and render its own document.
#pragma once

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "recognition/image_ops.hpp"
#include "recognition/page_marks.hpp"

struct fz_context;
struct fz_document;
struct fz_page;

namespace orvalis::recognition {

// A document that cannot be opened, or a page that cannot be loaded or rendered.
class PdfError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class PdfPage;

// How the edges of shapes and letters are drawn: smooth, an edge's pixel as
// grey as the share of it the shape covers; or sharp, every pixel ink or
// paper. Sharp edges cost a quarter to a third less on pages of many shapes
// (vector symbols, frames, text); modules under about two and a half pixels
// lose their shape by them. Images are drawn alike either way.
enum class Edges { Smooth, Sharp };

// A part of a page drawn on its own: its pixels and where they lie in the
// image of the whole page at the same zoom.
struct PagePart {
    Image image;
    int x = 0, y = 0;
};

// Pages are drawn at most this large; a larger page is drawn at the largest
// zoom that fits (a 5 × 5 m page at zoom 2.5 would take gigabytes).
constexpr double MAX_PAGE_PIXELS = 100e6;

// What MuPDF reported while it loaded and drew a page: objects it could not
// find, a repaired file, broken content. Shared by a document and its pages.
struct PageFaults;

// MuPDF's context of one document, with its locks, store and heap.
struct DocumentContext;

// A PDF file's bytes, read once and shared by the documents of one run.
using FileBytes = std::vector<unsigned char>;

// The whole file, for the documents of one run's workers to open without
// reading it each, where the platform keeps PDF files in memory
// (common::pdf_bytes_kept_in_memory) and the file is not larger; none
// otherwise, and none for a file that cannot be read whole (its documents
// then read it from the disk, and say why they cannot).
std::shared_ptr<const FileBytes> read_pdf_bytes(const std::string& path);

class PdfDocument {
public:
    // Opens `path` as a PDF. Throws PdfError: a missing file, a file that is
    // not a PDF, a damaged or password-protected one.
    explicit PdfDocument(const std::string& path);
    // Opens the PDF from the bytes of `path` read by `read_pdf_bytes`; with
    // none, from the file, as the other constructor.
    PdfDocument(const std::string& path, std::shared_ptr<const FileBytes> bytes);
    ~PdfDocument();
    PdfDocument(const PdfDocument&) = delete;
    PdfDocument& operator=(const PdfDocument&) = delete;

    int page_count() const { return pages_; }
    // `index` counts from 0. Throws PdfError.
    PdfPage load_page(int index) const;

private:
    fz_context* ctx() const;  // context_'s
    std::unique_ptr<DocumentContext> context_;
    fz_document* doc_ = nullptr;
    int pages_ = 0;
    std::shared_ptr<const FileBytes> bytes_;  // kept while MuPDF reads from them
    std::unique_ptr<PageFaults> faults_;
};

class PdfPage {
public:
    PdfPage(PdfPage&& other) noexcept;
    ~PdfPage();
    PdfPage(const PdfPage&) = delete;
    PdfPage& operator=(const PdfPage&) = delete;
    PdfPage& operator=(PdfPage&&) = delete;

    int index() const { return index_; }
    // Width and height as shown, in points (1/72 inch).
    std::pair<double, double> size() const;
    // Damage MuPDF met while loading and drawing this page (missing objects,
    // repairs, broken content); 0 for a page read whole.
    int damage() const { return damage_; }
    // The zoom the last drawing of the whole page used: below the one asked
    // for when the page would have exceeded MAX_PAGE_PIXELS.
    double drawn_zoom() const { return drawn_zoom_; }

private:
    friend class PdfDocument;
    friend Image render_page(const PdfPage& page, double zoom);
    friend Image render_page_grey(const PdfPage& page, double zoom, const std::function<bool()>& stop, Edges edges);
    friend std::vector<PagePart> render_page_parts_grey(const PdfPage& page, double zoom,
                                                        const std::vector<MarkBox>& parts);
    Image rasterise(double zoom) const;
    Image rasterise_grey(double zoom, const std::function<bool()>& stop, Edges edges) const;
    std::vector<PagePart> rasterise_parts_grey(double zoom, const std::vector<MarkBox>& parts) const;
    double fitting_zoom(double zoom) const;
    PdfPage(fz_context* ctx, fz_page* page, int index, PageFaults* faults)
        : ctx_(ctx), page_(page), index_(index), faults_(faults) {}
    fz_context* ctx_;
    fz_page* page_;
    int index_;
    PageFaults* faults_;
    mutable int damage_ = 0;
    mutable double drawn_zoom_ = 0;
};

// Rasterises the page at `zoom` × 72 dpi, RGB without alpha. Throws PdfError.
Image render_page(const PdfPage& page, double zoom = 2.5);
// The page drawn in grey at `zoom`: black and grey content as in
// to_grey(render_page(page, zoom)); coloured content converted by MuPDF.
// A large page is drawn in bands and `stop` is asked between them: once it
// says yes the rest of the page stays white.
Image render_page_grey(const PdfPage& page, double zoom, const std::function<bool()>& stop = {},
                       Edges edges = Edges::Smooth);
// Parts of the page drawn in grey at `zoom`, each on its own, as they are in
// render_page_grey's image at that zoom, edges smooth. `parts` are in points
// of the page as shown; each is cut to the page (a part outside it has an
// empty image). The page's content is read once for all of them. Throws
// PdfError.
std::vector<PagePart> render_page_parts_grey(const PdfPage& page, double zoom, const std::vector<MarkBox>& parts);

}  // namespace orvalis::recognition
