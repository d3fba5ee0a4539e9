#include "recognition/symbol_locator.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace orvalis::recognition {
namespace {

struct Blob {
    int x0, y0, x1, y1;  // cells, inclusive
    int cells = 0;
    std::size_t first = 0;  // its cells in the locator's list of blob cells
    int start = 0;          // its first cell, row by row
};

// The blobs of an ink map, each cell dilated by one so that a symbol's
// modules, clock tracks included, join into one blob while labels a few
// millimetres apart stay apart; top to bottom. The cells of each (dilated)
// are listed in `members` from the blob's `first`.
std::vector<Blob> ink_blobs(const std::vector<std::uint8_t>& ink, int cw, int ch, std::vector<int>& members) {
    // Along the rows, then along the columns.
    std::vector<std::uint8_t> wide(ink.size(), 0);
    for (int y = 0; y < ch; ++y) {
        const std::uint8_t* in = &ink[static_cast<std::size_t>(y) * cw];
        std::uint8_t* out = &wide[static_cast<std::size_t>(y) * cw];
        out[0] = in[0] | (cw > 1 ? in[1] : 0);
        for (int x = 1; x + 1 < cw; ++x) out[x] = in[x - 1] | in[x] | in[x + 1];
        if (cw > 1) out[cw - 1] = in[cw - 2] | in[cw - 1];
    }
    std::vector<std::uint8_t> grown(ink.size(), 0);
    for (int y = 0; y < ch; ++y) {
        const std::uint8_t* above = &wide[static_cast<std::size_t>(std::max(y - 1, 0)) * cw];
        const std::uint8_t* here = &wide[static_cast<std::size_t>(y) * cw];
        const std::uint8_t* below = &wide[static_cast<std::size_t>(std::min(y + 1, ch - 1)) * cw];
        std::uint8_t* out = &grown[static_cast<std::size_t>(y) * cw];
        for (int x = 0; x < cw; ++x) out[x] = above[x] | here[x] | below[x];
    }

    // Connected blobs (8-neighbourhood), a run of a row at a time: a cell
    // taken from the stack is widened to the whole run of unvisited ink it
    // lies in, and the rows above and below are looked at along the run and
    // one cell beyond each end, one cell of each run met there going on the
    // stack.
    std::vector<Blob> blobs;
    std::vector<int> stack;
    blobs.reserve(16), stack.reserve(256);
    std::uint8_t* const first = grown.data();
    for (int start = 0; start < cw * ch; ++start) {
        // Most cells are paper: jump to the next unvisited ink cell.
        const void* next = std::memchr(first + start, 1, grown.size() - static_cast<std::size_t>(start));
        if (!next) break;
        start = static_cast<int>(static_cast<const std::uint8_t*>(next) - first);
        Blob b{start % cw, start / cw, start % cw, start / cw};
        b.first = members.size();
        b.start = start;
        stack.push_back(start);
        while (!stack.empty()) {
            const int i = stack.back();
            stack.pop_back();
            if (first[i] != 1) continue;  // reached along another run meanwhile
            const int y = i / cw;
            std::uint8_t* const row = first + static_cast<std::size_t>(y) * cw;
            int xl = i % cw, xr = xl;
            while (xl > 0 && row[xl - 1] == 1) --xl;
            while (xr + 1 < cw && row[xr + 1] == 1) ++xr;
            for (int x = xl; x <= xr; ++x) row[x] = 2, members.push_back(y * cw + x);
            b.cells += xr - xl + 1;
            b.x0 = std::min(b.x0, xl), b.x1 = std::max(b.x1, xr);
            b.y0 = std::min(b.y0, y), b.y1 = std::max(b.y1, y);
            const int from = std::max(xl - 1, 0), to = std::min(xr + 1, cw - 1);
            for (const int yy : {y - 1, y + 1}) {
                if (yy < 0 || yy >= ch) continue;
                const std::uint8_t* const near = first + static_cast<std::size_t>(yy) * cw;
                for (int x = from; x <= to; ++x)
                    if (near[x] == 1 && (x == from || near[x - 1] != 1)) stack.push_back(yy * cw + x);
            }
        }
        blobs.push_back(b);
    }
    return blobs;
}

// The ink of a blob where at least half of the square of 2 * REACH + 1
// cells around a cell is ink, over the blob's box: the middles of solid
// shapes (symbols, blocks of text), a cell or so in from their outline; lines
// up to REACH cells thick vanish whatever their slope, but for a stub where
// they touch a shape.
std::vector<std::uint8_t> dense_core(const std::vector<std::uint8_t>& ink, int cw, const Blob& b,
                                     const std::vector<int>& members) {
    constexpr int REACH = 3, SIDE = 2 * REACH + 1;
    // The blob's own ink (another blob's may reach into its box).
    const int bw = b.x1 - b.x0 + 1, bh = b.y1 - b.y0 + 1;
    std::vector<std::uint8_t> own(static_cast<std::size_t>(bw) * bh, 0);
    for (int k = 0; k < b.cells; ++k) {
        const int i = members[b.first + static_cast<std::size_t>(k)];
        own[static_cast<std::size_t>(i / cw - b.y0) * bw + (i % cw - b.x0)] = ink[static_cast<std::size_t>(i)];
    }
    // Ink counts of every rectangle from the box's corner.
    std::vector<int> sum(static_cast<std::size_t>(bw + 1) * (bh + 1), 0);
    const auto at = [&](int x, int y) -> int& { return sum[static_cast<std::size_t>(y) * (bw + 1) + x]; };
    for (int y = 0; y < bh; ++y)
        for (int x = 0; x < bw; ++x)
            at(x + 1, y + 1) = at(x, y + 1) + at(x + 1, y) - at(x, y) + own[static_cast<std::size_t>(y) * bw + x];
    std::vector<std::uint8_t> core(own.size(), 0);
    for (int y = 0; y < bh; ++y)
        for (int x = 0; x < bw; ++x) {
            if (!own[static_cast<std::size_t>(y) * bw + x]) continue;
            const int xa = std::max(x - REACH, 0), ya = std::max(y - REACH, 0);
            const int xb = std::min(x + REACH, bw - 1), yb = std::min(y + REACH, bh - 1);
            const int inked = at(xb + 1, yb + 1) - at(xa, yb + 1) - at(xb + 1, ya) + at(xa, ya);
            core[static_cast<std::size_t>(y) * bw + x] = 2 * inked >= SIDE * SIDE;
        }
    return core;
}

// Outlines — frames around labels, rules between them — join the symbols near
// them into one blob that is neither compact nor dense, and the blob is passed
// over with every symbol in it. A run of at least `min_run` ink cells along a
// row (along a column when not `along_rows`) is such a line where its
// neighbours on both sides, past the line's own thickness, are mostly paper:
// the solid edge of a Data Matrix has its data beside it. Each cell of such a
// run is judged by the few cells around it, so a line that touches a symbol
// keeps the part beside the symbol. The cells of the lines found are added
// to `erase`; `ink` is left as it is, so that the rows and the columns are
// both judged on the cells as they were: text touching a frame's side breaks
// the side where the text's rows were taken out, and the pieces would be too
// short to be a line.
void find_thin_lines(const std::vector<std::uint8_t>& ink, int cols, int rows, bool along_rows, int min_run,
                     std::vector<std::size_t>& erase) {
    const int lines = along_rows ? rows : cols, length = along_rows ? cols : rows;
    const auto index = [&](int line, int i) {
        return along_rows ? static_cast<std::size_t>(line) * cols + i : static_cast<std::size_t>(i) * cols + line;
    };
    const auto at = [&](int line, int i) { return ink[index(line, i)] != 0; };
    constexpr int REACH = 3;  // cells either way along the line that judge a cell
    constexpr int NEAR = 3;   // lines either way whose ink judges a run: its neighbours and those past them
    // Only the lines that hold a run of at least `min_run` cells are looked
    // at, and only they and their near lines counted: most hold none. The
    // runs along each row, or down each column, are counted row by row.
    std::vector<std::uint8_t> long_run(static_cast<std::size_t>(lines), 0);
    std::vector<int> run(static_cast<std::size_t>(cols), 0);
    for (int y = 0; y < rows; ++y) {
        const std::uint8_t* cells = &ink[static_cast<std::size_t>(y) * cols];
        if (along_rows) {
            for (int x = 0, n = 0; x < cols && !long_run[y]; ++x) {
                n = cells[x] ? n + 1 : 0;
                if (n >= min_run) long_run[y] = 1;
            }
        } else {
            for (int x = 0; x < cols; ++x) {
                run[x] = cells[x] ? run[x] + 1 : 0;
                if (run[x] >= min_run) long_run[x] = 1;
            }
        }
    }
    std::vector<std::uint8_t> counted(static_cast<std::size_t>(lines), 0);
    for (int line = 0; line < lines; ++line)
        if (long_run[line])
            std::fill(counted.begin() + std::max(line - NEAR, 0), counted.begin() + std::min(line + NEAR + 1, lines), 1);
    // Ink cells of each line counted before each place along it, so that
    // the share of any stretch costs two look-ups (a dark label is runs all
    // over).
    std::vector<int> before(static_cast<std::size_t>(lines) * (length + 1), 0);
    for (int line = 0; line < lines; ++line) {
        if (!counted[line]) continue;
        int* p = &before[static_cast<std::size_t>(line) * (length + 1)];
        for (int i = 0; i < length; ++i) p[i + 1] = p[i] + at(line, i);
    }
    const auto share = [&](int line, int from, int to) {
        const int* p = &before[static_cast<std::size_t>(line) * (length + 1)];
        return static_cast<double>(p[to + 1] - p[from]) / (to - from + 1);
    };
    for (int line = 0; line < lines; ++line) {
        if (!long_run[line]) continue;
        for (int i = 0; i < length;) {
            if (!at(line, i)) {
                ++i;
                continue;
            }
            int j = i;
            while (j + 1 < length && at(line, j + 1)) ++j;
            if (j - i + 1 < min_run) {
                i = j + 1;
                continue;
            }
            // A run with ink all along both neighbouring lines lies inside a
            // dark area (a dark label, a solid box): nothing of it is a line.
            const bool inside_dark = line > 0 && line + 1 < lines && share(line - 1, i, j) >= 0.9 &&
                                     share(line + 1, i, j) >= 0.9;
            for (int c = i; !inside_dark && c <= j; ++c) {
                const int from = std::max(i, c - REACH), to = std::min(j, c + REACH);
                // The paper beside the cell, one side and then the other, past
                // the rows of the same line (a line two cells thick).
                const auto beside = [&](int dir) {
                    int n = line + dir;
                    for (int thick = 0; thick < 2 && n >= 0 && n < lines && share(n, from, to) >= 0.9; ++thick) n += dir;
                    return n < 0 || n >= lines ? 0.0 : share(n, from, to);
                };
                if (beside(-1) < 0.4 && beside(+1) < 0.4) erase.push_back(index(line, c));
            }
            i = j + 1;
        }
    }
}

// Share of a blob's box, less an outer band of a sixth of its sides, that the
// blob covers: none for a frame, much for a row of labels held together by
// their frames.
double middle_fill(const Blob& b, const std::vector<int>& members, int cw) {
    const int bx = (b.x1 - b.x0 + 1) / 6, by = (b.y1 - b.y0 + 1) / 6;
    const int x0 = b.x0 + bx, x1 = b.x1 - bx, y0 = b.y0 + by, y1 = b.y1 - by;
    if (x1 < x0 || y1 < y0) return 0;
    long inside = 0;
    for (int k = 0; k < b.cells; ++k) {
        const int i = members[b.first + static_cast<std::size_t>(k)], x = i % cw, y = i / cw;
        inside += x >= x0 && x <= x1 && y >= y0 && y <= y1;
    }
    return static_cast<double>(inside) / ((x1 - x0 + 1) * (y1 - y0 + 1));
}

}  // namespace

