/*
 * Pixel operations on 8-bit images that return new images and leave their input as it was; nothing
 * is kept between calls. Apart from to_grey, they read one byte per pixel, so colour has to pass
 * through to_grey first. Tone changes count levels into a histogram, turn the counts into a
 * 256-entry table and map every pixel through it. Resizing computes fixed-point weights per axis
 * and convolves rows, then columns. The neighbourhood filters repeat the edge pixels at the
 * border, and the blur estimate and light flattening are built from these same pieces.
 */
#include "recognition/image_ops.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <stdexcept>

namespace orvalis::recognition {
namespace {

// The table that changes nothing: autocontrast_lut and equalize_lut fall back to it when a
// histogram gives them nothing to spread.
Lut identity_lut() {
    Lut lut{};
    for (int i = 0; i < 256; ++i) lut[i] = static_cast<std::uint8_t>(i);
    return lut;
}

// ---- bicubic resampling -----------------------------------------------------

constexpr int PRECISION_BITS = 32 - 8 - 2;

// The cubic convolution kernel: 1 at distance 0, 0 at distance 1 and from 2 on. Between 1 and 2 it
// is negative (−0.0625 at 1.5), so a weighted sum can leave 0–255 and has to be clipped.
double bicubic(double x) {
    constexpr double a = -0.5;
    if (x < 0) x = -x;
    if (x < 1) return ((a + 2) * x - (a + 3)) * x * x + 1;
    if (x < 2) return (((x - 5) * x + 8) * x - 4) * a;
    return 0;
}

// The weights of one axis, flattened: pixel i owns bounds[2i], bounds[2i + 1] and the ksize
// weights from i × ksize on. Only the first `count` of those weights are used, the rest stay 0.
struct Coeffs {
    int ksize = 0;
    std::vector<int> bounds;   // per output pixel: first input index, count
    std::vector<int> weights;  // per output pixel: ksize fixed-point weights
};

// The weights of output pixel `xx` of a resampling from in_size to out_size:
// its first input index, the count of inputs, and their fixed-point weights.
int coefficients(int in_size, int out_size, int xx, int* weights, int& first) {
    const double scale = static_cast<double>(in_size) / out_size;
    const double filterscale = std::max(scale, 1.0);
    // When shrinking, the kernel is stretched by the scale so that every input contributes; when
    // enlarging it keeps its radius of 2 inputs. From 100 to 50 pixels the support is 4, and
    // output pixel 10 has its centre at 21 and reads the 8 inputs 17 to 24.
    const double support = 2.0 * filterscale;
    const double center = (xx + 0.5) * scale;
    const double ss = 1.0 / filterscale;
    int xmin = static_cast<int>(center - support + 0.5);
    // At the borders the window is cut to the image instead of repeating the edge: output pixel 0
    // of the 100 to 50 case reads inputs 0 to 4 only.
    if (xmin < 0) xmin = 0;
    int xmax = static_cast<int>(center + support + 0.5);
    if (xmax > in_size) xmax = in_size;
    xmax -= xmin;
    std::array<double, 64> k{};
    std::vector<double> wide;
    double* kp = k.data();
    // Up to 64 inputs fit the array on the stack; only a strong reduction needs the heap.
    if (xmax > static_cast<int>(k.size())) wide.resize(static_cast<std::size_t>(xmax)), kp = wide.data();
    double ww = 0;
    for (int x = 0; x < xmax; ++x) {
        const double w = bicubic((x + xmin - center + 0.5) * ss);
        kp[x] = w;
        ww += w;
    }
    for (int x = 0; x < xmax; ++x) {
        // Dividing by the sum makes the weights add up to 1 even where the window was cut, so a
        // flat area keeps its level right up to the border.
        const double w = ww != 0 ? kp[x] / ww : kp[x];
        // The cast truncates toward zero, so half is added with the sign of the weight to round
        // negative weights as evenly as positive ones.
        weights[x] = static_cast<int>(w < 0 ? -0.5 + w * (1 << PRECISION_BITS) : 0.5 + w * (1 << PRECISION_BITS));
    }
    first = xmin;
    return xmax;
}

// An upper bound on the inputs of one output pixel, used to size the weight buffers that
// coefficients() writes without checking. Shrinking 100 to 50 gives 9, while the windows there
// hold 8 at most.
int kernel_size(int in_size, int out_size) {
    const double filterscale = std::max(static_cast<double>(in_size) / out_size, 1.0);
    return static_cast<int>(std::ceil(2.0 * filterscale)) * 2 + 1;
}

// Both sizes must be at least 1: out_size is a divisor, and an empty input would leave windows
// without inputs.
Coeffs precompute(int in_size, int out_size) {
    Coeffs c;
    c.ksize = kernel_size(in_size, out_size);
    c.bounds.resize(static_cast<std::size_t>(out_size) * 2);
    c.weights.assign(static_cast<std::size_t>(out_size) * c.ksize, 0);
    for (int xx = 0; xx < out_size; ++xx) {
        int first = 0;
        const int count = coefficients(in_size, out_size, xx, &c.weights[static_cast<std::size_t>(xx) * c.ksize], first);
        c.bounds[xx * 2] = first;
        c.bounds[xx * 2 + 1] = count;
    }
    return c;
}

// Drops the fixed-point fraction, then limits the value, since the kernel's negative parts can
// push a sum below 0 or above 255 beside a sharp edge.
inline std::uint8_t clip8(long long v) {
    v >>= PRECISION_BITS;
    return static_cast<std::uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
}

// One output sample from `count` inputs spaced `step` apart.
inline std::uint8_t convolve(const std::uint8_t* in, std::ptrdiff_t step, const int* k, int count) {
    // Starting from one half in fixed point makes the shift in clip8 round to nearest. The sum is
    // 64-bit so that overshooting weights cannot overflow it.
    long long ss = 1LL << (PRECISION_BITS - 1);
    for (int i = 0; i < count; ++i) ss += static_cast<long long>(in[i * step]) * k[i];
    return clip8(ss);
}

}  // namespace

// Rows lie end to end without padding, which the code here that walks `pixels` directly relies on.
Image make_grey(int width, int height, std::uint8_t fill) {
    Image img;
    img.width = width;
    img.height = height;
    img.channels = 1;
    img.pixels.assign(static_cast<std::size_t>(width) * height, fill);
    return img;
}

// An image that is already grey is returned as a copy. Otherwise the first three channels give the
// level and a fourth is stepped over, not blended in; two channels are refused.
Image to_grey(const Image& image) {
    if (image.channels == 1) return image;
    if (image.channels < 3) throw std::invalid_argument("unsupported image layout");
    Image out = make_grey(image.width, image.height);
    const std::size_t n = out.pixels.size();
    const std::uint8_t* in = image.pixels.data();
    const int c = image.channels;
    for (std::size_t i = 0; i < n; ++i, in += c)
        out.pixels[i] = luma(in[0], in[1], in[2]);
    return out;
}

// Walks the pixels as one flat run, so the input must have one channel: the output takes its size
// and is marked as grey.
Image apply_lut(const Image& grey, const Lut& lut) {
    Image out;
    out.width = grey.width, out.height = grey.height, out.channels = 1;
    out.pixels.resize(grey.pixels.size());
    for (std::size_t i = 0; i < grey.pixels.size(); ++i) out.pixels[i] = lut[grey.pixels[i]];
    return out;
}

std::array<std::uint64_t, 256> histogram(const Image& grey) { return histogram(grey, 0, 0, grey.width, grey.height); }

// Counts the levels of a rectangle, taking every `step`-th pixel of every `step`-th row. The
// rectangle is not clipped, so it must lie inside the image, and `step` must be at least 1 for the
// loops to end.
std::array<std::uint64_t, 256> histogram(const Image& grey, int x0, int y0, int width, int height, int step) {
    // Four partial histograms: paper is one grey level, and counting it into
    // one bin pixel after pixel would wait on each previous count. Each holds
    // a quarter of the pixels at most, far below 2³² on any page drawn.
    std::array<std::array<std::uint32_t, 256>, 4> part{};
    const int x_end = x0 + width, y_end = y0 + height;
    for (int y = y0; y < y_end; y += step) {
        const std::uint8_t* row = grey.row(y);
        int x = x0;
        // Runs only while all four samples are inside the row; the loop after it counts the rest.
        // A width of 10 at step 1 takes two groups of four here and leaves two pixels.
        for (; x + 3 * step < x_end; x += 4 * step) {
            ++part[0][row[x]];
            ++part[1][row[x + step]];
            ++part[2][row[x + 2 * step]];
            ++part[3][row[x + 3 * step]];
        }
        for (; x < x_end; x += step) ++part[0][row[x]];
    }
    std::array<std::uint64_t, 256> h{};
    for (int v = 0; v < 256; ++v) h[v] = std::uint64_t{part[0][v]} + part[1][v] + part[2][v] + part[3][v];
    return h;
}

// Stretches the used levels linearly over 0–255. With 50 as the darkest and 200 as the lightest
// the scale is 1.7 and the offset −85, so 125 becomes 127 (127.5 truncated).
Lut autocontrast_lut(const std::array<std::uint64_t, 256>& h) {
    int lo = 0, hi = 255;
    while (lo < 256 && h[lo] == 0) ++lo;
    while (hi >= 0 && h[hi] == 0) --hi;
    // Covers a single level, which would divide by zero, and an empty histogram, where the scans
    // end at lo = 256 and hi = −1.
    if (hi <= lo) return identity_lut();
    const double scale = 255.0 / (hi - lo);
    const double offset = -lo * scale;
    Lut lut{};
    for (int ix = 0; ix < 256; ++ix) {
        const int v = static_cast<int>(ix * scale + offset);
        // The table also has entries for levels outside lo to hi; 20 in the example above gives
        // −51 and has to be held at 0.
        lut[ix] = static_cast<std::uint8_t>(std::clamp(v, 0, 255));
    }
    return lut;
}

// Gives each level a value by the number of pixels darker than it, so that crowded ranges are
// spread apart. Counts of 255 at level 0, 255 at level 100 and 1000 at level 255 give a step of 2,
// and the three levels map to 0, 128 and 255.
Lut equalize_lut(const std::array<std::uint64_t, 256>& h) {
    std::uint64_t total = 0, last = 0;
    int used = 0;
    for (auto count : h)
        if (count) total += count, last = count, ++used;
    // The count of the lightest used level is left out, so that this level itself lands at 255.
    // Fewer than 255 pixels below it make the step 0, which could not be divided by.
    const std::uint64_t step = used <= 1 ? 0 : (total - last) / 255;
    if (step == 0) return identity_lut();
    Lut lut{};
    std::uint64_t n = step / 2;
    for (int i = 0; i < 256; ++i) {
        // The entry is written before its own count is added, so a level depends only on the
        // darker ones; the starting half step rounds the quotient.
        lut[i] = static_cast<std::uint8_t>(std::min<std::uint64_t>(n / step, 255));
        n += h[i];
    }
    return lut;
}

// The level itself goes to black: at 127, 127 becomes 0 and 128 becomes 255.
Lut threshold_lut(int level) {
    Lut lut{};
    for (int i = 0; i < 256; ++i) lut[i] = i > level ? 255 : 0;
    return lut;
}

Image autocontrast(const Image& grey) { return apply_lut(grey, autocontrast_lut(histogram(grey))); }

Image equalize(const Image& grey) { return apply_lut(grey, equalize_lut(histogram(grey))); }

Image median3(const Image& grey) {
    // Each column's three values sorted once; the median of nine is the
    // median of the largest low, the middle middle and the smallest high of
    // three neighbouring columns.
    Image out = make_grey(grey.width, grey.height);
    const int w = grey.width, h = grey.height;
    std::vector<std::uint8_t> lo(static_cast<std::size_t>(w)), mid(lo.size()), hi(lo.size());
    for (int y = 0; y < h; ++y) {
        const std::uint8_t *a = grey.row(std::max(y - 1, 0)), *b = grey.row(y), *c = grey.row(std::min(y + 1, h - 1));
        for (int x = 0; x < w; ++x) {
            // Sorts three values with min and max alone: for 9, 2, 5, p is 2 and q is 9, so low is
            // 2, high is 9 and the middle is max(2, min(9, 5)) = 5.
            const std::uint8_t p = std::min(a[x], b[x]), q = std::max(a[x], b[x]);
            lo[x] = std::min(p, c[x]);
            hi[x] = std::max(q, c[x]);
            mid[x] = std::max(p, std::min(q, c[x]));
        }
        std::uint8_t* dst = out.row(y);
        // Takes the sorted columns l, x and r. At an edge the caller passes x itself for the
        // missing neighbour, so a one-pixel-wide image works too.
        const auto at = [&](int x, int l, int r) {
            const std::uint8_t max_lo = std::max(std::max(lo[l], lo[x]), lo[r]);
            const std::uint8_t min_hi = std::min(std::min(hi[l], hi[x]), hi[r]);
            const std::uint8_t m0 = mid[l], m1 = mid[x], m2 = mid[r];
            const std::uint8_t med_mid = std::max(std::min(m0, m1), std::min(std::max(m0, m1), m2));
            return std::max(std::min(max_lo, med_mid), std::min(std::max(max_lo, med_mid), min_hi));
        };
        // The edges repeat their pixel; the inside runs without a branch.
        dst[0] = at(0, 0, std::min(1, w - 1));
        for (int x = 1; x + 1 < w; ++x) dst[x] = at(x, x - 1, x + 1);
        if (w > 1) dst[w - 1] = at(w - 1, w - 2, w - 1);
    }
    return out;
}

Image threshold(const Image& grey, int level) { return apply_lut(grey, threshold_lut(level)); }

// Both target sizes must be at least 1. The first pass rounds to 8 bits before the second one
// reads it, and resize_bicubic_at has to round at the same point to agree with it.
Image resize_bicubic(const Image& grey, int width, int height) {
    if (width == grey.width && height == grey.height) return grey;
    const Coeffs ch = precompute(grey.width, width);
    const Coeffs cv = precompute(grey.height, height);
    // Horizontal pass over the rows the vertical pass will read.
    const int first = cv.bounds[0];
    const int last = cv.bounds[(height - 1) * 2] + cv.bounds[(height - 1) * 2 + 1];
    Image temp = make_grey(width, last - first);
    for (int y = first; y < last; ++y) {
        const std::uint8_t* in = grey.row(y);
        std::uint8_t* dst = temp.row(y - first);
        for (int x = 0; x < width; ++x)
            dst[x] = convolve(in + ch.bounds[x * 2], 1, &ch.weights[static_cast<std::size_t>(x) * ch.ksize],
                              ch.bounds[x * 2 + 1]);
    }
    Image out = make_grey(width, height);
    for (int y = 0; y < height; ++y) {
        const int* k = &cv.weights[static_cast<std::size_t>(y) * cv.ksize];
        const std::uint8_t* in = temp.row(cv.bounds[y * 2] - first);
        std::uint8_t* dst = out.row(y);
        // A step of `width` walks down one column of temp, whose rows are exactly that wide.
        for (int x = 0; x < width; ++x) dst[x] = convolve(in + x, width, k, cv.bounds[y * 2 + 1]);
    }
    return out;
}

// Computes the pixel (x, y) that resize_bicubic would give, without resizing the rest: the rows in
// reach are reduced to one column of bytes, then that column to one value. An unchanged size needs
// no special case, as the weights are then 1 at the pixel and 0 around it.
std::uint8_t resize_bicubic_at(const Image& grey, int width, int height, int x, int y) {
    std::vector<int> kx(static_cast<std::size_t>(kernel_size(grey.width, width)), 0);
    std::vector<int> ky(static_cast<std::size_t>(kernel_size(grey.height, height)), 0);
    int x0 = 0, y0 = 0;
    const int nx = coefficients(grey.width, width, x, kx.data(), x0);
    const int ny = coefficients(grey.height, height, y, ky.data(), y0);
    std::vector<std::uint8_t> column(static_cast<std::size_t>(ny));
    for (int i = 0; i < ny; ++i) column[i] = convolve(grey.row(y0 + i) + x0, 1, kx.data(), nx);
    return convolve(column.data(), 1, ky.data(), ny);
}

// An image without pixels counts as fully light.
std::uint8_t min_value(const Image& grey) {
    return grey.pixels.empty() ? 255 : *std::min_element(grey.pixels.begin(), grey.pixels.end());
}

namespace {

// Each pixel replaced by the darkest (or lightest) of its 3-pixel row, then
// of its 3-pixel column; edges repeat.
template <class Pick>
Image extreme3(const Image& grey, Pick pick) {
    const int w = grey.width, h = grey.height;
    Image rows = make_grey(w, h);
    for (int y = 0; y < h; ++y) {
        const std::uint8_t* in = grey.row(y);
        std::uint8_t* out = rows.row(y);
        for (int x = 0; x < w; ++x) out[x] = pick(pick(in[std::max(x - 1, 0)], in[x]), in[std::min(x + 1, w - 1)]);
    }
    Image out = make_grey(w, h);
    for (int y = 0; y < h; ++y) {
        const std::uint8_t *a = rows.row(std::max(y - 1, 0)), *b = rows.row(y), *c = rows.row(std::min(y + 1, h - 1));
        std::uint8_t* dst = out.row(y);
        for (int x = 0; x < w; ++x) dst[x] = pick(pick(a[x], b[x]), c[x]);
    }
    return out;
}

constexpr auto darker = [](std::uint8_t a, std::uint8_t b) { return std::min(a, b); };
constexpr auto lighter = [](std::uint8_t a, std::uint8_t b) { return std::max(a, b); };

// Mean of the (2r + 1)² neighbourhood, edges repeated, by running sums.
Image box_mean(const Image& grey, int r) {
    const int w = grey.width, h = grey.height, n = 2 * r + 1;
    std::vector<int> rows(static_cast<std::size_t>(w) * h);
    for (int y = 0; y < h; ++y) {
        const std::uint8_t* in = grey.row(y);
        int sum = 0;
        // The window around pixel 0, with positions outside the row read as the edge pixel; the
        // clamp also covers a radius larger than the image.
        for (int i = -r; i <= r; ++i) sum += in[std::clamp(i, 0, w - 1)];
        for (int x = 0; x < w; ++x) {
            rows[static_cast<std::size_t>(y) * w + x] = sum;
            // Moves the window one pixel on: x + r + 1 enters and x − r leaves, both held to the
            // edge. With r = 1 at x = 0, pixel 2 enters and the repeated pixel 0 leaves.
            sum += in[std::min(x + r + 1, w - 1)] - in[std::max(x - r, 0)];
        }
    }
    Image out = make_grey(w, h);
    for (int x = 0; x < w; ++x) {
        int sum = 0;
        for (int i = -r; i <= r; ++i) sum += rows[static_cast<std::size_t>(std::clamp(i, 0, h - 1)) * w + x];
        for (int y = 0; y < h; ++y) {
            // Divides only once, after both passes, adding half the divisor to round: for n = 3 a
            // sum of 13 gives 1 and 14 gives 2.
            out.row(y)[x] = static_cast<std::uint8_t>((sum + n * n / 2) / (n * n));
            sum += rows[static_cast<std::size_t>(std::min(y + r + 1, h - 1)) * w + x] -
                   rows[static_cast<std::size_t>(std::max(y - r, 0)) * w + x];
        }
    }
    return out;
}

}  // namespace

// Darkest first, then lightest: ink grows by a pixel and shrinks back, which closes light gaps up
// to 2 pixels wide and keeps the outer outline. The opposite order would erase thin ink instead.
Image close_ink(const Image& grey) { return extreme3(extreme3(grey, darker), lighter); }

Image upscale2(const Image& grey) {
    const int w = grey.width, h = grey.height;
    Image out = make_grey(2 * w, 2 * h);
    // Output pixel 2i takes 1/4 of pixel i − 1 and 3/4 of pixel i, 2i + 1
    // 3/4 of pixel i and 1/4 of pixel i + 1 (edges repeated), in both axes.
    std::vector<int> wide(static_cast<std::size_t>(2 * w));
    std::vector<int> prev(static_cast<std::size_t>(2 * w)), cur(static_cast<std::size_t>(2 * w));
    // Widens one source row and leaves the values multiplied by 4; the vertical step multiplies by
    // 4 again, hence the division by 16 with 8 added for rounding. A row of 0, 100 becomes 0, 100,
    // 300, 400, that is 0, 25, 75, 100.
    const auto widen = [&](int y, std::vector<int>& dst) {
        const std::uint8_t* in = grey.row(std::clamp(y, 0, h - 1));
        for (int x = 0; x < w; ++x) {
            const int l = in[std::max(x - 1, 0)], c = in[x], r = in[std::min(x + 1, w - 1)];
            dst[2 * x] = l + 3 * c;
            dst[2 * x + 1] = 3 * c + r;
        }
    };
    // Row −1 is clamped to row 0, which repeats the top edge.
    widen(-1, prev);
    widen(0, cur);
    for (int y = 0; y < h; ++y) {
        widen(y + 1, wide);
        std::uint8_t* top = out.row(2 * y);
        std::uint8_t* bottom = out.row(2 * y + 1);
        for (int x = 0; x < 2 * w; ++x) {
            top[x] = static_cast<std::uint8_t>((prev[x] + 3 * cur[x] + 8) / 16);
            bottom[x] = static_cast<std::uint8_t>((3 * cur[x] + wide[x] + 8) / 16);
        }
        // Moves the three-row window down: row y becomes prev, row y + 1 becomes cur, and the
        // oldest buffer is left in `wide` to be overwritten. Each source row is thus widened
        // without new allocations.
        std::swap(prev, cur);
        std::swap(cur, wide);
    }
    return out;
}

// Adds to each pixel its difference from the local mean: 100 in surroundings of 130 becomes 70,
// 240 in surroundings of 200 is held at 255, and flat areas do not change.
Image sharpen(const Image& grey, int radius) {
    const Image mean = box_mean(grey, radius);
    Image out = make_grey(grey.width, grey.height);
    for (std::size_t i = 0; i < out.pixels.size(); ++i)
        out.pixels[i] = static_cast<std::uint8_t>(std::clamp(2 * grey.pixels[i] - mean.pixels[i], 0, 255));
    return out;
}

// The rectangle must lie inside the image, as nothing is clipped. Inversion applies to the copied
// pixels only: the border of `pad` pixels stays white, so an inverted light-on-dark symbol gets a
// light margin.
Image crop(const Image& grey, int x, int y, int width, int height, int pad, bool invert) {
    Image out = make_grey(width + 2 * pad, height + 2 * pad, invert && pad == 0 ? 0 : 255);
    for (int r = 0; r < height; ++r) {
        const std::uint8_t* src = grey.row(y + r) + x;
        std::uint8_t* dst = out.row(r + pad) + pad;
        if (invert)
            for (int k = 0; k < width; ++k) dst[k] = static_cast<std::uint8_t>(255 - src[k]);
        else
            std::copy_n(src, width, dst);
    }
    return out;
}

// Draws a module grid stored row by row, nonzero meaning dark, at K pixels per module with Q light
// modules on each side. Ten columns give (10 + 4) × 3 = 42 pixels, and the first module covers
// pixels 6 to 8.
Image drawn_modules(const std::vector<std::uint8_t>& dark, int cols, int rows) {
    constexpr int K = 3, Q = 2;
    Image clean = make_grey((cols + 2 * Q) * K, (rows + 2 * Q) * K, 255);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c)
            if (dark[static_cast<std::size_t>(r) * cols + c])
                for (int y = 0; y < K; ++y) std::fill_n(clean.row((r + Q) * K + y) + (c + Q) * K, K, 0);
    return clean;
}

