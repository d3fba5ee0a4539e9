// Finds the places on a page image where a Data Matrix symbol may stand, so
// that a reader that returns one symbol per image can read them one by one.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "recognition/image_ops.hpp"

namespace orvalis::recognition {

struct Region {
    int x = 0, y = 0, width = 0, height = 0;  // the crop to read
    // The blob's ink inside the crop (the crop less its margin).
    int ink_x = 0, ink_y = 0, ink_width = 0, ink_height = 0;
};

struct Located {
    std::vector<Region> regions;
    int level = 128;  // grey values below this are ink
};

// The locator's view of a page, made once and located again at other
// thresholds: the darkest pixel of every cell (about one module square) and
// a histogram of every third pixel of every third row.
struct CellMap {
    int width = 0, height = 0;  // of the image
    int cell = 0, cols = 0, rows = 0;
    std::vector<std::uint8_t> darkest;
    std::array<std::uint64_t, 256> sampled{};
};
CellMap map_cells(const Image& grey);

// Otsu's threshold of a histogram, plus one, kept in a range where ink is ink.
int ink_level(const std::array<std::uint64_t, 256>& histogram);
// Otsu's threshold of a histogram of grey levels: values below it are ink.
int otsu_level(const std::array<std::uint64_t, 256>& histogram);

// Dark runs met along a line of `steps` samples from (fx, fy) in steps of
// (dx, dy), `dark` telling ink at a point: a clock track of n modules has n / 2.
template <class Dark>
int dark_runs(const Dark& dark, double fx, double fy, double dx, double dy, int steps) {
    int count = 0;
    bool was = false;
    for (int i = 0; i < steps; ++i) {
        const bool d = dark(fx + i * dx, fy + i * dy);
        count += d && !was;
        was = d;
    }
    return count;
}

// About the side (pixels) of one module of the symbol centred at (cx, cy),
// `side` pixels a side: every other row of the middle of its box is split into
// runs of ink and of paper at the box's own threshold, and the mean run is
// taken for two modules, a symbol's data being as much ink as paper at
// random. It reads a sixth low or so, the pixels of the modules' edges
// splitting runs. 0 for a box that reaches out of the image or is under 4
// pixels.
double module_side(const Image& grey, double cx, double cy, double side);

// Dark, compact, roughly square blobs of the grey image, each widened by a
// margin for the quiet zone and clipped to the image, top to bottom. A cell
// is ink when a pixel of it is darker than `level` (the map's own threshold
// when not given).
Located locate(const Image& grey);
Located locate(const CellMap& cells, int level);
std::vector<Region> locate_symbols(const Image& grey);

// Square symbols packed edge to edge (no quiet zone between neighbours) in
// the ink of `blob`: the square of each symbol, found from the solid left and
// bottom edge that every Data Matrix carries, rows top to bottom, each left
// to right. Crops of these squares on white read one by one. Empty when the
// blob shows no grid of at least two symbols.
std::vector<Region> split_packed(const Image& grey, const Region& blob, int level);

// The corners of the Data Matrix finders in the ink of `blob`: a solid left
// edge and a solid bottom edge that meet, with no edge left of the one and
// none below the other (at most a neighbour's alternating clock track), and
// for each the squares it may be the corner of, whose top and right sides
// alternate, in the order to try: the side of the shorter edge (a longer one
// runs on into a neighbour), then, where the left edge runs on into a row of
// symbols above, the sides up to where a clock track with a regular beat
// starts under a neighbour's edge or corner, and last the first square a
// pixel larger at its top and right. A square leaves out a neighbour's edge
// that touches its top or right side. Finds symbols of any size packed edge
// to edge, where `split_packed` wants a grid. Largest first: a multi-region
// symbol comes before the corners of its inner regions.
std::vector<std::vector<Region>> corner_squares(const Image& grey, const Region& blob, int level);

// Whether row `y` from column `x0` to `x1`, or column `x` from row `y0` to
// `y1` (both ends included), holds a pixel darker than `level`.
inline bool row_has_ink(const Image& grey, int y, int x0, int x1, int level) {
    const std::uint8_t* row = grey.row(y);
    for (int x = x0; x <= x1; ++x)
        if (row[x] < level) return true;
    return false;
}
inline bool column_has_ink(const Image& grey, int x, int y0, int y1, int level) {
    for (int y = y0; y <= y1; ++y)
        if (grey.row(y)[x] < level) return true;
    return false;
}

// A box of pixels in image coordinates, both ends included.
struct InkBlock {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    int width() const { return x1 - x0 + 1; }
    int height() const { return y1 - y0 + 1; }
};

// The ink of a box parted by the rows and columns of paper that cross it,
// again inside each part until none is crossed by paper (a cut of rows, then
// columns, and so on): a Data Matrix is one such block, as its finder's edges
// leave no row or column of it without ink, while a line of text falls into
// its letters. Empty when the box falls into more than `most` blocks.
std::vector<InkBlock> ink_blocks(const Image& grey, InkBlock box, int level, std::size_t most);

}  // namespace orvalis::recognition
