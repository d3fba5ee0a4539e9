// PDF access through MuPDF. Every document owns a clone of one process-wide
// context, so each worker thread can open and render its own document.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <utility>

#include "recognition/image_ops.hpp"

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

class PdfDocument {
public:
    // Opens `path` as a PDF. Throws PdfError: a missing file, a file that is
    // not a PDF, a damaged or password-protected one.
    explicit PdfDocument(const std::string& path);
    ~PdfDocument();
    PdfDocument(const PdfDocument&) = delete;
    PdfDocument& operator=(const PdfDocument&) = delete;

    int page_count() const { return pages_; }
    // `index` counts from 0. Throws PdfError.
    PdfPage load_page(int index) const;

private:
    fz_context* ctx_ = nullptr;
    fz_document* doc_ = nullptr;
    int pages_ = 0;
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

private:
    friend class PdfDocument;
    friend Image render_page(const PdfPage& page, double zoom);
    friend Image render_page_grey(const PdfPage& page, double zoom);
    Image rasterise(double zoom, bool grey) const;
    Image rasterise_grey(double zoom) const;
    PdfPage(fz_context* ctx, fz_page* page, int index) : ctx_(ctx), page_(page), index_(index) {}
    fz_context* ctx_;
    fz_page* page_;
    int index_;
};

// Rasterises the page at `zoom` × 72 dpi, RGB without alpha. Throws PdfError.
Image render_page(const PdfPage& page, double zoom = 2.5);
// The page drawn in grey at `zoom`: black and grey content as in
// to_grey(render_page(page, zoom)); coloured content converted by MuPDF.
Image render_page_grey(const PdfPage& page, double zoom);

}  // namespace orvalis::recognition
