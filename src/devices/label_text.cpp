/*
 * Lays out label text glyph by glyph and breaks it into lines that fit a pixel limit. UTF-8 input
 * is decoded to code points, a Typesetter turns each of them into a glyph with its ink extent, and
 * concat adds the extents up from left to right. Measuring and drawing step by the same cached
 * advances, which keeps their positions in agreement. The Typesetter holds a reference to its
 * font, so the font must outlive it.
 */
#include "devices/label_text.hpp"

#include <QGlyphRun>
#include <QPainter>
#include <QString>

#include <algorithm>
#include <cmath>

#include "common/utf8.hpp"

namespace orvalis::devices {

// Both edges of b shift by a's advance before the outer edges are taken. With a = {0, 10, 9} and b
// = {-1, 8, 7} the result is {0, 17, 16}.
Extent concat(const Extent& a, const Extent& b) {
    return {std::min(a.left, a.advance + b.left), std::max(a.right, a.advance + b.right), a.advance + b.advance};
}

const Glyph& Typesetter::glyph(char32_t c) {
    auto it = cache_.find(c);
    if (it != cache_.end()) return it->second;
    // If Qt gives no index, the glyph stays at index 0 with a zero extent, and that result is
    // cached as well.
    Glyph g;
    const QList<quint32> indexes = font_.raw.glyphIndexesForString(QString::fromUcs4(&c, 1));
    if (!indexes.isEmpty()) {
        g.index = indexes.front();
        const QList<QPointF> advances = font_.raw.advancesForGlyphIndexes(QList<quint32>{g.index});
        g.extent.advance = advances.isEmpty() ? 0 : advances.front().x();
        const QRectF ink = font_.raw.boundingRect(g.index);
        g.extent.left = ink.isEmpty() ? 0 : std::min(0.0, ink.left());
        g.extent.right = ink.isEmpty() ? g.extent.advance : std::max(g.extent.advance, ink.right());
    }
    // The returned reference stays valid while the cache grows, because unordered_map does not
    // move its elements on rehashing.
    return cache_.emplace(c, g).first->second;
}

Extent Typesetter::extent(const std::u32string& text) {
    Extent e;
    for (char32_t c : text) e = concat(e, glyph(c).extent);
    return e;
}

void Typesetter::draw(QPainter& painter, const std::u32string& text, double x, double y) {
    if (text.empty()) return;
    QList<quint32> indexes;
    QList<QPointF> positions;
    double pen = 0;
    for (char32_t c : text) {
        const Glyph& g = glyph(c);
        indexes.push_back(g.index);
        positions.push_back(QPointF(pen, 0));
        pen += g.extent.advance;
    }
    QGlyphRun run;
    run.setRawFont(font_.raw);
    run.setGlyphIndexes(indexes);
    run.setPositions(positions);
    // Qt places a glyph run by its baseline, so the rounded ascent is added to y, which is the top
    // of the text.
    painter.drawGlyphRun(QPointF(x, y + std::round(font_.raw.ascent())), run);
}

std::u32string to_u32(const std::string& utf8) {
    const QList<uint> ucs4 = QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())).toUcs4();
    return std::u32string(ucs4.begin(), ucs4.end());
}

std::string to_utf8(const std::u32string& text) {
    return QString::fromUcs4(text.data(), static_cast<qsizetype>(text.size())).toStdString();
}

std::vector<std::u32string> wrap_lines(const std::u32string& text, Typesetter& ts, double limit) {
    std::vector<std::u32string> words;
    std::u32string word;
    for (char32_t c : text) {
        if (common::is_code_space(c)) {
            if (!word.empty()) words.push_back(std::move(word)), word.clear();
        } else {
            word.push_back(c);
        }
    }
    if (!word.empty()) words.push_back(std::move(word));
    // Empty or all-space text comes back unchanged, so the result has at least one line.
    if (words.empty()) return {text};

    std::vector<std::u32string> lines;
    std::u32string line;
    Extent line_extent;
    const Extent space = ts.glyph(U' ').extent;
    for (const std::u32string& w : words) {
        const Extent we = ts.extent(w);
        // The joining space counts towards the width only when the line already holds a word.
        const Extent candidate = line.empty() ? we : concat(concat(line_extent, space), we);
        if (candidate.right - candidate.left <= limit) {
            if (!line.empty()) line.push_back(U' ');
            line += w;
            line_extent = candidate;
            continue;
        }
        if (!line.empty()) lines.push_back(std::move(line));
        line.clear();
        line_extent = Extent{};
        if (we.right > limit) {
            std::u32string piece;
            Extent piece_extent;
            for (char32_t c : w) {
                const Extent next = concat(piece_extent, ts.glyph(c).extent);
                // The first character of a piece is accepted even if it is wider than the limit;
                // otherwise an empty piece would be emitted before it.
                if (next.right <= limit || piece.empty()) {
                    piece.push_back(c);
                    piece_extent = next;
                } else {
                    lines.push_back(std::move(piece));
                    piece.assign(1, c);
                    piece_extent = concat(Extent{}, ts.glyph(c).extent);
                }
            }
            line = std::move(piece);
            line_extent = piece_extent;
        } else {
            line = w;
            line_extent = we;
        }
    }
    if (!line.empty()) lines.push_back(std::move(line));
    return lines;
}

std::vector<std::u32string> split_line_breaks(const std::u32string& text) {
    std::vector<std::u32string> lines(1);
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char32_t c = text[i];
        if (c == U'\r' || c == U'\n') {
            // CR LF counts as one break: "a\r\n\nb" gives "a", an empty line and "b".
            if (c == U'\r' && i + 1 < text.size() && text[i + 1] == U'\n') ++i;
            lines.emplace_back();
        } else {
            lines.back().push_back(c);
        }
    }
    return lines;
}

TextExtent measure_text(const LabelFont& font, const std::string& text) {
    Typesetter ts(font);
    const Extent e = ts.extent(to_u32(text));
    return {e.right - e.left, e.right};
}

std::vector<std::string> _wrap_text(const std::string& text, const LabelFont& font, double max_width) {
    Typesetter ts(font);
    std::vector<std::string> out;
    for (const std::u32string& line : wrap_lines(to_u32(text), ts, max_width)) out.push_back(to_utf8(line));
    return out;
}

}  // namespace orvalis::devices