namespace {

// Cut off at three sigmas, with at least one tap on each side: sigma 1 gives 7 taps. Sigma must be
// above 0, since the exponent divides by it. The taps are scaled to add up to 1, so blurring keeps
// flat levels.
std::vector<float> gaussian_kernel(double sigma) {
    const int r = std::max(1, static_cast<int>(std::ceil(3 * sigma)));
    std::vector<float> k(static_cast<std::size_t>(2 * r + 1));
    double sum = 0;
    for (int i = -r; i <= r; ++i) sum += k[i + r] = static_cast<float>(std::exp(-i * i / (2 * sigma * sigma)));
    for (float& v : k) v = static_cast<float>(v / sum);
    return k;
}

// A separable convolution by `k`, rows then columns, the border extended by
// repeating the edge. The columns are summed row by row, over whole rows at
// a time.
std::vector<float> convolved(const std::uint8_t* in, int w, int h, const std::vector<float>& k) {
    const int r = static_cast<int>(k.size()) / 2;
    std::vector<float> rows(static_cast<std::size_t>(w) * h), out(rows.size(), 0.0f);
    std::vector<float> line(static_cast<std::size_t>(w + 2 * r));
    for (int y = 0; y < h; ++y) {
        const std::uint8_t* src = in + static_cast<std::size_t>(y) * w;
        // The row is copied with its repeated edges, so that the inner loop needs no clamp:
        // line[i] is pixel i − r, and tap i at x reads pixel x + i − r.
        for (int i = 0; i < w + 2 * r; ++i) line[i] = src[std::clamp(i - r, 0, w - 1)];
        // Tap by tap over the whole row, each pixel summed in the same order
        // as one pixel at a time.
        float* dst = rows.data() + static_cast<std::size_t>(y) * w;
        std::fill_n(dst, w, 0.0f);
        for (int i = 0; i <= 2 * r; ++i) {
            const float weight = k[i];
            const float* src = line.data() + i;
            for (int x = 0; x < w; ++x) dst[x] += weight * src[x];
        }
    }
    for (int y = 0; y < h; ++y) {
        float* dst = out.data() + static_cast<std::size_t>(y) * w;
        for (int i = 0; i <= 2 * r; ++i) {
            const float* src = rows.data() + static_cast<std::size_t>(std::clamp(y + i - r, 0, h - 1)) * w;
            const float weight = k[i];
            for (int x = 0; x < w; ++x) dst[x] += weight * src[x];
        }
    }
    return out;
}

}  // namespace

