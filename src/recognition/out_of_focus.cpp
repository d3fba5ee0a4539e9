#include "recognition/out_of_focus.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <numbers>
#include <optional>

#include "recognition/symbol_locator.hpp"

namespace orvalis::recognition {
namespace {

struct Pt {
    double x = 0, y = 0;
};

// Modules a side of the square Data Matrix symbols.
constexpr int SQUARE_SIDES[] = {10, 12, 14, 16, 18, 20, 22, 24, 26, 32, 36, 40,
                                44, 48, 52, 64, 72, 80, 88, 96, 104, 120, 132, 144};
// Fewer pixels a module than this carry no module's grey of its own.
constexpr double MIN_MODULE_PX = 1.5;
// Ink that darkens the paper by less than this share is no symbol's.
constexpr double MIN_CONTRAST = 0.05;
// Blur of more than this many modules leaves too little of a module's own
// ink in its grey to be taken out again.
constexpr double MAX_BLUR = 0.7;

// The projective map of the unit square onto the quadrilateral q (corners at
// (0,0), (1,0), (1,1), (0,1) in that order).
class SquareMap {
public:
    explicit SquareMap(const std::array<Pt, 4>& q) {
        const double dx1 = q[1].x - q[2].x, dx2 = q[3].x - q[2].x, dx3 = q[0].x - q[1].x + q[2].x - q[3].x;
        const double dy1 = q[1].y - q[2].y, dy2 = q[3].y - q[2].y, dy3 = q[0].y - q[1].y + q[2].y - q[3].y;
        const double den = dx1 * dy2 - dx2 * dy1;
        g_ = den != 0 ? (dx3 * dy2 - dx2 * dy3) / den : 0;
        h_ = den != 0 ? (dx1 * dy3 - dx3 * dy1) / den : 0;
        a_ = q[1].x - q[0].x + g_ * q[1].x, b_ = q[3].x - q[0].x + h_ * q[3].x, c_ = q[0].x;
        d_ = q[1].y - q[0].y + g_ * q[1].y, e_ = q[3].y - q[0].y + h_ * q[3].y, f_ = q[0].y;
    }
    Pt at(double u, double v) const {
        const double w = g_ * u + h_ * v + 1;
        return {(a_ * u + b_ * v + c_) / w, (d_ * u + e_ * v + f_) / w};
    }

private:
    double a_, b_, c_, d_, e_, f_, g_, h_;
};

// Darkness (255 − grey) of the crop at a point, bilinear, the border extended.
class Darkness {
public:
    explicit Darkness(const Image& img) : img_(img) {}
    double at(Pt p) const {
        const double x = std::clamp(p.x - 0.5, 0.0, img_.width - 1.001), y = std::clamp(p.y - 0.5, 0.0, img_.height - 1.001);
        const int ix = static_cast<int>(x), iy = static_cast<int>(y);
        const double fx = x - ix, fy = y - iy;
        const int nx = std::min(ix + 1, img_.width - 1), ny = std::min(iy + 1, img_.height - 1);
        const double top = img_.row(iy)[ix] * (1 - fx) + img_.row(iy)[nx] * fx;
        const double bottom = img_.row(ny)[ix] * (1 - fx) + img_.row(ny)[nx] * fx;
        return 255 - (top * (1 - fy) + bottom * fy);
    }

private:
    const Image& img_;
};

// Data regions a side of a square symbol of n modules.
int regions_a_side(int n) { return n <= 26 ? 1 : n <= 52 ? 2 : n <= 104 ? 4 : 6; }

// What module (r, c) of a square symbol of n modules is whatever it holds:
// 1 dark, 0 light (the quiet zone around it too), −1 data. Each data region
// has its finder along its left and bottom and its clock tracks along its
// top and right.
int fixed_module(int n, int r, int c) {
    if (r < 0 || c < 0 || r >= n || c >= n) return 0;
    const int p = n / regions_a_side(n), rr = r % p, cc = c % p;
    if (cc == 0 || rr == p - 1) return 1;
    if (rr == 0) return cc % 2 == 0 ? 1 : 0;
    if (cc == p - 1) return (p - 1 - rr) % 2 == 0 ? 1 : 0;
    return -1;
}

// The symbol's grid: n modules a side, the outer corners of its modules at
// `corners` (the top left first, clockwise; the finder along the left and the
// bottom).
struct Grid {
    std::array<Pt, 4> corners;
    int n;
    SquareMap map{corners};
    Grid(const std::array<Pt, 4>& c, int sides) : corners(c), n(sides), map(c) {}
    void move(int corner, double dx, double dy) {
        corners[corner].x += dx, corners[corner].y += dy;
        map = SquareMap(corners);
    }
    Pt centre(double r, double c) const { return map.at((c + 0.5) / n, (r + 0.5) / n); }
    // The darkness of module (r, c), averaged over the middle of the module.
    double module(const Darkness& dark, int r, int c) const {
        double s = 0;
        for (double dr : {-0.25, 0.0, 0.25})
            for (double dc : {-0.25, 0.0, 0.25}) s += dark.at(centre(r + dr, c + dc));
        return s / 9;
    }
    // The darkness of module (r, c): at its centre, or averaged over its middle.
    double module(const Darkness& dark, int r, int c, bool fine) const {
        return fine ? module(dark, r, c) : dark.at(centre(r, c));
    }
};

// How well the grid lies on the symbol: every module of the finders and
// clock tracks as it must be, dark or light, and paper outside. `fine`: each
// module's middle averaged, not its centre alone (nine times the cost).
double edge_fit(const Grid& g, const Darkness& dark, bool fine) {
    double fit = 0;
    const int n = g.n, p = n / regions_a_side(n);
    for (int r = 0; r < n; ++r)
        for (int c = 0; c < n; ++c) {
            const int rr = r % p, cc = c % p;
            if (rr != 0 && rr != p - 1 && cc != 0 && cc != p - 1) continue;
            fit += (fixed_module(n, r, c) == 1 ? 1 : -1) * g.module(dark, r, c, fine);
        }
    for (int k = 0; k < n; ++k)
        fit -= g.module(dark, -1, k, fine) + g.module(dark, k, n, fine) + g.module(dark, k, -1, fine) +
               g.module(dark, n, k, fine);
    return fit;
}

// Convex hull, counter-clockwise in image coordinates seen with y up (Andrew's chain).
std::vector<Pt> convex_hull(std::vector<Pt> pts) {
    std::sort(pts.begin(), pts.end(), [](const Pt& a, const Pt& b) { return a.x < b.x || (a.x == b.x && a.y < b.y); });
    if (pts.size() < 3) return pts;
    const auto cross = [](const Pt& o, const Pt& a, const Pt& b) {
        return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
    };
    std::vector<Pt> hull(2 * pts.size());
    std::size_t k = 0;
    for (const Pt& p : pts) {
        while (k >= 2 && cross(hull[k - 2], hull[k - 1], p) <= 0) --k;
        hull[k++] = p;
    }
    for (std::size_t i = pts.size() - 1, t = k + 1; i-- > 0;) {
        while (k >= t && cross(hull[k - 2], hull[k - 1], pts[i]) <= 0) --k;
        hull[k++] = pts[i];
    }
    hull.resize(k - 1);
    return hull;
}

// The dark blobs of the crop blurred by `scale` pixels, where a symbol's
// modules have run into one square: the outline points (the ends of each row
// and column) of each blob of at least `min_side` pixels across that does not
// touch the crop's edge, the largest first.
std::vector<std::vector<Pt>> dark_blobs(const Image& full, double scale, int min_side) {
    // Looked at reduced to about two pixels of blur: a blob's outline needs
    // no finer detail, and a page-wide blur costs that much less.
    const int f = std::max(1, static_cast<int>(scale / 2));
    const Image reduced = f > 1 ? resize_bicubic(full, std::max(1, full.width / f), std::max(1, full.height / f)) : Image{};
    const Image& crop = f > 1 ? reduced : full;
    const double fx = static_cast<double>(full.width) / crop.width, fy = static_cast<double>(full.height) / crop.height;
    min_side = std::max(4, min_side / f);
    const int w = crop.width, h = crop.height;
    const std::vector<float> smooth = gaussian_blurred(crop, scale / f);
    std::array<std::uint64_t, 256> hist{};
    for (float v : smooth) ++hist[static_cast<std::size_t>(std::clamp(std::lround(v), 0L, 255L))];
    // The page's own threshold parts ink from paper where the page is paper
    // and ink; a dark desk around a photographed label takes it, and the
    // ink is then parted from the desk at the threshold of what is darker.
    const int level = otsu_level(hist);
    std::array<std::uint64_t, 256> darker{};
    std::copy_n(hist.begin(), level, darker.begin());
    const int inner = otsu_level(darker);
    struct Blob {
        int id, count, x0, y0, x1, y1;
    };
    std::vector<int> label(smooth.size());
    const auto outline_of = [&](const Blob& b) {
        std::vector<Pt> outline;
        // The blob's first and last pixel on each line across it, rows
        // (`across` 0) then columns.
        for (int across = 0; across < 2; ++across) {
            const int lines0 = across ? b.x0 : b.y0, lines1 = across ? b.x1 : b.y1;
            const int along0 = across ? b.y0 : b.x0, along1 = across ? b.y1 : b.x1;
            for (int line = lines0; line <= lines1; ++line) {
                int first = -1, last = -1;
                for (int at = along0; at <= along1; ++at) {
                    const int x = across ? line : at, y = across ? at : line;
                    if (label[static_cast<std::size_t>(y) * w + x] != b.id) continue;
                    if (first < 0) first = at;
                    last = at;
                }
                if (first < 0) continue;
                const auto point = [&](double along) {
                    return across ? Pt{(line + 0.5) * fx, along * fy} : Pt{along * fx, (line + 0.5) * fy};
                };
                outline.push_back(point(first)), outline.push_back(point(last + 1.0));
            }
        }
        return outline;
    };
    std::vector<std::pair<int, std::vector<Pt>>> found;  // each blob's pixel count and outline
    std::vector<int> stack;
    for (int at : {level, inner}) {
        if (at != level && at > level - 8) break;  // no darker ink apart from the rest
        std::fill(label.begin(), label.end(), -1);
        for (std::size_t start = 0; start < smooth.size(); ++start) {
            if (label[start] >= 0 || smooth[start] >= at) continue;
            Blob b{static_cast<int>(start), 0, w, h, -1, -1};
            stack.assign(1, b.id);
            label[start] = b.id;
            while (!stack.empty()) {
                const int i = stack.back();
                stack.pop_back();
                const int x = i % w, y = i / w;
                ++b.count, b.x0 = std::min(b.x0, x), b.y0 = std::min(b.y0, y), b.x1 = std::max(b.x1, x), b.y1 = std::max(b.y1, y);
                const int next[4][2] = {{x - 1, y}, {x + 1, y}, {x, y - 1}, {x, y + 1}};
                for (const auto& n : next) {
                    if (n[0] < 0 || n[1] < 0 || n[0] >= w || n[1] >= h) continue;
                    const int j = n[1] * w + n[0];
                    if (label[j] >= 0 || smooth[j] >= at) continue;
                    label[j] = b.id;
                    stack.push_back(j);
                }
            }
            const int bw = b.x1 - b.x0 + 1, bh = b.y1 - b.y0 + 1;
            if (std::min(bw, bh) < min_side || b.x0 == 0 || b.y0 == 0 || b.x1 == w - 1 || b.y1 == h - 1) continue;
            if (std::max(bw, bh) > 1.6 * std::min(bw, bh) || b.count < 0.4 * bw * bh) continue;
            found.emplace_back(b.count, outline_of(b));
        }
    }
    std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<std::vector<Pt>> outlines;
    for (auto& f : found) outlines.push_back(std::move(f.second));
    return outlines;
}

// The four corners of the outline's quadrilateral, in hull order: the hull
// points nearest the corners of its smallest enclosing rectangle, then each
// side fitted as a line through the outline points along its middle, and
// the corners taken where those lines meet.
std::optional<std::array<Pt, 4>> outline_quad(const std::vector<Pt>& outline) {
    const std::vector<Pt> hull = convex_hull(outline);
    if (hull.size() < 4) return std::nullopt;
    double best_area = 1e300;
    std::array<Pt, 4> rect{};
    for (std::size_t i = 0; i < hull.size(); ++i) {
        const Pt& a = hull[i];
        const Pt& b = hull[(i + 1) % hull.size()];
        const double len = std::hypot(b.x - a.x, b.y - a.y);
        if (len <= 0) continue;
        const double ux = (b.x - a.x) / len, uy = (b.y - a.y) / len;
        double s0 = 1e300, s1 = -1e300, t0 = 1e300, t1 = -1e300;
        for (const Pt& p : hull) {
            const double s = p.x * ux + p.y * uy, t = -p.x * uy + p.y * ux;
            s0 = std::min(s0, s), s1 = std::max(s1, s), t0 = std::min(t0, t), t1 = std::max(t1, t);
        }
        const double area = (s1 - s0) * (t1 - t0);
        if (area < best_area) {
            best_area = area;
            const auto point = [&](double s, double t) { return Pt{s * ux - t * uy, s * uy + t * ux}; };
            rect = {point(s0, t0), point(s1, t0), point(s1, t1), point(s0, t1)};
        }
    }
    std::array<Pt, 4> corners{};
    for (int k = 0; k < 4; ++k) {
        double nearest = 1e300;
        for (const Pt& p : hull)
            if (const double d = std::hypot(p.x - rect[k].x, p.y - rect[k].y); d < nearest) nearest = d, corners[k] = p;
    }
    // Each side a line a·x + b·y = c fitted through the outline points near
    // it, away from the rounded corners.
    std::array<std::array<double, 3>, 4> lines{};
    for (int k = 0; k < 4; ++k) {
        const Pt& a = corners[k];
        const Pt& b = corners[(k + 1) % 4];
        const double len = std::hypot(b.x - a.x, b.y - a.y);
        if (len < 8) return std::nullopt;
        const double ux = (b.x - a.x) / len, uy = (b.y - a.y) / len;
        double sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0, n = 0;
        for (const Pt& p : outline) {
            const double along = (p.x - a.x) * ux + (p.y - a.y) * uy, off = -(p.x - a.x) * uy + (p.y - a.y) * ux;
            if (along < 0.2 * len || along > 0.8 * len || std::abs(off) > 0.08 * len) continue;
            sx += p.x, sy += p.y, sxx += p.x * p.x, syy += p.y * p.y, sxy += p.x * p.y, ++n;
        }
        if (n < 4) {
            lines[k] = {-uy, ux, -uy * a.x + ux * a.y};
            continue;
        }
        const double mx = sx / n, my = sy / n, cxx = sxx / n - mx * mx, cyy = syy / n - my * my, cxy = sxy / n - mx * my;
        // The line's normal: the direction of least spread.
        const double angle = 0.5 * std::atan2(2 * cxy, cxx - cyy);
        const double nx = -std::sin(angle), ny = std::cos(angle);
        lines[k] = {nx, ny, nx * mx + ny * my};
    }
    std::array<Pt, 4> quad{};
    for (int k = 0; k < 4; ++k) {
        const auto& l1 = lines[(k + 3) % 4];
        const auto& l2 = lines[k];
        const double det = l1[0] * l2[1] - l1[1] * l2[0];
        if (std::abs(det) < 1e-9) return std::nullopt;
        quad[k] = {(l1[2] * l2[1] - l1[1] * l2[2]) / det, (l1[0] * l2[2] - l1[2] * l2[0]) / det};
    }
    return quad;
}

// What the modules along one side of the unit square (0 top, 1 right, 2
// bottom, 3 left) show a little way in: the strongest beat of their grey (a
// clock track of n modules beats n / 2 times along it), and how dark they are
// on average (the finder is dark all along). The outline of a blurred symbol
// lies up to a module off its edges, so the side is looked at from several
// depths and its beat measured as a frequency, not at the module centres of
// a count.
constexpr double MIN_BEATS = 4.5, MAX_BEATS = 72.5, BEAT_STEP = 0.5;
constexpr int BEAT_STEPS = static_cast<int>((MAX_BEATS - MIN_BEATS) / BEAT_STEP) + 1;
// A beat count is measured against the strengths within 6 beats of it, but
// for those within 3/4 of a beat (the same beat, seen a little off).
constexpr int AROUND = static_cast<int>(6 / BEAT_STEP), BESIDE = static_cast<int>(0.75 / BEAT_STEP);
struct SideLook {
    std::array<double, BEAT_STEPS> spectrum{};  // strength of each beat count, the strongest of the depths
    double dark = 0;
};
SideLook look_along(const SquareMap& map, const Darkness& dark, int side) {
    constexpr int SAMPLES = 400;
    constexpr double DEPTHS[] = {-0.03, -0.015, 0.0, 0.01, 0.02, 0.035, 0.05};
    SideLook look;
    std::vector<double> profile(SAMPLES);
    for (double d : DEPTHS) {
        double mean = 0, slope = 0;
        for (int k = 0; k < SAMPLES; ++k) {
            const double t = (k + 0.5) / SAMPLES;
            const Pt p = side == 0 ? map.at(t, d) : side == 1 ? map.at(1 - d, t) : side == 2 ? map.at(t, 1 - d) : map.at(d, t);
            mean += profile[k] = dark.at(p);
            slope += profile[k] * (t - 0.5);
        }
        mean /= SAMPLES;
        slope /= SAMPLES / 12.0;  // least squares: Σ(t − ½)² over the samples is about SAMPLES / 12
        look.dark = std::max(look.dark, mean);
        // Light that changes along the side is no beat: the trend is taken
        // out and the ends tapered (Hann) before the beats are measured.
        for (int k = 0; k < SAMPLES; ++k) {
            const double t = (k + 0.5) / SAMPLES;
            profile[k] = (profile[k] - mean - slope * (t - 0.5)) * (0.5 - 0.5 * std::cos(2 * std::numbers::pi * t));
        }
        for (int i = 0; i < BEAT_STEPS; ++i) {
            // e^(iωk) by turning one step at a time: the strength's phase
            // does not matter, so the samples' half step is left out.
            const double a = 2 * std::numbers::pi * (MIN_BEATS + i * BEAT_STEP) / SAMPLES;
            const double turn_re = std::cos(a), turn_im = std::sin(a);
            double re = 0, im = 0, z_re = 1, z_im = 0;
            for (int k = 0; k < SAMPLES; ++k) {
                re += profile[k] * z_re, im += profile[k] * z_im;
                const double next = z_re * turn_re - z_im * turn_im;
                z_im = z_re * turn_im + z_im * turn_re, z_re = next;
            }
            look.spectrum[i] = std::max(look.spectrum[i], std::hypot(re, im) / SAMPLES);
        }
    }
    return look;
}

// The modules' darkness freed of their neighbours' blur: with a gaussian of
// `b` modules, a module's grey holds the share k[i]·k[j] of module (r+i, c+j).
// The known modules (every region's finder and clock tracks, the quiet zone)
// stay as they are; the others are solved for by Gauss–Seidel, each between
// 0 and 1.
std::vector<std::uint8_t> unblurred_modules(const std::vector<double>& seen, int n, double b) {
    constexpr int R = 2;
    std::array<double, 2 * R + 1> k{};
    const auto phi = [](double x) { return 0.5 * std::erfc(-x / std::sqrt(2.0)); };
    for (int i = -R; i <= R; ++i) k[i + R] = b > 0 ? phi((i + 0.5) / b) - phi((i - 0.5) / b) : (i == 0 ? 1 : 0);
    std::vector<double> m(static_cast<std::size_t>(n) * n);
    for (int r = 0; r < n; ++r)
        for (int c = 0; c < n; ++c) {
            const int kn = fixed_module(n, r, c);
            m[r * n + c] = kn >= 0 ? kn : std::clamp(seen[r * n + c], 0.0, 1.0);
        }
    const auto value = [&](int r, int c) { return r < 0 || c < 0 || r >= n || c >= n ? 0.0 : m[r * n + c]; };
    if (b > 0)
        for (int round = 0; round < 30; ++round)
            for (int r = 1; r < n - 1; ++r)
                for (int c = 1; c < n - 1; ++c) {
                    if (fixed_module(n, r, c) >= 0) continue;
                    double others = 0;
                    for (int i = -R; i <= R; ++i)
                        for (int j = -R; j <= R; ++j)
                            if (i || j) others += k[i + R] * k[j + R] * value(r + i, c + j);
                    m[r * n + c] = std::clamp((seen[r * n + c] - others) / (k[R] * k[R]), 0.0, 1.0);
                }
    std::vector<std::uint8_t> bits(m.size());
    for (std::size_t i = 0; i < m.size(); ++i) bits[i] = m[i] >= 0.5;
    return bits;
}

// Least squares of a plane a + b·u + c·v through values at (u, v).
struct PlaneFit {
    double s[3][4] = {};
    void add(double u, double v, double value) {
        const double x[3] = {1, u, v};
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j) s[i][j] += x[i] * x[j];
            s[i][3] += x[i] * value;
        }
    }
    std::array<double, 3> solve() const {
        double a[3][4];
        std::copy(&s[0][0], &s[0][0] + 12, &a[0][0]);
        for (int c = 0; c < 3; ++c) {
            int p = c;
            for (int r = c + 1; r < 3; ++r)
                if (std::abs(a[r][c]) > std::abs(a[p][c])) p = r;
            std::swap(a[c], a[p]);
            if (std::abs(a[c][c]) < 1e-12) return {s[0][3] / std::max(s[0][0], 1.0), 0, 0};
            for (int r = 0; r < 3; ++r)
                if (r != c) {
                    const double f = a[r][c] / a[c][c];
                    for (int k = c; k < 4; ++k) a[r][k] -= f * a[c][k];
                }
        }
        return {a[0][3] / a[0][0], a[1][3] / a[1][1], a[2][3] / a[2][2]};
    }
};

