#include "recognition/label_grid.hpp"

#include <algorithm>
#include <cmath>

namespace orvalis::recognition {
namespace {

// Of the grid's slots, at least this share holds a symbol read.
constexpr double MIN_FILLED_SHARE = 0.6;

double middle(std::vector<double> values) {
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2), values.end());
    return values[values.size() / 2];
}

// The lines through `centres` (x or y of the symbols): centres closer than
// `apart` are one line, at their mean. A gap of about two or three times the
// smallest spacing holds as many lines as fit.
std::vector<double> lines_of(std::vector<double> centres, double apart) {
    std::sort(centres.begin(), centres.end());
    std::vector<double> lines;
    std::vector<int> counts;
    for (double c : centres) {
        if (!lines.empty() && c - lines.back() / counts.back() < apart) {
            lines.back() += c, ++counts.back();
        } else {
            lines.push_back(c), counts.push_back(1);
        }
    }
    for (std::size_t i = 0; i < lines.size(); ++i) lines[i] /= counts[i];
    if (lines.size() < 2) return lines;
    double spacing = lines[1] - lines[0];
    for (std::size_t i = 2; i < lines.size(); ++i) spacing = std::min(spacing, lines[i] - lines[i - 1]);
    std::vector<double> filled{lines.front()};
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const double gap = lines[i] - lines[i - 1];
        const double steps = std::round(gap / spacing);
        if (steps >= 2 && steps <= 3 && std::abs(gap - steps * spacing) < 0.2 * spacing)
            for (int k = 1; k < static_cast<int>(steps); ++k) filled.push_back(lines[i - 1] + k * gap / steps);
        filled.push_back(lines[i]);
    }
    return filled;
}

}  // namespace

GridSlots grid_slots(const std::vector<SymbolFind>& read) {
    if (read.size() < 4) return {};
    std::vector<double> sizes;
    for (const auto& f : read) sizes.push_back(f.size);
    const double side = middle(sizes);
    // The symbols of the grid: about the middle size (not a small second
    // symbol of a label, nor a large one of another kind).
    std::vector<const SymbolFind*> grid;
    std::vector<double> xs, ys;
    for (const auto& f : read)
        if (f.size >= 0.7 * side && f.size <= 1.4 * side) grid.push_back(&f), xs.push_back(f.cx), ys.push_back(f.cy);
    const auto columns = lines_of(xs, 0.5 * side), rows = lines_of(ys, 0.5 * side);
    if (columns.size() < 2 || rows.size() < 2) return {};
    const auto nearest = [](const std::vector<double>& lines, double v) {
        std::size_t best = 0;
        for (std::size_t i = 1; i < lines.size(); ++i)
            if (std::abs(lines[i] - v) < std::abs(lines[best] - v)) best = i;
        return best;
    };
    std::vector<bool> filled(columns.size() * rows.size());
    for (const SymbolFind* f : grid) {
        const std::size_t c = nearest(columns, f->cx), r = nearest(rows, f->cy);
        // A symbol off its lines by half a side is not on the grid.
        if (std::abs(columns[c] - f->cx) < 0.5 * side && std::abs(rows[r] - f->cy) < 0.5 * side)
            filled[r * columns.size() + c] = true;
    }
    if (std::count(filled.begin(), filled.end(), true) < MIN_FILLED_SHARE * static_cast<double>(filled.size()))
        return {};
    const double slot = 1.2 * side;
    GridSlots out{true, {}};
    for (std::size_t r = 0; r < rows.size(); ++r)
        for (std::size_t c = 0; c < columns.size(); ++c) {
            if (filled[r * columns.size() + c]) continue;
            const PixelBox box{columns[c] - slot / 2, rows[r] - slot / 2, slot, slot};
            const bool overlapped = std::any_of(read.begin(), read.end(), [&](const SymbolFind& f) {
                return shared_area(box, {f.cx - f.size / 2, f.cy - f.size / 2, f.size, f.size}) > 0.1 * slot * slot;
            });
            if (!overlapped) out.empty.push_back(box);
        }
    return out;
}

}  // namespace orvalis::recognition
