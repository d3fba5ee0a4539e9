#include "recognition/located_page.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "recognition/label_grid.hpp"
#include "recognition/out_of_focus.hpp"

namespace orvalis::recognition {
namespace {

constexpr int MAX_SYMBOLS_PER_REGION = 16;
// Crops larger than this (pixels a side) already show a symbol's modules
// large enough; enlarging them only costs time.
constexpr int MAX_ENLARGED_SIDE = 400;
// Square regions up to this side (pixels) that show a finder and do not read
// are read enlarged at once.
constexpr int MAX_FINE_SIDE = 200;
// Regions larger than this (pixels) are larger than any label: a sheet of
// symbols packed together.
constexpr double SHEET_PIXELS = 1e6;
// A region at least this much ink is a dark ground (a photo's desk) or a dark label.
constexpr double DARK_GROUND_SHARE = 0.7;
// Areas blurred less than this (sigma, pixels) are sharp enough for the
// reader: what it could not read there is not out of focus.
constexpr double MIN_DEFOCUS_SIGMA = 1.5;

GreyView view_of(const Image& img) { return {img.pixels.data(), img.width, img.height, img.width}; }

// The white border around a region's crop that the rescues read: a tenth of
// its shorter side, at least 4 pixels.
int rescue_pad(const Region& reg) { return std::max(4, std::min(reg.width, reg.height) / 10); }

// A crop enlarged twice and sharpened, for modules too fine or too blurred to read as they are.
Image sharpened_larger(const Image& img) { return sharpen(upscale2(img), 4); }

GreyView view_of(const Image& img, const Region& reg) {
    return {img.row(reg.y) + reg.x, reg.width, reg.height, img.width};
}

// A find of the symbol reader in an image that shows the page scaled by
// `scale` and shifted by (dx, dy) page pixels.
SymbolFind raw_find(SymbolFind f, double dx, double dy, double scale = 1) {
    return {std::move(f.bytes), dx + f.cx / scale, dy + f.cy / scale, f.size / scale, f.tilt};
}

// The symbol reader's answer for a grey image; only results whose error
// correction succeeded count.
std::optional<SymbolFind> read_image(const Image& img, double dx, double dy, double scale = 1) {
    auto f = read_symbol(view_of(img));
    if (!f) return std::nullopt;
    return raw_find(std::move(*f), dx, dy, scale);
}

// A copy of `reg`, inverted when asked, on a white border of `pad` pixels.
Image crop(const Image& grey, const Region& reg, int pad = 0, bool invert = false) {
    return recognition::crop(grey, reg.x, reg.y, reg.width, reg.height, pad, invert);
}

// Share of ink in the blob of `reg`.
double ink_share(const Image& grey, const Region& reg, int level) {
    long dark = 0;
    for (int y = reg.ink_y; y < reg.ink_y + reg.ink_height; ++y) {
        const std::uint8_t* row = grey.row(y) + reg.ink_x;
        for (int x = 0; x < reg.ink_width; ++x) dark += row[x] < level;
    }
    const long all = static_cast<long>(reg.ink_width) * reg.ink_height;
    return all > 0 ? static_cast<double>(dark) / all : 0;
}

// Whether `reg` holds a square of paper, no pixel of it as dark as `level`,
// of PAPER_SIDE pixels or more: a label's margin. Dark labels set side by
// side hold only their light modules and letters, and thin gaps.
constexpr int PAPER_SIDE = 32;
bool holds_paper(const Image& grey, const Region& reg, int level) {
    // Blocks of 4 × 4 pixels, each light when all its pixels are, and the
    // side of the largest square of light blocks ending at each block.
    constexpr int B = 4;
    const int cols = reg.width / B, rows = reg.height / B, need = (PAPER_SIDE + B - 1) / B;
    std::vector<int> above(static_cast<std::size_t>(cols) + 1, 0), here(above.size(), 0);
    std::vector<std::uint8_t> light(static_cast<std::size_t>(cols));
    for (int r = 0; r < rows; ++r) {
        std::fill(light.begin(), light.end(), 1);
        for (int y = reg.y + r * B; y < reg.y + (r + 1) * B; ++y) {
            const std::uint8_t* row = grey.row(y) + reg.x;
            for (int c = 0; c < cols; ++c)
                for (int x = c * B; x < (c + 1) * B; ++x) light[static_cast<std::size_t>(c)] &= row[x] >= level;
        }
        for (int c = 0; c < cols; ++c) {
            const std::size_t i = static_cast<std::size_t>(c) + 1;
            here[i] = light[i - 1] ? 1 + std::min({above[i], here[i - 1], above[i - 1]}) : 0;
            if (here[i] >= need) return true;
        }
        std::swap(above, here);
    }
    return false;
}

// Otsu's threshold of the pixels of one region.
int region_level(const Image& grey, const Region& reg) {
    return otsu_level(histogram(grey, reg.x, reg.y, reg.width, reg.height));
}

// A place whose dark and light parts differ by less than this (grey levels)
// is the mottled shade of a dark ground (a photo's desk), split by a level
// of its own: a symbol's modules differ from its paper by far more, even
// blurred or faded.
constexpr double MIN_PLACE_CONTRAST = 40;

// The mean grey of the pixels of `box` at `level` or lighter less that of
// those darker; 0 when either is missing.
double contrast(const Image& grey, const PixelBox& box, int level) {
    long dark = 0, light = 0;
    double dark_sum = 0, light_sum = 0;
    for (int y = static_cast<int>(box.y); y < static_cast<int>(box.y + box.height); ++y) {
        const std::uint8_t* row = grey.row(y);
        for (int x = static_cast<int>(box.x); x < static_cast<int>(box.x + box.width); ++x)
            if (row[x] < level)
                ++dark, dark_sum += row[x];
            else
                ++light, light_sum += row[x];
    }
    return dark > 0 && light > 0 ? light_sum / light - dark_sum / dark : 0;
}

// Whether the square `box` holds the ink of a symbol: a good part of it
// dark, over most of its width and height.
bool holds_symbol_ink(const Image& grey, const PixelBox& box, int level) {
    const int x0 = std::max(0, static_cast<int>(box.x)), y0 = std::max(0, static_cast<int>(box.y));
    const int x1 = std::min(grey.width, static_cast<int>(box.x + box.width));
    const int y1 = std::min(grey.height, static_cast<int>(box.y + box.height));
    if (x1 - x0 < 0.8 * box.width || y1 - y0 < 0.8 * box.height) return false;  // off the page
    long dark = 0;
    int ink_x0 = x1, ink_x1 = x0 - 1, ink_y0 = y1, ink_y1 = y0 - 1;
    for (int y = y0; y < y1; ++y) {
        const std::uint8_t* row = grey.row(y);
        for (int x = x0; x < x1; ++x)
            if (row[x] < level) {
                ++dark;
                ink_x0 = std::min(ink_x0, x), ink_x1 = std::max(ink_x1, x);
                ink_y0 = std::min(ink_y0, y), ink_y1 = std::max(ink_y1, y);
            }
    }
    const double side = 0.6 * std::min(box.width, box.height);
    return dark >= 0.15 * (x1 - x0) * (y1 - y0) && ink_x1 - ink_x0 >= side && ink_y1 - ink_y0 >= side;
}

bool covers(const SymbolFind& f, const Region& reg) {
    return f.cx >= reg.x && f.cx < reg.x + reg.width && f.cy >= reg.y && f.cy < reg.y + reg.height;
}

// The box of a region's ink, pixel-tight (the locator's box is whole cells),
// ink being darker than `level`, the region's own threshold.
PixelBox tight_ink_box(const Image& grey, const Region& r, int level) {
    int x0 = r.ink_width > 0 ? r.ink_x : r.x, y0 = r.ink_height > 0 ? r.ink_y : r.y;
    int x1 = x0 + (r.ink_width > 0 ? r.ink_width : r.width) - 1;
    int y1 = y0 + (r.ink_height > 0 ? r.ink_height : r.height) - 1;
    x0 = std::max(x0, 0), y0 = std::max(y0, 0);
    x1 = std::min(x1, grey.width - 1), y1 = std::min(y1, grey.height - 1);
    const auto row_ink = [&](int y) { return row_has_ink(grey, y, x0, x1, level); };
    const auto column_ink = [&](int x) { return column_has_ink(grey, x, y0, y1, level); };
    while (y0 < y1 && !row_ink(y0)) ++y0;
    while (y1 > y0 && !row_ink(y1)) --y1;
    while (x0 < x1 && !column_ink(x0)) ++x0;
    while (x1 > x0 && !column_ink(x1)) --x1;
    return PixelBox{double(x0), double(y0), double(x1 - x0 + 1), double(y1 - y0 + 1)};
}

// A region of solid ink (a logo's dark block, a bar) holds no symbol in
// either polarity: a symbol's light modules leave holes in its ink.
bool solid_ink(const Image& grey, const Region& reg, int level) {
    const PixelBox box = tight_ink_box(grey, reg, level);
    const int x0 = static_cast<int>(box.x), y0 = static_cast<int>(box.y);
    const int w = static_cast<int>(box.width), h = static_cast<int>(box.height);
    long light = 0;
    const long all = static_cast<long>(w) * h, allowed = all * 3 / 100;
    for (int y = y0; y < y0 + h; ++y) {
        const std::uint8_t* row = grey.row(y) + x0;
        for (int x = 0; x < w; ++x) light += row[x] >= level;
        if (light > allowed) return false;
    }
    return all > 0;
}

// A symbol shows solid edges along two sides that meet (the finder's L,
// however it is turned): ink in the outer band of each on nearly every line
// across it. A block of text has paper between its lines; a block of solid
// ink (a logo, a filled box) is no symbol either, as even an inverted one
// shows its light modules.
bool shows_finder(const Image& grey, const PixelBox& box, int level) {
    const int x0 = static_cast<int>(box.x), y0 = static_cast<int>(box.y);
    const int w = static_cast<int>(box.width), h = static_cast<int>(box.height);
    if (w < 4 || h < 4) return false;
    const int bw = std::max(1, w * 15 / 100), bh = std::max(1, h * 15 / 100);
    int left = 0, right = 0;
    long dark = 0, inner = 0;
    std::vector<std::uint8_t> top_cols(static_cast<std::size_t>(w), 0), bottom_cols(static_cast<std::size_t>(w), 0);
    // Ink counted over stretches of each row, without a branch a pixel: a
    // symbol is half ink, at random.
    const auto ink_in = [level](const std::uint8_t* px, int from, int to) {
        int n = 0;
        for (int x = from; x < to; ++x) n += px[x] < level;
        return n;
    };
    for (int y = 0; y < h; ++y) {
        const std::uint8_t* row = grey.row(y0 + y) + x0;
        dark += ink_in(row, 0, w);
        if (y >= bh && y < h - bh) inner += ink_in(row, bw, w - bw);
        left += ink_in(row, 0, bw) > 0, right += ink_in(row, w - bw, w) > 0;
        if (y < bh)
            for (int x = 0; x < w; ++x) top_cols[static_cast<std::size_t>(x)] |= row[x] < level;
        if (y >= h - bh)
            for (int x = 0; x < w; ++x) bottom_cols[static_cast<std::size_t>(x)] |= row[x] < level;
    }
    if (dark >= 0.9 * static_cast<double>(w) * h) return false;
    // The corner of a frame or of a box drawn round a label has the L and
    // nothing inside it; a symbol's data fills its middle.
    if (inner < 0.1 * static_cast<double>(w - 2 * bw) * (h - 2 * bh)) return false;
    const auto count = [](const std::vector<std::uint8_t>& v) { return std::count(v.begin(), v.end(), 1); };
    return std::max(left, right) >= 0.9 * h && std::max(count(top_cols), count(bottom_cols)) >= 0.9 * w;
}

// Whether all four outermost lines of `box` are ink, each along nine tenths
// of it or more: the dark margin round light modules, where a symbol printed
// dark on light has two sides of clock track, half light.
bool dark_all_round(const Image& grey, const PixelBox& box, int level) {
    const int x0 = static_cast<int>(box.x), y0 = static_cast<int>(box.y);
    const int w = static_cast<int>(box.width), h = static_cast<int>(box.height);
    if (w < 4 || h < 4) return false;
    const auto solid = [&](int x, int y, int dx, int dy, int n) {
        int ink = 0;
        for (int i = 0; i < n; ++i) ink += grey.row(y + i * dy)[x + i * dx] < level;
        return ink >= 0.9 * n;
    };
    return solid(x0, y0, 1, 0, w) && solid(x0, y0 + h - 1, 1, 0, w) && solid(x0, y0, 0, 1, h) &&
           solid(x0 + w - 1, y0, 0, 1, h);
}

PixelBox box_of(const InkBlock& b) { return {double(b.x0), double(b.y0), double(b.width()), double(b.height())}; }
// A block as a region of its own ink, with no margin.
Region region_of(const InkBlock& b) { return {b.x0, b.y0, b.width(), b.height(), b.x0, b.y0, b.width(), b.height()}; }

// The blocks of a region's ink (see `ink_blocks`); none when there are more
// than a label holds (a page of text).
std::vector<InkBlock> blocks_of(const Image& image, const Region& reg, int level) {
    constexpr std::size_t MOST_BLOCKS = 400;
    return ink_blocks(image, {reg.ink_x, reg.ink_y, reg.ink_x + reg.ink_width - 1, reg.ink_y + reg.ink_height - 1},
                      level, MOST_BLOCKS);
}

// The middle side of the symbols read so far; 0 when none was.
double typical_side(const std::vector<SymbolFind>& read) {
    if (read.empty()) return 0;
    std::vector<double> sides;
    sides.reserve(read.size());
    for (const auto& f : read) sides.push_back(f.size);
    std::nth_element(sides.begin(), sides.begin() + static_cast<std::ptrdiff_t>(sides.size() / 2), sides.end());
    return sides[sides.size() / 2];
}

// Whether a side is of about the size of the symbols read so far (between a
// third and three times the middle one).
bool near_size(int side, double typical) { return typical == 0 || (side >= typical / 3 && side <= 3 * typical); }

// Whether a region may hold a symbol of about the size of those read: its
// blob shows a finder, or one of the blocks its ink falls into does (a row of
// labels joined by their text). Lines of text fall into letters, far smaller.
bool may_hold_symbol(const Image& image, const Region& reg, int level, double typical) {
    // A symbol turned in a photo shows no straight edges along the box of its
    // ink: a square of about the side of those read is taken for one. Text
    // and logos are seldom square.
    const auto square_of_size = [typical](const PixelBox& box) {
        const double longer = std::max(box.width, box.height), shorter = std::min(box.width, box.height);
        return typical > 0 && longer <= 1.3 * shorter && longer >= 0.5 * typical && longer <= 1.5 * typical;
    };
    if (near_size(std::max(reg.ink_width, reg.ink_height), typical)) {
        const int own = region_level(image, reg);
        const PixelBox box = tight_ink_box(image, reg, own);
        if (shows_finder(image, box, own) || square_of_size(box)) return true;
    }
    const auto blocks = blocks_of(image, reg, level);
    if (blocks.empty()) return true;  // too many to tell
    // A block of about a symbol's size whose edges show no finder may hold
    // one inside, joined to a line along two of its sides (a frame that the
    // page's lines were not parted from): its finder's corner shows it.
    // Letters make no such corner.
    return std::any_of(blocks.begin(), blocks.end(), [&](const InkBlock& b) {
        if (std::min(b.width(), b.height()) < typical / 3 || !near_size(std::max(b.width(), b.height()), typical))
            return false;
        if (shows_finder(image, box_of(b), level) || square_of_size(box_of(b))) return true;
        const auto corners = corner_squares(image, region_of(b), level);
        return std::any_of(corners.begin(), corners.end(), [&](const std::vector<Region>& sides) {
            return near_size(sides.front().width, typical) && sides.front().width >= typical / 2;
        });
    });
}

// Pages up to this size are also read whole by zxing-cpp (an A1 sheet at zoom 2.5).
constexpr double WHOLE_PAGE_PIXELS = 30e6;

}  // namespace

void LocatedPage::scan(const Image& image, std::vector<SymbolFind>& out, const std::vector<SymbolFind>& known, Pass pass,
                       const Image* where, const std::function<bool()>& enough) {
    keep_unread_ = pass != Pass::Variant;
    enough_ = enough ? &enough : nullptr;
    struct Done {
        const std::function<bool()>*& enough;
        ~Done() { enough = nullptr; }
    } done{enough_};
    Located located;
    if (pass == Pass::First) {
        cells_ = map_cells(image);
        located = locate(cells_, ink_level(cells_.sampled));
    } else {
        located = locate(where ? *where : image);
    }
    std::stable_sort(located.regions.begin(), located.regions.end(), [](const Region& a, const Region& b) {
        return squarish(a) && !squarish(b);
    });
    const std::size_t before = out.size();
    bool satisfied = false;
    // The ink boxes of the regions that gave a code: labels repeat, and a
    // region of the same shape is one more label.
    std::vector<std::pair<int, int>> read_shapes;
    const auto like_one_read = [&](const Region& reg) {
        return std::any_of(read_shapes.begin(), read_shapes.end(), [&](const auto& shape) {
            return std::abs(reg.ink_width - shape.first) <= shape.first / 10 &&
                   std::abs(reg.ink_height - shape.second) <= shape.second / 10;
        });
    };
    auto& regions = located.regions;
    for (auto next = regions.begin(); next != regions.end(); ++next) {
        // Labels repeat: the regions shaped like one read are read before the
        // rest, so that once they give the page its expected count, the text
        // and logos between them are passed over.
        if (const auto like = std::find_if(next, regions.end(), like_one_read); like != regions.end())
            std::rotate(next, like, like + 1);
        const Region& reg = *next;
        // Once the page has the codes it is expected to hold, only a place
        // that still shows a symbol's edges, or looks like a label read, is
        // read: the page may hold more than its expectation, and its text and
        // logos cost a reader's fruitless search.
        satisfied = satisfied || (enough && out.size() > before && enough());
        if (pass == Pass::Variant ? !fresh(reg, out, known) : covered(reg, out, known)) continue;
        const int level = where ? region_level(image, reg) : located.level;
        if (satisfied && !like_one_read(reg) && !may_hold_symbol(image, reg, level, typical_side(out))) continue;
        if (solid_ink(image, reg, level)) continue;
        if (pass != Pass::Variant) tried_.push_back(reg);
        const bool read = read_region(image, reg, level, out);
        if (read) read_shapes.emplace_back(reg.ink_width, reg.ink_height);
        if (!read && pass == Pass::First && !symbol_like(image, reg) &&
            static_cast<double>(reg.width) * reg.height >= 0.1 * static_cast<double>(image.width) * image.height)
            grounds_.push_back(reg);
        if (!read && keep_unread_ && symbol_like(image, reg)) {
            unread_.push_back({&image, reg, false});
            // Mostly ink: perhaps light modules on a dark ground.
            if (ink_share(image, reg, level) >= 0.55) unread_.push_back({&image, reg, true});
        }
    }
}

void LocatedPage::read_whole(std::vector<SymbolFind>& out) const {
    // zxing-cpp cannot be stopped and takes seconds on a huge page, which
    // the locator covers alone.
    if (static_cast<double>(grey_.width) * grey_.height > WHOLE_PAGE_PIXELS) return;
    for (auto& f : read_all_symbols(view_of(grey_), timeout_ms_)) out.push_back(raw_find(std::move(f), 0, 0));
}

void LocatedPage::scan_mapped(const Lut& lut, std::vector<SymbolFind>& out, const std::vector<SymbolFind>& known) {
    keep_unread_ = false;
    std::array<std::uint64_t, 256> mapped{};
    for (int v = 0; v < 256; ++v) mapped[lut[v]] += cells_.sampled[v];
    const int level = ink_level(mapped);
    int grey_level = 0;
    while (grey_level < 256 && lut[grey_level] < level) ++grey_level;
    const Located located = locate(cells_, grey_level);
    for (const Region& reg : located.regions) {
        if (!fresh(reg, out, known)) continue;
        Image local = apply_lut(crop(grey_, reg), lut);
        Region here = reg;
        here.x = here.y = 0, here.ink_x -= reg.x, here.ink_y -= reg.y;
        std::vector<SymbolFind> found;
        read_region(local, here, level, found);
        for (auto& f : found) f.cx += reg.x, f.cy += reg.y, out.push_back(std::move(f));
    }
}

bool LocatedPage::holds_read_before(const Region& reg) const {
    return std::any_of(read_before_.begin(), read_before_.end(), [&](const SymbolFind& f) { return covers(f, reg); });
}

const std::vector<SymbolFind>& LocatedPage::with_read_before(const std::vector<SymbolFind>& finds,
                                                            std::vector<SymbolFind>& joined) const {
    if (read_before_.empty()) return finds;  // a page read the first time: no copy
    joined = read_before_;
    joined.insert(joined.end(), finds.begin(), finds.end());
    return joined;
}

bool LocatedPage::fills_its_grid(const std::vector<SymbolFind>& page_finds) const {
    std::vector<SymbolFind> joined;
    const GridSlots slots = grid_slots(with_read_before(page_finds, joined));
    return slots.grid && slots.empty.empty();
}

bool LocatedPage::all_ink_read(const std::vector<SymbolFind>& page_finds) const {
    std::vector<SymbolFind> joined;
    const std::vector<SymbolFind>& finds = with_read_before(page_finds, joined);
    const CellMap& m = cells_;
    if (m.darkest.empty()) return false;
    // Below this, a cell holds a mark: paper that is not clean white (a
    // scan, a photo) never passes, and its page keeps every variant.
    constexpr std::uint8_t kMark = 250;
    std::vector<std::uint8_t> on_symbol(m.darkest.size(), 0);
    for (const SymbolFind& f : finds) {
        // The reader's corners of a symbol, widened by two cells for the
        // grey of its edges.
        const double half = f.size / 2 + 2.0 * m.cell;
        const int c0 = std::max(static_cast<int>((f.cx - half) / m.cell), 0);
        const int c1 = std::min(static_cast<int>((f.cx + half) / m.cell), m.cols - 1);
        const int r0 = std::max(static_cast<int>((f.cy - half) / m.cell), 0);
        const int r1 = std::min(static_cast<int>((f.cy + half) / m.cell), m.rows - 1);
        for (int r = r0; r <= r1; ++r)
            std::fill_n(&on_symbol[static_cast<std::size_t>(r) * m.cols + c0], std::max(c1 - c0 + 1, 0), 1);
    }
    for (std::size_t i = 0; i < m.darkest.size(); ++i)
        if (m.darkest[i] < kMark && !on_symbol[i]) return false;
    return true;
}

std::vector<PixelBox> LocatedPage::unread_places(const std::vector<SymbolFind>& page_finds) const {
    std::vector<SymbolFind> joined;
    const std::vector<SymbolFind>& finds = with_read_before(page_finds, joined);
    std::vector<double> sides;
    for (const auto& f : finds) sides.push_back(f.size);
    std::sort(sides.begin(), sides.end());
    const double typical = sides.empty() ? 0 : sides[sides.size() / 2];
    const auto inside = [](double x, double y, const PixelBox& b) {
        return x >= b.x && x < b.x + b.width && y >= b.y && y < b.y + b.height;
    };
    const auto centre_in = [&](const PixelBox& a, const PixelBox& b) {
        return inside(a.x + a.width / 2, a.y + a.height / 2, b);
    };
    const auto symbol_shaped = [this](const PixelBox& box, int level) {
        return shows_finder(grey_, box, level) && contrast(grey_, box, level) >= MIN_PLACE_CONTRAST;
    };
    std::vector<PixelBox> places;
    const auto consider = [&](const PixelBox& box) {
        for (const auto& f : finds) {
            const PixelBox read{f.cx - f.size / 2, f.cy - f.size / 2, f.size, f.size};
            if (inside(f.cx, f.cy, box) || centre_in(box, read)) return;
        }
        // One place seen twice (as a region and as the square of its
        // finder's corner) overlaps itself over most of the smaller box.
        const auto same_place = [&](const PixelBox& p) {
            const double shared = shared_area(p, box);
            const double smaller = std::min(p.width * p.height, box.width * box.height);
            return centre_in(box, p) || centre_in(p, box) || (shared > 0 && shared >= 0.5 * smaller);
        };
        if (std::any_of(places.begin(), places.end(), same_place)) return;
        places.push_back(box);
    };
    // Most regions of a page hold a symbol read: they are passed over before
    // their pixels are looked at.
    const auto holds_read = [&](const Region& reg) {
        return std::any_of(finds.begin(), finds.end(), [&](const SymbolFind& f) { return covers(f, reg); });
    };
    // The slots of the page's label grid without a symbol read that hold as
    // much ink as a symbol, first: a label whose symbol showed no place of
    // its own shape (joined to its frame's lines) or none at all (faint). The
    // slot is the symbol's square; what else shows there is it, seen with
    // its surroundings or in part. An empty slot of a sheet is white there,
    // its frame and text lying around the symbol's square.
    if (!cells_.darkest.empty())
        for (const PixelBox& slot : grid_slots(finds).empty)
            if (holds_symbol_ink(grey_, slot, ink_level(cells_.sampled))) consider(slot);
    // Whole regions next: the squares of their finders' corners found in
    // them are the same places, seen in part.
    if (typical > 0) {
        for (const Region& reg : tried_) {
            if (holds_read(reg)) continue;
            const int longer_cells = std::max(reg.ink_width, reg.ink_height);
            if (longer_cells < 0.3 * typical || longer_cells > 2 * typical) continue;
            const int level = region_level(grey_, reg);
            const PixelBox box = tight_ink_box(grey_, reg, level);
            const double longer = std::max(box.width, box.height), shorter = std::min(box.width, box.height);
            if (shorter <= 0 || longer > 2.5 * shorter) continue;
            if (longer < 0.4 * typical || longer > 1.5 * typical) continue;
            if (!symbol_shaped(box, level)) continue;
            consider(box);
        }
    }
    for (const Unread& u : unread_) {
        if (holds_read(u.reg)) continue;
        const int level = region_level(grey_, u.reg);
        const PixelBox box = tight_ink_box(grey_, u.reg, level);
        if (symbol_shaped(box, level)) consider(box);
    }
    return places;
}

void LocatedPage::rescue(Rescue how, std::vector<SymbolFind>& out) {
    const bool enlarge = how == Rescue::UpscaleSharpen || how == Rescue::Upscale || how == Rescue::UpscaleHalf;
    // A region read in one polarity is done in the other too.
    std::vector<Region> done;
    const auto is_done = [&](const Unread& u) {
        return std::any_of(done.begin(), done.end(), [&](const Region& d) {
            return u.reg.x == d.x && u.reg.y == d.y && u.reg.width == d.width;
        });
    };
    // The regions read enlarged and sharpened as they were met.
    const auto sharpened = [&](const Unread& u) {
        return how == Rescue::UpscaleSharpen && !u.inverted && u.pad < 0 &&
               std::any_of(sharpened_.begin(), sharpened_.end(), [&](const auto& s) {
                   return s.first == u.image && s.second.x == u.reg.x && s.second.y == u.reg.y &&
                          s.second.width == u.reg.width && s.second.height == u.reg.height;
               });
    };
    for (const Unread& u : unread_) {
        if (is_done(u) || sharpened(u) || (enlarge && std::max(u.reg.width, u.reg.height) > MAX_ENLARGED_SIDE))
            continue;
        const int pad = u.pad >= 0 ? u.pad : rescue_pad(u.reg);
        Image img = crop(*u.image, u.reg, pad, u.inverted);
        double scale = 1;
        switch (how) {
            case Rescue::CloseInk: img = close_ink(img); break;
            case Rescue::UpscaleSharpen: img = sharpened_larger(img), scale = 2; break;
            case Rescue::Upscale: img = upscale2(img), scale = 2; break;
            case Rescue::Median: img = median3(img); break;
            case Rescue::UpscaleHalf: img = resize_bicubic(img, img.width * 3 / 2, img.height * 3 / 2), scale = 1.5; break;
        }
        if (auto f = read_image(img, u.reg.x - pad, u.reg.y - pad, scale)) {
            out.push_back(*f);
            done.push_back(u.reg);
        }
    }
    unread_.erase(std::remove_if(unread_.begin(), unread_.end(), is_done), unread_.end());
}

void LocatedPage::read_out_of_focus(const std::vector<SymbolFind>& finds, std::vector<SymbolFind>& out,
                                    const std::function<bool()>& enough) const {
    // Where to look: the whole page when nothing on it read (a photo of one
    // label, whose symbol, out of focus, may not even show as a place), else
    // the places still unread. A symbol out of focus falls apart into
    // several places at the page's threshold: places within half their side
    // of each other are taken together, with half their extent around them.
    const auto grown = [](const PixelBox& p) {
        const double m = 0.5 * std::max(p.width, p.height);
        return PixelBox{p.x - m, p.y - m, p.width + 2 * m, p.height + 2 * m};
    };
    const auto meet = [](const PixelBox& a, const PixelBox& b) {
        return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
    };
    std::vector<PixelBox> areas;
    if (finds.empty() && read_before_.empty()) {
        areas.push_back({0, 0, static_cast<double>(grey_.width), static_cast<double>(grey_.height)});
    } else {
        for (const PixelBox& p : unread_places(finds)) areas.push_back(grown(p));
        for (bool joined = true; joined;) {
            joined = false;
            for (std::size_t i = 0; i < areas.size() && !joined; ++i)
                for (std::size_t j = i + 1; j < areas.size() && !joined; ++j)
                    if (meet(areas[i], areas[j])) {
                        const PixelBox &a = areas[i], &b = areas[j];
                        const double x = std::min(a.x, b.x), y = std::min(a.y, b.y);
                        areas[i] = {x, y, std::max(a.x + a.width, b.x + b.width) - x,
                                    std::max(a.y + a.height, b.y + b.height) - y};
                        areas.erase(areas.begin() + static_cast<std::ptrdiff_t>(j));
                        joined = true;
                    }
        }
        for (PixelBox& a : areas) a = grown(a);
    }
    const auto known = [&](double x, double y) {
        const auto near = [&](const SymbolFind& f) { return std::hypot(f.cx - x, f.cy - y) < f.size / 2; };
        return std::any_of(finds.begin(), finds.end(), near) || std::any_of(out.begin(), out.end(), near) ||
               std::any_of(read_before_.begin(), read_before_.end(), near);
    };
    for (const PixelBox& a : areas) {
        const int x0 = std::max(0, static_cast<int>(a.x)), y0 = std::max(0, static_cast<int>(a.y));
        const int x1 = std::min(grey_.width, static_cast<int>(std::ceil(a.x + a.width)));
        const int y1 = std::min(grey_.height, static_cast<int>(std::ceil(a.y + a.height)));
        if (x1 - x0 < 16 || y1 - y0 < 16) continue;
        // The whole page is looked at as it is, not copied.
        std::optional<Image> part;
        const bool whole = x0 == 0 && y0 == 0 && x1 == grey_.width && y1 == grey_.height;
        const Image& img = whole ? grey_ : part.emplace(recognition::crop(grey_, x0, y0, x1 - x0, y1 - y0));
        // White paper everywhere: printed and drawn, not photographed, and
        // nothing on it out of focus.
        const std::optional<Image> evened = flatten_light(img);
        if (!evened) continue;
        const double sigma = blur_sigma(img);
        if (sigma < MIN_DEFOCUS_SIGMA) continue;
        recognition::read_out_of_focus(img, *evened, sigma, [&](const Image& grid, double cx, double cy, double side) {
            if (known(x0 + cx, y0 + cy)) return true;  // read already: nothing more to take from it
            auto f = read_symbol(view_of(grid), ReadMode::Pure);
            if (f) out.push_back({std::move(f->bytes), x0 + cx, y0 + cy, side});
            return f.has_value();
        }, enough);
        if (enough()) return;
    }
}

void LocatedPage::read_grounds(std::vector<SymbolFind>& out) {
    for (const Region& reg : grounds_) {
        if (static_cast<double>(reg.width) * reg.height * 2.25 > WHOLE_PAGE_PIXELS) continue;
        const Image img = crop(grey_, reg);
        const Image larger = resize_bicubic(img, img.width * 3 / 2, img.height * 3 / 2);
        for (auto& f : read_all_symbols(view_of(larger), timeout_ms_))
            out.push_back(raw_find(std::move(f), reg.x, reg.y, 1.5));
    }
}

bool LocatedPage::covered(const Region& reg, const std::vector<SymbolFind>& out, const std::vector<SymbolFind>& known,
                          bool before_as_known) const {
    // A symbol read about as large as the region's blob, or larger, explains
    // it; so does a smaller one in its ink (a label and its text), but one in
    // its margin does not: a blob of many symbols packed together has a wide
    // margin that reaches into the next rows, and a small symbol beside its
    // text is close to its neighbours. A long row of labels held together by
    // their frames and text holds more symbols than the first one read: only
    // symbols that fill a good part of it explain it.
    const int longer = std::max(reg.ink_width, reg.ink_height), shorter = std::min(reg.ink_width, reg.ink_height);
    const double area = static_cast<double>(reg.ink_width) * reg.ink_height;
    double filled = 0;
    bool inside = false;
    const auto explains = [&](const SymbolFind& f) {
        if (!covers(f, reg)) return false;
        if (2 * f.size >= longer) return true;
        if (f.cx >= reg.ink_x && f.cx < reg.ink_x + reg.ink_width && f.cy >= reg.ink_y && f.cy < reg.ink_y + reg.ink_height)
            filled += f.size * f.size, inside = true;
        return false;
    };
    if (std::any_of(known.begin(), known.end(), explains) || std::any_of(out.begin(), out.end(), explains)) return true;
    if (before_as_known ? std::any_of(read_before_.begin(), read_before_.end(), explains)
                        : std::any_of(read_before_.begin(), read_before_.end(), [&](const SymbolFind& f) {
                              return covers(f, reg) && 2 * f.size >= longer;
                          }))
        return true;
    if (!inside) return false;
    return longer < 2.5 * shorter || filled >= 0.25 * area;
}

bool LocatedPage::fresh(const Region& reg, const std::vector<SymbolFind>& out, const std::vector<SymbolFind>& known) const {
    if (covered(reg, out, known, true)) return false;
    const double cx = reg.x + reg.width / 2.0, cy = reg.y + reg.height / 2.0;
    return std::none_of(tried_.begin(), tried_.end(), [&](const Region& t) {
        return cx >= t.x && cx < t.x + t.width && cy >= t.y && cy < t.y + t.height;
    });
}

bool LocatedPage::symbol_like(const Image& image, const Region& reg) {
    return std::max(reg.width, reg.height) <= 1.6 * std::min(reg.width, reg.height) &&
           std::max(reg.width, reg.height) <= 0.6 * std::max(image.width, image.height);
}

bool LocatedPage::read_region(const Image& image, const Region& reg, int level, std::vector<SymbolFind>& out) {
    const std::size_t before = out.size();
    // The share of ink in the region's blob, counted once: a sheet's region
    // is the whole page.
    std::optional<double> ink;
    const auto share_of_ink = [&] {
        if (!ink) ink = ink_share(image, reg, level);
        return *ink;
    };
    // A large, mostly dark region (dark labels) is read inverted first:
    // reading it plainly costs much and finds nothing. One of a sheet's size
    // that holds a patch of paper is a photo's desk around a light label,
    // which reads plainly; it is read inverted last, when nothing else read.
    const double area = static_cast<double>(reg.width) * reg.height;
    if (std::max(reg.width, reg.height) > MAX_ENLARGED_SIDE && share_of_ink() >= 0.62 &&
        (area <= SHEET_PIXELS || !holds_paper(image, reg, level)) && read_inverted(image, reg, out))
        return true;
    if (read_pure(image, reg, level, out)) return true;
    if (read_blocks(image, reg, level, out)) return true;
    // The reader's search of the whole region; true when the symbol it reads
    // leaves no room for another.
    const auto search_whole = [&] {
        if (auto f = read_symbol(view_of(image, reg))) {
            out.push_back(raw_find(std::move(*f), reg.x, reg.y));
            return out.back().size * out.back().size * 2.5 > area;
        }
        if (!squarish(reg) || std::max(reg.width, reg.height) > MAX_FINE_SIDE) return false;
        const PixelBox tight = tight_ink_box(image, reg, region_level(image, reg));
        if (shows_finder(image, tight, level)) {
            // A small square with a finder's edges that the reader cannot
            // read at this size most often holds modules too fine for it
            // (under two pixels): it is read enlarged and sharpened at once,
            // as the enlarging rescue would read it later, before the
            // searches for packed symbols, which cost more and find nothing
            // in it. One dark all round is most often light modules on a
            // dark square, read inverted in a fraction of that.
            if (dark_all_round(image, tight, level) && read_inverted(image, reg, out))
                return out.back().size * out.back().size * 2.5 > area;
            const int pad = rescue_pad(reg);
            if (auto g = read_image(sharpened_larger(crop(image, reg, pad)), reg.x - pad, reg.y - pad, 2)) {
                out.push_back(std::move(*g));
                return out.back().size * out.back().size * 2.5 > area;
            }
            sharpened_.push_back({&image, reg});
        }
        return false;
    };
    // A region of a sheet's size that is no photo's dark ground holds
    // symbols packed over it: their corners find them all, and the search of
    // it all, which costs more, reads one at most. It is searched only when
    // they give nothing.
    const bool sheet = area > SHEET_PIXELS && share_of_ink() < DARK_GROUND_SHARE;
    if (!sheet && search_whole()) return true;
    // Symbols packed edge to edge: each square of the grid on its own.
    const auto cells = split_packed(image, reg, level);
    std::vector<Unread> unread_cells;
    for (const Region& cell : cells) {
        if (std::any_of(out.begin() + static_cast<std::ptrdiff_t>(before), out.end(),
                        [&](const SymbolFind& f) { return covers(f, cell); }) ||
            holds_read_before(cell))
            continue;
        const int pad = std::max(4, cell.width / 8);
        if (auto f = read_image(crop(image, cell, pad), cell.x - pad, cell.y - pad))
            out.push_back(*f);
        else
            unread_cells.push_back({&image, cell, false, pad});
    }
    // Symbols of different sizes packed edge to edge make no grid: each is
    // found by its finder's corner. A region around a symbol read that is
    // mostly ink is a photo's dark ground, not more symbols.
    const double share = share_of_ink();
    const bool dark_ground = share >= DARK_GROUND_SHARE;
    // So are those beside a grid that covers only a part of the region.
    double grid_area = 0;
    for (const Region& cell : cells) grid_area += static_cast<double>(cell.width) * cell.height;
    const bool grid_explains = grid_area >= 0.5 * reg.ink_width * reg.ink_height;
    if ((!grid_explains || !unread_cells.empty()) && (out.size() == before || !dark_ground))
        read_corners(image, reg, level, before, out, unread_cells);
    if (sheet && out.size() == before && search_whole()) return true;
    // Squares that show a symbol's finder and did not read are kept, also in
    // a region that gave nothing else: a small symbol beside its text makes
    // no square region of its own. The noise of a dark ground makes corners
    // of no symbol.
    if (keep_unread_ && !dark_ground) unread_.insert(unread_.end(), unread_cells.begin(), unread_cells.end());
    if (out.size() > before) {
        if (cells.empty() && out.size() == before + 1) more_in_region(image, reg, level, out);
        return true;
    }
    // Its symbols read before, the region has given what it holds.
    if (holds_read_before(reg)) return true;
    return share >= 0.45 && read_inverted(image, reg, out);
}

void LocatedPage::read_corners(const Image& image, const Region& reg, int level, std::size_t before,
                               std::vector<SymbolFind>& out, std::vector<Unread>& unread) {
    const auto corners = corner_squares(image, reg, level);
    if (corners.empty()) return;
    // A point just inside a square's corner: in a symbol read, the square is
    // that symbol, one of its inner regions, or the same corner once more.
    const auto inside_read = [&](const Region& sq) {
        const double px = sq.x + 2, py = sq.y + sq.height - 3;
        const auto inside = [&](const SymbolFind& f, double share) {
            return std::abs(px - f.cx) < share * f.size && std::abs(py - f.cy) < share * f.size;
        };
        // A symbol read before, at another zoom, is placed only roughly on
        // this image: a corner is its own only well inside it.
        return std::any_of(out.begin() + static_cast<std::ptrdiff_t>(before), out.end(),
                           [&](const SymbolFind& f) { return inside(f, 0.5); }) ||
               std::any_of(read_before_.begin(), read_before_.end(),
                           [&](const SymbolFind& f) { return inside(f, 0.4); });
    };
    const auto read_alone = [&](const Region& sq) {
        const int pad = std::max(4, sq.width / 8);
        const Image alone = crop(image, sq, pad);
        Region here = sq;
        here.x = here.y = 0, here.width = alone.width, here.height = alone.height;
        here.ink_x = here.ink_y = pad;
        std::optional<SymbolFind> f = read_resampled(alone, here, level);
        if (!f) f = read_image(alone, 0, 0);
        if (f) f->cx += sq.x - pad, f->cy += sq.y - pad;
        return f;
    };
    std::vector<Region> tried;
    std::vector<Unread> failed;
    for (const auto& sides : corners) {
        const Region& first = sides.front();
        if (inside_read(first)) continue;
        const auto same_corner = [&](const Region& t) {
            return std::abs(t.x - first.x) <= 3 && std::abs(t.y + t.height - first.y - first.height) <= 3;
        };
        if (std::any_of(tried.begin(), tried.end(), same_corner)) continue;
        tried.push_back(first);
        bool read = false;
        for (const Region& sq : sides)
            if (auto f = read_alone(sq)) {
                out.push_back(std::move(*f));
                read = true;
                break;
            }
        if (!read) failed.push_back({&image, first, false, std::max(4, first.width / 8)});
    }
    // A region that gave nothing holds one symbol at most (its text beside
    // it, or its remains): its largest square stands for it.
    if (out.size() == before && failed.size() > 1) failed.resize(1);
    // Cells of a grid and corners that a symbol read after them explains.
    const auto explained = [&](const Unread& u) { return inside_read(u.reg); };
    std::erase_if(unread, explained);
    std::erase_if(failed, explained);
    unread.insert(unread.end(), failed.begin(), failed.end());
}

bool LocatedPage::read_pure(const Image& image, const Region& reg, int level, std::vector<SymbolFind>& out) {
    if (pure_misses_ >= 3 && pure_hits_ == 0) return false;
    auto f = read_resampled(image, reg, level);
    if (!f) {
        ++pure_misses_;
        return false;
    }
    ++pure_hits_;
    out.push_back(*f);
    return true;
}

bool LocatedPage::read_blocks(const Image& image, const Region& reg, int level, std::vector<SymbolFind>& out) {
    if (block_misses_ >= 3 && block_hits_ == 0) return false;
    const auto blocks = blocks_of(image, reg, level);
    const std::size_t before = out.size();
    std::vector<InkBlock> others;
    for (const InkBlock& b : blocks) {
        const int shorter = std::min(b.width(), b.height()), longer = std::max(b.width(), b.height());
        if (shorter < 12 || longer < 15 || !shows_finder(image, box_of(b), level)) {
            others.push_back(b);
            continue;
        }
        auto f = read_resampled(image, region_of(b), level);
        if (!f) {
            ++block_misses_;
            out.resize(before);
            return false;
        }
        out.push_back(std::move(*f));
    }
    if (out.size() == before) return false;
    double smallest = out[before].size;
    for (std::size_t i = before; i < out.size(); ++i) smallest = std::min(smallest, out[i].size);
    const bool thin_rest = std::all_of(others.begin(), others.end(), [&](const InkBlock& b) {
        return std::min(b.width(), b.height()) < 0.4 * smallest;
    });
    if (!thin_rest) {
        out.resize(before);
        return false;
    }
    ++block_hits_;
    return true;
}

std::optional<SymbolFind> LocatedPage::read_resampled(const Image& image, const Region& reg, int level) {
    // The exact box of the ink around the blob.
    const int sx0 = std::max(reg.ink_x - 2, 0), sy0 = std::max(reg.ink_y - 2, 0);
    const int sx1 = std::min(reg.ink_x + reg.ink_width + 2, image.width);
    const int sy1 = std::min(reg.ink_y + reg.ink_height + 2, image.height);
    // From each side inwards to the first ink: only the rows and columns
    // near the edges are looked at.
    int y0 = sy0, y1 = sy1 - 1;
    while (y0 <= y1 && !row_has_ink(image, y0, sx0, sx1 - 1, level)) ++y0;
    while (y1 >= y0 && !row_has_ink(image, y1, sx0, sx1 - 1, level)) --y1;
    int x0 = sx0, x1 = sx1 - 1;
    while (x0 <= x1 && !column_has_ink(image, x0, y0, y1, level)) ++x0;
    while (x1 >= x0 && !column_has_ink(image, x1, y0, y1, level)) --x1;
    const int w = x1 - x0 + 1, h = y1 - y0 + 1;
    if (w < 20 || h < 20) return std::nullopt;
    const auto dark = [&](double x, double y) {
        return image.row(std::clamp(static_cast<int>(y), y0, y1))[std::clamp(static_cast<int>(x), x0, x1)] < level;
    };
    // Modules per side from the clock tracks: the top row and the right
    // column alternate dark and light, so each has half as many dark runs.
    const int across = 2 * dark_runs(dark, x0, y0 + 1, 1, 0, w), down = 2 * dark_runs(dark, x1 - 1, y0, 0, 1, h);
    // A square symbol has as many modules down as across. Where the tracks
    // of a square box disagree, each count is tried for both sides, the
    // larger first: under two pixels a module, a light module of a track
    // goes grey and its dark neighbours run together.
    std::vector<std::pair<int, int>> counts{{across, down}};
    if (across != down && std::abs(w - h) <= std::max(w, h) / 10)
        counts = {{std::max(across, down), std::max(across, down)}, {std::min(across, down), std::min(across, down)}};
    // The symbol again, clean: each module dark when the grey at its centre,
    // between the four pixels around it, is. At two pixels a module the
    // pixel nearest to a centre is as often the grey of the module's edge.
    const auto pixel = [&](int x, int y) { return image.row(std::clamp(y, y0, y1))[std::clamp(x, x0, x1)]; };
    const auto dark_centre = [&](double x, double y) {
        x -= 0.5, y -= 0.5;
        const int ix = static_cast<int>(std::floor(x)), iy = static_cast<int>(std::floor(y));
        const double fx = x - ix, fy = y - iy;
        const double top = (1 - fx) * pixel(ix, iy) + fx * pixel(ix + 1, iy);
        const double bottom = (1 - fx) * pixel(ix, iy + 1) + fx * pixel(ix + 1, iy + 1);
        return (1 - fy) * top + fy * bottom < level;
    };
    for (const auto& [cols, rows] : counts) {
        if (cols < 10 || rows < 8 || cols > 144 || rows > 144) continue;
        const double mw = static_cast<double>(w) / cols, mh = static_cast<double>(h) / rows;
        if (mw < 1.5 || mh < 1.5) continue;
        std::vector<std::uint8_t> modules(static_cast<std::size_t>(cols) * rows);
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < cols; ++c)
                modules[static_cast<std::size_t>(r) * cols + c] = dark_centre(x0 + (c + 0.5) * mw, y0 + (r + 0.5) * mh);
        if (auto f = read_symbol(view_of(drawn_modules(modules, cols, rows)), ReadMode::Pure))
            return SymbolFind{std::move(f->bytes), x0 + w / 2.0, y0 + h / 2.0, static_cast<double>(std::max(w, h))};
    }
    return std::nullopt;
}

