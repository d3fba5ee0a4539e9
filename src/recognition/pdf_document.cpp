#include "recognition/pdf_document.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>
#include <utility>

extern "C" {
#include <mupdf/fitz.h>
#include <mupdf/pdf.h>
}

#include "common/platform.hpp"

namespace orvalis::recognition {
namespace {

// MuPDF's cache of decoded images and other page resources, one per
// document. Pages are rendered once each, so a page's own scan would only sit
// there; what repeats from page to page (a logo, a template) fits well within
// this, and memory stays the same however long the document.
constexpr std::size_t STORE_BYTES = 8 << 20;

}  // namespace

// A context of the document's own, with its own locks, store and heap.
// MuPDF takes its context's allocation lock around every allocation, free
// and reference count: the workers of a run, each with its own document,
// share neither that lock nor the heap behind it, and never wait for each
// other's allocations.
struct DocumentContext {
    DocumentContext() {
        locks.user = this;
        locks.lock = [](void* user, int lock) { static_cast<DocumentContext*>(user)->mutexes[lock].lock(); };
        locks.unlock = [](void* user, int lock) { static_cast<DocumentContext*>(user)->mutexes[lock].unlock(); };
        alloc.user = &heap;
        alloc.malloc = [](void* user, std::size_t size) { return static_cast<common::PrivateHeap*>(user)->allocate(size); };
        alloc.realloc = [](void* user, void* block, std::size_t size) {
            return static_cast<common::PrivateHeap*>(user)->reallocate(block, size);
        };
        alloc.free = [](void* user, void* block) { static_cast<common::PrivateHeap*>(user)->release(block); };
        ctx = fz_new_context(&alloc, &locks, STORE_BYTES);
        if (!ctx) throw PdfError("Не удалось инициализировать MuPDF");
        std::string error;
        fz_try(ctx) { fz_register_document_handlers(ctx); }
        fz_catch(ctx) { error = fz_caught_message(ctx); }
        if (!error.empty()) {
            fz_drop_context(ctx);
            throw PdfError("Не удалось инициализировать MuPDF: " + error);
        }
        // MuPDF reports warnings (repaired files and the like) on stderr; the
        // failures that matter reach the caller as exceptions.
        fz_set_warning_callback(ctx, [](void*, const char*) {}, nullptr);
        fz_set_error_callback(ctx, [](void*, const char*) {}, nullptr);
    }
    ~DocumentContext() { fz_drop_context(ctx); }
    DocumentContext(const DocumentContext&) = delete;
    DocumentContext& operator=(const DocumentContext&) = delete;

    common::PrivateHeap heap;  // outlives the context
    fz_alloc_context alloc{};
    std::array<std::mutex, FZ_LOCK_MAX> mutexes;
    fz_locks_context locks{};
    fz_context* ctx = nullptr;
};

namespace {

// Pages above this size are drawn in bands of about this many pixels, with a
// chance to stop between them.
constexpr double BAND_PIXELS = 16e6;

// The messages by which MuPDF tells that it met a damaged file: objects it
// could not find, a cross-reference table it had to rebuild, content it could
// not parse, image data that ended early. Other warnings (fonts and the like)
// do not make a page unreadable.
bool signals_damage(std::string_view message) {
    // Said of every kid that is not a page while the page tree is walked to
    // some later page; the damaged page itself is told by its own object.
    if (message.rfind("non-page object in page tree", 0) == 0) return false;
    std::string text(message);
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    for (const char* word : {"object", "xref", "repair", "stream", "page tree", "syntax", "premature", "truncat",
                             "corrupt", "broken", "missing", "end of data", "error"})
        if (text.find(word) != std::string::npos) return true;
    return false;
}

// False for a page the page tree points to but whose object is gone or is
// not a page (a damaged or truncated file).
bool is_page_object(fz_context* ctx, fz_page* page) {
    pdf_page* pdf = pdf_page_from_fz_page(ctx, page);
    if (!pdf) return true;  // not a PDF page: nothing to check
    bool ok = true;
    fz_try(ctx) { ok = pdf_name_eq(ctx, pdf_dict_get(ctx, pdf->obj, PDF_NAME(Type)), PDF_NAME(Page)) != 0; }
    fz_catch(ctx) { ok = false; }
    return ok;
}

}  // namespace

struct PageFaults {
    int count = 0;
    // What was reported since the last call; earlier warnings MuPDF held
    // back to count their repeats are reported first.
    int take(fz_context* ctx) {
        fz_flush_warnings(ctx);
        return std::exchange(count, 0);
    }
};

namespace {

std::unique_ptr<DocumentContext> new_context() {
    // Page images are megabytes each and are made and dropped for every page.
    [[maybe_unused]] static const bool kept = (common::keep_large_blocks_on_heap(), true);
    return std::make_unique<DocumentContext>();
}

// A PDF file starts with "%PDF-", possibly after some leading junk.
constexpr std::size_t HEADER_ROOM = 1024;
bool pdf_header_in(std::string_view head) { return head.substr(0, HEADER_ROOM).find("%PDF-") != std::string_view::npos; }

bool looks_like_pdf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    char head[HEADER_ROOM] = {};
    in.read(head, sizeof head);
    return pdf_header_in(std::string_view(head, static_cast<std::size_t>(in.gcount())));
}

}  // namespace

