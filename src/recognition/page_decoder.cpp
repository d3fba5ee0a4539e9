#include "recognition/page_decoder.hpp"

#include <algorithm>
#include <cmath>
#include <memory>
#include <unordered_set>

#include <ZXing/ReadBarcode.h>
#include <dmtx.h>

#include "common/diagnostics.hpp"
#include "common/utf8.hpp"
#include "recognition/engine.hpp"
#include "recognition/symbol_locator.hpp"

namespace orvalis::recognition {
namespace {

constexpr int DEFAULT_SEARCH_LIMIT = 102;
constexpr int MAX_SYMBOLS_PER_REGION = 16;

// A symbol found by one pass, in pixels of the image scanned.
struct RawFind {
    std::string bytes;
    double cx, cy, size;
};

const ZXing::DecodeHints& zxing_hints() {
    static const ZXing::DecodeHints hints = ZXing::DecodeHints().setFormats(ZXing::BarcodeFormat::DataMatrix);
    return hints;
}

RawFind raw_find(const ZXing::Result& r, int dx, int dy) {
    const auto& pos = r.position();
    double x0 = 1e18, y0 = 1e18, x1 = -1e18, y1 = -1e18;
    for (const auto& p : pos) {
        x0 = std::min<double>(x0, p.x), x1 = std::max<double>(x1, p.x);
        y0 = std::min<double>(y0, p.y), y1 = std::max<double>(y1, p.y);
    }
    const auto& b = r.bytes();
    return {std::string(b.begin(), b.end()), dx + (x0 + x1) / 2, dy + (y0 + y1) / 2, std::max(x1 - x0, y1 - y0)};
}

// Reads the symbols of one region. zxing-cpp returns one symbol per image, so
// a region that turns out to hold more (two labels closer than the locator
// could part) is read again with each symbol found painted over.
void read_region(const Image& grey, const Region& reg, std::vector<RawFind>& out) {
    const auto& hints = zxing_hints();
    ZXing::ImageView view(grey.row(reg.y) + reg.x, reg.width, reg.height, ZXing::ImageFormat::Lum, grey.width);
    ZXing::Result r = ZXing::ReadBarcode(view, hints);
    if (!r.isValid()) return;
    Image local;  // a copy of the region, made only when a symbol must be painted over
    for (int n = 0; r.isValid() && n < MAX_SYMBOLS_PER_REGION; ++n) {
        RawFind f = raw_find(r, reg.x, reg.y);
        out.push_back(f);
        const double area = static_cast<double>(reg.width) * reg.height;
        if (f.size * f.size * 2.5 > area) return;  // no room for another symbol
        if (local.pixels.empty()) {
            local = make_grey(reg.width, reg.height);
            for (int y = 0; y < reg.height; ++y)
                std::copy_n(grey.row(reg.y + y) + reg.x, reg.width, local.row(y));
        }
        const double half = f.size * 0.6;
        const int x0 = std::max(0, static_cast<int>(f.cx - reg.x - half));
        const int x1 = std::min(reg.width, static_cast<int>(f.cx - reg.x + half) + 1);
        const int y0 = std::max(0, static_cast<int>(f.cy - reg.y - half));
        const int y1 = std::min(reg.height, static_cast<int>(f.cy - reg.y + half) + 1);
        for (int y = y0; y < y1; ++y) std::fill(local.row(y) + x0, local.row(y) + x1, 255);
        r = ZXing::ReadBarcode(ZXing::ImageView(local.pixels.data(), local.width, local.height, ZXing::ImageFormat::Lum),
                               hints);
    }
}

void scan_zxing(const Image& grey, std::vector<RawFind>& out) {
    for (const Region& reg : locate_symbols(grey)) read_region(grey, reg, out);
    // zxing-cpp reads at most one symbol of an image and none of a sheet of
    // several, so the whole image can only add something where the regions
    // gave nothing: a symbol the locator could not part from its surroundings.
    if (!out.empty()) return;
    const ZXing::ImageView whole(grey.pixels.data(), grey.width, grey.height, ZXing::ImageFormat::Lum);
    for (const auto& r : ZXing::ReadBarcodes(whole, zxing_hints()))
        if (r.isValid()) out.push_back(raw_find(r, 0, 0));
}

void scan_dmtx(const Image& grey, int timeout_ms, int limit, std::vector<RawFind>& out) {
    DmtxImage* img = dmtxImageCreate(const_cast<std::uint8_t*>(grey.pixels.data()), grey.width, grey.height,
                                     DmtxPack8bppK);
    if (!img) return;
    DmtxDecode* dec = dmtxDecodeCreate(img, 1);
    if (!dec) {
        dmtxImageDestroy(&img);
        return;
    }
    // Without this libdmtx drops FNC1 inside a GS1 symbol, gluing its fields
    // together; with it every FNC1 becomes the group separator.
    dmtxDecodeSetProp(dec, DmtxPropFnc1, 0x1D);
    DmtxTime deadline = dmtxTimeAdd(dmtxTimeNow(), timeout_ms);
    for (int found = 0; found < limit;) {
        DmtxRegion* reg = dmtxRegionFindNext(dec, &deadline);
        if (!reg) break;
        if (DmtxMessage* msg = dmtxDecodeMatrixRegion(dec, reg, DmtxUndefined)) {
            double x0 = 1e18, y0 = 1e18, x1 = -1e18, y1 = -1e18;
            for (auto [u, v] : {std::pair{0.0, 0.0}, {1.0, 0.0}, {0.0, 1.0}, {1.0, 1.0}}) {
                DmtxVector2 p{u, v};
                dmtxMatrix3VMultiplyBy(&p, reg->fit2raw);
                const double y = grey.height - 1 - p.Y;  // libdmtx counts rows from the bottom
                x0 = std::min(x0, p.X), x1 = std::max(x1, p.X);
                y0 = std::min(y0, y), y1 = std::max(y1, y);
            }
            out.push_back({std::string(reinterpret_cast<const char*>(msg->output), msg->outputIdx), (x0 + x1) / 2,
                           (y0 + y1) / 2, std::max(x1 - x0, y1 - y0)});
            dmtxMessageDestroy(&msg);
            ++found;
        }
        dmtxRegionDestroy(&reg);
    }
    dmtxDecodeDestroy(&dec);
    dmtxImageDestroy(&img);
}

// One scanning pass; library failures cost only this pass's codes.
std::vector<RawFind> scan(const Image& grey, int timeout_ms, int limit) {
    std::vector<RawFind> out;
    try {
        switch (current_engine()) {
            case Engine::Zxing: scan_zxing(grey, out); break;
            case Engine::Dmtx: scan_dmtx(grey, timeout_ms, limit, out); break;
            case Engine::None: break;
        }
    } catch (...) {
    }
    return out;
}

class Collector {
public:
    Collector(int width, int height) : w_(width), h_(height) {}

