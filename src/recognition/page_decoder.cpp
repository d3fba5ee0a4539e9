#include "recognition/page_decoder.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_set>

#include "common/diagnostics.hpp"
#include "common/utf8.hpp"
#include "recognition/dmtx_scan.hpp"
#include "recognition/engine.hpp"
#include "recognition/located_page.hpp"
#include "recognition/symbol_locator.hpp"
#include "recognition/symbol_reader.hpp"

namespace orvalis::recognition {
namespace {

constexpr int DEFAULT_SEARCH_LIMIT = 102;

// One pass of libdmtx; library failures cost only this pass's codes.
std::vector<SymbolFind> scan_with_dmtx(const Image& grey, int timeout_ms, int limit) {
    std::vector<SymbolFind> out;
    try {
        out = dmtx_scan({grey.pixels.data(), grey.width, grey.height, grey.width}, limit, timeout_ms);
    } catch (...) {
    }
    return out;
}

class Collector {
public:
    // Codes of `read_before` are not remembered again.
    Collector(int width, int height, const std::vector<PageCode>* read_before) : w_(width), h_(height) {
        if (read_before)
            for (const auto& c : *read_before) seen_.insert(c.text);
    }

    void remember(const SymbolFind& f) {
        std::string text = code_from_payload(f.bytes);
        if (text.empty() || !seen_.insert(text).second) return;
        codes_.push_back({std::move(text), f.cx / h_, f.cy / h_, f.size / h_, f.tilt});
    }
    std::size_t size() const { return codes_.size(); }
    // The size after remembering `fresh` too.
    std::size_t size_with(const std::vector<SymbolFind>& fresh) const {
        std::unordered_set<std::string> more;
        for (const auto& f : fresh) {
            std::string text = code_from_payload(f.bytes);
            if (!text.empty() && !seen_.count(text)) more.insert(std::move(text));
        }
        return codes_.size() + more.size();
    }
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
constexpr int MEDIAN_VARIANT = 3;

// The grey-level map of variant `index` (not the median).
Lut variant_lut(const std::array<std::uint64_t, 256>& levels, int index) {
    switch (index) {
        case 1: return autocontrast_lut(levels);
        case 2: return equalize_lut(levels);
        case 4: return threshold_lut(140);
        default: return threshold_lut(200);
    }
}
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
        // Quick answer for pages with ink: the reduced pixel over a dark 4 × 4
        // block is then dark enough on its own. Rows of blocks are looked at
        // from the top, and the first clearly dark block usually settles it.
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
                long row_best = -1;
                int row_x = 0;
                for (int x = 0; x < w; ++x)
                    if (row_best < 0 || sums[x] < row_best) row_best = sums[x], row_x = x;
                if (best < 0 || row_best < best) best = row_best, bx = row_x, by = y;
                if (row_best <= 16 * 100 && resize_bicubic_at(grey, w, h, row_x, y) <= 200) return false;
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
                                  std::optional<bool> blank, std::vector<PixelBox>* unread,
                                  const std::vector<PageCode>* read_before) {
    if (unread) unread->clear();
    trace("[>] ");
    trace(label);
    const GreyOf grey_of(image);
    const Image& grey = *grey_of;
    if (blank ? *blank : is_blank_page(grey)) {
        trace(" [пустая страница]\n");
        return {};
    }
    const int known = read_before ? static_cast<int>(read_before->size()) : 0;
    if (expected > 0) expected = std::max(expected - known, 0);  // none left: no expectation
    const int limit = expected > 0 ? expected : DEFAULT_SEARCH_LIMIT;
    Collector found(grey.width, grey.height, read_before);
    const auto enough = [&] { return expected > 0 && found.size() >= static_cast<std::size_t>(expected); };
    std::vector<SymbolFind> finds;  // every symbol read so far, in pixels of the page
    // Library failures cost only the codes of the pass they happen in.
    const auto pass = [&](const std::function<void(std::vector<SymbolFind>&)>& run) {
        std::vector<SymbolFind> fresh;
        try {
            run(fresh);
        } catch (...) {
        }
        for (const auto& f : fresh) found.remember(f);
        finds.insert(finds.end(), fresh.begin(), fresh.end());
    };
    const Engine engine = current_engine();
    const int variants = std::min(num_variants, VARIANT_COUNT);

    if (engine == Engine::Zxing) {
        std::vector<SymbolFind> before;  // those whose place is known
        if (read_before)
            for (const auto& c : *read_before)
                if (c.size > 0)
                    before.push_back({c.text, c.x * grey.height, c.y * grey.height, c.size * grey.height, c.tilt});
        LocatedPage page(grey, timeout, std::move(before));
        // The page has all its codes with those of `out` besides the ones found.
        const auto enough_with = [&](const std::vector<SymbolFind>& out) {
            const auto want = static_cast<std::size_t>(expected);
            return expected > 0 && found.size() + out.size() >= want && found.size_with(out) >= want;
        };
        pass([&](auto& out) {
            page.scan(grey, out, finds, LocatedPage::Pass::First, nullptr, [&] { return enough_with(out); });
        });
        bool stopped = false;
        // Regions that looked like symbols but did not read are tried again
        // on their own, the rescue that saves most first; only a page that is
        // still short pays for them, or one that has its count but still
        // shows a symbol it did not read (it holds more labels than the
        // first page): reading that here costs far less than drawing the
        // page again larger.
        const auto rescue_all = [&] {
            for (Rescue how : RESCUES) {
                if (!page.has_unread() || (enough() && page.unread_places(finds).empty())) break;
                if (should_stop && should_stop()) {
                    stopped = true;
                    break;
                }
                pass([&](auto& out) { page.rescue(how, out); });
            }
        };
        // A page whose every mark lies on a symbol read holds no more,
        // whatever the expectation says (a sheet with empty label slots, the
        // first page): what did not read there is a part of a symbol read,
        // and neither a rescue, the light taken out nor a variant can show
        // another.
        bool all_read = !enough() && page.all_ink_read(finds);
        if (!all_read) {
            const std::size_t before = found.size();
            rescue_all();
            // So does a page below its expectation whose symbols fill every
            // slot of its grid of labels and that shows no other place of a
            // symbol: a sheet of fewer labels than the first, with captions
            // and frames. A page without an expectation is read with every
            // variant all the same.
            all_read = !enough() && ((found.size() > before && page.all_ink_read(finds)) ||
                                     (expected > 0 && page.fills_its_grid(finds) && page.unread_places(finds).empty()));
        }
        // Uneven light (a photo) can hide a symbol from the page's single ink
        // threshold: a page still short, or one without an expectation that
        // showed nothing yet, is located again with the light taken out.
        const bool short_page = expected > 0 ? !enough() : found.size() == 0 && known == 0;
        if (short_page && !all_read && !stopped && !(should_stop && should_stop())) {
            // White paper everywhere: the page was located as it is already.
            if (const auto flat = flatten_light(grey)) {
                pass([&](auto& out) { page.scan(grey, out, finds, LocatedPage::Pass::Flattened, &*flat); });
                rescue_all();
            }
        }
        // Then the variants of the whole page, built one at a time: a page
        // that reaches its count early never pays for the rest. zxing-cpp
        // answers the same for the same pixels, so a variant equal to an image
        // already scanned (the grey image itself, the autocontrast of a page
        // that already spans black to white) is not scanned again, and
        // symbols already read are not read again.
        std::optional<std::array<std::uint64_t, 256>> levels;  // the page's full histogram, when needed
        std::vector<Lut> mapped;                                 // grey-level maps already scanned
        for (int i = 0; i < variants && !all_read && !stopped && !enough(); ++i) {
            if (should_stop && should_stop()) break;
            if (i == 0) continue;  // the grey image of the first pass
            if (i == MEDIAN_VARIANT) {
                const Image median = median3(grey);
                if (median.pixels != grey.pixels)
                    pass([&](auto& out) { page.scan(median, out, finds, LocatedPage::Pass::Variant); });
                continue;
            }
            if (!levels) levels = histogram(grey);
            const Lut lut = variant_lut(*levels, i);
            // The same pixels as an image already scanned: nothing new.
            const auto same = [&](const Lut& other) {
                for (int v = 0; v < 256; ++v)
                    if ((*levels)[v] && lut[v] != other[v]) return false;
                return true;
            };
            Lut identity{};
            for (int v = 0; v < 256; ++v) identity[v] = static_cast<std::uint8_t>(v);
            if (same(identity) || std::any_of(mapped.begin(), mapped.end(), same)) continue;
            pass([&](auto& out) { page.scan_mapped(lut, out, finds); });
            mapped.push_back(lut);
        }
        if (found.size() == 0 && known == 0 && !stopped && !(should_stop && should_stop())) {
            pass([&](auto& out) { page.read_whole(out); });
            if (found.size() == 0) pass([&](auto& out) { page.read_grounds(out); });
        }
        // A photo out of focus: its symbols read by their module grids. The
        // blur is as many modules wide at any zoom, so a page read again
        // larger has been looked at so already, unless it read nothing at all
        // (a zoom that parts the symbol better from its ground may help).
        if (known == 0 && !all_read && !stopped && !enough() && (expected > 0 || found.size() == 0) &&
            !(should_stop && should_stop()))
            pass([&](auto& out) { page.read_out_of_focus(finds, out, [&] { return enough_with(out); }); });
        if (unread) *unread = page.unread_places(finds);
    } else if (engine == Engine::Dmtx) {
        // libdmtx, bounded by its time-out, may answer differently for the
        // same pixels, so every variant is scanned.
        pass([&](auto& out) { out = scan_with_dmtx(grey, timeout, limit); });
        for (int i = 0; i < variants && !enough(); ++i) {
            if (should_stop && should_stop()) break;
            const Image variant = i == 0 ? Image{} : make_variant(grey, i);
            pass([&](auto& out) { out = scan_with_dmtx(i == 0 ? grey : variant, timeout, limit); });
        }
    }
    std::vector<PageCode> codes = found.take();
    sort_reading_order(codes);
    if (!codes.empty()) {
        trace(" [");
        trace(reading_engine_name(current_engine()));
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
