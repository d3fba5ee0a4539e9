// The page decoder: one page image in, the distinct Data Matrix payloads on it
// out, in reading order (rows top to bottom, each row left to right).
#pragma once

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "recognition/image_ops.hpp"
#include "recognition/pdf_document.hpp"

namespace orvalis::recognition {

using StopCheck = std::function<bool()>;
// Receives the console trace of a page, fragment by fragment.
using TraceSink = std::function<void(std::string_view)>;

// One code found on a page, with the centre and side of its symbol in
// fractions of the page's height (x too), so that finds at different zooms
// can be merged and ordered.
struct PageCode {
    std::string text;
    double x = 0, y = 0, size = 0;
    double tilt = 0;  // degrees its symbol's sides turn from the page's axes, 0 to 45
};

// A place on a page image, in pixels of that image.
struct PixelBox {
    double x = 0, y = 0, width = 0, height = 0;
};

// The area two boxes share; 0 when they do not meet.
inline double shared_area(const PixelBox& a, const PixelBox& b) {
    const double w = std::min(a.x + a.width, b.x + b.width) - std::max(a.x, b.x);
    const double h = std::min(a.y + a.height, b.y + b.height) - std::max(a.y, b.y);
    return w > 0 && h > 0 ? w * h : 0;
}

// Grey variants in their fixed order: grey, autocontrast, equalised, 3 × 3
// median, threshold 140, threshold 200; cut to `num_variants`.
std::vector<Image> generate_variants(const Image& image, int num_variants = 6);

// True when not a single pixel of the page reduced to a quarter of its width
// and height (bicubic) is darker than 201. Failures count as "not blank".
bool is_blank_page(const Image& image);

// The decode loop, its trace line going to the diagnostics sink.
std::vector<std::string> decode_datamatrix(const Image& image, std::string_view label, int timeout = 3000,
                                           int num_variants = 6, int expected = 0,
                                           const StopCheck& should_stop = {});

// The decode loop with its trace sent to `trace`. `blank` is the page's blank
// test when the caller has already made it. When `unread` is given it
// receives the places that looked like a symbol but gave no code (the ink of
// each; none holds a symbol read), as far as the engine tells them (zxing-cpp
// does); without it, nothing of the kind is gathered. `read_before`, when
// given, are the codes of the page read already (a page read again larger):
// only codes besides them are returned, and `expected` counts them too.
std::vector<PageCode> decode_page(const Image& image, std::string_view label, int timeout, int num_variants,
                                  int expected, const StopCheck& should_stop, const TraceSink& trace,
                                  std::optional<bool> blank = std::nullopt, std::vector<PixelBox>* unread = nullptr,
                                  const std::vector<PageCode>* read_before = nullptr);

// A trace that sends each finished line to the diagnostics sink.
TraceSink diagnostics_trace();
// Sends the finished lines of a collected trace to the diagnostics sink.
void emit_trace(std::string_view text);

// Orders codes by their symbols' positions: rows top to bottom, each row left to right.
void sort_reading_order(std::vector<PageCode>& codes);

// Codes of payload bytes: decoded as UTF-8 with replacement and trimmed.
std::string code_from_payload(std::string_view bytes);

}  // namespace orvalis::recognition
