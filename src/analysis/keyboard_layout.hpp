// Text typed on the wrong keyboard layout. A scanner that works as a keyboard
// sends keys, not characters: with the Russian layout active, a code's Latin
// letters and some of its punctuation arrive as Cyrillic letters and other
// punctuation of the same keys.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace orvalis::analysis {

// The text as the same keys would type it in the Latin (US) layout, read as
// typed in the standard Russian layout (ЙЦУКЕН): every Cyrillic letter, in
// either case, becomes its key's Latin character ("й" → "q", "Ф" → "A",
// "ж" → ";", "Б" → "<", "ё" → "`"), and so does the punctuation the two
// layouts place on other keys ("." → "/", "," → "?", "\"" → "@", "№" → "#",
// ";" → "$", ":" → "^", "?" → "&", "/" → "|"). Everything else is kept as it
// is, including bytes that are not valid UTF-8. Nothing when no character
// changes.
std::optional<std::string> latin_from_russian_layout(std::string_view text);

}  // namespace orvalis::analysis
