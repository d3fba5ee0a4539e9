// Label PDF generator: libdmtx makes the module grids, MuPDF's PDF writer
// places them on pages, libjpeg stores the simulated scans.

#include "support/label_pdf.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string_view>
#include <type_traits>
#include <utility>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>  // jpeglib.h needs FILE
#include <dmtx.h>
#include <jpeglib.h>

extern "C" {
#include <mupdf/fitz.h>
#include <mupdf/pdf.h>
}

namespace orvalis::fixtures {
namespace {

// Page positions are kept in millimetres and turned into PDF points, 72 to the inch of 25.4 mm: 10
// mm is about 28.35 points.
constexpr double kPtPerMm = 72.0 / 25.4;
constexpr int kImagePixelsPerModule = 4;  // 0.5 mm modules at about 203 dpi, as thermal printers print
constexpr double kFrameLinePt = 0.3;

// Uniform in [0, n) from the raw engine output, so that the documents are the
// same with every standard library.
unsigned pick(std::mt19937& rng, unsigned n) { return static_cast<unsigned>(rng() % n); }

// Takes one number from the engine per character, so a change of `count` shifts whatever is drawn
// from the same engine afterwards.
std::string random_chars(std::mt19937& rng, std::string_view alphabet, int count) {
    std::string s;
    for (int i = 0; i < count; ++i) s += alphabet[pick(rng, static_cast<unsigned>(alphabet.size()))];
    return s;
}

// ---- symbols -----------------------------------------------------------------

struct ModuleGrid {
    // Module counts, not millimetres: the printed size comes from Symbol::module_mm. The grid has
    // no quiet zone around it.
    int size = 0;                // modules per side
    std::vector<uint8_t> dark;   // row-major, row 0 at the top
    bool at(int row, int col) const { return dark[static_cast<size_t>(row) * size + col] != 0; }
};

// Builds the undamaged grid of a symbol. A GS1 payload gets a GS in front, and libdmtx is told to
// encode GS as FNC1: the leading one marks the symbol as GS1, the later ones separate its fields.
// Throws when the payload cannot be encoded.
ModuleGrid encode(const Symbol& symbol) {
    std::string data = symbol.gs1 ? GS + symbol.payload : symbol.payload;
    if (data.empty()) throw std::runtime_error("Data Matrix: empty payload");

    using Encoder = std::unique_ptr<DmtxEncode, void (*)(DmtxEncode*)>;
    // Makes one try at a given size. An empty result means that the payload did not fit, which the
    // search below takes as a reason to go on to the next size.
    const auto attempt = [&](int size_request) {
        Encoder enc(dmtxEncodeCreate(), [](DmtxEncode* e) {
            if (e) dmtxEncodeDestroy(&e);
        });
        if (!enc) throw std::runtime_error("Data Matrix: dmtxEncodeCreate failed");
        // A module size of 1 and no margin make the encoder's image one pixel per module, so it
        // can be read straight into the grid.
        dmtxEncodeSetProp(enc.get(), DmtxPropModuleSize, 1);
        dmtxEncodeSetProp(enc.get(), DmtxPropMarginSize, 0);
        dmtxEncodeSetProp(enc.get(), DmtxPropSizeRequest, size_request);
        if (symbol.gs1) dmtxEncodeSetProp(enc.get(), DmtxPropFnc1, GS);
        if (dmtxEncodeDataMatrix(enc.get(), static_cast<int>(data.size()),
                                 reinterpret_cast<unsigned char*>(data.data())) != DmtxPass)
            enc.reset();
        return enc;
    };
    // The square sizes in the order of libdmtx's size requests (DmtxSymbol10x10 = 0 …).
    static constexpr int kSquareSides[] = {10, 12, 14, 16, 18, 20, 22, 24, 26, 32, 36, 40,
                                           44, 48, 52, 64, 72, 80, 88, 96, 104, 120, 132, 144};
    // A unique_ptr with a function pointer as deleter cannot be default-constructed, so it starts
    // with one that does nothing. The assignment below brings in the real deleter together with
    // the pointer.
    Encoder enc(nullptr, [](DmtxEncode*) {});
    if (symbol.min_modules > 0) {
        // Tries the sizes upwards from the smallest allowed one until the payload fits. With
        // min_modules = 50 the first try is 52, then 64, and so on; a minimum above 144 leaves
        // nothing to try and ends in the error below.
        for (int i = 0; i < static_cast<int>(std::size(kSquareSides)) && !enc; ++i)
            if (kSquareSides[i] >= symbol.min_modules) enc = attempt(i);
    } else {
        enc = attempt(DmtxSymbolSquareAuto);
    }
    if (!enc)
        throw std::runtime_error("Data Matrix: libdmtx cannot encode a payload of " +
                                 std::to_string(data.size()) + " bytes");

    // One pixel per module; libdmtx's y axis points up.
    DmtxImage* img = enc->image;
    // The grid stores a single side length, so an image that is not square could not be
    // represented.
    if (!img || img->width != img->height)
        throw std::runtime_error("Data Matrix: unexpected encoder image");
    ModuleGrid grid{img->width, std::vector<uint8_t>(static_cast<size_t>(img->width) * img->width)};
    for (int row = 0; row < grid.size; ++row)
        for (int col = 0; col < grid.size; ++col) {
            int value = 255;
            dmtxImageGetPixelValue(img, col, grid.size - 1 - row, 0, &value);
            grid.dark[static_cast<size_t>(row) * grid.size + col] = value < 128;
        }
    // The solid finder edges run down the left side and along the bottom.
    for (int i = 0; i < grid.size; ++i)
        if (!grid.at(i, 0) || !grid.at(grid.size - 1, i))
            throw std::runtime_error("Data Matrix: encoder image has no finder pattern");
    return grid;
}

// The symbol with `flipped_modules` modules inside its finder edges and clock
// tracks printed the other way round (each module at most once).
ModuleGrid damaged(ModuleGrid grid, const Symbol& sym) {
    // Takes the grid by value, so the caller's copy stays whole; without damage it is handed
    // straight back.
    if (sym.flipped_modules <= 0) return grid;
    std::mt19937 rng(sym.flip_seed);
    // Leaves out the outermost row or column on all four sides, where a reader looks for the
    // finder edges and clock tracks.
    const int inner = grid.size - 2;
    std::vector<int> cells(static_cast<size_t>(inner) * inner);
    for (size_t i = 0; i < cells.size(); ++i) cells[i] = static_cast<int>(i);
    // A partial shuffle: step n swaps a random cell from the rest into place n, so no cell can
    // come up twice and be flipped back. Asking for more flips than there are cells flips each of
    // them once.
    for (int n = 0; n < sym.flipped_modules && n < static_cast<int>(cells.size()); ++n) {
        std::swap(cells[n], cells[n + pick(rng, static_cast<unsigned>(cells.size() - n))]);
        // Cell number to position, moved past the border. With 22 modules `inner` is 20, so cell
        // 45 is row 1 + 2 = 3, column 1 + 5 = 6.
        const int row = 1 + cells[n] / inner, col = 1 + cells[n] % inner;
        auto& m = grid.dark[static_cast<size_t>(row) * grid.size + col];
        m = !m;
    }
    return grid;
}

// ---- MuPDF plumbing ------------------------------------------------------------

// Runs `f` (MuPDF calls only, no C++ objects that need destruction) and turns
// a MuPDF error into std::runtime_error.
template <class F>
auto guard(fz_context* ctx, const char* what, F&& f) -> decltype(f()) {
    // A call without a result needs its own branch, since a variable of type void cannot be
    // declared.
    if constexpr (std::is_void_v<decltype(f())>) {
        fz_try(ctx) { f(); }
        // By the time fz_catch runs, MuPDF has taken the try frame off its stack, so a C++
        // exception can leave from here. One thrown inside fz_try would skip that step and leave
        // the context's stack out of balance.
        fz_catch(ctx) { throw std::runtime_error(std::string(what) + ": " + fz_caught_message(ctx)); }
    } else {
        decltype(f()) volatile result{};  // set between setjmp and a possible longjmp
        fz_try(ctx) { result = f(); }
        fz_catch(ctx) { throw std::runtime_error(std::string(what) + ": " + fz_caught_message(ctx)); }
        return result;
    }
}

// MuPDF's drop functions all need the context besides the object, so the deleter carries it. The
// context must therefore outlive whatever own() returns.
template <auto Drop>
struct Dropper {
    fz_context* ctx;
    template <class T>
    void operator()(T* p) const { Drop(ctx, p); }
};

// Takes over one reference to `p`, which is dropped when the pointer goes out of scope, also when
// guard() throws further on. The drop function is named at the call, as in own<fz_drop_path>(ctx,
// p).
template <auto Drop, class T>
std::unique_ptr<T, Dropper<Drop>> own(fz_context* ctx, T* p) {
    return std::unique_ptr<T, Dropper<Drop>>(p, Dropper<Drop>{ctx});
}

// Used as a deleter, which must not let an error out, so a failure to close is swallowed here.
// Code that wants to hear of it closes the device through guard() first, as render() does.
void close_and_drop_device(fz_context* ctx, fz_device* dev) {
    fz_try(ctx) { fz_close_device(ctx, dev); }
    fz_catch(ctx) {}
    fz_drop_device(ctx, dev);
}

// Corner and size in millimetres to the two opposite corners in points that MuPDF expects.
fz_rect mm_rect(double x, double y, double w, double h) {
    return fz_make_rect(float(x * kPtPerMm), float(y * kPtPerMm), float((x + w) * kPtPerMm),
                        float((y + h) * kPtPerMm));
}

// Module units of a symbol (column, row from its top-left corner) to page
// points as the page is shown: scaled, turned about the symbol's centre.
fz_matrix symbol_matrix(const Symbol& sym, int modules) {
    // `m` is the length of a module in points and `half` the symbol's centre in modules. A symbol
    // of 48 modules of 0.5 mm at x = 3 mm has its centre at 3 + 12 = 15 mm.
    const double m = sym.module_mm * kPtPerMm, half = modules / 2.0;
    const double cx = sym.x_mm * kPtPerMm + half * m, cy = sym.y_mm * kPtPerMm + half * m;
    // fz_concat applies its left matrix first: the centre is moved to the origin, then the modules
    // are scaled. Turning before that move would swing the symbol around its corner.
    fz_matrix t = fz_concat(fz_translate(float(-half), float(-half)), fz_scale(float(m), float(m)));
    // MuPDF turns clockwise for positive angles in a y-down space.
    if (sym.rotate_deg != 0) t = fz_concat(t, fz_rotate(float(-sym.rotate_deg)));
    // Puts the centre back in its place. x_mm and y_mm thus name the corner of the symbol before
    // it is turned, and turning does not move its centre.
    return fz_concat(t, fz_translate(float(cx), float(cy)));
}

// The dots of a raster symbol, 4 per module, with its print wear.
std::vector<unsigned char> symbol_dots(const Symbol& sym, const ModuleGrid& grid) {
    const int side = grid.size * kImagePixelsPerModule;
    std::vector<unsigned char> dots(static_cast<size_t>(side) * side);
    // The wear has an engine of its own, so changing it leaves the codes and the layout of the
    // document as they were.
    std::mt19937 rng(sym.wear_seed);
    const auto uniform = [&rng] { return double(rng()) / double(std::mt19937::max()); };
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            // For an inverted symbol the comparison swaps the roles: the modules that are dark in
            // the grid stay white and the light ones get the ink.
            const bool dark = grid.at(y / kImagePixelsPerModule, x / kImagePixelsPerModule) != sym.inverted;
            int v = 255;
            if (dark) {
                v = sym.ink;
                // Spreads the ink evenly around its value: 100 with a spread of 20 gives dots from
                // 80 to 120. The result is limited to a byte only when it is stored.
                if (sym.ink_spread > 0) v += int(std::lround((uniform() * 2 - 1) * sym.ink_spread));
                if (sym.dropout > 0 && uniform() < sym.dropout) v = 255;
            }
            dots[static_cast<size_t>(y) * side + x] = uint8_t(std::clamp(v, 0, 255));
        }
    // Applied last, so a dead column is white over its whole height whatever ink was drawn there.
    // Columns outside the symbol are ignored.
    for (int col : sym.dead_dots)
        if (col >= 0 && col < side)
            for (int y = 0; y < side; ++y) dots[static_cast<size_t>(y) * side + col] = 255;
    return dots;
}

// The list is flat, four numbers per rectangle: x, y, width and height in mm. All rectangles go
// into one path and are filled in one call; an incomplete group at the end is ignored.
void fill_rects(fz_context* ctx, fz_device* dev, const std::vector<double>& rects_mm, fz_matrix ctm, float grey) {
    if (rects_mm.empty()) return;
    auto path = own<fz_drop_path>(ctx, guard(ctx, "fill", [&] { return fz_new_path(ctx); }));
    guard(ctx, "fill", [&] {
        for (size_t i = 0; i + 3 < rects_mm.size(); i += 4) {
            fz_rect r = mm_rect(rects_mm[i], rects_mm[i + 1], rects_mm[i + 2], rects_mm[i + 3]);
            fz_rectto(ctx, path.get(), r.x0, r.y0, r.x1, r.y1);
        }
        fz_fill_path(ctx, dev, path.get(), 0, ctm, fz_device_gray(ctx), &grey, 1, fz_default_color_params);
    });
}

// Everything on a page, in MuPDF device space: points, origin top-left, y down.
// `ctm` maps the page as shown to the device.
void draw_page(fz_context* ctx, fz_device* dev, const Page& page, const std::vector<ModuleGrid>& grids,
               fz_font* font, fz_matrix ctm = fz_identity) {
    const float black[3] = {0, 0, 0};
    fz_colorspace* gray = fz_device_gray(ctx);
    fz_colorspace* rgb = fz_device_rgb(ctx);

    // The order of drawing is the order of layers: dark fills first, then frames, symbols and
    // texts, and the white covers at the end over everything.
    fill_rects(ctx, dev, page.fill_mm, ctm, 0.f);

    if (!page.frame_mm.empty()) {
        auto path = own<fz_drop_path>(ctx, guard(ctx, "frames", [&] { return fz_new_path(ctx); }));
        auto stroke = own<fz_drop_stroke_state>(ctx, guard(ctx, "frames", [&] { return fz_new_stroke_state(ctx); }));
        stroke->linewidth = float(kFrameLinePt);
        guard(ctx, "frames", [&] {
            for (size_t i = 0; i + 3 < page.frame_mm.size(); i += 4) {
                fz_rect r = mm_rect(page.frame_mm[i], page.frame_mm[i + 1], page.frame_mm[i + 2], page.frame_mm[i + 3]);
                fz_rectto(ctx, path.get(), r.x0, r.y0, r.x1, r.y1);
            }
            fz_stroke_path(ctx, dev, path.get(), stroke.get(), ctm, rgb, black, 1, fz_default_color_params);
        });
    }

    for (size_t s = 0; s < page.symbols.size(); ++s) {
        const Symbol& sym = page.symbols[s];
        const ModuleGrid& grid = grids[s];
        // From module units to the page as shown, then to the device. The second step is what
        // accounts for a page stored with a rotation.
        const fz_matrix to_page = fz_concat(symbol_matrix(sym, grid.size), ctm);
        const float ink = float(std::clamp(sym.ink, 0, 255) / 255.0);
        const float paper = 1.f;
        if (sym.inverted) {
            // The dark square with its margin; the light modules go on it.
            auto square = own<fz_drop_path>(ctx, guard(ctx, "symbol", [&] { return fz_new_path(ctx); }));
            // The square reaches dark_margin modules beyond the symbol on each side: with 22
            // modules and a margin of 2 it runs from -2 to 24. Without that border the outer
            // modules would have no contrast with the paper.
            guard(ctx, "symbol", [&] {
                const float q = float(sym.dark_margin);
                fz_rectto(ctx, square.get(), -q, -q, float(grid.size) + q, float(grid.size) + q);
                fz_fill_path(ctx, dev, square.get(), 0, to_page, gray, &ink, 1, fz_default_color_params);
            });
        }
        if (sym.drawing == Drawing::Vector) {
            // One rectangle per horizontal run of dark modules, all in one path
            // drawn in module units (small integers in the content stream).
            auto path = own<fz_drop_path>(ctx, guard(ctx, "symbol", [&] { return fz_new_path(ctx); }));
            guard(ctx, "symbol", [&] {
                // Scans a row from left to right and joins neighbouring dark modules: dark columns
                // 3, 4 and 5 become one rectangle from 3 to 6. Besides making the path shorter,
                // this avoids seams between modules that touch.
                for (int row = 0; row < grid.size; ++row)
                    for (int col = 0; col < grid.size;) {
                        if (!grid.at(row, col)) { ++col; continue; }
                        int end = col;
                        while (end < grid.size && grid.at(row, end)) ++end;
                        fz_rectto(ctx, path.get(), float(col), float(row), float(end), float(row + 1));
                        col = end;
                    }
                // On an inverted symbol the modules that are dark in the grid are painted white
                // onto the dark square drawn above.
                fz_fill_path(ctx, dev, path.get(), 0, to_page, gray, sym.inverted ? &paper : &ink, 1,
                             fz_default_color_params);
            });
        } else {
            // The image path works in dots, so the symbol carries its own resolution and shows its
            // wear; the vector path above ignores the wear settings.
            const int side = grid.size * kImagePixelsPerModule;
            const std::vector<unsigned char> dots = symbol_dots(sym, grid);
            auto pix = own<fz_drop_pixmap>(ctx, guard(ctx, "symbol image", [&] {
                return fz_new_pixmap(ctx, gray, side, side, nullptr, 0);
            }));
            unsigned char* samples = fz_pixmap_samples(ctx, pix.get());
            const int stride = fz_pixmap_stride(ctx, pix.get());
            // Copied line by line, since a pixmap's lines may be longer in memory than the picture
            // is wide.
            for (int y = 0; y < side; ++y) std::memcpy(samples + y * stride, &dots[static_cast<size_t>(y) * side], side);
            auto image = own<fz_drop_image>(ctx, guard(ctx, "symbol image", [&] {
                return fz_new_image_from_pixmap(ctx, pix.get(), nullptr);
            }));
            guard(ctx, "symbol image", [&] {
                // MuPDF draws an image into the unit square. Scaling that by the number of modules
                // gives it the module units that to_page expects, so raster and vector symbols
                // land in the same place.
                fz_fill_image(ctx, dev, image.get(), fz_concat(fz_scale(float(grid.size), float(grid.size)), to_page), 1,
                              fz_default_color_params);
            });
        }
    }

    for (const Text& t : page.texts) {
        auto text = own<fz_drop_text>(ctx, guard(ctx, "text", [&] { return fz_new_text(ctx); }));
        const float size = float(t.size_pt);
        const float g = float(std::clamp(t.grey, 0, 255) / 255.0);
        const float colour[3] = {g, g, g};
        guard(ctx, "text", [&] {
            // The negative vertical scale turns the letters upright: glyphs are drawn with y
            // pointing up, the page has y pointing down. x_mm and y_mm give the start of the
            // baseline, not the top of the text.
            fz_show_string(ctx, text.get(), font,
                           fz_make_matrix(size, 0, 0, -size, float(t.x_mm * kPtPerMm), float(t.y_mm * kPtPerMm)),
                           t.text.c_str(), 0, 0, FZ_BIDI_LTR, FZ_LANG_UNSET);
            fz_fill_text(ctx, dev, text.get(), ctm, rgb, colour, 1, fz_default_color_params);
        });
    }

    // White rectangles over all that was drawn before; deface_label() relies on them to hide half
    // a symbol.
    fill_rects(ctx, dev, page.cover_mm, ctm, 1.f);
}

// ---- scans -------------------------------------------------------------------

struct Gray {
    int w = 0, h = 0;
    std::vector<uint8_t> px;
    uint8_t at(int x, int y) const { return px[static_cast<size_t>(y) * w + x]; }
};

// Draws a page into a grey picture through the same draw_page() that writes vector pages, so a
// scan shows what the PDF page would. At 300 dpi an A4 page becomes 2480 by 3508 pixels; a tiny
// page still gets at least one pixel.
Gray render(fz_context* ctx, const Page& page, const std::vector<ModuleGrid>& grids, fz_font* font, double dpi) {
    Gray out;
    out.w = std::max(1, int(std::lround(page.width_mm / 25.4 * dpi)));
    out.h = std::max(1, int(std::lround(page.height_mm / 25.4 * dpi)));
    auto pix = own<fz_drop_pixmap>(ctx, guard(ctx, "scan", [&] {
        return fz_new_pixmap(ctx, fz_device_gray(ctx), out.w, out.h, nullptr, 0);
    }));
    // A new pixmap has no defined content, so the paper has to be made white before drawing.
    guard(ctx, "scan", [&] { fz_clear_pixmap_with_value(ctx, pix.get(), 255); });
    {
        // The inner block ends the device's life before the pixels are read, and the explicit
        // close in it reports errors that the deleter would swallow.
        auto dev = own<close_and_drop_device>(ctx, guard(ctx, "scan", [&] {
            return fz_new_draw_device(ctx, fz_scale(float(dpi / 72), float(dpi / 72)), pix.get());
        }));
        draw_page(ctx, dev.get(), page, grids, font);
        guard(ctx, "scan", [&] { fz_close_device(ctx, dev.get()); });
    }
    const unsigned char* samples = fz_pixmap_samples(ctx, pix.get());
    const int stride = fz_pixmap_stride(ctx, pix.get());
    out.px.resize(static_cast<size_t>(out.w) * out.h);
    for (int y = 0; y < out.h; ++y) std::memcpy(&out.px[static_cast<size_t>(y) * out.w], samples + y * stride, out.w);
    return out;
}

// Bilinear rotation about the centre; what comes from outside is white.
Gray rotate(const Gray& in, double deg) {
    // The picture keeps its size, so a turned page loses its corners as on a scanner's glass, and
    // white wedges come in at the edges.
    Gray out{in.w, in.h, std::vector<uint8_t>(in.px.size())};
    const double a = deg * M_PI / 180, c = std::cos(a), s = std::sin(a);
    const double cx = (in.w - 1) / 2.0, cy = (in.h - 1) / 2.0;
    auto sample = [&](int x, int y) -> double {
        return x < 0 || y < 0 || x >= in.w || y >= in.h ? 255.0 : in.at(x, y);
    };
    for (int y = 0; y < out.h; ++y)
        for (int x = 0; x < out.w; ++x) {
            // Counter-clockwise on the page (y down): source = R(-a) applied to the target.
            const double dx = x - cx, dy = y - cy;
            // The source is looked up for each target pixel, so no holes arise. At 90 degrees c =
            // 0 and s = 1, and the pixel one to the right of the centre takes its value from the
            // one just below it: a turn to the left.
            const double sx = cx + c * dx - s * dy, sy = cy + s * dx + c * dy;
            // floor and not a plain cast, because coordinates left of or above the picture are
            // negative and a cast would round them towards zero.
            const int ix = int(std::floor(sx)), iy = int(std::floor(sy));
            const double fx = sx - ix, fy = sy - iy;
            const double v = (sample(ix, iy) * (1 - fx) + sample(ix + 1, iy) * fx) * (1 - fy) +
                             (sample(ix, iy + 1) * (1 - fx) + sample(ix + 1, iy + 1) * fx) * fy;
            out.px[static_cast<size_t>(y) * out.w + x] = uint8_t(std::clamp(std::lround(v), 0L, 255L));
        }
    return out;
}

// Separable gaussian with sigma = radius, edges clamped.
void blur(Gray& img, double radius) {
    if (radius <= 0) return;
    // Three sigmas on each side hold nearly the whole bell curve. A radius of 0.7 gives r = 3 and
    // so 7 weights.
    const int r = std::max(1, int(std::ceil(radius * 3)));
    std::vector<double> k(2 * r + 1);
    double sum = 0;
    for (int i = -r; i <= r; ++i) sum += k[i + r] = std::exp(-(i * i) / (2 * radius * radius));
    // The weights are brought to a sum of 1, so blurring does not change the overall brightness.
    for (double& v : k) v /= sum;
    // The horizontal pass is kept in floating point; rounding happens once, at the end of the
    // vertical pass.
    std::vector<double> tmp(img.px.size());
    for (int y = 0; y < img.h; ++y)
        for (int x = 0; x < img.w; ++x) {
            double v = 0;
            for (int i = -r; i <= r; ++i) v += k[i + r] * img.at(std::clamp(x + i, 0, img.w - 1), y);
            tmp[static_cast<size_t>(y) * img.w + x] = v;
        }
    for (int y = 0; y < img.h; ++y)
        for (int x = 0; x < img.w; ++x) {
            double v = 0;
            for (int i = -r; i <= r; ++i) v += k[i + r] * tmp[static_cast<size_t>(std::clamp(y + i, 0, img.h - 1)) * img.w + x];
            img.px[static_cast<size_t>(y) * img.w + x] = uint8_t(std::clamp(std::lround(v), 0L, 255L));
        }
}

// Adds an even spread of at most `amplitude` grey levels either way. On white paper the upper half
// is cut off at 255, so noise there can only darken.
void add_noise(Gray& img, double amplitude, unsigned seed) {
    if (amplitude <= 0) return;
    std::mt19937 rng(seed);
    for (uint8_t& p : img.px) {
        const double u = double(rng()) / double(std::mt19937::max()) * 2 - 1;
        p = uint8_t(std::clamp(long(p) + std::lround(u * amplitude), 0L, 255L));
    }
}

// `mgr` must stay the first member: libjpeg hands back a pointer to it, and the error handler
// casts that to the whole struct.
struct JpegError {
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

// C-style on purpose: libjpeg reports errors through longjmp.
bool jpeg_compress_gray(const Gray& img, int quality, double dpi, unsigned char** out, unsigned long* size,
                        char* message) {
    // Everything local here is plain data, since a longjmp runs no destructors. The output buffer
    // belongs to the caller, which frees it whether or not this succeeds.
    jpeg_compress_struct cinfo;
    JpegError err;
    cinfo.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = [](j_common_ptr info) {
        auto* e = reinterpret_cast<JpegError*>(info->err);
        (*info->err->format_message)(info, e->message);
        std::longjmp(e->jump, 1);
    };
    // The point that an error in one of the libjpeg calls below jumps back to. It must be set
    // before the first of them, or the jump would have no target.
    if (setjmp(err.jump)) {
        std::memcpy(message, err.message, JMSG_LENGTH_MAX);
        jpeg_destroy_compress(&cinfo);
        return false;
    }
    jpeg_create_compress(&cinfo);
    // libjpeg allocates the output itself and stores its address and length through these pointers
    // by the time compression finishes.
    jpeg_mem_dest(&cinfo, out, size);
    cinfo.image_width = static_cast<JDIMENSION>(img.w);
    cinfo.image_height = static_cast<JDIMENSION>(img.h);
    cinfo.input_components = 1;
    cinfo.in_color_space = JCS_GRAYSCALE;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    // 1 means dots per inch, so the file states the resolution that the picture was rendered at.
    cinfo.density_unit = 1;
    cinfo.X_density = cinfo.Y_density = static_cast<UINT16>(std::lround(dpi));
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        // libjpeg's interface takes non-const lines but only reads them when compressing.
        JSAMPROW row = const_cast<JSAMPROW>(&img.px[static_cast<size_t>(cinfo.next_scanline) * img.w]);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return true;
}

std::vector<unsigned char> to_jpeg(const Gray& img, int quality, double dpi) {
    unsigned char* data = nullptr;
    unsigned long size = 0;
    char message[JMSG_LENGTH_MAX] = {};
    const bool ok = jpeg_compress_gray(img, std::clamp(quality, 1, 100), dpi, &data, &size, message);
    std::vector<unsigned char> out;
    if (ok) out.assign(data, data + size);
    // Released before the throw so that a failure does not leak it. On success the bytes have been
    // copied, and free accepts the null pointer that is left if nothing was allocated.
    std::free(data);
    if (!ok) throw std::runtime_error(std::string("JPEG: ") + message);
    return out;
}

std::vector<unsigned char> scan_jpeg(fz_context* ctx, const Page& page, const std::vector<ModuleGrid>& grids,
                                     fz_font* font, const ScanEffects& fx) {
    // The order follows a real scan: the sheet lies crooked, the optics soften it, the sensor adds
    // noise and the file is compressed last. Noise added before the blur would be smoothed away.
    Gray img = render(ctx, page, grids, font, fx.dpi);
    if (fx.rotate_deg != 0) img = rotate(img, fx.rotate_deg);
    blur(img, fx.blur_radius_px);
    add_noise(img, fx.noise_amplitude, fx.seed);
    return to_jpeg(img, fx.jpeg_quality, fx.dpi);
}

// ---- photos --------------------------------------------------------------------

// The projective map taking the four points `from` to the four points `to`
// (x, y pairs), as the 3 × 3 matrix h (h[8] = 1).
std::array<double, 9> homography(const std::array<double, 8>& from, const std::array<double, 8>& to) {
    // Each pair of points gives two linear equations for the eight unknowns, found by multiplying
    // out u = (h0 x + h1 y + h2) / (h6 x + h7 y + 1) and the like for v. The ninth column holds
    // the right-hand side.
    double a[8][9] = {};
    for (int i = 0; i < 4; ++i) {
        const double x = from[2 * i], y = from[2 * i + 1], u = to[2 * i], v = to[2 * i + 1];
        const double r0[9] = {x, y, 1, 0, 0, 0, -u * x, -u * y, u};
        const double r1[9] = {0, 0, 0, x, y, 1, -v * x, -v * y, v};
        std::copy(r0, r0 + 9, a[2 * i]);
        std::copy(r1, r1 + 9, a[2 * i + 1]);
    }
    // Elimination above and below the diagonal, with the largest remaining entry as pivot to keep
    // rounding errors small. No three of the `from` points may lie on one line, or a pivot can
    // become zero and the division fails.
    for (int c = 0; c < 8; ++c) {
        int pivot = c;
        for (int r = c + 1; r < 8; ++r)
            if (std::abs(a[r][c]) > std::abs(a[pivot][c])) pivot = r;
        std::swap(a[c], a[pivot]);
        for (int r = 0; r < 8; ++r) {
            if (r == c) continue;
            const double f = a[r][c] / a[c][c];
            for (int k = c; k < 9; ++k) a[r][k] -= f * a[c][k];
        }
    }
    std::array<double, 9> h{};
    // Only the diagonal is left after the elimination, so each unknown is one division.
    for (int i = 0; i < 8; ++i) h[i] = a[i][8] / a[i][i];
    h[8] = 1;
    return h;
}

// Makes the camera's picture of a label: renders it flat, chooses where its corners land, fetches
// each camera pixel through the inverse map, and then applies light, blur and noise. The random
// draws come from one engine in a fixed order, so a new draw in between changes the rest of the
// photo.
Gray photograph(fz_context* ctx, const Page& label, const std::vector<ModuleGrid>& grids, fz_font* font,
                const PhotoEffects& fx) {
    std::mt19937 rng(fx.seed);
    const auto uniform = [&rng](double lo, double hi) { return lo + (hi - lo) * double(rng()) / double(std::mt19937::max()); };
    // The label rendered finer than the camera will see it.
    const double label_px = fx.label_fraction * fx.width_px;
    // The last argument is a resolution, chosen to make the rendering 1.5 times as wide as the
    // label will appear. With a fraction of 0.5 and 1024 pixels the label takes 512, so it is
    // rendered 768 wide, about 336 dpi for 58 mm.
    const Gray src = render(ctx, label, grids, font, 1.5 * label_px / (label.width_mm / 25.4));

    // Where the label's corners land in the camera image.
    const double lw = label_px, lh = label_px * label.height_mm / label.width_mm;
    // Moves the label off the middle by up to 5 % of the picture in each direction.
    const double cx = fx.width_px / 2.0 + uniform(-0.05, 0.05) * fx.width_px;
    const double cy = fx.height_px / 2.0 + uniform(-0.05, 0.05) * fx.height_px;
    const double a = fx.tilt_deg * M_PI / 180, c = std::cos(a), s = std::sin(a);
    std::array<double, 8> corners{};
    const double unit[4][2] = {{-0.5, -0.5}, {0.5, -0.5}, {0.5, 0.5}, {-0.5, 0.5}};
    // Turns the corners about the centre, then shifts each by its own random amount. It is these
    // separate shifts that bend the rectangle into a perspective view; with corner_jitter at 0
    // only a turn remains.
    for (int i = 0; i < 4; ++i) {
        const double x = unit[i][0] * lw, y = unit[i][1] * lh;
        corners[2 * i] = cx + c * x + s * y + uniform(-1, 1) * fx.corner_jitter * lw;
        corners[2 * i + 1] = cy - s * x + c * y + uniform(-1, 1) * fx.corner_jitter * lw;
    }
    // Same order as `unit`: top left, top right, bottom right, bottom left. A different order here
    // would mirror or twist the label.
    const std::array<double, 8> source = {0, 0, double(src.w), 0, double(src.w), double(src.h), 0, double(src.h)};
    const auto h = homography(corners, source);  // camera pixel → label pixel

    // Light falls off along a random direction and towards the corners.
    const double dir = uniform(0, 2 * M_PI), dx = std::cos(dir), dy = std::sin(dir);
    const double reach = std::hypot(fx.width_px, fx.height_px) / 2;
    Gray out{fx.width_px, fx.height_px, std::vector<uint8_t>(static_cast<size_t>(fx.width_px) * fx.height_px)};
    for (int y = 0; y < out.h; ++y)
        for (int x = 0; x < out.w; ++x) {
            // The map works on pixel centres, hence the half added here and taken off again after
            // the division by w.
            const double px = x + 0.5, py = y + 0.5;
            const double w = h[6] * px + h[7] * py + h[8];
            const double sx = (h[0] * px + h[1] * py + h[2]) / w - 0.5, sy = (h[3] * px + h[4] * py + h[5]) / w - 0.5;
            double v;
            // The upper limits stop one short of the edge because the interpolation also reads the
            // next column and line. Since sx and sy are not negative here, the cast to int rounds
            // down.
            if (sx >= 0 && sy >= 0 && sx < src.w - 1 && sy < src.h - 1) {
                const int ix = int(sx), iy = int(sy);
                const double fx_ = sx - ix, fy = sy - iy;
                v = (src.at(ix, iy) * (1 - fx_) + src.at(ix + 1, iy) * fx_) * (1 - fy) +
                    (src.at(ix, iy + 1) * (1 - fx_) + src.at(ix + 1, iy + 1) * fx_) * fy;
            } else {
                // Two slow waves around 115 make an uneven grey between 85 and 145, so the
                // background is neither flat nor as bright as paper.
                v = 115 + 20 * std::sin(x * 0.013 + y * 0.005) + 10 * std::sin(y * 0.031);  // the desk
            }
            const double rx = px - fx.width_px / 2.0, ry = py - fx.height_px / 2.0;
            // Position along the light's direction: 0.5 in the middle, 0 and 1 at the far ends.
            // With light_low = 0.3 the middle gets 0.3 + 0.7 * 0.5 = 0.65 of full light; the
            // second factor takes off up to 15 % towards the corners.
            const double t = std::clamp(0.5 + 0.5 * (rx * dx + ry * dy) / reach, 0.0, 1.0);
            const double light = (fx.light_low + (1 - fx.light_low) * t) * (1 - 0.15 * (rx * rx + ry * ry) / (reach * reach));
            out.px[static_cast<size_t>(y) * out.w + x] = uint8_t(std::clamp(std::lround(v * light), 0L, 255L));
        }
    blur(out, fx.blur_px);
    // A seed of its own, derived from the photo's, so that the noise does not repeat the numbers
    // that placed the label.
    add_noise(out, fx.noise_amplitude, fx.seed * 7919u + 1);
    return out;
}

// ---- page rotation ---------------------------------------------------------------

int quarter_turns(const Page& page) {
    // The double remainder brings negative angles into range: -90 becomes 270 and so 3 quarter
    // turns.
    const int r = ((page.rotate % 360) + 360) % 360;
    if (r % 90 != 0) throw std::runtime_error("page rotation must be a multiple of 90");
    return r / 90;
}

// The stored page box and the map from the page as shown to it: a viewer
// turns the stored page clockwise by the /Rotate to show it.
std::pair<fz_rect, fz_matrix> stored_page(const Page& page) {
    // Width and height as a reader sees the page. At a quarter or three quarters of a turn the
    // stored box has them swapped.
    const float w = float(page.width_mm * kPtPerMm), h = float(page.height_mm * kPtPerMm);
    switch (quarter_turns(page)) {
        // Maps (x, y) to (y, w - x): the shown top left corner goes to the stored bottom left,
        // which a clockwise quarter turn brings back to the top left.
        case 1: return {fz_make_rect(0, 0, h, w), fz_make_matrix(0, -1, 1, 0, 0, w)};
        case 2: return {fz_make_rect(0, 0, w, h), fz_make_matrix(-1, 0, 0, -1, w, h)};
        // Maps (x, y) to (h - y, x): the shown top left corner is stored at the top right, from
        // where three quarter turns clockwise bring it back.
        case 3: return {fz_make_rect(0, 0, h, w), fz_make_matrix(0, 1, -1, 0, h, 0)};
        default: return {fz_make_rect(0, 0, w, h), fz_identity};
    }
}

// Sets /Rotate on the pages that have one, rewriting the file in place.
void set_page_rotations(fz_context* ctx, const std::string& path, const std::vector<PageOut>& pages) {
    // Runs after the file is complete, because the document writer takes a page box but no
    // rotation. Without a turned page the file is left as it was written.
    bool any = false;
    for (const PageOut& p : pages) any = any || quarter_turns(p.page) != 0;
    if (!any) return;
    // Saved under a second name first, since the open document still reads from the original while
    // it is being saved.
    const std::string temp = path + ".rotated";
    pdf_document* doc = nullptr;
    std::string error;
    // Tells the compiler that `doc` changes inside fz_try, so that fz_always sees the assigned
    // pointer after a jump and not a stale one.
    fz_var(doc);
    fz_try(ctx) {
        doc = pdf_open_document(ctx, path.c_str());
        // Entry i of `pages` is page i of the file, as write_pdf() writes exactly one page per
        // entry.
        for (size_t i = 0; i < pages.size(); ++i)
            if (const int q = quarter_turns(pages[i].page))
                pdf_dict_put_int(ctx, pdf_lookup_page_obj(ctx, doc, int(i)), PDF_NAME(Rotate), q * 90);
        pdf_write_options opts{};
        pdf_parse_write_options(ctx, &opts, "compress");
        pdf_save_document(ctx, doc, temp.c_str(), &opts);
    }
    fz_always(ctx) { pdf_drop_document(ctx, doc); }
    fz_catch(ctx) { error = fz_caught_message(ctx); }
    // The error is thrown only here, after MuPDF's blocks have ended and the document is closed;
    // the half-written copy is removed first.
    if (!error.empty()) {
        std::remove(temp.c_str());
        throw std::runtime_error("PDF rotation: " + error);
    }
    if (std::rename(temp.c_str(), path.c_str()) != 0) throw std::runtime_error("cannot replace " + path);
}

// ---- layouts -----------------------------------------------------------------

constexpr double kA4W = 210, kA4H = 297;

// Describes a sheet of equal cells; grid_page() fills them row by row. Cells are measured from the
// page's top left corner, and a symbol is centred in its cell's height.
struct Grid {
    int cols, rows;
    double left_mm, top_mm, cell_w_mm, cell_h_mm;
    double module_mm;
    CodeForm form;
    double symbol_left_mm;  // symbol's offset in its cell; < 0 centres it
    double caption_pt;      // 0: no captions
    bool frames;
    Drawing drawing = Drawing::Vector;
};

// The cells fill the sheet: 3 * 70 = 210 mm across, and 8 * 37 = 296 mm down with 0.5 mm left at
// top and bottom.
constexpr Grid kA4x24{3, 8, 0, 0.5, 70, 37, 0.5, CodeForm::Long, 5, 8, true};
constexpr Grid kA4x40{4, 10, 0, 0, 52.5, 29.7, 0.4, CodeForm::Long, 3, 6, true};
// Equal margins all round the block: 14 * 14 = 196 mm leaves 7 mm on each side, and 20 * 14 = 280
// mm leaves 8.5 mm at top and bottom.
constexpr Grid kDense{14, 20, 7, 8.5, 14, 14, 0.35, CodeForm::Short, -1, 0, false};

// Caption lines for a label: product, GTIN and serial, baselines from `top`.
void add_caption(Page& page, const std::string& code, double x, double top, double size_pt) {
    // One and a half times the letter size, in mm: 8 pt letters stand 12 pt, about 4.2 mm, apart.
    const double line = size_pt * 1.5 / kPtPerMm;
    // Relies on the layout that make_marking_code() gives a code: "01", 14 digits of GTIN, "21",
    // then 13 characters of serial, so they begin at 2 and 18. A code shorter than 18 characters
    // would make substr throw.
    const std::string lines[] = {"Orvalis test goods", "GTIN " + code.substr(2, 14), "SN " + code.substr(18, 13)};
    for (int i = 0; i < 3; ++i) page.texts.push_back({lines[i], x, top + size_pt / kPtPerMm + i * line, size_pt});
}

// A sheet of `count` labels (cells filled row by row). `codes` supplies the
// codes; missing ones are drawn from `rng`.
Page grid_page(const Grid& g, std::mt19937& rng, int count, std::vector<std::string>& codes) {
    Page page{kA4W, kA4H, {}, {}, {}};
    // A count beyond the number of cells fills the sheet and stops there, so a caller may pass a
    // large number to mean all of them.
    for (int i = 0; i < count && i < g.cols * g.rows; ++i) {
        // Codes already in the list are used first and the missing ones are appended, so after the
        // call the list holds the truth for the page.
        if (static_cast<int>(codes.size()) <= i) codes.push_back(make_marking_code(rng, g.form));
        // Label 4 on a sheet of 3 columns is in column 1, row 1: for the 24-label sheet its cell
        // starts at x = 70, y = 0.5 + 37 = 37.5 mm.
        const double cx = g.left_mm + (i % g.cols) * g.cell_w_mm, cy = g.top_mm + (i / g.cols) * g.cell_h_mm;
        Symbol sym{codes[i], 0, 0, g.module_mm, true, g.drawing};
        // The printed size follows from the code, as a longer payload needs more modules.
        // symbol_modules() runs the encoder to find out, so the size can be known before anything
        // is drawn.
        const double side = symbol_modules(sym) * g.module_mm;
        sym.x_mm = g.symbol_left_mm < 0 ? cx + (g.cell_w_mm - side) / 2 : cx + g.symbol_left_mm;
        sym.y_mm = cy + (g.cell_h_mm - side) / 2;
        page.symbols.push_back(sym);
        // The 3 mm gap matters to remove_label(), which finds a caption by its distance from the
        // symbol.
        if (g.caption_pt > 0) add_caption(page, codes[i], sym.x_mm + side + 3, sym.y_mm + 1, g.caption_pt);
        if (g.frames) page.frame_mm.insert(page.frame_mm.end(), {cx + 1, cy + 1, g.cell_w_mm - 2, g.cell_h_mm - 2});
    }
    return page;
}

// pages and truth run in parallel: entry i of one belongs to entry i of the other. A page without
// symbols still needs its empty list of codes.
void add_page(Document& doc, Page page, std::vector<std::string> codes, bool scanned = false, ScanEffects fx = {}) {
    doc.pages.push_back({std::move(page), scanned, fx});
    doc.truth.push_back(std::move(codes));
}

void add_grid_page(Document& doc, const Grid& g, std::mt19937& rng, int count = -1,
                   std::vector<std::string> codes = {}) {
    // Must run before the list is moved away on the next step, since it fills in the missing
    // codes.
    Page page = grid_page(g, rng, count < 0 ? g.cols * g.rows : count, codes);
    add_page(doc, std::move(page), std::move(codes));
}

Page label58x40(const std::string& code) {
    Page page{58, 40, {}, {}, {}};
    // Placed 3 mm from the left edge with modules of 0.5 mm. Its height on the label is set once
    // the size is known.
    Symbol sym{code, 3, 0, 0.5};
    const double side = symbol_modules(sym) * sym.module_mm;
    sym.y_mm = (page.height_mm - side) / 2;
    page.symbols.push_back(sym);
    add_caption(page, code, sym.x_mm + side + 3, sym.y_mm + 2, 6.5);
    return page;
}


Page cover_page(double width_mm, double height_mm, unsigned seed) {
    Page cover{width_mm, height_mm, {}, {}, {}};
    // Positions and letter sizes shrink with the width, so the same title fits a small label: at
    // 58 mm the factor is about 0.28 and the 36 pt heading becomes about 10 pt.
    const double k = width_mm / kA4W;
    cover.texts = {{"Orvalis", 25 * k, 80 * k, 36 * k},
                   {"Marking codes, test batch " + std::to_string(seed), 25 * k, 100 * k, 16 * k},
                   {"Labels follow on the next pages.", 25 * k, 112 * k, 12 * k}};
    return cover;
}

// A worn thermal print of one 58×40 mm label: grey, uneven ink with dots
// missing, and one or two dead printhead dots drawing white lines through it.
Page thermal_label(const std::string& code, std::mt19937& rng, unsigned wear_seed) {
    Page page = label58x40(code);
    Symbol& sym = page.symbols[0];
    // Wear is applied to dots, so the symbol has to be an image; a vector symbol would ignore it
    // all except the ink.
    sym.drawing = Drawing::Image;
    // Ink from 70 to 139, where 0 is black; the spread of 20 and up to 3 % missing dots come on
    // top.
    sym.ink = 70 + int(pick(rng, 70));
    sym.ink_spread = 20;
    sym.dropout = pick(rng, 4) / 100.0;
    sym.wear_seed = wear_seed;
    const int dots = symbol_modules(sym) * kImagePixelsPerModule;
    const int lines = 1 + int(pick(rng, 2));
    // Positions are in dots across the symbol, four to a module, so one dead dot takes a quarter
    // off a column of modules. Both may fall on the same dot and then show as one line.
    for (int i = 0; i < lines; ++i) sym.dead_dots.push_back(int(pick(rng, unsigned(dots))));
    for (Text& t : page.texts) t.grey = sym.ink;
    return page;
}

// A framed label of `cell_w` × `cell_h` at cx, cy holding `sym` `inset` mm
// from its left edge, centred in height and tilted by up to 5°, with its
// caption beside it.
void add_tilted_label(Page& page, std::mt19937& rng, Symbol sym, double cx, double cy, double cell_w, double cell_h,
                      double inset, double caption_pt) {
    // The symbol is passed by value and placed here; the caller sets its code, module size and
    // minimum size. The code joins the page's truth in the caller.
    const double side = symbol_modules(sym) * sym.module_mm;
    sym.x_mm = cx + inset;
    sym.y_mm = cy + (cell_h - side) / 2;
    // A tilt from -5.0 to 5.0 degrees in steps of a tenth: the draw gives 0 to 100, and 50 is
    // taken off before the division.
    sym.rotate_deg = (int(pick(rng, 101)) - 50) / 10.0;
    page.symbols.push_back(sym);
    add_caption(page, sym.payload, cx + inset + side + 4, sym.y_mm + 2, caption_pt);
    page.frame_mm.insert(page.frame_mm.end(), {cx + 1, cy + 1, cell_w - 2, cell_h - 2});
}

// An A4 sheet of 2 × 7 framed labels, each with one large symbol (a long
// code, 40 to 64 modules of 0.5 mm) close to its label's left edge, tilted
// by up to 5°: the corners of the larger ones come near the frame.
Page large_tilted_page(std::mt19937& rng, std::vector<std::string>& codes) {
    // Extra characters in the code's last field, which push it into larger symbols. Picking one
    // per label mixes sizes on one sheet.
    constexpr int extra[] = {40, 80, 120, 160, 200};
    Page page{kA4W, kA4H, {}, {}, {}};
    const double cell_w = kA4W / 2, cell_h = kA4H / 7;
    for (int i = 0; i < 14; ++i) {
        codes.push_back(make_marking_code(rng, CodeForm::Long, extra[pick(rng, 5)]));
        add_tilted_label(page, rng, Symbol{codes.back(), 0, 0, 0.5}, (i % 2) * cell_w, (i / 2) * cell_h, cell_w, cell_h,
                         2.2, 8);
    }
    return page;
}

// A4x24 with light modules: on even pages each symbol on its own dark
// square, on odd pages whole dark labels with light captions.
Page inverted_page(std::mt19937& rng, std::vector<std::string>& codes, bool dark_labels) {
    Page page = grid_page(kA4x24, rng, kA4x24.cols * kA4x24.rows, codes);
    for (Symbol& sym : page.symbols) sym.inverted = true;
    if (dark_labels) {
        // Frames and fills use the same list of x, y, width and height, so the frames simply
        // become dark rectangles. They are drawn first, which leaves the light symbols and
        // captions on top.
        page.fill_mm = page.frame_mm;
        page.frame_mm.clear();
        for (Text& t : page.texts) t.grey = 255;
    }
    return page;
}

// A4, 7 × 10 short-code symbols edge to edge: gaps of 0, ½ and 1 module by page.
Page packed_page(std::mt19937& rng, std::vector<std::string>& codes, int variant) {
    Page page{kA4W, kA4H, {}, {}, {}};
    // variant % 3 picks the gap: 0, 0.225 or 0.45 mm, which is none, half a module or a whole one.
    const double module = 0.45, gap = module * (variant % 3) / 2.0;
    for (int i = 0; i < 70; ++i) {
        codes.push_back(make_marking_code(rng, CodeForm::Short));
        Symbol sym{codes.back(), 0, 0, module};
        // Taken from the symbol's own size, so rows and columns line up exactly only where the
        // codes give the same number of modules.
        const double pitch = symbol_modules(sym) * module + gap;
        sym.x_mm = (kA4W - 7 * pitch) / 2 + (i % 7) * pitch;
        sym.y_mm = 25 + (i / 7) * pitch;
        page.symbols.push_back(sym);
    }
    return page;
}

// A page stored with /Rotate 90, 180 or 270 by `variant`, showing a 4 × 4 grid
// of symbols each turned by an arbitrary angle.
Page rotated_page(std::mt19937& rng, std::vector<std::string>& codes, int variant) {
    // Variants 0, 1 and 2 give 90, 180 and 270 degrees, and variant 3 starts again at 90.
    const int rotate = 90 * (1 + variant % 3);
    const bool landscape = rotate != 180;
    // The size given here is that of the page as shown. For 90 and 270 it lies on its side, and
    // stored_page() swaps the two, so the stored sheet is upright A4 in all three cases.
    Page page{landscape ? kA4H : kA4W, landscape ? kA4W : kA4H, {}, {}, {}};
    page.rotate = rotate;
    page.texts.push_back({"Stored with /Rotate " + std::to_string(rotate), 10, 8, 10});
    // The top 12 mm are kept clear of the grid for the title line.
    const double cell_w = page.width_mm / 4, cell_h = (page.height_mm - 12) / 4;
    for (int i = 0; i < 16; ++i) {
        codes.push_back(make_marking_code(rng, CodeForm::Long));
        Symbol sym{codes.back(), 0, 0, 0.5};
        const double side = symbol_modules(sym) * sym.module_mm;
        const double cx = (i % 4) * cell_w, cy = 12 + (i / 4) * cell_h;
        sym.x_mm = cx + (cell_w - side) / 2;
        sym.y_mm = cy + (cell_h - side) / 2;
        sym.rotate_deg = pick(rng, 360);
        page.symbols.push_back(sym);
        page.frame_mm.insert(page.frame_mm.end(), {cx + 1, cy + 1, cell_w - 2, cell_h - 2});
    }
    return page;
}

// A phone photo of one label, each a little different.
PageOut photo_page(const std::string& code, std::mt19937& rng, unsigned seed) {
    PageOut out;
    out.page = label58x40(code);
    out.photographed = true;
    PhotoEffects& fx = out.photo;
    fx.width_px = 1024;
    fx.height_px = 768;
    // The label takes 34 to 48 % of the picture's width, and the lines below tilt it by up to 8
    // degrees either way.
    fx.label_fraction = 0.34 + pick(rng, 15) / 100.0;
    fx.tilt_deg = (int(pick(rng, 161)) - 80) / 10.0;
    fx.corner_jitter = 0.03 + pick(rng, 8) / 100.0;
    fx.light_low = 0.3 + pick(rng, 31) / 100.0;
    // Out of focus by up to about half a module of the symbol.
    fx.blur_px = (0.8 + pick(rng, 8) / 10.0) * std::sqrt(fx.label_fraction / 0.48);
    fx.noise_amplitude = 10;
    // Quality from 40 to 70, low enough for the compression to leave marks of its own around the
    // modules.
    fx.jpeg_quality = 40 + int(pick(rng, 31));
    fx.seed = seed;
    return out;
}
}  // namespace

// ---- public ------------------------------------------------------------------

int symbol_modules(const Symbol& symbol) { return encode(symbol).size; }

// Includes the flipped modules, so it matches what write_pdf() puts on the page and not the clean
// encoding.
std::vector<std::uint8_t> symbol_module_grid(const Symbol& symbol) { return damaged(encode(symbol), symbol).dark; }

// Builds a code from its fields: 31 characters of GTIN and serial, a separator and a tail. That
// makes 38 characters in the short form and 85 in the long one; extra_chars lengthens the long
// form's last field alone.
std::string make_marking_code(std::mt19937& rng, CodeForm form, int extra_chars) {
    static constexpr std::string_view kDigits = "0123456789";
    static constexpr std::string_view kSerial =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789,\"'%&/";
    static constexpr std::string_view kBase64 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

    // GTIN-14 of a Russian (460) company prefix, with its check digit.
    std::string gtin = "0460" + random_chars(rng, kDigits, 9);
    int sum = 0;
    // Weights 3 and 1 alternate, starting with 3 at the first digit. For 0460 followed by nine
    // zeros the sum is 4 + 18 = 22.
    for (int i = 0; i < 13; ++i) sum += (gtin[i] - '0') * (i % 2 == 0 ? 3 : 1);
    // The digit that fills the sum up to a multiple of ten: 22 gives 8. The outer remainder turns
    // the 10 of an even sum into 0.
    gtin += char('0' + (10 - sum % 10) % 10);

    // The serial's field has no fixed length in GS1, so a GS has to end it; the GTIN's has, and
    // needs none.
    std::string code = "01" + gtin + "21" + random_chars(rng, kSerial, 13) + GS;
    if (form == CodeForm::Long)
        code += "91" + random_chars(rng, kBase64.substr(0, 36), 4) + GS + "92" +
                random_chars(rng, kBase64, 44 + std::max(extra_chars, 0));
    else
        code += "93" + random_chars(rng, kBase64, 4);
    return code;
}

void write_pdf(const std::string& path, const std::vector<PageOut>& pages) {
    // Declared before the font and the writer, so it is destroyed after them: dropping either
    // needs the context.
    std::unique_ptr<fz_context, void (*)(fz_context*)> holder(fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT),
                                                              fz_drop_context);
    fz_context* ctx = holder.get();
    if (!ctx) throw std::runtime_error("MuPDF: cannot create a context");
    fz_set_error_callback(ctx, [](void*, const char*) {}, nullptr);  // errors become exceptions instead
    // One of the fonts that MuPDF brings along, so the output does not depend on the fonts
    // installed.
    auto font = own<fz_drop_font>(ctx, guard(ctx, "font", [&] { return fz_new_base14_font(ctx, "Helvetica"); }));
    auto writer = own<fz_drop_document_writer>(ctx, guard(ctx, "PDF writer", [&] {
        return fz_new_pdf_writer(ctx, path.c_str(), "compress");
    }));