int otsu_level(const std::array<std::uint64_t, 256>& h) {
    double total = 0, sum = 0;
    for (int i = 0; i < 256; ++i) total += static_cast<double>(h[i]), sum += static_cast<double>(i) * h[i];
    double sum_b = 0, w_b = 0, best = -1;
    int level = 128;
    for (int t = 0; t < 256; ++t) {
        w_b += h[t];
        if (w_b == 0) continue;
        const double w_f = total - w_b;
        if (w_f == 0) break;
        sum_b += static_cast<double>(t) * h[t];
        const double m_b = sum_b / w_b, m_f = (sum - sum_b) / w_f;
        const double between = w_b * w_f * (m_b - m_f) * (m_b - m_f);
        if (between > best) best = between, level = t;
    }
    return level + 1;
}

double module_side(const Image& grey, double cx, double cy, double side) {
    const int x0 = static_cast<int>(cx - 0.3 * side), x1 = static_cast<int>(cx + 0.3 * side);
    const int y0 = static_cast<int>(cy - 0.3 * side), y1 = static_cast<int>(cy + 0.3 * side);
    if (x1 - x0 < 4 || y1 - y0 < 4 || x0 < 0 || y0 < 0 || x1 > grey.width || y1 > grey.height) return 0;
    const int level = otsu_level(histogram(grey, x0, y0, x1 - x0, y1 - y0));
    long runs = 0, rows = 0;
    for (int y = y0; y < y1; y += 2, ++rows) {
        const std::uint8_t* row = grey.row(y);
        ++runs;
        for (int x = x0 + 1; x < x1; ++x) runs += (row[x] < level) != (row[x - 1] < level);
    }
    return static_cast<double>(x1 - x0) * rows / runs / 2;
}

