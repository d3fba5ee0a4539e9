// Single symbols read by zxing-cpp.
#include <ZXing/ReadBarcode.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>

#include "recognition/symbol_reader.hpp"

namespace orvalis::recognition {
namespace {

const ZXing::DecodeHints& search_hints() {
    static const ZXing::DecodeHints hints = ZXing::DecodeHints().setFormats(ZXing::BarcodeFormat::DataMatrix);
    return hints;
}

// The reader takes the ink's bounding box for the symbol, without searching for it.
const ZXing::DecodeHints& pure_hints() {
    static const ZXing::DecodeHints hints = ZXing::DecodeHints()
                                                .setFormats(ZXing::BarcodeFormat::DataMatrix)
                                                .setIsPure(true)
                                                .setBinarizer(ZXing::Binarizer::FixedThreshold);
    return hints;
}

ZXing::ImageView image_view(const GreyView& view) {
    return ZXing::ImageView(view.pixels, view.width, view.height, ZXing::ImageFormat::Lum, view.stride);
}

SymbolFind find_of(const ZXing::Result& r) {
    double x0 = 1e18, y0 = 1e18, x1 = -1e18, y1 = -1e18;
    for (const auto& p : r.position()) {
        x0 = std::min<double>(x0, p.x), x1 = std::max<double>(x1, p.x);
        y0 = std::min<double>(y0, p.y), y1 = std::max<double>(y1, p.y);
    }
    const auto& b = r.bytes();
    const auto top = r.position().topRight() - r.position().topLeft();
    const double turned = std::fmod(std::abs(std::atan2(top.y, top.x)) * 180 / std::numbers::pi, 90.0);
    return {std::string(b.begin(), b.end()), (x0 + x1) / 2, (y0 + y1) / 2, std::max(x1 - x0, y1 - y0),
            std::min(turned, 90 - turned)};
}

// zxing-cpp 1.4's detector indexes past its bit matrix on some images that
// hold no symbol (the square of a symbol's inner corner taken for a whole
// one) and throws std::out_of_range. Such an image holds nothing readable;
// the caller goes on with its other places instead of losing them all.
template <class Read>
auto guarded(Read read) -> decltype(read()) {
    try {
        return read();
    } catch (const std::logic_error&) {
        return {};
    }
}

}  // namespace

std::optional<SymbolFind> read_symbol(const GreyView& view, ReadMode mode) {
    const ZXing::Result r = guarded([&] {
        return ZXing::ReadBarcode(image_view(view), mode == ReadMode::Pure ? pure_hints() : search_hints());
    });
    if (!r.isValid()) return std::nullopt;
    return find_of(r);
}

std::vector<SymbolFind> read_all_symbols(const GreyView& view, int /*timeout_ms*/) {
    std::vector<SymbolFind> out;
    for (const auto& r : guarded([&] { return ZXing::ReadBarcodes(image_view(view), search_hints()); }))
        if (r.isValid()) out.push_back(find_of(r));
    return out;
}

std::string_view symbol_reader_name() { return "zxing-cpp"; }

}  // namespace orvalis::recognition