    for (const PageOut& out : pages) {
        const Page& page = out.page;
        std::vector<ModuleGrid> grids;
        // One grid per symbol in the same order, as draw_page() pairs them by index. The damage is
        // applied here and therefore shows in vector, scanned and photographed pages alike.
        for (const Symbol& sym : page.symbols) grids.push_back(damaged(encode(sym), sym));
        std::vector<unsigned char> jpeg;
        // Where the JPEG goes, in points of the page as shown.
        fz_rect place = mm_rect(0, 0, page.width_mm, page.height_mm);
        // The page that is really written. It differs from `page` for a photo: there the label
        // exists only inside the picture, and the picture lies on an A4 sheet that keeps the
        // label's /Rotate.
        Page shown = page;
        if (out.scanned) {
            jpeg = scan_jpeg(ctx, page, grids, font.get(), out.scan);
        } else if (out.photographed) {
            const PhotoEffects& fx = out.photo;
            // 300 is merely the density noted in the JPEG. The size on the page comes from the
            // rectangle below, whose height follows the picture's proportions.
            jpeg = to_jpeg(photograph(ctx, page, grids, font.get(), fx), fx.jpeg_quality, 300);
            shown = Page{kA4W, kA4H, {}, {}, {}};
            shown.rotate = page.rotate;
            place = mm_rect(fx.place_x_mm, fx.place_y_mm, fx.place_width_mm,
                            fx.place_width_mm * fx.height_px / fx.width_px);
        }

        const auto [box, ctm] = stored_page(shown);
        // The device belongs to the writer until fz_end_page, so it is not wrapped in own() and
        // must not be dropped here.
        fz_device* dev = guard(ctx, "page", [&] { return fz_begin_page(ctx, writer.get(), box); });
        // A raster page consists of its one picture, with no vector drawing beneath that a reader
        // could use in its place.
        if (!jpeg.empty()) {
            auto buf = own<fz_drop_buffer>(ctx, guard(ctx, "scan image", [&] {
                return fz_new_buffer_from_copied_data(ctx, jpeg.data(), jpeg.size());
            }));
            auto image = own<fz_drop_image>(ctx, guard(ctx, "scan image", [&] {
                return fz_new_image_from_buffer(ctx, buf.get());
            }));
            // Stretches the unit square, into which MuPDF draws images, over the target rectangle.
            const fz_matrix to_place = fz_make_matrix(place.x1 - place.x0, 0, 0, place.y1 - place.y0, place.x0, place.y0);
            guard(ctx, "scan image", [&] {
                fz_fill_image(ctx, dev, image.get(), fz_concat(to_place, ctm), 1, fz_default_color_params);
            });
        } else {
            draw_page(ctx, dev, page, grids, font.get(), ctm);
        }
        guard(ctx, "page", [&] { fz_end_page(ctx, writer.get()); });
    }
    // Completes the file. It has to come before the rotations, which open the same path again.
    guard(ctx, "PDF writer", [&] { fz_close_document_writer(ctx, writer.get()); });
    set_page_rotations(ctx, path, pages);
}

