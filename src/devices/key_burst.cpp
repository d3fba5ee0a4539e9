/*
 * Separates scanner bursts from typing by timing and length. Each key fed is first checked against
 * the time of the one before, then either ends the burst or joins the held text. The detector
 * stores only text, a count and the last key's time; the caller keeps the real key events and must
 * act on each answer to stay in step.
 */
#include "devices/key_burst.hpp"

#include "analysis/group_separators.hpp"
#include "analysis/keyboard_layout.hpp"
#include "analysis/marking_code.hpp"
#include "common/utf8.hpp"

namespace orvalis::devices {
namespace {

// The lead bytes of U+0400–U+047F, where the Russian letters are.
bool has_cyrillic(std::string_view text) {
    // In valid UTF-8 these two values occur only as lead bytes, never as continuation bytes, so a
    // plain byte scan cannot match inside another character.
    for (const char c : text)
        if (c == '\xD0' || c == '\xD1') return true;
    return false;
}

}  // namespace

KeyBurstDetector::KeyBurstDetector(const settings::KeyboardScannerConfig& config)
    : config_(settings::normalized(config)) {}

BurstStep KeyBurstDetector::feed(const BurstKey& key) {
    BurstStep step;
    const auto min_length = static_cast<std::size_t>(config_.min_length);
    if (keys_ > 0) {
        const std::int64_t gap = key.time_ms - last_ms_;
        // The longer wait applies only to a terminator. With min_length 10 and max_key_gap_ms 30,
        // Enter 80 ms after the twelfth key still ends a scan, while a letter at 80 ms releases
        // the twelve.
        const bool ends_burst = key.kind == BurstKey::Kind::Terminator && keys_ >= min_length;
        const std::int64_t allowed = ends_burst ? BURST_END_WAIT_MS : config_.max_key_gap_ms;
        if (gap < 0 || gap > allowed) step.release_held = release();
    }
    if (key.kind == BurstKey::Kind::Terminator) {
        if (keys_ >= min_length) {
            // The code is worked out before forget() clears the typed text.
            std::string code = burst_code(typed_, config_);
            if (!code.empty()) step.code = std::move(code);
            step.key = BurstStep::Key::Swallow;
            forget();
            return step;
        }
        // Set only when true, so that a release already made by the gap test above is not
        // overwritten.
        if (release()) step.release_held = true;
        step.key = BurstStep::Key::Pass;
        return step;
    }
    // A count still at the limit means the gap test released nothing. The new key then starts a
    // fresh burst.
    if (keys_ == MAX_BURST_KEYS) step.release_held = release();
    typed_ += key.kind == BurstKey::Kind::GroupSeparator ? std::string_view("\x1D") : std::string_view(key.text);
    ++keys_;
    last_ms_ = key.time_ms;
    step.key = BurstStep::Key::Hold;
    return step;
}

bool KeyBurstDetector::release() {
    const bool had = keys_ > 0;
    forget();
    return had;
}

bool KeyBurstDetector::expire(std::int64_t now_ms) {
    const std::optional<std::int64_t> wait = wait_ms();
    // A wait of exactly the limit keeps the keys, as in feed().
    if (!wait || now_ms - last_ms_ <= *wait) return false;
    forget();
    return true;
}

std::optional<std::int64_t> KeyBurstDetector::wait_ms() const {
    if (keys_ == 0) return std::nullopt;
    return keys_ >= static_cast<std::size_t>(config_.min_length) ? BURST_END_WAIT_MS
                                                                  : static_cast<std::int64_t>(config_.max_key_gap_ms);
}

// last_ms_ may stay stale, since it is read only while keys are held.
void KeyBurstDetector::forget() {
    typed_.clear();
    keys_ = 0;
}

std::string burst_code(std::string_view typed, const settings::KeyboardScannerConfig& config) {
    std::string text(typed);
    if (has_cyrillic(text))
        if (std::optional<std::string> latin = analysis::latin_from_russian_layout(text)) text = std::move(*latin);
    // Trimming follows the substitution, so a substitute typed at either end is removed as a
    // separator too.
    text = common::trim(analysis::group_separators_from_substitute(text, config.gs_substitute));
    if (config.restore_missing_gs)
        if (std::optional<std::string> restored = analysis::restore_group_separators(text)) text = std::move(*restored);
    return text;
}

}  // namespace orvalis::devices
