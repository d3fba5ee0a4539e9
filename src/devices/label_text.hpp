// Setting label text: glyphs of one face laid out character by character (no
// shaping or kerning), so that a line is exactly as wide when drawn as it was
// when measured for wrapping; line breaks and word wrapping.
#pragma once

#include <QList>
#include <QtGlobal>

#include <string>
#include <unordered_map>
#include <vector>

#include "devices/label_fonts.hpp"

class QPainter;

namespace orvalis::devices {

// The ink of a run of text drawn at the origin, and the pen's advance.
struct Extent {
    double left = 0, right = 0, advance = 0;
};
// `b` drawn right after `a`.
Extent concat(const Extent& a, const Extent& b);

struct Glyph {
    quint32 index = 0;
    Extent extent;
};

// Glyphs of one font, looked up once per character for one rendering.
class Typesetter {
public:
    explicit Typesetter(const LabelFont& font) : font_(font) {}

    const Glyph& glyph(char32_t c);
    Extent extent(const std::u32string& text);
    // Draws `text` with its left end at x and the top of the font's ascender at y.
    void draw(QPainter& painter, const std::u32string& text, double x, double y);

private:
    const LabelFont& font_;
    std::unordered_map<char32_t, Glyph> cache_;
};

std::u32string to_u32(const std::string& utf8);
std::string to_utf8(const std::u32string& text);

// Lines no wider than `limit` pixels (see _wrap_text).
std::vector<std::u32string> wrap_lines(const std::u32string& text, Typesetter& ts, double limit);
// Lines split at CR LF, CR and LF.
std::vector<std::u32string> split_line_breaks(const std::u32string& text);

// Width (right − left) and right edge of `text` drawn at the origin.
struct TextExtent {
    double width = 0;
    double right = 0;
};
TextExtent measure_text(const LabelFont& font, const std::string& text);

// Lines of `text` no wider than `max_width` pixels: words (split at runs of
// the code white-space set) joined with single spaces while they fit; a word
// whose right edge alone exceeds the limit is broken by characters, its last
// piece staying open for the next words. No words: the text as one line.
std::vector<std::string> _wrap_text(const std::string& text, const LabelFont& font, double max_width);

}  // namespace orvalis::devices