// The module counts and finder corners that the square `quad` of the crop
// may have, likeliest first: two adjacent sides that beat as clock tracks do,
// at once and about equally often, the other two darker. Each beat count is
// measured against the sides' typical strength around it (random modules
// and uneven light beat too, but slowly and one side at a time). Blur at a
// few pixels a module leaves the count uncertain by one size: the sizes
// either side of the likeliest follow it.
struct Layout {
    int n = 0, corner = 0;  // clock tracks on sides corner and corner + 1
    double score = 0;
};
std::vector<Layout> likely_layouts(const SquareMap& map, const Darkness& dark, double side) {
    std::array<SideLook, 4> looks;
    for (int s = 0; s < 4; ++s) looks[s] = look_along(map, dark, s);
    constexpr int SIZES = static_cast<int>(std::size(SQUARE_SIDES));
    std::vector<Layout> best(4 * SIZES);  // the strongest score of each corner and size
    for (int s = 0; s < 4; ++s) {
        const SideLook &c1 = looks[s], &c2 = looks[(s + 1) % 4], &f1 = looks[(s + 2) % 4], &f2 = looks[(s + 3) % 4];
        if (f1.dark <= std::max(c1.dark, c2.dark) || f2.dark <= std::max(c1.dark, c2.dark)) continue;
        std::array<double, BEAT_STEPS> both{};
        for (int i = 0; i < BEAT_STEPS; ++i) both[i] = std::min(c1.spectrum[i], c2.spectrum[i]);
        for (int i = 0; i < BEAT_STEPS; ++i) {
            double around = 0;
            int count = 0;
            for (int j = std::max(0, i - AROUND); j <= std::min(BEAT_STEPS - 1, i + AROUND); ++j)
                if (std::abs(j - i) > BESIDE) around += both[j], ++count;
            const double score = both[i] / std::max(around / std::max(count, 1), 1e-9);
            const double modules = 2 * (MIN_BEATS + i * BEAT_STEP);
            int nearest = 0;
            for (int k = 1; k < SIZES; ++k)
                if (std::abs(SQUARE_SIDES[k] - modules) < std::abs(SQUARE_SIDES[nearest] - modules)) nearest = k;
            if (side / SQUARE_SIDES[nearest] < MIN_MODULE_PX) continue;
            Layout& b = best[s * SIZES + nearest];
            if (score > b.score) b = {SQUARE_SIDES[nearest], s, score};
        }
    }
    const auto top = std::max_element(best.begin(), best.end(), [](const Layout& a, const Layout& b) { return a.score < b.score; });
    std::vector<Layout> out;
    if (top == best.end() || top->score <= 0) return out;
    out.push_back(*top);
    const int k = static_cast<int>(top - best.begin()) % SIZES;
    for (int near : {k - 1, k + 1})
        if (near >= 0 && near < SIZES && side / SQUARE_SIDES[near] >= MIN_MODULE_PX)
            out.push_back({SQUARE_SIDES[near], top->corner, 0});
    return out;
}