int ink_level(const std::array<std::uint64_t, 256>& h) {
    return std::clamp(otsu_level(h), 64, 192);
}

CellMap map_cells(const Image& grey) {
    CellMap m;
    m.width = grey.width, m.height = grey.height;
    const int w = grey.width, h = grey.height;
    if (w < 8 || h < 8) return m;
    // Cell size: about one module of a typical label symbol at the zooms used.
    const int s = std::clamp(static_cast<int>(std::lround(std::min(w, h) / 370.0)), 3, 8);
    m.cell = s, m.cols = (w + s - 1) / s, m.rows = (h + s - 1) / s;
    m.sampled = histogram(grey, 1, 1, w - 1, h - 1, 3);  // every third pixel of every third row: plenty
    // The darkest of each pixel column over the cell's rows first (whole rows
    // at a time), then the darkest of each cell's columns.
    m.darkest.resize(static_cast<std::size_t>(m.cols) * m.rows);
    std::vector<std::uint8_t> column(static_cast<std::size_t>(w));
    for (int cy = 0; cy < m.rows; ++cy) {
        const int y0 = cy * s, y1 = std::min(y0 + s, h);
        std::copy_n(grey.row(y0), w, column.data());
        for (int y = y0 + 1; y < y1; ++y) {
            const std::uint8_t* row = grey.row(y);
            for (int x = 0; x < w; ++x) column[x] = std::min(column[x], row[x]);
        }
        std::uint8_t* cells = &m.darkest[static_cast<std::size_t>(cy) * m.cols];
        for (int c = 0; c < m.cols; ++c) {
            const int x0 = c * s, x1 = std::min(x0 + s, w);
            std::uint8_t least = 255;
            for (int x = x0; x < x1; ++x) least = std::min(least, column[x]);
            cells[c] = least;
        }
    }
    return m;
}

