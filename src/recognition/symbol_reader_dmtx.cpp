// Single symbols read by libdmtx, for builds without zxing-cpp. The views are
// the locator's crops, small and holding about one symbol each. libdmtx reads
// a symbol it can read within a few hundred milliseconds at most, but may
// search a crop it cannot read for many seconds (a tilted symbol whose modules
// it cannot sample), so every search is bounded by a time-out.
#include <algorithm>
#include <utility>

#include "recognition/dmtx_scan.hpp"
#include "recognition/symbol_reader.hpp"

namespace orvalis::recognition {
namespace {

// The time-out of a crop's search, and of a view larger than this many pixels.
constexpr int CROP_TIMEOUT_MS = 700;
constexpr double CROP_PIXELS = 1.5e6;
constexpr int LARGE_VIEW_TIMEOUT_MS = 2000;
// Views are sampled down to about this side.
constexpr int SHRINK_SIDE = 400;

}  // namespace

std::optional<SymbolFind> read_symbol(const GreyView& view, ReadMode /*mode*/) {
    const bool large = static_cast<double>(view.width) * view.height > CROP_PIXELS;
    const int shrink = std::max(1, std::max(view.width, view.height) / SHRINK_SIDE);
    auto found = dmtx_scan(view, 1, large ? LARGE_VIEW_TIMEOUT_MS : CROP_TIMEOUT_MS, shrink);
    if (found.empty()) return std::nullopt;
    return std::move(found.front());
}

std::vector<SymbolFind> read_all_symbols(const GreyView& view, int timeout_ms) {
    return dmtx_scan(view, 1 << 20, std::max(timeout_ms, 0));
}

std::string_view symbol_reader_name() { return "libdmtx"; }

}  // namespace orvalis::recognition