// The grid of `layout` fitted to the square `quad`, its corners turned so
// that the clock tracks are the top and the right side and the finder the
// bottom and the left. The outline of a blurred symbol lies up to a module
// off its edges, and its corners, rounded by the blur, further: each corner
// of the grid is moved by quarter modules to where the clock tracks, the
// finder and the quiet zone show best, a few times round: by the modules'
// centres first, where the blur has smoothed the grey already and the fit
// sums the noise away over hundreds of modules, and by their middles the
// last time round.
Grid fitted_grid(const std::array<Pt, 4>& quad, const Layout& layout, const Darkness& dark, double side) {
    std::array<Pt, 4> q{};
    for (int k = 0; k < 4; ++k) q[k] = quad[(k + layout.corner) % 4];
    Grid grid(q, layout.n);
    const double step = 0.25 * side / layout.n;
    constexpr int ROUNDS = 3;
    for (int round = 0; round < ROUNDS; ++round) {
        const bool fine = round == ROUNDS - 1;
        // The fit of the grid as it stands, carried from one move to the next.
        double fit_now = edge_fit(grid, dark, fine);
        for (int k = 0; k < 4; ++k)
            for (int axis = 0; axis < 2; ++axis) {
                double best_at = 0, best_fit = fit_now;
                for (int t = -4; t <= 4; ++t) {
                    if (t == 0) continue;
                    Grid tried = grid;
                    tried.move(k, axis == 0 ? t * step : 0, axis == 1 ? t * step : 0);
                    if (const double fit = edge_fit(tried, dark, fine); fit > best_fit) best_fit = fit, best_at = t * step;
                }
                grid.move(k, axis == 0 ? best_at : 0, axis == 1 ? best_at : 0);
                fit_now = best_fit;
            }
    }
    return grid;
}

