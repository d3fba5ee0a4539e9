// Recognition modes: how hard a document's pages are searched.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace orvalis::recognition {

enum class Mode { Fast, Balanced, Quality };

struct RecognitionMode {
    Mode mode;
    std::string_view key;   // "fast", "balanced", "quality"
    std::string_view name;  // shown to the user
    double zoom;            // of 72 dpi
    int timeout;            // libdmtx time-out per pass, ms
    int variants;           // preprocessing variants after the first pass
};

// One row a mode, in the order of Mode.
inline constexpr std::array<RecognitionMode, 3> RECOGNITION_MODES{{
    {Mode::Fast, "fast", "⚡ Быстрый", 2.0, 800, 3},
    {Mode::Balanced, "balanced", "⚖️ Сбалансированный", 2.5, 2200, 6},
    {Mode::Quality, "quality", "🎯 Максимум", 2.5, 3000, 6},
}};

// The row of `mode`.
constexpr const RecognitionMode& recognition_mode(Mode mode) {
    return RECOGNITION_MODES[static_cast<std::size_t>(mode)];
}

// The mode a document gets from the number of codes found on its first page:
// 0–5 fast, 6–20 balanced, 21 or more quality.
constexpr Mode mode_for_first_page(int codes_on_first_page) {
    if (codes_on_first_page <= 5) return Mode::Fast;
    if (codes_on_first_page <= 20) return Mode::Balanced;
    return Mode::Quality;
}

// Zoom of a recheck: the quality zoom × 1.5 (270 dpi).
inline constexpr double RECHECK_ZOOM = 2.5 * 1.5;

static_assert(recognition_mode(Mode::Fast).mode == Mode::Fast && recognition_mode(Mode::Balanced).mode == Mode::Balanced &&
              recognition_mode(Mode::Quality).mode == Mode::Quality);

}  // namespace orvalis::recognition