std::vector<Region> locate_symbols(const Image& grey) { return locate(grey).regions; }

Located locate(const Image& grey) {
    const CellMap cells = map_cells(grey);
    return locate(cells, ink_level(cells.sampled));
}

Located locate(const CellMap& map, int level) {
    const int w = map.width, h = map.height;
    if (map.darkest.empty()) return {};
    const int s = map.cell, cw = map.cols, ch = map.rows;
    // A cell is ink when any of its pixels is darker than the threshold.
    std::vector<std::uint8_t> ink(map.darkest.size());
    for (std::size_t i = 0; i < ink.size(); ++i) ink[i] = map.darkest[i] < level;
    // Longer than the side of a symbol of 24 modules: label frames, not symbol edges.
    const int min_run = std::max(24, std::min(cw, ch) / 12);
    std::vector<std::size_t> lines;
    find_thin_lines(ink, cw, ch, true, min_run, lines);
    find_thin_lines(ink, cw, ch, false, min_run, lines);
    for (const std::size_t k : lines) ink[k] = 0;

    std::vector<int> members;
    std::vector<Blob> blobs = ink_blobs(ink, cw, ch, members);

    Located out;
    out.level = level;
    const int min_side = std::max(10, 3 * s);
    std::vector<std::pair<int, Region>> found;  // by the blob's first cell
    // The blob's box in pixels, the dilation undone; empty for one too small
    // or too thin to be a symbol.
    const auto pixel_box = [&](const Blob& b) {
        const int px0 = std::min((b.x0 + (b.x0 > 0)) * s, w), px1 = std::min((b.x1 + (b.x1 < cw - 1)) * s, w);
        const int py0 = std::min((b.y0 + (b.y0 > 0)) * s, h), py1 = std::min((b.y1 + (b.y1 < ch - 1)) * s, h);
        const int bw = px1 - px0, bh = py1 - py0;
        if (bw < min_side || bh < min_side) return std::array<int, 4>{};
        // Text lines and rules; a row of symbols packed edge to edge, or of
        // labels held together by their frames, is as long but much taller
        // than a block of label text (about 16 modules of a label symbol).
        if (std::max(bw, bh) > 4 * std::min(bw, bh) && std::min(bw, bh) < std::max(64, 16 * s))
            return std::array<int, 4>{};
        return std::array<int, 4>{px0, py0, bw, bh};
    };
    const auto add_region = [&](const std::array<int, 4>& box, int start) {
        const auto [px0, py0, bw, bh] = box;
        const int margin = std::max(2 * s, static_cast<int>(0.15 * std::max(bw, bh)));
        Region r;
        r.x = std::max(px0 - margin, 0);
        r.y = std::max(py0 - margin, 0);
        r.width = std::min(px0 + bw + margin, w) - r.x;
        r.height = std::min(py0 + bh + margin, h) - r.y;
        r.ink_x = px0, r.ink_y = py0, r.ink_width = bw, r.ink_height = bh;
        found.emplace_back(start, r);
    };
    const auto fill = [](const Blob& b) {
        return static_cast<double>(b.cells) / ((b.x1 - b.x0 + 1) * (b.y1 - b.y0 + 1));
    };
    // Outlines — frames around labels, boxes, rules — and the symbols that
    // touch them join into blobs that are no symbol's shape: a sparse one,
    // mostly outline (the frames of a tilted scan are staircases that the
    // search for thin lines does not follow, and a sheet of such labels
    // becomes one net), or a long one, two symbols and the frame line
    // between them. The middles of the solid shapes in such a blob are its
    // symbols.
    std::vector<int> core_members;
    bool parted_any = false;
    for (const Blob& b : blobs) {
        const auto box = pixel_box(b);
        if (box[2] == 0) continue;
        const auto [px0, py0, bw, bh] = box;
        const bool sparse = fill(b) < 0.35;
        if (!sparse && (fill(b) >= 0.85 || std::max(bw, bh) < 1.6 * std::min(bw, bh))) {
            add_region(box, b.start);
            continue;
        }
        std::vector<std::array<int, 4>> parts;
        const int cells_w = b.x1 - b.x0 + 1, cells_h = b.y1 - b.y0 + 1;
        core_members.clear();
        for (Blob core : ink_blobs(dense_core(ink, cw, b, members), cells_w, cells_h, core_members)) {
            core.x0 += b.x0, core.x1 += b.x0, core.y0 += b.y0, core.y1 += b.y0;
            const auto part = pixel_box(core);
            if (part[2] == 0 || fill(core) < 0.35) continue;
            // Widened by the cell of outline that a middle leaves out.
            const int x0 = std::max(part[0] - s, 0), y0 = std::max(part[1] - s, 0);
            parts.push_back({x0, y0, std::min(part[0] + part[2] + s, w) - x0, std::min(part[1] + part[3] + s, h) - y0});
        }
        // A long blob is parted when a middle of it is square and as wide as
        // it is: a symbol, beside outlines or text.
        const auto square = [&](const std::array<int, 4>& p) {
            return std::max(p[2], p[3]) <= 1.25 * std::min(p[2], p[3]) && std::min(p[2], p[3]) >= 0.6 * std::min(bw, bh);
        };
        if (sparse ? !parts.empty() : std::any_of(parts.begin(), parts.end(), square)) {
            for (const auto& p : parts) add_region(p, p[1] / s * cw + p[0] / s);
            parted_any = true;
            continue;
        }
        // Labels whose text touches their frames join a row into one long
        // blob of little fill whose middle holds their symbols.
        const bool long_row = std::max(bw, bh) >= 2.5 * std::min(bw, bh);
        if (!sparse || (long_row && middle_fill(b, members, cw) >= 0.25)) add_region(box, b.start);
    }
    if (parted_any)
        std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto& [start, r] : found) out.regions.push_back(r);
    return out;
}

