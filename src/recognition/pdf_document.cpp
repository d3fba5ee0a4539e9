#include "recognition/pdf_document.hpp"

#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>

extern "C" {
#include <mupdf/fitz.h>
}

#include "common/platform.hpp"

namespace orvalis::recognition {
namespace {

// MuPDF's cache of decoded images and other page resources, shared by all
// documents. Pages are rendered once each, so a page's own scan would only
// sit there; what repeats from page to page (a logo, a template) fits well
// within this, and memory stays the same however long the document.
constexpr std::size_t STORE_BYTES = 32 << 20;

// The base context: created once, never dropped; documents use clones of it.
class BaseContext {
public:
    BaseContext() {
        locks_.user = this;
        locks_.lock = [](void* user, int lock) { static_cast<BaseContext*>(user)->mutexes_[lock].lock(); };
        locks_.unlock = [](void* user, int lock) { static_cast<BaseContext*>(user)->mutexes_[lock].unlock(); };
        ctx_ = fz_new_context(nullptr, &locks_, STORE_BYTES);
        if (!ctx_) throw PdfError("Не удалось инициализировать MuPDF");
        fz_try(ctx_) { fz_register_document_handlers(ctx_); }
        fz_catch(ctx_) { throw PdfError(std::string("Не удалось инициализировать MuPDF: ") + fz_caught_message(ctx_)); }
        // MuPDF reports warnings (repaired files and the like) on stderr; the
        // failures that matter reach the caller as exceptions.
        fz_set_warning_callback(ctx_, [](void*, const char*) {}, nullptr);
        fz_set_error_callback(ctx_, [](void*, const char*) {}, nullptr);
    }
    fz_context* clone() {
        fz_context* c = fz_clone_context(ctx_);
        if (!c) throw PdfError("Не удалось инициализировать MuPDF");
        return c;
    }

private:
    std::array<std::mutex, FZ_LOCK_MAX> mutexes_;
    fz_locks_context locks_{};
    fz_context* ctx_ = nullptr;
};

fz_context* new_context() {
    // Page images are megabytes each and are made and dropped for every page.
    static BaseContext base = (common::keep_large_blocks_on_heap(), BaseContext());
    return base.clone();
}

// A PDF file starts with "%PDF-", possibly after some leading junk.
bool looks_like_pdf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    char head[1024] = {};
    in.read(head, sizeof head);
    const std::string_view text(head, static_cast<std::size_t>(in.gcount()));
    return text.find("%PDF-") != std::string_view::npos;
}

}  // namespace

PdfDocument::PdfDocument(const std::string& path) {
    namespace fs = std::filesystem;
    std::error_code ec;
    if (!fs::exists(path, ec)) throw PdfError("Файл не найден: " + path);
    if (!fs::is_regular_file(path, ec)) throw PdfError("Это не файл: " + path);
    if (!looks_like_pdf(path)) throw PdfError("Файл не является PDF: " + path);

    ctx_ = new_context();
    fz_context* ctx = ctx_;
    fz_document* doc = nullptr;
    int pages = 0;
    bool locked = false;
    std::string error;
    fz_var(doc);
    fz_try(ctx) {
        fz_stream* stm = fz_open_file(ctx, path.c_str());
        fz_try(ctx) { doc = fz_open_document_with_stream(ctx, "application/pdf", stm); }
        fz_always(ctx) { fz_drop_stream(ctx, stm); }
        fz_catch(ctx) { fz_rethrow(ctx); }
        // Files protected only against editing open with the empty password.
        if (fz_needs_password(ctx, doc) && !fz_authenticate_password(ctx, doc, "")) {
            locked = true;
        } else {
            pages = fz_count_pages(ctx, doc);
        }
    }
    fz_catch(ctx) { error = fz_caught_message(ctx); }

    if (locked || !error.empty()) {
        if (doc) fz_drop_document(ctx, doc);
        fz_drop_context(ctx);
        ctx_ = nullptr;
        if (locked) throw PdfError("PDF защищён паролем: " + path);
        throw PdfError("Не удалось открыть PDF " + path + ": " + error);
    }
    doc_ = doc;
    pages_ = pages;
}

PdfDocument::~PdfDocument() {
    if (doc_) fz_drop_document(ctx_, doc_);
    if (ctx_) fz_drop_context(ctx_);
}

PdfPage PdfDocument::load_page(int index) const {
    fz_page* page = nullptr;
    std::string error;
    fz_var(page);
    fz_try(ctx_) { page = fz_load_page(ctx_, doc_, index); }
    fz_catch(ctx_) { error = fz_caught_message(ctx_); }
    if (!page) throw PdfError("Не удалось загрузить страницу " + std::to_string(index + 1) + ": " + error);
    return PdfPage(ctx_, page, index);
}

