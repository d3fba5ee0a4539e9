/*
 * Moves the scanner settings between a KeyboardScannerConfig and one JSON object in the state
 * store. Loading starts from the struct's defaults and lets each member replace its own only after
 * a check, so one bad member doesn't cost the others. Saving writes the values as given;
 * `normalized` applies the same ranges and substitute test to a config in memory.
 */
#include "settings/keyboard_scanner_config.hpp"

#include <algorithm>
#include <cstdint>

#include "common/json_text.hpp"
#include "common/utf8.hpp"
#include "state/state.hpp"

namespace orvalis::settings {
namespace {

constexpr const char* REG_KEY = "KeyboardScanner";

bool substitute_ok(const std::string& s) {
    if (s.empty() || !common::is_valid_utf8(s)) return false;
    // Counts characters, not bytes: eight Cyrillic letters pass, though they take 16 bytes.
    if (common::code_point_count(s) > static_cast<std::size_t>(MAX_GS_SUBSTITUTE_CHARS)) return false;
    // Without the cast, bytes from 0x80 up would be negative where char is signed and be refused
    // as control characters.
    for (const char c : s)
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F) return false;
    return common::trim(s) == s;
}

void read_flag(const common::Json& v, const char* name, bool& out) {
    const auto it = v.find(name);
    if (it != v.end() && it->is_boolean()) out = it->get<bool>();
}

// A whole JSON number, brought into [low, high]; anything else keeps `out`.
void read_number(const common::Json& v, const char* name, int low, int high, int& out) {
    const auto it = v.find(name);
    if (it == v.end()) return;
    if (it->is_number_unsigned()) {
        const auto u = it->get<std::uint64_t>();
        // Compared in 64 bits before narrowing: 4294967301 gives `high`, where a plain cast to int
        // would wrap to 5.
        out = u > static_cast<std::uint64_t>(high) ? high : std::max(low, static_cast<int>(u));
    } else if (it->is_number_integer()) {
        // Negative numbers arrive here and become `low`; a fraction such as 35.5 passes neither
        // test, so `out` stays.
        out = static_cast<int>(std::clamp<std::int64_t>(it->get<std::int64_t>(), low, high));
    }
}

}  // namespace

KeyboardScannerConfig load_keyboard_scanner_config() {
    const common::Json v = state::get(REG_KEY);
    KeyboardScannerConfig c;
    if (!v.is_object()) return c;
    read_flag(v, "enabled", c.enabled);
    read_number(v, "max_key_gap_ms", MIN_MAX_KEY_GAP_MS, MAX_MAX_KEY_GAP_MS, c.max_key_gap_ms);
    read_number(v, "min_length", MIN_MIN_LENGTH, MAX_MIN_LENGTH, c.min_length);
    const std::string substitute = common::text_member(v, "gs_substitute");
    if (substitute_ok(substitute)) c.gs_substitute = substitute;
    read_flag(v, "restore_missing_gs", c.restore_missing_gs);
    return c;
}

void save_keyboard_scanner_config(const KeyboardScannerConfig& config) {
    common::Json v = common::Json::object();
    v["enabled"] = config.enabled;
    v["max_key_gap_ms"] = config.max_key_gap_ms;
    v["min_length"] = config.min_length;
    v["gs_substitute"] = config.gs_substitute;
    v["restore_missing_gs"] = config.restore_missing_gs;
    state::set(REG_KEY, v);
}

KeyboardScannerConfig normalized(KeyboardScannerConfig config) {
    config.max_key_gap_ms = std::clamp(config.max_key_gap_ms, MIN_MAX_KEY_GAP_MS, MAX_MAX_KEY_GAP_MS);
    config.min_length = std::clamp(config.min_length, MIN_MIN_LENGTH, MAX_MIN_LENGTH);
    // An empty substitute fails the test too, and clearing it changes nothing.
    if (!substitute_ok(config.gs_substitute)) config.gs_substitute.clear();
    return config;
}

}  // namespace orvalis::settings
