// Single symbols read by libdmtx, for builds without zxing-cpp. The views are
// the locator's crops, small and holding about one symbol each. libdmtx reads
// a symbol it can read within a few hundred milliseconds at most, but may
// search a crop it cannot read for many seconds (a tilted symbol whose modules
// it cannot sample), so every search is bounded by a time-out.
#include <dmtx.h>

#include <algorithm>
#include <memory>
#include <utility>

#include "recognition/symbol_reader.hpp"

namespace orvalis::recognition {
namespace {

// The time-out of a crop's search, and of a view larger than this many pixels.
constexpr int CROP_TIMEOUT_MS = 700;
constexpr double CROP_PIXELS = 1.5e6;
constexpr int LARGE_VIEW_TIMEOUT_MS = 2000;
// Views are sampled down to about this side.
constexpr int SHRINK_SIDE = 400;

struct ImageDeleter {
    void operator()(DmtxImage* p) const { dmtxImageDestroy(&p); }
};
struct DecodeDeleter {
    void operator()(DmtxDecode* p) const { dmtxDecodeDestroy(&p); }
};
struct RegionDeleter {
    void operator()(DmtxRegion* p) const { dmtxRegionDestroy(&p); }
};
struct MessageDeleter {
    void operator()(DmtxMessage* p) const { dmtxMessageDestroy(&p); }
};

// Reads up to `limit` symbols of the view; `timeout_ms` < 0: no time limit.
// `shrink` > 1 samples every shrink-th pixel (large symbols read as well, faster).
std::vector<SymbolFind> scan(const GreyView& view, int limit, int timeout_ms, int shrink = 1) {
    std::vector<SymbolFind> out;
    if (!view.pixels || view.width <= 0 || view.height <= 0) return out;
    // libdmtx wants the rows packed one after the other.
    std::vector<std::uint8_t> packed(static_cast<std::size_t>(view.width) * view.height);
    for (int y = 0; y < view.height; ++y)
        std::copy_n(view.pixels + static_cast<std::ptrdiff_t>(y) * view.stride, view.width,
                    packed.data() + static_cast<std::ptrdiff_t>(y) * view.width);
    const std::unique_ptr<DmtxImage, ImageDeleter> image(
        dmtxImageCreate(packed.data(), view.width, view.height, DmtxPack8bppK));
    if (!image) return out;
    const std::unique_ptr<DmtxDecode, DecodeDeleter> decode(dmtxDecodeCreate(image.get(), shrink));
    if (!decode) return out;
    // Every FNC1 becomes the group separator (a leading one is trimmed off
    // with the payload's spaces), as zxing-cpp gives GS1 symbols.
    dmtxDecodeSetProp(decode.get(), DmtxPropFnc1, 0x1D);
    DmtxTime deadline{};
    if (timeout_ms >= 0) deadline = dmtxTimeAdd(dmtxTimeNow(), timeout_ms);
    while (static_cast<int>(out.size()) < limit) {
        const std::unique_ptr<DmtxRegion, RegionDeleter> region(
            dmtxRegionFindNext(decode.get(), timeout_ms >= 0 ? &deadline : nullptr));
        if (!region) break;
        const std::unique_ptr<DmtxMessage, MessageDeleter> message(
            dmtxDecodeMatrixRegion(decode.get(), region.get(), DmtxUndefined));
        if (!message) continue;
        double x0 = 1e18, y0 = 1e18, x1 = -1e18, y1 = -1e18;
        for (auto [u, v] : {std::pair{0.0, 0.0}, {1.0, 0.0}, {0.0, 1.0}, {1.0, 1.0}}) {
            DmtxVector2 p{u, v};
            dmtxMatrix3VMultiplyBy(&p, region->fit2raw);
            const double y = view.height - 1 - p.Y;  // libdmtx counts rows from the bottom
            x0 = std::min(x0, p.X), x1 = std::max(x1, p.X);
            y0 = std::min(y0, y), y1 = std::max(y1, y);
        }
        out.push_back({std::string(reinterpret_cast<const char*>(message->output), message->outputIdx), (x0 + x1) / 2,
                       (y0 + y1) / 2, std::max(x1 - x0, y1 - y0)});
    }
    return out;
}

}  // namespace

std::optional<SymbolFind> read_symbol(const GreyView& view, ReadMode /*mode*/) {
    const bool large = static_cast<double>(view.width) * view.height > CROP_PIXELS;
    const int shrink = std::max(1, std::max(view.width, view.height) / SHRINK_SIDE);
    auto found = scan(view, 1, large ? LARGE_VIEW_TIMEOUT_MS : CROP_TIMEOUT_MS, shrink);
    if (found.empty()) return std::nullopt;
    return std::move(found.front());
}

std::vector<SymbolFind> read_all_symbols(const GreyView& view, int timeout_ms) {
    return scan(view, 1 << 20, std::max(timeout_ms, 0));
}

std::string_view symbol_reader_name() { return "libdmtx"; }

}  // namespace orvalis::recognition
