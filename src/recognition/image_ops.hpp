// 8-bit image operations of the page decoder. The pixel rules follow the
// common image-library definitions exactly (luma weights, autocontrast,
// equalisation, median, thresholds, bicubic reduction), so every variant of a
// page is reproducible to the pixel.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace orvalis::recognition {

// Rows of width × channels bytes, top row first. channels is 1 (grey) or 3 (RGB).
struct Image {
    int width = 0;
    int height = 0;
    int channels = 1;
    std::vector<std::uint8_t> pixels;

    std::uint8_t* row(int y) { return pixels.data() + static_cast<std::size_t>(y) * width * channels; }
    const std::uint8_t* row(int y) const { return pixels.data() + static_cast<std::size_t>(y) * width * channels; }
};

Image make_grey(int width, int height, std::uint8_t fill = 255);

// ITU-R 601-2 luma: L = (R·19595 + G·38470 + B·7471 + 32768) >> 16. A grey
// image is returned as it is.
Image to_grey(const Image& image);
inline std::uint8_t luma(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    return static_cast<std::uint8_t>((r * 19595 + g * 38470 + b * 7471 + 0x8000) >> 16);
}

// The grey form of an image, converted once and not copied when already grey.
class GreyOf {
public:
    explicit GreyOf(const Image& image)
        : converted_(image.channels == 1 ? Image{} : to_grey(image)), grey_(image.channels == 1 ? image : converted_) {}
    GreyOf(const GreyOf&) = delete;
    GreyOf& operator=(const GreyOf&) = delete;
    const Image& operator*() const { return grey_; }
    const Image* operator->() const { return &grey_; }

private:
    Image converted_;
    const Image& grey_;
};

// Grey level → grey level. The variants below but the median are such maps,
// so they can be worked out from the histogram alone and applied where needed.
using Lut = std::array<std::uint8_t, 256>;
std::array<std::uint64_t, 256> histogram(const Image& grey);
// The histogram of the box of `width` × `height` pixels from (x, y), of every
// `step`-th pixel of every `step`-th row from its corner.
std::array<std::uint64_t, 256> histogram(const Image& grey, int x, int y, int width, int height, int step = 1);
Image apply_lut(const Image& grey, const Lut& lut);
Lut autocontrast_lut(const std::array<std::uint64_t, 256>& histogram);
Lut equalize_lut(const std::array<std::uint64_t, 256>& histogram);
Lut threshold_lut(int level);

// The darkest level becomes 0, the lightest 255, linearly in between (no cut-off).
Image autocontrast(const Image& grey);
// Histogram equalisation.
Image equalize(const Image& grey);
// 3 × 3 median; the border is extended by repeating the edge pixels.
Image median3(const Image& grey);
// 255 where the value is strictly greater than `level`, else 0.
Image threshold(const Image& grey, int level);
// Bicubic resampling (a = −0.5) with the support widened by the reduction
// factor, in 22-bit fixed point, horizontal pass first.
Image resize_bicubic(const Image& grey, int width, int height);
// The single pixel (x, y) of resize_bicubic(grey, width, height), computed alone.
std::uint8_t resize_bicubic_at(const Image& grey, int width, int height, int x, int y);

std::uint8_t min_value(const Image& grey);

// A copy of the `width` × `height` pixels at (x, y) (inside the image),
// inverted when asked, on a white border of `pad` pixels.
Image crop(const Image& grey, int x, int y, int width, int height, int pad = 0, bool invert = false);
// A symbol's `cols` × `rows` modules (`dark`: row-major from the top, 1 for a
// dark module) drawn clean, 3 × 3 pixels each, on a quiet zone of 2 modules:
// the image the symbol reader reads in its pure mode.
Image drawn_modules(const std::vector<std::uint8_t>& dark, int cols, int rows);

// ---- repairs of hard crops ----------------------------------------------------

// 3 × 3 grey closing of the ink: the darkest of each 3 × 3 neighbourhood, then
// the lightest of that. Light lines up to two pixels wide inside dark areas
// (a dead printhead dot) close; dark areas keep their size.
Image close_ink(const Image& grey);
// Doubled in both directions, bilinear.
Image upscale2(const Image& grey);
// Unsharp masking: 2 × pixel − the mean of the (2 radius + 1)² box around it, clamped.
Image sharpen(const Image& grey, int radius);
// The image blurred by a gaussian of `sigma` pixels, in floating point, row
// by row; the border is extended by repeating the edge pixels.
std::vector<float> gaussian_blurred(const Image& grey, double sigma);
// How far the image is out of focus: the sigma, in pixels, of the gaussian
// blur that would soften a sharp black-to-white edge to the steepest edge the
// image shows (its contrast over its steepest slope, both measured on the
// image lightly smoothed against noise). About 0.5 for a sharp drawing.
double blur_sigma(const Image& grey);
// Uneven light taken out: every pixel divided by the paper's local brightness
// (the lightest values within about 20 pixels, smoothed, on blocks of 8 × 8),
// scaled to 255. Nothing when the paper is white everywhere: the image is
// then its own flattened image.
std::optional<Image> flatten_light(const Image& grey);

}  // namespace orvalis::recognition