/*
 * Mixed, for T = max(pages, 6) pages in all:
 *   1          cover: title text only, no symbol;
 *   2 ..       F1 = ceil((T-3)/2) full A4x24 sheets, vector symbols;
 *   next       blank separator page (completely white);
 *   next ..    F2 = (T-3) - F1 full A4x24 sheets, symbols as images; the first
 *              of them repeats, in its second cell, the first code of page 2;
 *   T          partial sheet of 7 labels, vector symbols.
 */
Document make_document(Layout layout, int pages, unsigned seed) {
    // Zero pages would give a document without content, so it is refused before anything is drawn.
    if (pages < 1) throw std::invalid_argument("make_document: pages must be at least 1");
    // One engine serves the whole document, page after page. Except for Mixed, whose make-up
    // depends on the page count, a longer document with the same seed therefore begins with the
    // pages of a shorter one.
    std::mt19937 rng(seed);
    Document doc;
    switch (layout) {
    case Layout::Label58x40:
        for (int p = 0; p < pages; ++p) {
            std::string code = make_marking_code(rng, CodeForm::Long);
            add_page(doc, label58x40(code), {code});
        }
        break;
    case Layout::A4x24:
    case Layout::A4x40:
    case Layout::Dense:
    case Layout::A4x24Images: {
        Grid g = layout == Layout::A4x40 ? kA4x40 : layout == Layout::Dense ? kDense : kA4x24;
        // The same sheet and the same draws as the vector layout, so one seed gives both the same
        // codes and positions and they differ only in how symbols are stored.
        if (layout == Layout::A4x24Images) g.drawing = Drawing::Image;
        for (int p = 0; p < pages; ++p) add_grid_page(doc, g, rng);
        break;
    }
    case Layout::Mixed: {
        // For 10 pages `full` is 7 and `before` 4, so 3 image sheets follow: 1 + 4 + 1 + 3 + 1 =
        // 10. Fewer than 6 pages are raised to 6, which gives 2 vector sheets and 1 of images.
        const int full = std::max(pages, 6) - 3, before = (full + 1) / 2;
        add_page(doc, cover_page(kA4W, kA4H, seed), {});
        for (int p = 0; p < before; ++p) add_grid_page(doc, kA4x24, rng);
        add_page(doc, Page{kA4W, kA4H, {}, {}, {}}, {});
        Grid images = kA4x24;
        images.drawing = Drawing::Image;
        for (int p = 0; p < full - before; ++p) {
            std::vector<std::string> codes;
            // truth[1] is the page after the cover. Its first code goes into the second cell, and
            // grid_page() draws the other 22, so the document contains one code twice, on
            // different pages.
            if (p == 0) codes = {make_marking_code(rng, CodeForm::Long), doc.truth[1][0]};
            add_grid_page(doc, images, rng, -1, codes);
        }
        add_grid_page(doc, kA4x24, rng, 7);
        break;
    }
    case Layout::Thermal:
        for (int p = 0; p < pages; ++p) {
            std::string code = make_marking_code(rng, CodeForm::Long);
            // Each page gets a wear seed of its own, so two pages do not show the same pattern of
            // missing dots.
            add_page(doc, thermal_label(code, rng, seed * 1000u + unsigned(p)), {code});
        }
        break;
    case Layout::LargeTilted:
        for (int p = 0; p < pages; ++p) {
            std::vector<std::string> codes;
            Page page = large_tilted_page(rng, codes);
            add_page(doc, std::move(page), std::move(codes));
        }
        break;
    case Layout::Photo:
        for (int p = 0; p < pages; ++p) {
            std::string code = make_marking_code(rng, CodeForm::Long);
            // Added directly, because add_page() passes on settings for scans only and would lose
            // those of the photo.
            doc.pages.push_back(photo_page(code, rng, seed * 1000u + unsigned(p)));
            doc.truth.push_back({code});
        }
        break;
    case Layout::Inverted:
        for (int p = 0; p < pages; ++p) {
            std::vector<std::string> codes;
            Page page = inverted_page(rng, codes, p % 2 == 1);
            add_page(doc, std::move(page), std::move(codes));
        }
        break;
    case Layout::Packed:
        for (int p = 0; p < pages; ++p) {
            std::vector<std::string> codes;
            Page page = packed_page(rng, codes, p);
            add_page(doc, std::move(page), std::move(codes));
        }
        break;
    case Layout::RotatedPages:
        for (int p = 0; p < pages; ++p) {
            std::vector<std::string> codes;
            Page page = rotated_page(rng, codes, p);
            add_page(doc, std::move(page), std::move(codes));
        }
        break;
    case Layout::A4x24Cover:
        // The cover comes on top of the number asked for: `pages` counts the label sheets, so the
        // file has one page more.
        add_page(doc, cover_page(kA4W, kA4H, seed), {});
        for (int p = 0; p < pages; ++p) add_grid_page(doc, kA4x24, rng);
        break;
    case Layout::Label58x40Cover:
        add_page(doc, cover_page(58, 40, seed), {});
        for (int p = 0; p < pages; ++p) {
            std::string code = make_marking_code(rng, CodeForm::Long);
            add_page(doc, label58x40(code), {code});
        }
        break;
    case Layout::Scan:
        for (int p = 0; p < pages; ++p) {
            std::vector<std::string> codes;
            Page page = grid_page(kA4x24, rng, kA4x24.cols * kA4x24.rows, codes);
            ScanEffects fx;
            // 1.0° to 1.5°, alternating in sense: the corner symbols keep more
            // than 2 modules of white to the page edges.
            fx.rotate_deg = (p % 2 == 0 ? 1 : -1) * (1.0 + pick(rng, 6) / 10.0);
            // Scan noise is seeded from the page number and not from the shared engine, so the
            // amount of noise drawn has no effect on later codes.
            fx.seed = seed * 1000u + static_cast<unsigned>(p);
            add_page(doc, std::move(page), std::move(codes), true, fx);
        }
        break;
    }
    return doc;
}