// The result stays in floats, row by row; blur_sigma measures slopes finer than one level on it.
std::vector<float> gaussian_blurred(const Image& grey, double sigma) {
    return convolved(grey.pixels.data(), grey.width, grey.height, gaussian_kernel(sigma));
}

// Estimates the blur of the edges in pixels by comparing the image's contrast with its steepest
// slopes. The result 0 has several meanings: too small an image, no measurable slope, or edges no
// softer than the smoothing applied here.
double blur_sigma(const Image& grey) {
    const int w = grey.width, h = grey.height;
    // The gradient needs a neighbour on each side; from 3 × 3 on there is at least one inner
    // pixel, so neither histogram is empty.
    if (w < 3 || h < 3) return 0;
    constexpr double SMOOTHING = 1.0;
    const std::vector<float> smooth = gaussian_blurred(grey, SMOOTHING);
    // Percentiles from histograms: of the levels, and of the gradient's
    // length in sixteenths of a level.
    constexpr int SLOPE_BINS = 16 * 256;
    std::vector<std::uint64_t> levels(256), slopes(SLOPE_BINS);
    // The blurred levels lie in 0–255: rounded by adding a half.
    for (float v : smooth) ++levels[static_cast<std::size_t>(std::clamp(static_cast<int>(v + 0.5f), 0, 255))];
    for (int y = 1; y < h - 1; ++y)
        for (int x = 1; x < w - 1; ++x) {
            const std::size_t i = static_cast<std::size_t>(y) * w + x;
            const double dx = smooth[i + 1] - smooth[i - 1], dy = smooth[i + w] - smooth[i - w];
            const double g = std::sqrt(dx * dx + dy * dy) / 2;
            // Rounded to the nearest sixteenth: a slope of 2.5 levels per pixel falls into bin 40.
            // The bin is divided by 16 again when the percentile is read.
            ++slopes[static_cast<std::size_t>(std::min(static_cast<long>(g * 16 + 0.5), long{SLOPE_BINS - 1}))];
        }
    const auto percentile = [](const std::vector<std::uint64_t>& hist, double q) {
        std::uint64_t total = 0;
        for (auto n : hist) total += n;
        // The rank counted from 0: of 1000 values, 0.95 asks for rank 949, and the first bin whose
        // running count exceeds it holds that value. An empty histogram would make total − 1 wrap
        // around.
        const auto want = static_cast<std::uint64_t>(q * static_cast<double>(total - 1));
        std::uint64_t seen = 0;
        for (std::size_t i = 0; i < hist.size(); ++i)
            if ((seen += hist[i]) > want) return static_cast<double>(i);
        return static_cast<double>(hist.size() - 1);
    };
    // Contrast: between the 5th and the 95th percentile of the levels.
    const double contrast = percentile(levels, 0.95) - percentile(levels, 0.05);
    // Slope: the 99.5th percentile, so that a few noisy pixels do not count as an edge.
    const double slope = percentile(slopes, 0.995) / 16;
    if (slope <= 0) return 0;
    // A step of height c blurred by sigma s is steepest at c / (s √(2π)).
    const double seen = contrast / (slope * std::sqrt(2 * std::numbers::pi));
    // Variances of successive blurs add up, so the smoothing's own is taken off. A contrast of 200
    // with a slope of 40 gives about 1.99 seen and 1.73 for the image itself. The lower limit of 0
    // keeps the root valid for sharper edges.
    return std::sqrt(std::max(seen * seen - SMOOTHING * SMOOTHING, 0.0));
}