// Each module's darkness as a share of full ink over the paper. Light falls
// unevenly on a photo: the paper's darkness across the symbol is fitted to
// the quiet zone two modules out, and the ink's contrast, a share of the
// paper's brightness, is that of the darkest modules (those among dark
// neighbours show full ink). Empty where the grid shows no contrast.
std::vector<double> ink_shares(const Grid& grid, const Darkness& dark) {
    const int n = grid.n;
    PlaneFit paper;
    for (int k = -2; k < n + 2; ++k) {
        const double t = (k + 0.5) / n;
        paper.add(t, -1.5 / n, grid.module(dark, -2, k));
        paper.add(t, 1 + 1.5 / n, grid.module(dark, n + 1, k));
        paper.add(-1.5 / n, t, grid.module(dark, k, -2));
        paper.add(1 + 1.5 / n, t, grid.module(dark, k, n + 1));
    }
    const auto p = paper.solve();
    std::vector<double> share(static_cast<std::size_t>(n) * n);
    for (int r = 0; r < n; ++r)
        for (int c = 0; c < n; ++c) {
            const double light = p[0] + p[1] * (c + 0.5) / n + p[2] * (r + 0.5) / n;
            share[r * n + c] = (grid.module(dark, r, c) - light) / std::max(255 - light, 1.0);
        }
    std::vector<double> sorted = share;
    const auto at = sorted.begin() + static_cast<std::ptrdiff_t>(0.97 * static_cast<double>(sorted.size() - 1));
    std::nth_element(sorted.begin(), at, sorted.end());
    if (*at <= MIN_CONTRAST) return {};
    for (double& s : share) s /= *at;
    return share;
}