namespace {

// The symbol of the page whose code is label `label` of the page's truth.
std::size_t symbol_of_label(const Document& doc, int page, int label) {
    // Labels are found by code because the two lists need not keep the same positions:
    // deface_label() takes an entry out of truth but leaves the symbol on the page. A page or
    // label out of range throws.
    const auto& code = doc.truth.at(page).at(label);
    const auto& symbols = doc.pages.at(page).page.symbols;
    for (std::size_t i = 0; i < symbols.size(); ++i)
        if (symbols[i].payload == code) return i;
    throw std::invalid_argument("no symbol of label " + std::to_string(label));
}

}  // namespace

void deface_label(Document& doc, int page, int label) {
    Page& p = doc.pages.at(page).page;
    const Symbol& sym = p.symbols.at(symbol_of_label(doc, page, label));
    const double side = symbol_modules(sym) * sym.module_mm;
    // Covers the right half with 0.2 mm to spare at the outer edges. A symbol 24 mm wide at x = 3
    // is hidden from 15 to 27.2 mm: half of its modules are gone, too many to be corrected.
    p.cover_mm.insert(p.cover_mm.end(), {sym.x_mm + side / 2, sym.y_mm - 0.2, side / 2 + 0.2, side + 0.4});
    // The code can no longer be read, so it must not be expected either. The labels after it move
    // down by one, which matters when several are defaced in turn.
    doc.truth[page].erase(doc.truth[page].begin() + label);
}

