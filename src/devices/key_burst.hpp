// Codes typed by a barcode scanner that works as a keyboard. Such a scanner
// types a code as a burst of keys, a few milliseconds apart, ended by Enter
// or Tab; a person leaves far longer pauses between keys. KeyBurstDetector
// is fed the keys as the window sees them and tells which keys make a scan
// and which belong to the user.
//
// The first keys of a burst look like any typing, so they cannot go on to
// the focused field at once: the caller holds every key the detector answers
// Hold, in order, and the detector decides their fate later.
//   - The next key comes within max_key_gap_ms: it is held too.
//   - Enter or Tab comes in time after at least min_length held keys: they
//     were a scan. The held keys and the terminator are dropped and the code
//     is returned.
//   - A key comes after a longer pause, or Enter or Tab after fewer keys, or
//     a key that takes no part in codes (an arrow, Backspace, a shortcut: the
//     caller calls release()): the held keys were typing. The caller delivers
//     them to their widget as they were, oldest first, before the new key.
//   - No key comes at all: once wait_ms() has passed since the last one,
//     expire() releases them the same way. A person's keys thus reach the
//     field at most max_key_gap_ms late, in their order, and never make a code.
// Once min_length keys have come in time the burst is a machine's, so its
// terminator may take longer: up to BURST_END_WAIT_MS, as some scanners pause
// before it. A burst that never ends (a scanner set to send no terminator) is
// released as typing after that wait: its text lands in the focused field as
// it would without the detector; nothing is lost.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "settings/keyboard_scanner_config.hpp"

namespace orvalis::devices {

// How long a burst of at least min_length keys waits for its terminator.
inline constexpr std::int64_t BURST_END_WAIT_MS = 100;
// The most keys held at once; a Data Matrix holds at most 1,556 characters.
// A longer burst is no code: its keys are released as typing.
inline constexpr std::size_t MAX_BURST_KEYS = 2048;

// One key press, as the window saw it.
struct BurstKey {
    enum class Kind {
        Text,            // a key that types `text`
        GroupSeparator,  // Ctrl+] or any key that types 0x1D
        Terminator,      // Enter or Tab
    };
    Kind kind = Kind::Text;
    std::string text;  // UTF-8; for Text only
    // When the key was pressed, in milliseconds of any clock that only goes
    // forward; a key earlier than the one before counts as a long pause.
    std::int64_t time_ms = 0;
};

// What the caller does with the keys after one was fed.
struct BurstStep {
    enum class Key {
        Pass,     // let the key go on to its widget
        Hold,     // keep it back, after the keys already held
        Swallow,  // drop it: it ended a scan, and the held keys are dropped with it
    };
    // Deliver the keys held so far first: they were typing.
    bool release_held = false;
    Key key = Key::Pass;
    // With Swallow: the code (burst_code); nothing when the burst held only
    // white space.
    std::optional<std::string> code;
};

class KeyBurstDetector {
public:
    // The config is used normalized (settings::normalized); `enabled` is the
    // caller's business.
    explicit KeyBurstDetector(const settings::KeyboardScannerConfig& config = {});

    const settings::KeyboardScannerConfig& config() const { return config_; }

    BurstStep feed(const BurstKey& key);
    // A key that takes no part in codes, or anything else that shows the held
    // keys were typing: forgets them. True when there were any (the caller
    // delivers them).
    bool release();
    // No key came since the last one until `now_ms` (the keys' clock): once
    // more than wait_ms() has passed, forgets the held keys and returns true
    // (the caller delivers them).
    bool expire(std::int64_t now_ms);
    // How long after the last key the held keys wait for the next one;
    // nothing when no key is held.
    std::optional<std::int64_t> wait_ms() const;
    std::size_t held() const { return keys_; }

private:
    void forget();

    settings::KeyboardScannerConfig config_;
    std::string typed_;  // the held keys' text, 0x1D for a separator key
    std::size_t keys_ = 0;
    std::int64_t last_ms_ = 0;
};

// The code a scan typed, from the text of its keys: when the text holds
// Cyrillic letters (the Russian layout was on) it is read back as typed in
// the Latin layout (analysis::latin_from_russian_layout); then the
// substitute becomes the separator, white space and separators at either end
// go (common::trim), and a code that lost its separators gets them back when
// `restore_missing_gs` is set (analysis::restore_group_separators).
std::string burst_code(std::string_view typed, const settings::KeyboardScannerConfig& config);

}  // namespace orvalis::devices
