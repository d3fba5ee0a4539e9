// Recognition modes: how hard a document's pages are searched.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace orvalis::recognition {

struct RecognitionMode {
    std::string_view key;
    std::string_view name;  // shown to the user
    double zoom;            // of 72 dpi
    int timeout;            // libdmtx time-out per pass, ms
    int variants;           // preprocessing variants after the first pass
};

inline constexpr std::array<RecognitionMode, 3> RECOGNITION_MODES{{
    {"fast", "⚡ Быстрый", 2.0, 800, 3},
    {"balanced", "⚖️ Сбалансированный", 2.5, 2200, 6},
    {"quality", "🎯 Максимум", 2.5, 3000, 6},
}};

// The row of `key` ("fast", "balanced" or "quality"); throws std::out_of_range otherwise.
const RecognitionMode& recognition_mode(std::string_view key);

// The mode a document gets from the number of codes found on its first page:
// 0–5 "fast", 6–20 "balanced", 21 or more "quality".
const RecognitionMode& mode_for_first_page(int codes_on_first_page);

// Zoom of a recheck: the "quality" zoom × 1.5 (270 dpi).
inline constexpr double RECHECK_ZOOM = 2.5 * 1.5;

}  // namespace orvalis::recognition