void remove_label(Document& doc, int page, int label) {
    Page& p = doc.pages.at(page).page;
    const std::size_t index = symbol_of_label(doc, page, label);
    // A copy, as the symbol itself is erased below while its position is still needed for the
    // caption.
    const Symbol sym = p.symbols[index];
    const double side = symbol_modules(sym) * sym.module_mm;
    // Its caption stands to the right of the symbol, within its height.
    std::erase_if(p.texts, [&](const Text& t) {
        // grid_page() sets captions 3 mm to the right of the symbol, inside this band of 5 mm. The
        // frame of the label is not touched and stays as an empty cell.
        return t.x_mm >= sym.x_mm + side && t.x_mm <= sym.x_mm + side + 5 && t.y_mm >= sym.y_mm &&
               t.y_mm <= sym.y_mm + side + 2;
    });
    p.symbols.erase(p.symbols.begin() + static_cast<std::ptrdiff_t>(index));
    doc.truth[page].erase(doc.truth[page].begin() + label);
}

// In page order, and within a page in label order. Codes that occur twice, as in Mixed, are listed
// twice.
std::vector<std::string> all_codes(const Document& doc) {
    std::vector<std::string> out;
    for (const auto& page : doc.truth) out.insert(out.end(), page.begin(), page.end());
    return out;
}