    void remember(const RawFind& f) {
        std::string text = code_from_payload(f.bytes);
        if (text.empty() || !seen_.insert(text).second) return;
        codes_.push_back({std::move(text), f.cx / h_, f.cy / h_, f.size / h_});
    }
    std::size_t size() const { return codes_.size(); }
    std::vector<PageCode> take() { return std::move(codes_); }

private:
    int w_, h_;
    std::unordered_set<std::string> seen_;
    std::vector<PageCode> codes_;
};

}  // namespace

std::string code_from_payload(std::string_view bytes) { return common::trim(common::decode_utf8_lossy(bytes)); }

namespace {
// Variant `index` (0 to 5) of a grey image, in the fixed order of the series.
Image make_variant(const Image& grey, int index) {
    switch (index) {
        case 0: return grey;
        case 1: return autocontrast(grey);
        case 2: return equalize(grey);
        case 3: return median3(grey);
        case 4: return threshold(grey, 140);
        default: return threshold(grey, 200);
    }
}
constexpr int VARIANT_COUNT = 6;
}  // namespace

std::vector<Image> generate_variants(const Image& image, int num_variants) {
    const GreyOf grey(image);
    std::vector<Image> variants;
    for (int i = 0; i < std::min(num_variants, VARIANT_COUNT); ++i) variants.push_back(make_variant(*grey, i));
    return variants;
}

bool is_blank_page(const Image& image) {
    try {
        const GreyOf grey_of(image);
        const Image& grey = *grey_of;
        const int w = std::max(grey.width / 4, 1), h = std::max(grey.height / 4, 1);
        if (grey.pixels.empty()) return false;
        // Quick answer for pages with ink: the reduced pixel over the darkest
        // 4 × 4 block is then dark enough on its own.
        if (w >= 2 && h >= 2) {
            long best = -1;
            int bx = 0, by = 0;
            std::vector<long> sums(static_cast<std::size_t>(w));
            for (int y = 0; y < h; ++y) {
                std::fill(sums.begin(), sums.end(), 0);
                for (int yy = 4 * y; yy < 4 * y + 4 && yy < grey.height; ++yy) {
                    const std::uint8_t* row = grey.row(yy);
                    for (int x = 0; x < w; ++x) sums[x] += row[4 * x] + row[4 * x + 1] + row[4 * x + 2] + row[4 * x + 3];
                }
                for (int x = 0; x < w; ++x)
                    if (best < 0 || sums[x] < best) best = sums[x], bx = x, by = y;
            }
            if (resize_bicubic_at(grey, w, h, bx, by) <= 200) return false;
        }
        return min_value(resize_bicubic(grey, w, h)) > 200;
    } catch (...) {
        return false;
    }
}

void sort_reading_order(std::vector<PageCode>& codes) {
    std::stable_sort(codes.begin(), codes.end(), [](const PageCode& a, const PageCode& b) { return a.y < b.y; });
    // A row: symbols whose centres lie within half a symbol of the row's first one.
    std::size_t start = 0;
    while (start < codes.size()) {
        std::size_t end = start + 1;
        while (end < codes.size() &&
               codes[end].y - codes[start].y < 0.5 * std::max(codes[start].size, codes[end].size))
            ++end;
        std::stable_sort(codes.begin() + static_cast<std::ptrdiff_t>(start),
                         codes.begin() + static_cast<std::ptrdiff_t>(end),
                         [](const PageCode& a, const PageCode& b) { return a.x < b.x; });
        start = end;
    }
}

std::vector<PageCode> decode_page(const Image& image, std::string_view label, int timeout, int num_variants,
                                  int expected, const StopCheck& should_stop, const TraceSink& trace,
                                  std::optional<bool> blank) {
    trace("[>] ");
    trace(label);
    const GreyOf grey_of(image);
    const Image& grey = *grey_of;
    if (blank ? *blank : is_blank_page(grey)) {
        trace(" [пустая страница]\n");
        return {};
    }
    const int limit = expected > 0 ? expected : DEFAULT_SEARCH_LIMIT;
    Collector found(grey.width, grey.height);
    const auto enough = [&] { return expected > 0 && found.size() >= static_cast<std::size_t>(expected); };

    for (const auto& f : scan(grey, timeout, limit)) found.remember(f);
    if (!enough()) {
        // Built one at a time: a page that reaches its count early never pays
        // for the rest. zxing-cpp answers the same for the same pixels, so a
        // variant equal to an image already scanned (the grey image itself,
        // the autocontrast of a page that already spans black to white) is
        // not scanned again; libdmtx, bounded by its time-out, may differ.
        const bool repeatable = current_engine() == Engine::Zxing;
        std::vector<Image> scanned;
        for (int i = 0; i < std::min(num_variants, VARIANT_COUNT); ++i) {
            if (should_stop && should_stop()) break;
            Image variant = i == 0 ? Image{} : make_variant(grey, i);
            const Image& pixels = i == 0 ? grey : variant;
            const bool seen = repeatable && (pixels.pixels == grey.pixels ||
                                             std::any_of(scanned.begin(), scanned.end(), [&](const Image& s) {
                                                 return s.pixels == pixels.pixels;
                                             }));
            if (!seen) {
                for (const auto& f : scan(pixels, timeout, limit)) found.remember(f);
                if (enough()) break;
                if (repeatable && i > 0) scanned.push_back(std::move(variant));
            }
        }
    }
    std::vector<PageCode> codes = found.take();
    sort_reading_order(codes);
    if (!codes.empty()) {
        trace(" [");
        trace(engine_name(current_engine()));
        trace(" x" + std::to_string(codes.size()) + "]");
    }
    trace("\n");
    return codes;
}

TraceSink diagnostics_trace() {
    auto pending = std::make_shared<std::string>();
    return [pending](std::string_view fragment) {
        pending->append(fragment);
        if (fragment.find('\n') == std::string_view::npos) return;
        emit_trace(*pending);
        pending->erase(0, pending->rfind('\n') + 1);
    };
}

void emit_trace(std::string_view text) {
    auto& sink = common::diagnostics();
    for (std::size_t start = 0; start < text.size();) {
        const auto end = text.find('\n', start);
        if (end == std::string_view::npos) break;  // an unfinished line waits for its end
        common::write_tagged_line(sink, text.substr(start, end - start));
        start = end + 1;
    }
}

std::vector<std::string> decode_datamatrix(const Image& image, std::string_view label, int timeout, int num_variants,
                                           int expected, const StopCheck& should_stop) {
    const auto codes = decode_page(image, label, timeout, num_variants, expected, should_stop, diagnostics_trace());
    std::vector<std::string> texts;
    texts.reserve(codes.size());
    for (const auto& c : codes) texts.push_back(c.text);
    return texts;
}

}  // namespace orvalis::recognition