// The symbol whose outline is the square `quad` of the crop, `side` pixels
// a side on average and blurred by about `sigma` pixels: its likely grids,
// each with the blur taken out as measured, a little less and a little more,
// and not at all, handed to `read` in that order until one reads. A grid is
// fitted only when the likelier ones did not read: fitting costs more than
// reading.
bool read_redrawn(const Image& crop, const std::array<Pt, 4>& quad, double side, double sigma,
                  const std::function<bool(const Image&)>& read) {
    const Darkness dark(crop);
    for (const Layout& layout : likely_layouts(SquareMap(quad), dark, side)) {
        const Grid grid = fitted_grid(quad, layout, dark, side);
        const std::vector<double> share = ink_shares(grid, dark);
        if (share.empty()) continue;
        const double b = sigma / (side / layout.n);
        for (double blur : {b, 0.8 * b, 1.2 * b, 0.0})
            if (read(drawn_modules(unblurred_modules(share, layout.n, std::clamp(blur, 0.0, MAX_BLUR)), layout.n,
                                   layout.n)))
                return true;
    }
    return false;
}

}  // namespace

void read_out_of_focus(const Image& area, const Image& evened, double sigma, const GridReader& read,
                       const std::function<bool()>& enough) {
    const int min_side = std::max(24, std::min(area.width, area.height) / 40);
    // Blurred further by a few pixels and by about one and two modules (the
    // blur being about half a module), the modules of a symbol run into one
    // square at one of these scales or another.
    std::vector<double> scales = {2.0, 4.0, 8.0};
    for (double s : {2 * sigma, 4 * sigma})
        if (std::none_of(scales.begin(), scales.end(), [s](double t) { return std::abs(s - t) < 0.25 * t; })) scales.push_back(s);
    std::sort(scales.begin(), scales.end());
    std::vector<std::pair<Pt, double>> done;  // centres and sides of the squares read
    for (double scale : scales) {
        for (const std::vector<Pt>& outline : dark_blobs(evened, scale, min_side)) {
            if (enough()) return;
            auto quad = outline_quad(outline);
            // Lines that meet far away (nearly parallel sides fitted to a
            // ragged outline) make no square of the area.
            if (!quad || std::any_of(quad->begin(), quad->end(), [&](const Pt& p) {
                    return !(std::abs(p.x - area.width / 2.0) < area.width && std::abs(p.y - area.height / 2.0) < area.height);
                }))
                continue;
            // Corners clockwise as the area is seen, so that no grid is read mirrored.
            const Pt &a = (*quad)[0], &b = (*quad)[1], &c = (*quad)[2];
            if ((b.x - a.x) * (c.y - b.y) - (b.y - a.y) * (c.x - b.x) < 0) std::swap((*quad)[1], (*quad)[3]);
            // The middle of its corners and its mean side.
            Pt centre{0, 0};
            double side = 0;
            for (int k = 0; k < 4; ++k) {
                centre.x += (*quad)[k].x / 4, centre.y += (*quad)[k].y / 4;
                side += std::hypot((*quad)[(k + 1) % 4].x - (*quad)[k].x, (*quad)[(k + 1) % 4].y - (*quad)[k].y) / 4;
            }
            if (std::any_of(done.begin(), done.end(), [&](const auto& d) {
                    return std::hypot(d.first.x - centre.x, d.first.y - centre.y) < d.second / 2;
                }))
                continue;
            // The blur, measured on the square and its quiet zone alone.
            const int m = static_cast<int>(0.2 * side);
            const int x0 = std::max(0, static_cast<int>(centre.x - side / 2) - m);
            const int y0 = std::max(0, static_cast<int>(centre.y - side / 2) - m);
            const int x1 = std::min(area.width, static_cast<int>(centre.x + side / 2) + m);
            const int y1 = std::min(area.height, static_cast<int>(centre.y + side / 2) + m);
            if (x1 - x0 < 8 || y1 - y0 < 8) continue;
            const Pt place = SquareMap(*quad).at(0.5, 0.5);
            const auto read_here = [&](const Image& grid) { return read(grid, place.x, place.y, side); };
            if (read_redrawn(area, *quad, side, blur_sigma(crop(area, x0, y0, x1 - x0, y1 - y0)), read_here))
                done.emplace_back(centre, side);
        }
    }
}

}  // namespace orvalis::recognition