namespace {
// The one list behind the name lookups and all_layouts(), whose order it sets. A new layout has to
// be entered here to be found by name.
constexpr std::pair<Layout, const char*> kNames[] = {
    {Layout::Label58x40, "label58x40"}, {Layout::A4x24, "a4x24"},         {Layout::A4x40, "a4x40"},
    {Layout::Dense, "dense"},           {Layout::A4x24Images, "a4x24-images"}, {Layout::Mixed, "mixed"},
    {Layout::Scan, "scan"},
    {Layout::Thermal, "thermal"},       {Layout::LargeTilted, "large-tilted"}, {Layout::Photo, "photo"},
    {Layout::Inverted, "inverted"},     {Layout::Packed, "packed"},            {Layout::RotatedPages, "rotated-pages"},
    {Layout::A4x24Cover, "a4x24-cover"}, {Layout::Label58x40Cover, "label58x40-cover"},
};
}  // namespace

Layout layout_from_name(const std::string& name) {
    for (const auto& [layout, n] : kNames)
        if (name == n) return layout;
    throw std::invalid_argument("unknown layout: " + name);
}

const char* layout_name(Layout layout) {
    for (const auto& [l, n] : kNames)
        if (l == layout) return n;
    // Reached only for a value missing from the table.
    return "?";
}

std::vector<Layout> all_layouts() {
    std::vector<Layout> out;
    for (const auto& [layout, n] : kNames) out.push_back(layout);
    return out;
}

// A choice made by hand, apart from the table above, so a new layout does not join it by itself.
std::vector<Layout> hard_layouts() {
    return {Layout::Thermal, Layout::LargeTilted, Layout::Photo, Layout::Inverted, Layout::Packed, Layout::RotatedPages};
}