bool LocatedPage::read_inverted(const Image& image, const Region& reg, std::vector<SymbolFind>& out) {
    const std::size_t before = out.size();
    const Image inverted = crop(image, reg, 0, true);
    const Located inside = locate(inverted);
    for (const Region& sub : inside.regions) {
        if (sub.width * 2 > reg.width && sub.height * 2 > reg.height) continue;  // the ground itself
        auto f = read_symbol(view_of(inverted, sub));
        Region on_page = sub;
        on_page.x += reg.x, on_page.y += reg.y, on_page.ink_x += reg.x, on_page.ink_y += reg.y;
        if (f)
            out.push_back(raw_find(std::move(*f), on_page.x, on_page.y));
        else if (keep_unread_ && symbol_like(image, on_page))
            unread_.push_back({&image, on_page, true});
    }
    if (out.size() > before) return true;
    // The reader's search of the whole ground, for a symbol that the ground
    // around it joins: not of a photo's desk around a light label, where it
    // finds nothing at the cost of a page.
    if (holds_paper(image, reg, region_level(image, reg))) return false;
    if (auto f = read_image(inverted, reg.x, reg.y)) {
        out.push_back(*f);
        return true;
    }
    return false;
}

void LocatedPage::more_in_region(const Image& image, const Region& reg, int level, std::vector<SymbolFind>& out) {
    Image local = crop(image, reg);
    for (int n = 1; n < MAX_SYMBOLS_PER_REGION; ++n) {
        const SymbolFind& f = out.back();
        const double half = f.size * 0.6;
        const int x0 = std::max(0, static_cast<int>(f.cx - reg.x - half));
        const int x1 = std::min(reg.width, static_cast<int>(f.cx - reg.x + half) + 1);
        const int y0 = std::max(0, static_cast<int>(f.cy - reg.y - half));
        const int y1 = std::min(reg.height, static_cast<int>(f.cy - reg.y + half) + 1);
        for (int y = y0; y < y1; ++y) std::fill(local.row(y) + x0, local.row(y) + x1, 255);
        if (enough_ && (*enough_)()) {
            Region rest = reg;
            rest.x = rest.y = 0, rest.ink_x -= reg.x, rest.ink_y -= reg.y;
            if (!may_hold_symbol(local, rest, level, typical_side(out))) return;
        }
        auto next = read_image(local, reg.x, reg.y);
        if (!next) return;
        out.push_back(*next);
    }
}

}  // namespace orvalis::recognition