PdfPage::PdfPage(PdfPage&& other) noexcept : ctx_(other.ctx_), page_(other.page_), index_(other.index_) {
    other.page_ = nullptr;
}

std::pair<double, double> PdfPage::size() const {
    float width = 0, height = 0;
    fz_var(width);
    fz_var(height);
    fz_try(ctx_) {
        const fz_rect box = fz_bound_page(ctx_, page_);
        width = box.x1 - box.x0;
        height = box.y1 - box.y0;
    }
    fz_catch(ctx_) { width = height = 0; }
    return {width, height};
}

PdfPage::~PdfPage() {
    if (page_) fz_drop_page(ctx_, page_);
}

Image PdfPage::rasterise(double zoom, bool grey) const {
    if (grey) return rasterise_grey(zoom);
    fz_context* ctx = ctx_;
    fz_pixmap* pix = nullptr;
    std::string error;
    fz_var(pix);
    fz_try(ctx) {
        pix = fz_new_pixmap_from_page(ctx, page_, fz_scale(static_cast<float>(zoom), static_cast<float>(zoom)),
                                      fz_device_rgb(ctx), 0);
    }
    fz_catch(ctx) { error = fz_caught_message(ctx); }
    if (!pix) throw PdfError("Не удалось отрисовать страницу " + std::to_string(index_ + 1) + ": " + error);

    Image img;
    img.width = fz_pixmap_width(ctx, pix);
    img.height = fz_pixmap_height(ctx, pix);
    const int n = fz_pixmap_components(ctx, pix);
    img.channels = grey || n < 3 ? 1 : 3;
    img.pixels.resize(static_cast<std::size_t>(img.width) * img.height * img.channels);
    const unsigned char* samples = fz_pixmap_samples(ctx, pix);
    const std::ptrdiff_t stride = fz_pixmap_stride(ctx, pix);
    for (int y = 0; y < img.height; ++y) {
        const unsigned char* src = samples + y * stride;
        std::uint8_t* dst = img.row(y);
        if (n == img.channels) {
            std::memcpy(dst, src, static_cast<std::size_t>(img.width) * n);
        } else if (img.channels == 1 && n >= 3) {
            // Label pages are black on white: grey pixels skip the weighting.
            for (int x = 0; x < img.width; ++x, src += n)
                dst[x] = src[0] == src[1] && src[1] == src[2] ? src[0] : luma(src[0], src[1], src[2]);
        } else {
            for (int x = 0; x < img.width; ++x)
                for (int c = 0; c < img.channels; ++c) dst[x * img.channels + c] = src[x * n + c];
        }
    }
    fz_drop_pixmap(ctx, pix);
    return img;
}

// MuPDF draws the page in grey straight into the image's own pixels, already
// white: no RGB pixmap, no conversion, no copy.
Image PdfPage::rasterise_grey(double zoom) const {
    fz_context* ctx = ctx_;
    const fz_matrix ctm = fz_scale(static_cast<float>(zoom), static_cast<float>(zoom));
    Image img;
    fz_pixmap* pix = nullptr;
    fz_device* dev = nullptr;
    std::string error;
    fz_var(pix);
    fz_var(dev);
    fz_try(ctx) {
        const fz_irect box = fz_round_rect(fz_transform_rect(fz_bound_page(ctx, page_), ctm));
        img = make_grey(std::max(box.x1 - box.x0, 0), std::max(box.y1 - box.y0, 0), 255);
        pix = fz_new_pixmap_with_bbox_and_data(ctx, fz_device_gray(ctx), box, nullptr, 0, img.pixels.data());
        dev = fz_new_draw_device(ctx, fz_identity, pix);
        fz_run_page(ctx, page_, dev, ctm, nullptr);
        fz_close_device(ctx, dev);
    }
    fz_always(ctx) {
        fz_drop_device(ctx, dev);
        fz_drop_pixmap(ctx, pix);
    }
    fz_catch(ctx) { error = fz_caught_message(ctx); }
    if (!error.empty()) throw PdfError("Не удалось отрисовать страницу " + std::to_string(index_ + 1) + ": " + error);
    return img;
}

Image render_page(const PdfPage& page, double zoom) { return page.rasterise(zoom, false); }

Image render_page_grey(const PdfPage& page, double zoom) { return page.rasterise(zoom, true); }

}  // namespace orvalis::recognition
