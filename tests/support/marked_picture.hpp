// A label sheet with one short page, and the checks of its marked picture:
// where the frames of its symbols must be, found on the picture's pixels.
#pragma once

#include <QColor>
#include <QImage>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "support/label_pdf.hpp"

namespace orvalis::test {

// A box on the page in points (origin top left).
struct PointBox {
    double x = 0, y = 0, side = 0;
};

inline PointBox symbol_box_pt(const fixtures::Symbol& sym) {
    constexpr double PT_PER_MM = 72.0 / 25.4;
    return {sym.x_mm * PT_PER_MM, sym.y_mm * PT_PER_MM, fixtures::symbol_modules(sym) * sym.module_mm * PT_PER_MM};
}

// Three A4 sheets of 24 labels; on the second one label is defaced (the right
// half of its symbol under a white patch) and one is missing.
struct ShortSheet {
    fixtures::Document doc;
    PointBox defaced, missing;
    std::vector<PointBox> read;  // the other symbols of page 2
};

inline ShortSheet make_short_sheet(unsigned seed = 5) {
    constexpr int DEFACED = 4, MISSING = 16;  // second row middle, sixth row middle
    ShortSheet s{fixtures::make_document(fixtures::Layout::A4x24, 3, seed), {}, {}, {}};
    const auto& page = s.doc.pages[1].page;
    for (int i = 0; i < static_cast<int>(page.symbols.size()); ++i) {
        const PointBox box = symbol_box_pt(page.symbols[i]);
        if (i == DEFACED)
            s.defaced = box;
        else if (i == MISSING)
            s.missing = box;
        else
            s.read.push_back(box);
    }
    fixtures::remove_label(s.doc, 1, MISSING);
    fixtures::deface_label(s.doc, 1, DEFACED);
    return s;
}

enum class Ink { Read, Unread };

inline bool is_ink(QRgb px, Ink ink) {
    const int r = qRed(px), g = qGreen(px), b = qBlue(px);
    return ink == Ink::Read ? std::abs(r - 0x2E) < 40 && std::abs(g - 0x7D) < 40 && std::abs(b - 0x32) < 40
                            : std::abs(r - 0xD3) < 40 && std::abs(g - 0x2F) < 40 && std::abs(b - 0x2F) < 40;
}

// A frame line of `ink` crosses the row at the middle of `box`'s height,
// just left of the box (within a few pixels of where a frame stands).
inline bool framed_left(const QImage& image, const PointBox& box, double zoom, Ink ink) {
    const int y = static_cast<int>(std::lround((box.y + box.side / 2) * zoom));
    const int x = static_cast<int>(std::lround(box.x * zoom));
    for (int dx = -12; dx <= 0; ++dx)
        if (x + dx >= 0 && x + dx < image.width() && is_ink(image.pixel(x + dx, y), ink)) return true;
    return false;
}

// Any pixel of `ink` on `box` widened by `margin` points.
inline bool any_ink(const QImage& image, const PointBox& box, double margin, double zoom, Ink ink) {
    const int x0 = std::max(0, static_cast<int>((box.x - margin) * zoom));
    const int y0 = std::max(0, static_cast<int>((box.y - margin) * zoom));
    const int x1 = std::min(image.width(), static_cast<int>((box.x + box.side + margin) * zoom));
    const int y1 = std::min(image.height(), static_cast<int>((box.y + box.side + margin) * zoom));
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            if (is_ink(image.pixel(x, y), ink)) return true;
    return false;
}

// Connected areas of `ink` pixels (a frame with its number tag is one).
inline int ink_areas(const QImage& image, Ink ink) {
    const int w = image.width(), h = image.height();
    std::vector<char> seen(static_cast<std::size_t>(w) * h, 0);
    int areas = 0;
    std::vector<std::pair<int, int>> stack;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            if (seen[static_cast<std::size_t>(y) * w + x] || !is_ink(image.pixel(x, y), ink)) continue;
            ++areas;
            stack.push_back({x, y});
            seen[static_cast<std::size_t>(y) * w + x] = 1;
            while (!stack.empty()) {
                const auto [cx, cy] = stack.back();
                stack.pop_back();
                for (const auto& [nx, ny] : {std::pair{cx + 1, cy}, {cx - 1, cy}, {cx, cy + 1}, {cx, cy - 1}}) {
                    if (nx < 0 || ny < 0 || nx >= w || ny >= h) continue;
                    char& s = seen[static_cast<std::size_t>(ny) * w + nx];
                    if (s || !is_ink(image.pixel(nx, ny), ink)) continue;
                    s = 1;
                    stack.push_back({nx, ny});
                }
            }
        }
    return areas;
}

}  // namespace orvalis::test