// Evens out shading by dividing each pixel by the paper brightness estimated around it. Returns
// nullopt when that estimate is 255 everywhere, where the scaling would change nothing.
std::optional<Image> flatten_light(const Image& grey) {
    // The paper's brightness, on blocks of 8 × 8 pixels: the lightest value
    // of each block, then the lightest of the 5 × 5 blocks around it (a
    // symbol's light modules are never farther apart), smoothed over 3 × 3.
    constexpr int B = 8;
    const int w = grey.width, h = grey.height;
    // Rounded up, so a partial block at the right or bottom counts as well: 20 pixels make 3
    // blocks, the last one 4 wide.
    const int bw = (w + B - 1) / B, bh = (h + B - 1) / B;
    Image blocks = make_grey(bw, bh, 0);
    std::vector<std::uint8_t> lightest(static_cast<std::size_t>(w));
    for (int by = 0; by < bh; ++by) {
        // Holds the column maxima of one row of blocks only, so it starts again from 0 for each.
        std::fill(lightest.begin(), lightest.end(), 0);
        for (int y = by * B; y < std::min(by * B + B, h); ++y) {
            const std::uint8_t* row = grey.row(y);
            for (int x = 0; x < w; ++x) lightest[x] = std::max(lightest[x], row[x]);
        }
        std::uint8_t* dst = blocks.row(by);
        for (int bx = 0; bx < bw; ++bx)
            dst[bx] = *std::max_element(lightest.begin() + bx * B, lightest.begin() + std::min(bx * B + B, w));
    }
    // Two passes of the 3 × 3 maximum reach two blocks each way, which makes the 5 × 5
    // neighbourhood.
    const Image paper = box_mean(extreme3(extreme3(blocks, lighter), lighter), 1);
    if (min_value(paper) == 255) return std::nullopt;
    // Each pixel scaled by 255 / paper, in 16.16 fixed point per block.
    Image out = make_grey(w, h);
    std::vector<std::uint32_t> gain(static_cast<std::size_t>(bw));
    for (int y = 0; y < h; ++y) {
        if (y % B == 0) {
            const std::uint8_t* p = paper.row(y / B);
            // Paper of 200 gives a gain of 83558, which takes a pixel of 50 to 64 and one of 200
            // to 255. The floor of 1 avoids dividing by zero in black areas; even at that gain,
            // 255 times it plus the rounding half still fits 32 bits.
            for (int bx = 0; bx < bw; ++bx) gain[bx] = (255u << 16) / std::max<std::uint32_t>(p[bx], 1);
        }
        const std::uint8_t* in = grey.row(y);
        std::uint8_t* dst = out.row(y);
        for (int x = 0; x < w; ++x)
            dst[x] = static_cast<std::uint8_t>(std::min<std::uint32_t>(255, (in[x] * gain[x / B] + (1u << 15)) >> 16));
    }
    return out;
}

}  // namespace orvalis::recognition