namespace {

// Runs of consecutive indices where `solid` holds: (first, last) pairs.
template <class Pred>
std::vector<std::pair<int, int>> runs(int n, Pred solid) {
    std::vector<std::pair<int, int>> out;
    for (int i = 0; i < n;) {
        if (!solid(i)) {
            ++i;
            continue;
        }
        int j = i;
        while (j + 1 < n && solid(j + 1)) ++j;
        out.emplace_back(i, j);
        i = j + 1;
    }
    return out;
}

}  // namespace

std::vector<Region> split_packed(const Image& grey, const Region& blob, int level) {
    const int x0 = blob.ink_x, y0 = blob.ink_y, w = blob.ink_width, h = blob.ink_height;
    if (w < 20 || h < 20) return {};
    std::vector<std::uint8_t> dark(static_cast<std::size_t>(w) * h);
    std::vector<int> row_count(h, 0);
    for (int y = 0; y < h; ++y) {
        const std::uint8_t* row = grey.row(y0 + y) + x0;
        std::uint8_t* d = &dark[static_cast<std::size_t>(y) * w];
        for (int x = 0; x < w; ++x) row_count[y] += d[x] = row[x] < level;
    }
    const auto at = [&](int x, int y) { return dark[static_cast<std::size_t>(y) * w + x] != 0; };

    // Bottom edges: rows dark nearly all across (every symbol of a row of the
    // grid ends in a solid line); empty rows are gaps between symbols. An
    // edge is a module thick: a single dark pixel row or column between
    // modules of two dark data columns is none.
    auto bottoms = runs(h, [&](int y) { return row_count[y] >= 0.93 * w; });
    std::erase_if(bottoms, [](const auto& r) { return r.second == r.first; });
    if (bottoms.empty()) return {};
    std::vector<Region> cells;
    int band_top = 0;
    for (const auto& [first, last] : bottoms) {
        int top = band_top;
        const int bottom = last;
        band_top = last + 1;
        while (top < bottom && row_count[top] <= w / 50) ++top;
        const int band_h = bottom - top + 1;
        if (band_h < 10) continue;
        // Left edges: columns dark nearly all down the band.
        std::vector<int> col_count(w, 0);
        for (int y = top; y <= bottom; ++y)
            for (int x = 0; x < w; ++x) col_count[x] += at(x, y);
        auto lefts = runs(w, [&](int x) { return col_count[x] >= 0.93 * band_h; });
        std::erase_if(lefts, [](const auto& r) { return r.second == r.first; });
        // A symbol reaches from its left edge to the next edge about a band's
        // height away; edges in between are dark data columns.
        int covered_to = -1;
        for (std::size_t i = 0; i < lefts.size(); ++i) {
            const int left = lefts[i].first;
            if (left <= covered_to) continue;
            int right = w - 1;
            for (std::size_t j = i + 1; j < lefts.size(); ++j)
                if (lefts[j].first >= left + 0.8 * band_h) {
                    right = lefts[j].first - 1;
                    break;
                }
            while (right > left && col_count[right] <= band_h / 50) --right;
            const int side = right - left + 1;
            if (side < 10 || side * 5 < band_h * 4 || side * 4 > band_h * 5) continue;  // not square
            cells.push_back({x0 + left, y0 + top, side, band_h, x0 + left, y0 + top, side, band_h});
            covered_to = right;
        }
    }
    if (cells.size() < 2) return {};
    return cells;
}