std::shared_ptr<const FileBytes> read_pdf_bytes(const std::string& path) {
    const std::uintmax_t most = common::pdf_bytes_kept_in_memory();
    if (most == 0) return {};
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    if (ec || size > most) return {};
    std::ifstream in(path, std::ios::binary);
    auto bytes = std::make_shared<FileBytes>(static_cast<std::size_t>(size));
    in.read(reinterpret_cast<char*>(bytes->data()), static_cast<std::streamsize>(bytes->size()));
    // A file that changed size while it was read is read from the disk.
    if (!in || in.gcount() != static_cast<std::streamsize>(bytes->size()) || in.peek() != EOF) return {};
    return bytes;
}

PdfDocument::PdfDocument(const std::string& path) : PdfDocument(path, nullptr) {}

PdfDocument::PdfDocument(const std::string& path, std::shared_ptr<const FileBytes> bytes) : bytes_(std::move(bytes)) {
    namespace fs = std::filesystem;
    if (bytes_) {
        const std::string_view head(reinterpret_cast<const char*>(bytes_->data()), bytes_->size());
        if (!pdf_header_in(head)) throw PdfError("Файл не является PDF: " + path);
    } else {
        std::error_code ec;
        if (!fs::exists(path, ec)) throw PdfError("Файл не найден: " + path);
        if (!fs::is_regular_file(path, ec)) throw PdfError("Это не файл: " + path);
        if (!looks_like_pdf(path)) throw PdfError("Файл не является PDF: " + path);
    }

    context_ = new_context();
    fz_context* ctx = context_->ctx;
    fz_document* doc = nullptr;
    int pages = 0;
    bool locked = false;
    std::string error;
    fz_var(doc);
    fz_var(pages);
    fz_var(locked);
    fz_try(ctx) {
        fz_stream* stm = bytes_ ? fz_open_memory(ctx, bytes_->data(), bytes_->size()) : fz_open_file(ctx, path.c_str());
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
        context_.reset();
        if (locked) throw PdfError("PDF защищён паролем: " + path);
        throw PdfError("Не удалось открыть PDF " + path + ": " + error);
    }
    doc_ = doc;
    pages_ = pages;
    // The warnings of opening the file (a repaired cross-reference table) are
    // not the pages' own: a page counts as damaged by what its own loading
    // and drawing meet.
    faults_ = std::make_unique<PageFaults>();
    const auto counted = [](void* user, const char* message) {
        if (signals_damage(message)) ++static_cast<PageFaults*>(user)->count;
    };
    fz_set_warning_callback(ctx, counted, faults_.get());
    fz_set_error_callback(ctx, [](void* user, const char*) { ++static_cast<PageFaults*>(user)->count; },
                          faults_.get());
    faults_->take(ctx);
}

fz_context* PdfDocument::ctx() const { return context_->ctx; }

PdfDocument::~PdfDocument() {
    if (doc_) fz_drop_document(ctx(), doc_);
    context_.reset();  // may still report warnings to faults_
}

