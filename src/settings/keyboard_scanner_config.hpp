// The stored settings of scanners that work as a keyboard: whether the window
// listens for their codes, what tells a scanner's keys from a person's, and
// how a code's group separators arrive. Plain data and the store; the keys
// themselves are the devices' and the window's business.
#pragma once

#include <string>

namespace orvalis::settings {

// A scanner types a whole code within a few milliseconds per key; a person,
// however fast, leaves 80 ms and more between most keys. 35 ms leaves room
// for scanners that pace their keys and for a busy machine, and stays under
// the gaps of typing.
inline constexpr int DEFAULT_MAX_KEY_GAP_MS = 35;
inline constexpr int MIN_MAX_KEY_GAP_MS = 5;
inline constexpr int MAX_MAX_KEY_GAP_MS = 100;
// Six keys in a row, each within the gap, are beyond any typist; the shortest
// codes scanned (EAN-8) are longer.
inline constexpr int DEFAULT_MIN_LENGTH = 6;
inline constexpr int MIN_MIN_LENGTH = 2;
inline constexpr int MAX_MIN_LENGTH = 64;
// The longest substitute for the group separator, in characters.
inline constexpr int MAX_GS_SUBSTITUTE_CHARS = 8;

struct KeyboardScannerConfig {
    bool enabled = true;
    // The longest pause between two keys of one code.
    int max_key_gap_ms = DEFAULT_MAX_KEY_GAP_MS;
    // The fewest keys before Enter or Tab that make a code.
    int min_length = DEFAULT_MIN_LENGTH;
    // What the scanner types in place of the group separator ("~", "<GS>");
    // empty when it sends the separator itself (Ctrl+]) or drops it.
    std::string gs_substitute;
    // A code that lost its separators gets them back where its structure
    // shows them (analysis::restore_group_separators).
    bool restore_missing_gs = true;
};

// From the state key "KeyboardScanner"; the defaults for anything but an
// object. A member missing or of the wrong kind keeps its default: "enabled"
// and "restore_missing_gs" read only the JSON values true and false, the
// numbers only whole JSON numbers (brought into MIN_…–MAX_… when outside),
// "gs_substitute" only valid UTF-8 text of 1 to MAX_GS_SUBSTITUTE_CHARS
// characters with no control character, no space and no white space at
// either end.
KeyboardScannerConfig load_keyboard_scanner_config();
// Stores {"enabled", "max_key_gap_ms", "min_length", "gs_substitute",
// "restore_missing_gs"} in that order.
void save_keyboard_scanner_config(const KeyboardScannerConfig& config);

// The config with its numbers brought into their ranges and a substitute
// the load would not accept emptied.
KeyboardScannerConfig normalized(KeyboardScannerConfig config);

}  // namespace orvalis::settings