std::vector<std::vector<Region>> corner_squares(const Image& grey, const Region& blob, int level) {
    // A little beyond the blob: its box is whole cells of the locator's map.
    const int x0 = std::max(blob.ink_x - 2, 0), y0 = std::max(blob.ink_y - 2, 0);
    const int w = std::min(blob.ink_x + blob.ink_width + 2, grey.width) - x0;
    const int h = std::min(blob.ink_y + blob.ink_height + 2, grey.height) - y0;
    // Shorter than this, a run is a module or a few of data, not an edge.
    constexpr int MIN_SIDE = 16;
    if (w < MIN_SIDE || h < MIN_SIDE) return {};
    const auto at = [&](int x, int y) { return grey.row(y0 + y)[x0 + x] < level; };
    // Upward dark run lengths ending at each pixel, row by row from the row
    // above. Rightward runs are walked where a corner is looked at: most
    // pixels are passed over by their upward run alone.
    std::vector<std::uint16_t> up(static_cast<std::size_t>(w) * h);
    const auto idx = [w](int x, int y) { return static_cast<std::size_t>(y) * w + x; };
    for (int y = 0; y < h; ++y) {
        const std::uint8_t* row = grey.row(y0 + y) + x0;
        std::uint16_t* up_row = &up[idx(0, y)];
        const std::uint16_t* above = y > 0 ? &up[idx(0, y - 1)] : nullptr;
        for (int x = 0; x < w; ++x) {
            const auto dark = static_cast<std::uint16_t>(row[x] < level);
            up_row[x] = static_cast<std::uint16_t>(dark * ((above ? above[x] : 0) + 1));
        }
    }
    // The rightward run from (x, y), counted up to `most` (all that is asked
    // of it: a dark ground runs on far).
    const auto right_run = [&](int x, int y, int most) {
        const std::uint8_t* row = grey.row(y0 + y) + x0;
        const int end = std::min(w, x + most);
        int at_end = x;
        while (at_end < end && row[at_end] < level) ++at_end;
        return at_end - x;
    };
    const auto at_point = [&](double x, double y) { return at(static_cast<int>(x), static_cast<int>(y)); };
    // Whether the track of `side` pixels from (fx, fy) shows a clock track's
    // regular beat: its dark runs start every two modules, within half a
    // module of the line fitted to them, and so many fill the side. A row of
    // data under a neighbour's edge does not. The beat is fitted, not taken
    // from the side, which may be a grey pixel or two short. Its last
    // `inset` pixels may hold a neighbour's edge and are not looked at.
    const auto regular = [&](int fx, int fy, int dx, int dy, int side, int inset) {
        std::vector<int> starts;
        bool was = false;
        for (int i = 0; i < side - inset; ++i) {
            const bool d = at(fx + i * dx, fy + i * dy);
            if (d && !was) starts.push_back(i);
            was = d;
        }
        const auto n = static_cast<double>(starts.size());
        if (n < 4) return false;
        double mean_k = (n - 1) / 2, mean_start = 0, spread = 0, together = 0;
        for (const int st : starts) mean_start += st / n;
        for (std::size_t k = 0; k < starts.size(); ++k) {
            spread += (k - mean_k) * (k - mean_k);
            together += (k - mean_k) * (starts[k] - mean_start);
        }
        const double beat = together / spread;  // two modules
        if (std::abs(beat * n - side) > 0.15 * side) return false;
        for (std::size_t k = 0; k < starts.size(); ++k)
            if (std::abs(starts[k] - (mean_start + beat * (k - mean_k))) > beat / 4) return false;
        return true;
    };
    // The top and right sides of a square: clock tracks have a dark run per
    // two modules, looked at `inset` pixels in from the square's edges. A
    // guessed top must show their `strict` beat, and about as many runs on
    // both; it is looked at within the first module.
    const auto clocked = [&](int x, int top, int side, int inset, bool strict = false) {
        const int across = dark_runs(at_point, x, top + inset, 1, 0, side);
        if (across < 4) return false;
        if (!strict) return dark_runs(at_point, x + side - 1 - inset, top, 0, 1, side) >= 4;
        if (!regular(x, top + inset, 1, 0, side, inset)) return false;
        // The right track is read from the bottom up: it ends in the bottom
        // edge, dark, as the top track starts in the left one. A guessed top
        // may lie a grey row below the symbol's, and the square then falls
        // short of its right side: the track is looked for up to two pixels
        // further right.
        for (int shift = 0; shift <= 2 && x + side - 1 - inset + shift < w; ++shift) {
            const int column = x + side - 1 - inset + shift;
            const int down = dark_runs(at_point, column, top, 0, 1, side);
            if (std::abs(across - down) <= 1 && regular(column, top + side - 1, 0, -1, side, inset)) return true;
        }
        return false;
    };
    const auto square = [&](int x, int top, int side) {
        // A neighbour's solid edge touching the right side or the top, all
        // along it or in part, makes that side's outer pixels hold a dark run
        // far longer than a clock track's module: the symbol ends a pixel
        // short of them, and the neighbour's edge read with it hides the
        // track from the reader.
        const auto edge_on = [&](int fx, int fy, int dx, int dy) {
            int run = 0, longest = 0;
            for (int i = 0; i < side; ++i) {
                run = at(fx + i * dx, fy + i * dy) ? run + 1 : 0;
                longest = std::max(longest, run);
            }
            return longest >= side / 5;
        };
        int width = side, height = side;
        if (edge_on(x + side - 1, top, 0, 1)) --width;
        if (edge_on(x, top, 1, 0)) --height, ++top;
        Region sq;
        sq.x = sq.ink_x = x0 + x;
        sq.y = sq.ink_y = y0 + top;
        sq.width = sq.ink_width = width;
        sq.height = sq.ink_height = height;
        return sq;
    };
    std::vector<std::vector<Region>> out;
    // The squares of the corner at (x, y), if it is one; its upward run is
    // long enough.
    const auto look_at = [&](int x, int y) {
        const int v = up[idx(x, y)];
        // The outer corner: no edge left of it, none below it (at most a
        // module of a neighbour's clock track, however large its modules).
        if (x > 0 && 2 * up[idx(x - 1, y)] >= v) return;
        // No side is longer than the upward run, and a run this long already
        // makes the tops below it too long.
        const int r = right_run(x, y, v + 3);
        if (r < MIN_SIDE) return;
        if (y + 1 < h && 2 * right_run(x, y + 1, (r + 1) / 2) >= r) return;
        std::vector<Region> sides;
        const int side = std::min(v, r);
        // The opposite sides alternate: a clock track, or two rows of
        // regions' finders in a larger symbol's middle, never solid.
        if (clocked(x, y - side + 1, side, std::max(1, side / 40))) sides.push_back(square(x, y - side + 1, side));
        // Both edges may run on: the left one into a row of symbols that
        // touches from above, the bottom one into a neighbour's. The
        // symbol's top is then where a clock track starts under the upper
        // one's solid bottom edge, or under the corner of one beside it (its
        // dark run there is not as long as the track's first module, as the
        // rows of one module are), the longest such side first. Tops a pixel
        // or two apart are one edge's grey rows: one of them stands for it.
        for (int top = y - v + 2, last = -3; top <= y - MIN_SIDE + 1; ++top) {
            if (top == y - side + 1 || top <= last + 2 || y - top + 1 > r + 2 || x + y - top + 1 > w) continue;
            const int first_module = right_run(x, top, (y - top + 1) / 3 + 1);
            const int above = right_run(x, top - 1, MIN_SIDE);
            if ((above < MIN_SIDE && above == first_module) || 3 * first_module >= y - top + 1) continue;
            if (!clocked(x, top, y - top + 1, std::max(1, first_module / 2), true)) continue;
            sides.push_back(square(x, top, y - top + 1));
            last = top;
            if (sides.size() >= 4) break;
        }
        if (sides.empty()) return;
        // The edges a square was measured to may end a pixel short of the
        // symbol's, in the grey of its last column or its top row: the
        // largest square is also tried a pixel larger there, last.
        const Region& first = sides.front();
        if (first.x + first.width < grey.width && first.y > 0) {
            Region larger = first;
            ++larger.width, ++larger.ink_width, ++larger.height, ++larger.ink_height;
            --larger.y, --larger.ink_y;
            sides.push_back(larger);
        }
        out.push_back(std::move(sides));
    };
    for (int y = MIN_SIDE - 1; y < h; ++y) {
        const std::uint16_t* row = &up[idx(0, y)];
        const std::uint16_t* const end = row + (w - MIN_SIDE + 1);
        const auto long_enough = [](std::uint16_t v) { return v >= MIN_SIDE; };
        for (const std::uint16_t* p = row; (p = std::find_if(p, end, long_enough)) != end; ++p)
            look_at(static_cast<int>(p - row), y);
    }
    std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a[0].width > b[0].width; });
    return out;
}