// Writes the file in a separate process, so whatever memory or state the PDF work uses ends with
// it. The parent waits, and the file is complete when this returns.
void write_pdf_in_child(const std::string& path, const std::vector<PageOut>& pages) {
    const pid_t pid = fork();
    if (pid == 0) {
        try {
            write_pdf(path, pages);
            // _exit and not exit: the child is a copy of the caller, and running its exit handlers
            // or flushing its copied buffers would repeat the parent's work.
            _exit(0);
        } catch (...) {
            // Keeps an exception from travelling up the copied call stack. Only the status reaches
            // the parent, so its error names the path but not the cause.
            _exit(1);
        }
    }
    int status = 0;
    // A failed fork is tested first, because waitpid with -1 would wait for some other child. A
    // child ended by a signal counts as a failure as well.
    if (pid < 0 || waitpid(pid, &status, 0) < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("cannot write " + path);
}

// ---- randomised variants ---------------------------------------------------------

namespace {

// In [lo, hi] in steps of a thousandth of the span.
double uniform_in(std::mt19937& rng, double lo, double hi) { return lo + (hi - lo) * pick(rng, 1001) / 1000.0; }
// Both ends are included: 15 to 30 has 16 possible values. `hi` must not be below `lo`.
int int_in(std::mt19937& rng, int lo, int hi) { return lo + int(pick(rng, unsigned(hi - lo + 1))); }

enum class Tail { Short, Long, Long88 };

std::string tailed_code(std::mt19937& rng, Tail tail) {
    if (tail == Tail::Short) return make_marking_code(rng, CodeForm::Short);
    // The long form's last field has 44 characters; 44 more make the 88 that give Long88 its name.
    return make_marking_code(rng, CodeForm::Long, tail == Tail::Long88 ? 44 : 0);
}

// A symbol of `code` scaled to `side_mm`, its top-left corner at x, y.
Symbol sized_symbol(const std::string& code, double x, double y, double side_mm, int min_modules = 0) {
    Symbol sym{code, x, y};
    // Must be set before the modules are counted, since it can raise their number. With the side
    // fixed, more modules mean smaller ones: 12 mm across 48 modules is 0.25 mm each.
    sym.min_modules = min_modules;
    sym.module_mm = side_mm / symbol_modules(sym);
    return sym;
}

// Caption lines cut to what fits in `width_mm` at `size_pt` (Helvetica's
// characters are about half an em wide on average; a little more is allowed
// for the widest).
std::string fitted(const std::string& text, double width_mm, double size_pt) {
    const double char_mm = 0.58 * size_pt / kPtPerMm;
    // At 7 pt a character is reckoned at 1.43 mm, so 20 mm hold 13. A negative width is raised to
    // 0 first, because converting a negative number to an unsigned type here would not give a
    // usable length.
    const auto n = static_cast<std::size_t>(std::max(0.0, width_mm / char_mm));
    return text.substr(0, n);
}

// A4 with 5 to 7 columns and 10 to 13 rows of one symbol side of 8 to 12 mm,
// short or long codes, with frames and captions now and then.
Page small_sheet_page(std::mt19937& rng, std::vector<std::string>& codes) {
    Page page{kA4W, kA4H, {}, {}, {}};
    const int cols = int_in(rng, 5, 7), rows = int_in(rng, 10, 13);
    // Margins of 8 mm at the sides and 10 mm at top and bottom. The tightest case, 7 by 13, still
    // has cells of about 27.7 by 21.3 mm, so a symbol of 12 mm fits with white around it.
    const double cell_w = (kA4W - 16) / cols, cell_h = (kA4H - 20) / rows;
    const double side = uniform_in(rng, 8, 12);
    const Tail tail = pick(rng, 2) == 0 ? Tail::Short : Tail::Long;
    const bool frames = pick(rng, 2) == 0;
    const double caption_pt = 5;
    // A caption needs 17 mm beside the symbol. With a side of 12 mm, 5 columns leave 38.8 - 16 =
    // 22.8 mm and may have one; 7 columns leave 11.7 mm and do not.
    const bool captions = pick(rng, 2) == 0 && cell_w - side - 4 >= 17;
    for (int i = 0; i < cols * rows; ++i) {
        codes.push_back(tailed_code(rng, tail));
        const double cx = 8 + (i % cols) * cell_w, cy = 10 + (i / cols) * cell_h;
        const double x = captions ? cx + 2 : cx + (cell_w - side) / 2;
        page.symbols.push_back(sized_symbol(codes.back(), x, cy + (cell_h - side) / 2, side));
        if (captions) add_caption(page, codes.back(), x + side + 1.5, cy + (cell_h - side) / 2, caption_pt);
        if (frames) page.frame_mm.insert(page.frame_mm.end(), {cx + 0.5, cy + 0.5, cell_w - 1, cell_h - 1});
    }
    return page;
}

// One symbol side of 8 to 30 mm on the sheet, each symbol with its own
// module count: short and long codes, 88-character tails, fixed larger symbol
// sizes up to 88 modules (never less than 0.25 mm a module), and now and then
// a small symbol holding digits only.
Page sizes_page(std::mt19937& rng, std::vector<std::string>& codes, int& foreign) {
    Page page{kA4W, kA4H, {}, {}, {}};
    const double side = uniform_in(rng, 8, 30), gap = std::max(3.0, side / 4);
    // n symbols need n - 1 gaps, so one gap is added to the usable width before dividing. For a
    // side of 20 and a gap of 5, (190 + 5) / 25 gives 7 columns.
    const int cols = std::min(8, int((kA4W - 20 + gap) / (side + gap)));
    const int rows = std::min(12, int((kA4H - 20 + gap) / (side + gap)));
    const double left = (kA4W - cols * (side + gap) + gap) / 2, top = (kA4H - rows * (side + gap) + gap) / 2;
    const Drawing drawing = pick(rng, 2) == 0 ? Drawing::Vector : Drawing::Image;
    constexpr int kFixed[] = {40, 44, 48, 52, 64, 72, 80, 88};
    for (int i = 0; i < cols * rows; ++i) {
        const double x = left + (i % cols) * (side + gap), y = top + (i / cols) * (side + gap);
        Symbol sym;
        // One draw in ten decides the kind: 0 is digits only, 1 to 3 a short code, 4 to 6 a long
        // one, 7 to 9 an 88-character tail, of which 8 and 9 also get a fixed minimum size.
        const unsigned kind = pick(rng, 10);
        if (kind == 0) {
            // Digits only, 6 to 16 of them: 10 to 14 modules, up to 16 when padded.
            std::string digits = "9" + std::to_string(100 + foreign++).substr(1);
            // The three leading characters hold a running number from `foreign`, so the first
            // hundred of these payloads in a document differ whatever digits follow.
            digits += random_chars(rng, "0123456789", int_in(rng, 3, 13));
            Symbol probe{digits, x, y};
            // Without the FNC1 mark it is an ordinary Data Matrix and not a GS1 one, though its
            // digits are listed in the page's truth like the codes.
            probe.gs1 = false;
            probe.min_modules = pick(rng, 3) == 0 ? 16 : 0;
            sym = probe;
            sym.module_mm = side / symbol_modules(sym);
        } else {
            const Tail tail = kind <= 3 ? Tail::Short : kind <= 6 ? Tail::Long : Tail::Long88;
            const int fixed = kind >= 8 ? kFixed[pick(rng, std::size(kFixed))] : 0;
            sym = sized_symbol(tailed_code(rng, tail), x, y, side, fixed);
            // A large symbol squeezed into a small side would be too fine to print: 88 modules on
            // 8 mm are 0.09 mm each. Such a one is replaced by a freshly drawn short code with no
            // minimum size.
            if (sym.module_mm < 0.25) sym = sized_symbol(tailed_code(rng, Tail::Short), x, y, side);
        }
        sym.drawing = drawing;
        codes.push_back(sym.payload);
        page.symbols.push_back(sym);
    }
    return page;
}

// Two columns of framed labels, each a large symbol (88-character tails or
// fixed sizes of 44 to 64 modules) tilted up to 5° with captions beside it;
// the page a raster of 150 to 300 dpi (at least 3.2 pixels a module) with a
// light blur.
PageOut big_tilted_page(std::mt19937& rng, std::vector<std::string>& codes, unsigned scan_seed) {
    PageOut out;
    out.scanned = true;
    ScanEffects& fx = out.scan;
    fx.dpi = 10 * int_in(rng, 15, 30);
    // The page itself lies straight; the tilt comes from each symbol, so neighbours on one page
    // are turned by different angles.
    fx.rotate_deg = 0;
    fx.blur_radius_px = uniform_in(rng, 0.3, 0.7);
    fx.noise_amplitude = uniform_in(rng, 3, 10);
    fx.jpeg_quality = int_in(rng, 75, 90);
    fx.seed = scan_seed;
    // The lower bound keeps 3.2 pixels to a module: at 150 dpi that is 0.54 mm, which overrides
    // smaller draws, while at 300 dpi it is 0.27 mm and has no effect.
    const double module = std::max(uniform_in(rng, 0.4, 0.6), 3.2 * 25.4 / fx.dpi);
    // High enough for the largest fixed size, 64 modules, plus 7 mm for the tilt and the frame.
    // Modules of 0.5 mm give cells of 39 mm and 7 rows on the sheet.
    const double cell_w = kA4W / 2, cell_h = 64 * module + 7;
    const int rows = int(kA4H / cell_h);
    const double top = (kA4H - rows * cell_h) / 2;
    // 0 leaves the size to the encoder; the others are minimums, and a payload that does not fit
    // moves on to a larger size.
    constexpr int kFixed[] = {0, 44, 48, 52, 64};
    Page& page = out.page = Page{kA4W, kA4H, {}, {}, {}};
    for (int i = 0; i < 2 * rows; ++i) {
        codes.push_back(tailed_code(rng, pick(rng, 3) == 0 ? Tail::Long : Tail::Long88));
        Symbol sym{codes.back(), 0, 0, module};
        sym.min_modules = kFixed[pick(rng, std::size(kFixed))];
        add_tilted_label(page, rng, sym, (i % 2) * cell_w, top + (i / 2) * cell_h, cell_w, cell_h, 4, 7);
    }
    return out;
}

// The grid of captioned, framed labels in which symbols of `side` fit.
Grid grid_for_side(double side, CodeForm form, double module, Drawing drawing) {
    // Picks the densest sheet whose cells are clearly higher than the symbol: 29.7 mm for sides up
    // to 18, 37 for up to 29, and 49.3 beyond that.
    if (side <= 18) return Grid{4, 10, 0, 0, 52.5, 29.7, module, form, 3, 6, true, drawing};
    if (side <= 29) return Grid{3, 8, 0, 0.5, 70, 37, module, form, 4, 8, true, drawing};
    return Grid{2, 6, 0, 0.5, 105, 49.3, module, form, 5, 8, true, drawing};
}

// Symbols embedded as images of 4 dots a module at 150 to 300 dpi, or the
// whole page a scan of 150 to 300 dpi with 3 to 6 pixels a module.
PageOut raster_page(std::mt19937& rng, std::vector<std::string>& codes, unsigned scan_seed) {
    PageOut out;
    const CodeForm form = pick(rng, 4) == 0 ? CodeForm::Short : CodeForm::Long;
    const double dpi = 10 * int_in(rng, 15, 30);
    // This code is drawn just to learn the usual number of modules for the form and does not
    // appear on the page. Codes that need more modules come out larger than the side used to pick
    // the grid.
    const int modules = symbol_modules(Symbol{make_marking_code(rng, form)});
    double module;
    if (pick(rng, 2) == 0) {
        // Four dots to a module at the chosen resolution: at 150 dpi a module is 4 * 25.4 / 150 =
        // 0.68 mm.
        module = kImagePixelsPerModule * 25.4 / dpi;
        // 1000 is more than the largest of these grids holds, so the sheet is filled.
        out.page = grid_page(grid_for_side(modules * module, form, module, Drawing::Image), rng, 1000, codes);
    } else {
        // Three to six pixels to a module, but no symbol wider than about 44 mm, so that it stays
        // inside the largest cell of 49.3 mm.
        module = std::min(uniform_in(rng, 3, 6) * 25.4 / dpi, 44.0 / modules);
        out.page = grid_page(grid_for_side(modules * module, form, module, Drawing::Vector), rng, 1000, codes);
        out.scanned = true;
        out.scan.dpi = dpi;
        out.scan.rotate_deg = uniform_in(rng, -1, 1);
        out.scan.blur_radius_px = uniform_in(rng, 0.3, 0.9);
        out.scan.noise_amplitude = uniform_in(rng, 6, 16);
        out.scan.jpeg_quality = int_in(rng, 60, 90);
        out.scan.seed = scan_seed;
    }
    return out;
}

// Symbols of 16 to 24 mm side with short, long and 88-character codes, placed
// in rows edge to edge (gaps of 0 to 1 module by page), each centred on its
// row's middle line.
Page packed_mixed_page(std::mt19937& rng, std::vector<std::string>& codes) {
    Page page{kA4W, kA4H, {}, {}, {}};
    const double gap_modules = pick(rng, 5) / 4.0;
    const double left = 10, right = kA4W - 10, bottom = kA4H - 10;
    double top = 12;
    std::vector<Symbol> row;
    Symbol next;
    // Prepares the next symbol without placing it. One that does not fit the current row stays in
    // `next` and opens the following one. The cast depends on Tail having exactly three values,
    // numbered from 0.
    const auto draw = [&] {
        next = sized_symbol(tailed_code(rng, Tail(pick(rng, 3))), 0, 0, uniform_in(rng, 16, 24));
    };
    draw();
    for (;;) {
        // Fill a row, then centre it on its middle line.
        double x = left, height = 0, module = 0;
        row.clear();
        for (;;) {
            const double side = symbol_modules(next) * next.module_mm;
            // A symbol is at most 24 mm wide and the row 190, so a fresh row takes at least one
            // and the loop moves on.
            if (x + side > right) break;
            next.x_mm = x;
            row.push_back(next);
            x += side + gap_modules * next.module_mm;
            height = std::max(height, side);
            module = std::max(module, next.module_mm);
            draw();
        }
        // Checked before the codes are recorded, so a row that would run off the sheet is dropped
        // whole and the truth lists nothing that is not on the page.
        if (top + height > bottom) break;
        for (Symbol& sym : row) {
            sym.y_mm = top + (height - symbol_modules(sym) * sym.module_mm) / 2;
            codes.push_back(sym.payload);
            page.symbols.push_back(sym);
        }
        // The gap below a row uses its largest module, so with a gap of one module the distance
        // suffices for the coarsest symbol in it.
        top += height + gap_modules * module;
    }
    return page;
}

// A phone photo of one 58×40 mm label, with a wider spread of camera, light,
// focus and compression than the named photo layout.
PageOut phone_photo_page(std::mt19937& rng, unsigned photo_seed) {
    PageOut out;
    const std::string code = tailed_code(rng, pick(rng, 4) == 0 ? Tail::Long88 : Tail::Long);
    out.page = label58x40(code);
    out.photographed = true;
    PhotoEffects& fx = out.photo;
    constexpr int kCameras[][2] = {{1024, 768}, {1280, 960}, {1600, 1200}};
    // The three sizes share the proportions 4 : 3; a larger one puts more pixels on each module
    // for the same label_fraction.
    const auto& camera = kCameras[pick(rng, std::size(kCameras))];
    fx.width_px = camera[0];
    fx.height_px = camera[1];
    fx.label_fraction = uniform_in(rng, 0.3, 0.7);
    fx.tilt_deg = uniform_in(rng, -15, 15);
    fx.corner_jitter = uniform_in(rng, 0.02, 0.12);
    fx.light_low = uniform_in(rng, 0.3, 0.9);
    // Out of focus by a fifth to a half of a module.
    const double px_per_module = fx.label_fraction * fx.width_px / out.page.width_mm * out.page.symbols[0].module_mm;
    // The blur grows with the module's size in the picture, so a close and a distant label are
    // equally hard. With a fraction of 0.5 at 1024 pixels a module is about 4.4 pixels and the
    // blur 0.9 to 2.2.
    fx.blur_px = uniform_in(rng, 0.2, 0.5) * px_per_module;
    fx.noise_amplitude = uniform_in(rng, 5, 20);
    fx.jpeg_quality = int_in(rng, 40, 80);
    fx.seed = photo_seed;
    return out;
}

constexpr const char* kProducts[] = {"Cotton T-shirt, white", "Sneakers, black, size 42", "Eau de toilette 50 ml",
                                     "Mineral water 0.5 l", "Kids' jacket, blue", "Leather wallet",
                                     "Dairy: kefir 2.5 %", "Winter tyre 205/55 R16"};

// A4 label sheets of 24, 40 or 60 framed labels; under each symbol the
// code's first 31 characters in 5 pt, beside it product lines and a logo (a
// dark block or a word) in the label's top right corner.
Page captioned_page(std::mt19937& rng, std::vector<std::string>& codes, int up, bool block_logo) {
    Page page{kA4W, kA4H, {}, {}, {}};
    // 24 labels make 3 by 8, 40 make 4 by 10 and 60 make 5 by 12. Other values of `up` are taken
    // as 5 columns.
    const int cols = up == 24 ? 3 : up == 40 ? 4 : 5, rows = up / cols;
    const double cell_w = kA4W / cols, cell_h = kA4H / rows;
    const double text_pt = up == 24 ? 7 : up == 40 ? 6 : 5;
    const double line_mm = text_pt * 1.3 / kPtPerMm, under_mm = 5 / kPtPerMm;
    for (int i = 0; i < up; ++i) {
        const double cx = (i % cols) * cell_w, cy = (i / cols) * cell_h;
        codes.push_back(tailed_code(rng, up == 60 && pick(rng, 2) == 0 ? Tail::Short : Tail::Long));
        Symbol sym{codes.back(), cx + 3, cy + 2.5};
        const int modules = symbol_modules(sym);
        // At most 0.5 mm, and less when the cell is low, since the line of text below must fit
        // too. With 60 labels a cell is 24.75 mm high, about 16.3 mm of it for the symbol, so 48
        // modules come to 0.34 mm.
        sym.module_mm = std::min(0.5, (cell_h - 5.5 - under_mm - 1.2) / modules);
        const double side = modules * sym.module_mm;
        page.symbols.push_back(sym);
        // The first 31 characters end just before the first separator: GTIN and serial with their
        // prefixes, all of them printable.
        page.texts.push_back({codes.back().substr(0, 31), sym.x_mm, sym.y_mm + side + 0.6 + under_mm, 5});
        page.frame_mm.insert(page.frame_mm.end(), {cx + 1, cy + 1, cell_w - 2, cell_h - 2});

        // The logo, then the product lines below it, beside the symbol.
        const double logo_h = up == 24 ? 5 : 3.5, logo_w = block_logo ? logo_h * 1.6 : 12;
        // Aligned to the right edge of the cell, 2.5 mm inside it, so the logo's width decides
        // where it begins.
        const double logo_x = cx + cell_w - 2.5 - logo_w, logo_y = cy + 2.5;
        if (block_logo) page.fill_mm.insert(page.fill_mm.end(), {logo_x, logo_y, logo_w, logo_h});
        else page.texts.push_back({"ORVA", logo_x, logo_y + logo_h, logo_h * kPtPerMm});
        const double text_x = sym.x_mm + side + 2, width = cx + cell_w - 2 - text_x;
        const std::string lines[] = {kProducts[pick(rng, std::size(kProducts))], "GTIN " + codes.back().substr(2, 14),
                                     "SN " + codes.back().substr(18, 13), "Made in Russia"};
        double y = logo_y + logo_h + 1 + line_mm;
        for (const std::string& line : lines) {
            // Lines that would start below the symbol are left out, which keeps them clear of the
            // code's text there; low cells show fewer of the four.
            if (y > sym.y_mm + side) break;
            page.texts.push_back({fitted(line, width, text_pt), text_x, y, text_pt});
            y += line_mm;
        }
    }
    return page;
}

// Used by the variant lookups below as kNames is by those for layouts; a variant missing here
// could be made but not found by name.
constexpr std::pair<Variant, const char*> kVariantNames[] = {
    {Variant::SmallSheet, "small-sheet"}, {Variant::Sizes, "sizes"},
    {Variant::BigTilted, "big-tilted"},   {Variant::Raster, "raster"},
    {Variant::PackedMixed, "packed-mixed"}, {Variant::PhonePhoto, "phone-photo"},
    {Variant::Captioned, "captioned"},
};

}  // namespace

namespace {

// `pages` pages, page p made by make(codes, p), which places the codes it
// appends to `codes` and returns a Page or a PageOut.
template <class MakePage>
void add_made_pages(Document& doc, int pages, MakePage make) {
    for (int p = 0; p < pages; ++p) {
        std::vector<std::string> codes;
        auto made = make(codes, p);
        // A PageOut brings its own scan or photo settings and is stored as it is, while a bare
        // Page goes through add_page() as a vector page. The choice is made at compile time, as
        // the two branches need different types.
        if constexpr (std::is_same_v<decltype(made), PageOut>) {
            doc.pages.push_back(std::move(made));
            doc.truth.push_back(std::move(codes));
        } else {
            add_page(doc, std::move(made), std::move(codes));
        }
    }
}

}  // namespace

Document make_variant_document(Variant variant, int pages, unsigned seed) {
    if (pages < 1) throw std::invalid_argument("make_variant_document: pages must be at least 1");
    // Another stream for every variant, so that one seed does not give every variant the same codes.
    std::mt19937 rng(seed * 1000003u + static_cast<unsigned>(variant));
    Document doc;
    // Seeds for noise and photos, one per page, kept apart from the engine that draws codes and
    // layout.
    const auto sub_seed = [seed](int p) { return seed * 1000u + static_cast<unsigned>(p); };
    int foreign = 0;  // small symbols without a marking code so far
    switch (variant) {
    case Variant::SmallSheet:
        add_made_pages(doc, pages, [&](auto& codes, int) { return small_sheet_page(rng, codes); });
        break;
    case Variant::Sizes:
        add_made_pages(doc, pages, [&](auto& codes, int) { return sizes_page(rng, codes, foreign); });
        break;
    case Variant::BigTilted:
        add_made_pages(doc, pages, [&](auto& codes, int p) { return big_tilted_page(rng, codes, sub_seed(p)); });
        break;
    case Variant::Raster:
        add_made_pages(doc, pages, [&](auto& codes, int p) { return raster_page(rng, codes, sub_seed(p)); });
        break;
    case Variant::PackedMixed:
        add_made_pages(doc, pages, [&](auto& codes, int) { return packed_mixed_page(rng, codes); });
        break;
    case Variant::PhonePhoto:
        add_made_pages(doc, pages, [&](auto& codes, int p) {
            PageOut out = phone_photo_page(rng, sub_seed(p));
            // The photo's function returns no list of codes, so the truth is taken from the one
            // symbol on its label.
            codes.push_back(out.page.symbols[0].payload);
            return out;
        });
        break;
    case Variant::Captioned: {
        constexpr int kUp[] = {24, 40, 60};
        // Number of labels, logo and cover are drawn once here, so all sheets of a document look
        // alike and only the codes and products differ.
        const int up = kUp[pick(rng, 3)];
        const bool block_logo = pick(rng, 2) == 0;
        const bool cover = pick(rng, 3) == 0;
        // The label pages before the blank page; all of them when there is none.
        const int before_blank = pages > 1 && pick(rng, 3) == 0 ? int_in(rng, 1, pages - 1) : pages;
        const auto sheet = [&](auto& codes, int) { return captioned_page(rng, codes, up, block_logo); };
        if (cover) add_page(doc, cover_page(kA4W, kA4H, seed), {});
        add_made_pages(doc, before_blank, sheet);
        // The blank page is added to the number asked for, as the cover is: 5 pages with both make
        // a file of 7, with the 5 label sheets split around the blank one.
        if (before_blank < pages) {
            add_page(doc, Page{kA4W, kA4H, {}, {}, {}}, {});
            // Page numbers start at 0 again in this second call, which does no harm as `sheet`
            // ignores them; a maker that uses them for seeds would repeat itself.
            add_made_pages(doc, pages - before_blank, sheet);
        }
        break;
    }
    }
    return doc;
}

std::vector<Variant> all_variants() {
    std::vector<Variant> out;
    for (const auto& [variant, n] : kVariantNames) out.push_back(variant);
    return out;
}

const char* variant_name(Variant variant) {
    for (const auto& [v, n] : kVariantNames)
        if (v == variant) return n;
    return "?";
}

// The name must match exactly, case included. Unlike variant_name(), which answers "?" for an
// unknown value, this throws.
Variant variant_from_name(const std::string& name) {
    for (const auto& [variant, n] : kVariantNames)
        if (name == n) return variant;
    throw std::invalid_argument("unknown variant: " + name);
}

}  // namespace orvalis::fixtures
