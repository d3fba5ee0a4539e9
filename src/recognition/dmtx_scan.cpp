/*
 * Runs libdmtx over a grey view in a loop: it finds the next candidate region, decodes it and
 * turns its corners into a centre and a size, until the limit, the deadline or the end of the
 * candidates. The libdmtx objects are held by unique_ptr, so an early return frees them too, and
 * no state is kept here between calls.
 */
#include "recognition/dmtx_scan.hpp"

#include <dmtx.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

namespace orvalis::recognition {
namespace {

// libdmtx's destroy functions take the address of the pointer and clear it; here that is the
// deleter's own copy.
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

}  // namespace

std::vector<SymbolFind> dmtx_scan(const GreyView& view, int limit, int timeout_ms, int shrink) {
    std::vector<SymbolFind> out;
    if (!view.pixels || view.width <= 0 || view.height <= 0) return out;
    // libdmtx wants the rows packed one after the other (and only reads them).
    std::vector<std::uint8_t> packed;
    auto* pixels = const_cast<std::uint8_t*>(view.pixels);
    // With width 100 and stride 128, row 2 moves from offset 256 to 200.
    if (view.stride != view.width) {
        packed.resize(static_cast<std::size_t>(view.width) * view.height);
        for (int y = 0; y < view.height; ++y)
            std::copy_n(view.pixels + static_cast<std::ptrdiff_t>(y) * view.stride, view.width,
                        packed.data() + static_cast<std::ptrdiff_t>(y) * view.width);
        pixels = packed.data();
    }
    const std::unique_ptr<DmtxImage, ImageDeleter> image(
        dmtxImageCreate(pixels, view.width, view.height, DmtxPack8bppK));
    if (!image) return out;
    // Declared after the image it refers to, so it is destroyed first.
    const std::unique_ptr<DmtxDecode, DecodeDeleter> decode(dmtxDecodeCreate(image.get(), shrink));
    if (!decode) return out;
    // Every FNC1 becomes the group separator (a leading one is trimmed off
    // with the payload's spaces), as zxing-cpp gives GS1 symbols.
    dmtxDecodeSetProp(decode.get(), DmtxPropFnc1, 0x1D);
    DmtxTime deadline{};
    // One deadline covers the whole scan, not each symbol.
    if (timeout_ms >= 0) deadline = dmtxTimeAdd(dmtxTimeNow(), timeout_ms);
    while (static_cast<int>(out.size()) < limit) {
        const std::unique_ptr<DmtxRegion, RegionDeleter> region(
            dmtxRegionFindNext(decode.get(), timeout_ms >= 0 ? &deadline : nullptr));
        if (!region) break;
        const std::unique_ptr<DmtxMessage, MessageDeleter> message(
            dmtxDecodeMatrixRegion(decode.get(), region.get(), DmtxUndefined));
        // A region that does not decode takes no place in the limit.
        if (!message) continue;
        double x0 = 1e18, y0 = 1e18, x1 = -1e18, y1 = -1e18;
        // The corners of the unit square, mapped to the picture, give the upright box around the
        // symbol, so a turned symbol counts as larger: side 40 at 45 degrees gives about 57.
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

}  // namespace orvalis::recognition
