// The reader of single Data Matrix symbols that the page decoder runs on the
// places the symbol locator finds: zxing-cpp where the build has it, libdmtx
// otherwise (the Windows build). Both answer only with symbols whose error
// correction succeeded.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvalis::recognition {

// A symbol read, in pixels of the view it was read in.
struct SymbolFind {
    std::string bytes;
    double cx = 0, cy = 0, size = 0;
    double tilt = 0;  // degrees its sides turn from the image's axes, 0 to 45
};

// Grey pixels, one byte each, `stride` bytes from one row to the next.
struct GreyView {
    const std::uint8_t* pixels = nullptr;
    int width = 0, height = 0, stride = 0;
};

enum class ReadMode {
    Search,  // the symbol may stand anywhere in the view
    Pure,    // the view holds one clean, upright symbol on a quiet zone and nothing else
};

// One symbol of the view, or nothing.
std::optional<SymbolFind> read_symbol(const GreyView& view, ReadMode mode = ReadMode::Search);

// Every symbol of a whole page image, for the page that its regions left
// empty; `timeout_ms` bounds readers that search for long.
std::vector<SymbolFind> read_all_symbols(const GreyView& view, int timeout_ms);

// "zxing-cpp" or "libdmtx".
std::string_view symbol_reader_name();

}  // namespace orvalis::recognition