PdfPage PdfDocument::load_page(int index) const {
    fz_context* const c = ctx();
    fz_page* page = nullptr;
    std::string error;
    faults_->take(c);
    fz_var(page);
    fz_try(c) { page = fz_load_page(c, doc_, index); }
    fz_catch(c) { error = fz_caught_message(c); }
    if (!page) throw PdfError("Не удалось загрузить страницу " + std::to_string(index + 1) + ": " + error);
    PdfPage loaded(c, page, index, faults_.get());
    loaded.damage_ = faults_->take(c) + !is_page_object(c, page);
    return loaded;
}

PdfPage::PdfPage(PdfPage&& other) noexcept
    : ctx_(other.ctx_),
      page_(other.page_),
      index_(other.index_),
      faults_(other.faults_),
      damage_(other.damage_),
      drawn_zoom_(other.drawn_zoom_) {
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

double PdfPage::fitting_zoom(double zoom) const {
    const auto [width, height] = size();
    const double pixels = width * height * zoom * zoom;
    if (pixels <= MAX_PAGE_PIXELS) return zoom;
    return zoom * std::sqrt(MAX_PAGE_PIXELS / pixels);
}

Image PdfPage::rasterise(double asked_zoom) const {
    fz_context* ctx = ctx_;
    faults_->take(ctx);
    const auto zoom = static_cast<float>(drawn_zoom_ = fitting_zoom(asked_zoom));
    fz_pixmap* pix = nullptr;
    std::string error;
    fz_var(pix);
    fz_try(ctx) { pix = fz_new_pixmap_from_page(ctx, page_, fz_scale(zoom, zoom), fz_device_rgb(ctx), 0); }
    fz_catch(ctx) { error = fz_caught_message(ctx); }
    damage_ += faults_->take(ctx);
    if (!pix) throw PdfError("Не удалось отрисовать страницу " + std::to_string(index_ + 1) + ": " + error);

    Image img;
    img.width = fz_pixmap_width(ctx, pix);
    img.height = fz_pixmap_height(ctx, pix);
    const int n = fz_pixmap_components(ctx, pix);
    img.channels = n < 3 ? 1 : 3;
    img.pixels.resize(static_cast<std::size_t>(img.width) * img.height * img.channels);
    const unsigned char* samples = fz_pixmap_samples(ctx, pix);
    const std::ptrdiff_t stride = fz_pixmap_stride(ctx, pix);
    for (int y = 0; y < img.height; ++y) {
        const unsigned char* src = samples + y * stride;
        std::uint8_t* dst = img.row(y);
        if (n == img.channels) {
            std::memcpy(dst, src, static_cast<std::size_t>(img.width) * n);
        } else {
            for (int x = 0; x < img.width; ++x)
                for (int c = 0; c < img.channels; ++c) dst[x * img.channels + c] = src[x * n + c];
        }
    }
    fz_drop_pixmap(ctx, pix);
    return img;
}

namespace {

// Draws the part `area` of the page (in device pixels at `ctm`) in grey into
// `data`, rows of `area`'s width: from `list`, the page's content read
// already, when given. Returns MuPDF's message on failure.
std::string draw_grey(fz_context* ctx, fz_page* page, fz_matrix ctm, fz_irect area, unsigned char* data,
                      fz_cookie* cookie, fz_display_list* list = nullptr) {
    fz_pixmap* pix = nullptr;
    fz_device* dev = nullptr;
    std::string error;
    fz_var(pix);
    fz_var(dev);
    fz_try(ctx) {
        pix = fz_new_pixmap_with_bbox_and_data(ctx, fz_device_gray(ctx), area, nullptr, 0, data);
        dev = fz_new_draw_device(ctx, fz_identity, pix);
        if (list)
            fz_run_display_list(ctx, list, dev, ctm, fz_rect_from_irect(area), cookie);
        else
            fz_run_page(ctx, page, dev, ctm, cookie);
        fz_close_device(ctx, dev);
    }
    fz_always(ctx) {
        fz_drop_device(ctx, dev);
        fz_drop_pixmap(ctx, pix);
    }
    fz_catch(ctx) { error = fz_caught_message(ctx); }
    return error;
}

}  // namespace

// MuPDF draws the page in grey straight into the image's own pixels, already
// white: no RGB pixmap, no conversion, no copy.
Image PdfPage::rasterise_grey(double asked_zoom, const std::function<bool()>& stop, Edges edges) const {
    fz_context* ctx = ctx_;
    faults_->take(ctx);
    const auto zoom = static_cast<float>(drawn_zoom_ = fitting_zoom(asked_zoom));
    const fz_matrix ctm = fz_scale(zoom, zoom);
    fz_irect box{};
    std::string error;
    fz_try(ctx) { box = fz_round_rect(fz_transform_rect(fz_bound_page(ctx, page_), ctm)); }
    fz_catch(ctx) { error = fz_caught_message(ctx); }
    Image img;
    if (error.empty()) {
        img = make_grey(std::max(box.x1 - box.x0, 0), std::max(box.y1 - box.y0, 0), 255);
        const double pixels = static_cast<double>(img.width) * img.height;
        const int band = pixels > BAND_PIXELS ? std::max(1, static_cast<int>(BAND_PIXELS / img.width)) : img.height;
        fz_cookie cookie{};
        // The level of smoothing is the context's: the document's own, used
        // by one thread at a time.
        const int shapes = fz_graphics_aa_level(ctx), text = fz_text_aa_level(ctx);
        if (edges == Edges::Sharp) fz_set_aa_level(ctx, 0);
        for (int y = 0; y < img.height && error.empty(); y += band) {
            if (y > 0 && stop && stop()) break;
            fz_irect area = box;
            area.y0 = box.y0 + y;
            area.y1 = std::min(box.y1, area.y0 + band);
            error = draw_grey(ctx, page_, ctm, area, img.row(y), &cookie);
        }
        fz_set_graphics_aa_level(ctx, shapes);
        fz_set_text_aa_level(ctx, text);
        damage_ += cookie.errors;
    }
    damage_ += faults_->take(ctx);
    if (!error.empty()) throw PdfError("Не удалось отрисовать страницу " + std::to_string(index_ + 1) + ": " + error);
    return img;
}

std::vector<PagePart> PdfPage::rasterise_parts_grey(double zoom, const std::vector<MarkBox>& parts) const {
    fz_context* ctx = ctx_;
    faults_->take(ctx);
    const fz_matrix ctm = fz_scale(static_cast<float>(zoom), static_cast<float>(zoom));
    fz_irect box{};
    fz_display_list* read = nullptr;
    std::string error;
    fz_var(read);
    fz_try(ctx) {
        box = fz_round_rect(fz_transform_rect(fz_bound_page(ctx, page_), ctm));
        read = fz_new_display_list_from_page(ctx, page_);
    }
    fz_catch(ctx) { error = fz_caught_message(ctx); }
    const std::unique_ptr<fz_display_list, std::function<void(fz_display_list*)>> list(
        read, [ctx](fz_display_list* l) { fz_drop_display_list(ctx, l); });
    std::vector<PagePart> drawn(parts.size());
    fz_cookie cookie{};
    for (std::size_t k = 0; k < parts.size() && error.empty(); ++k) {
        const MarkBox& part = parts[k];
        const auto at = [zoom](double pt, int origin) { return origin + static_cast<int>(std::floor(pt * zoom)); };
        const fz_irect area = fz_intersect_irect(
            {at(part.x, box.x0), at(part.y, box.y0), at(part.x + part.width, box.x0) + 1,
             at(part.y + part.height, box.y0) + 1},
            box);
        if (fz_is_empty_irect(area)) continue;
        drawn[k].x = area.x0 - box.x0;
        drawn[k].y = area.y0 - box.y0;
        drawn[k].image = make_grey(area.x1 - area.x0, area.y1 - area.y0, 255);
        error = draw_grey(ctx, page_, ctm, area, drawn[k].image.pixels.data(), &cookie, list.get());
    }
    damage_ += cookie.errors + faults_->take(ctx);
    if (!error.empty()) throw PdfError("Не удалось отрисовать страницу " + std::to_string(index_ + 1) + ": " + error);
    return drawn;
}

Image render_page(const PdfPage& page, double zoom) { return page.rasterise(zoom); }

Image render_page_grey(const PdfPage& page, double zoom, const std::function<bool()>& stop, Edges edges) {
    return page.rasterise_grey(zoom, stop, edges);
}

std::vector<PagePart> render_page_parts_grey(const PdfPage& page, double zoom, const std::vector<MarkBox>& parts) {
    return page.rasterise_parts_grey(zoom, parts);
}

}  // namespace orvalis::recognition