std::vector<InkBlock> ink_blocks(const Image& grey, InkBlock box, int level, std::size_t most) {
    // Runs of lines with ink along one axis of a block, into `out`; one run
    // covering the block means that axis parts nothing. The lists are kept
    // from block to block: this is called for many places of every page.
    std::vector<std::pair<int, int>> rows, cols;
    const auto runs = [](int from, int to, const auto& inked, std::vector<std::pair<int, int>>& out) {
        out.clear();
        for (int i = from; i <= to; ++i) {
            if (!inked(i)) continue;
            if (!out.empty() && out.back().second == i - 1)
                out.back().second = i;
            else
                out.emplace_back(i, i);
        }
    };
    box.x0 = std::max(box.x0, 0), box.y0 = std::max(box.y0, 0);
    box.x1 = std::min(box.x1, grey.width - 1), box.y1 = std::min(box.y1, grey.height - 1);
    std::vector<InkBlock> leaves;
    if (box.x0 > box.x1 || box.y0 > box.y1) return leaves;
    std::vector<InkBlock> todo{box};
    while (!todo.empty()) {
        const InkBlock b = todo.back();
        todo.pop_back();
        runs(b.y0, b.y1, [&](int y) { return row_has_ink(grey, y, b.x0, b.x1, level); }, rows);
        if (rows.empty()) continue;
        if (rows.size() > 1 || rows[0].first != b.y0 || rows[0].second != b.y1) {
            for (const auto& [r0, r1] : rows) todo.push_back({b.x0, r0, b.x1, r1});
            continue;
        }
        runs(b.x0, b.x1, [&](int x) { return column_has_ink(grey, x, b.y0, b.y1, level); }, cols);
        if (cols.size() > 1 || cols[0].first != b.x0 || cols[0].second != b.x1) {
            for (const auto& [c0, c1] : cols) todo.push_back({c0, b.y0, c1, b.y1});
            continue;
        }
        leaves.push_back(b);
        if (leaves.size() > most) return {};
    }
    return leaves;
}

}  // namespace orvalis::recognition
