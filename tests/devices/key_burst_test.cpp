// The keys of a keyboard-mode scanner told from a person's, on keys with
// made-up times: what reaches the focused field and which codes come out.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "devices/key_burst.hpp"
#include "support/marking_codes.hpp"

namespace orvalis::devices {
namespace {
using settings::KeyboardScannerConfig;
using Kind = BurstKey::Kind;

// Ends a field of variable length inside a marking code. In the rows below it arrives as a key of
// its own, as substitute text, or not at all.
const std::string GS = "\x1D";

using test::gtin;

const std::string G1 = gtin("0460123456789");
// Exactly 44 base64 characters, with `+`, `/` and `=` among them, so a scan has to carry more than
// letters and digits.
const std::string SIG44 = "MEUCIQDx4kHX/pL7e0b+qz9Jd2mXk3vA8f1wq0Tn5rY=";
const std::string TOBACCO = "01" + G1 + "21" + "AbCdEfG" + GS + "93dGVz";
// Two separators, one after the 13-character serial and one before 92. The typed form used below
// drops both, and the detector has to find both places again from the text.
const std::string SHOES = "01" + G1 + "21" + "5Ab'Cd%ef(9-_" + GS + "91EE10" + GS + "92" + SIG44;

// A key with the pause before it and what the field shows when it gets it.
struct Key {
    Kind kind;
    std::string text;
    // Counted from the key before, not from the start; `play` adds the gaps up into the times that
    // the detector sees.
    int gap_ms;
    std::string shown;
};
using Keys = std::vector<Key>;

// One Text key per character of UTF-8 `text`, each `gap_ms` after the one before.
Keys typed(const std::string& text, int gap_ms) {
    Keys keys;
    for (std::size_t i = 0; i < text.size();) {
        // Bytes of the form 10xxxxxx continue a UTF-8 character, so n grows over them: «Ф» (D0 A4)
        // becomes one key with two bytes of text, «A» one key with one. Cutting by bytes would
        // double the key count of the Russian rows.
        std::size_t n = 1;
        while (i + n < text.size() && (static_cast<unsigned char>(text[i + n]) & 0xC0) == 0x80) ++n;
        const std::string c = text.substr(i, n);
        keys.push_back({Kind::Text, c, gap_ms, c});
        i += n;
    }
    return keys;
}
Keys fast(const std::string& text) { return typed(text, 4); }
Keys slow(const std::string& text) { return typed(text, 120); }
// The text is empty because the key's kind says it all; the sign in `shown` lets a row check where
// in the field the key landed.
Key enter(int gap_ms = 4) { return {Kind::Terminator, "", gap_ms, "⏎"}; }
Key tab(int gap_ms = 4) { return {Kind::Terminator, "", gap_ms, "⇥"}; }
// Should this key ever be let through to the field, "[GS]" would show up in the compared text.
Key ctrl_gs(int gap_ms = 4) { return {Kind::GroupSeparator, "", gap_ms, "[GS]"}; }

// The pause of b's first key then runs from a's last key: in `slow("4") + fast("60")` the 6 comes
// 4 ms after the 4, so the two can belong to one burst.
Keys operator+(Keys a, const Keys& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
Keys operator+(Keys a, const Key& b) {
    a.push_back(b);
    return a;
}

struct Outcome {
    std::string field;  // what the focused field got, in order
    std::vector<std::string> codes;
};

// Feeds the keys the way the window does: its timer lets held keys go once
// their wait is over, before the next key; after the last key it waits long.
Outcome play(const Keys& keys, const KeyboardScannerConfig& config = {}) {
    KeyBurstDetector detector(config);
    Outcome out;
    // Mirrors what the detector holds, as the window would have to: the detector says when to let
    // keys go, and the caller keeps what they show.
    std::vector<std::string> held;
    const auto deliver_held = [&] {
        for (const std::string& s : held) out.field += s;
        held.clear();
    };
    std::int64_t t = 1000;
    for (const Key& k : keys) {
        t += k.gap_ms;
        // Must come before `feed`: keys whose wait ran out during the pause belong in the field
        // ahead of the new key.
        if (detector.expire(t)) deliver_held();
        const BurstStep step = detector.feed({k.kind, k.text, t});
        EXPECT_FALSE(step.release_held && held.empty()) << "released keys it did not hold";
        // The held keys go before the key itself is handled, otherwise a passed Enter would land
        // in front of the digits typed before it.
        if (step.release_held) deliver_held();
        switch (step.key) {
        case BurstStep::Key::Pass:
            out.field += k.shown;
            break;
        case BurstStep::Key::Hold:
            held.push_back(k.shown);
            break;
        // The terminator of a scan: neither it nor the held keys reach the field, and a code comes
        // out instead. A burst without a code is recorded as "<пусто>", so that it differs from no
        // burst at all.
        case BurstStep::Key::Swallow:
            held.clear();
            out.codes.push_back(step.code.value_or("<пусто>"));
            break;
        }
        // After each key both sides must agree on the count, or a later release would give the
        // field too many keys or too few.
        EXPECT_EQ(detector.held(), held.size());
    }
    // Ten seconds is far past the waits, so a burst without a terminator still ends up in the
    // field.
    if (detector.expire(t + 10'000)) deliver_held();
    EXPECT_TRUE(held.empty());
    return out;
}

TEST(KeyBurst, ScansAndTyping) {
    const std::string tobacco_typed = "01" + G1 + "21" + "AbCdEfG";
    const std::string shoes_typed = "01" + G1 + "21" + "5Ab'Cd%ef(9-_" + "91EE10" + "92" + SIG44;
    // The tobacco code typed with the Russian layout on: each Latin letter
    // comes as the Cyrillic letter of its key.
    const std::string tobacco_russian = "01" + G1 + "21" + "ФиСвУаП";
    KeyboardScannerConfig tilde;
    tilde.gs_substitute = "~";
    KeyboardScannerConfig word;
    word.gs_substitute = "<GS>";
    KeyboardScannerConfig no_restore;
    no_restore.restore_missing_gs = false;
    // The rows with a 50 ms pace run with this limit and with the default one: under 60 they make
    // a scan, under the default they are typing.
    KeyboardScannerConfig wide_gap;
    wide_gap.max_key_gap_ms = 60;
    KeyboardScannerConfig long_min;
    long_min.min_length = 10;
    // Five quick keys are typing and six a scan, which pins the default min_length. In "typing,
    // then a scan" the 4 comes 120 ms after b but only 4 ms before the 6, so it opens the burst
    // and the field keeps just "ab". In "a burst broken by a pause" the ten digits are let go
    // during the 200 ms, and the c held when Enter comes is too short a burst to be a code.
    const struct {
        const char* what;
        Keys keys;
        KeyboardScannerConfig config;
        std::string field;
        std::vector<std::string> codes;
    } rows[] = {
        {"scan ended by Enter", fast(tobacco_typed) + ctrl_gs() + fast("93dGVz") + enter(), {}, "", {TOBACCO}},
        {"scan ended by Tab", fast(tobacco_typed) + ctrl_gs() + fast("93dGVz") + tab(), {}, "", {TOBACCO}},
        {"two scans in a row", fast("4601234567893") + enter() + fast("4601234567893") + enter(), {}, "",
         {"4601234567893", "4601234567893"}},
        {"typing", slow("0104601") + enter(150), {}, "0104601⏎", {}},
        {"typing with one quick pair of keys", slow("abc") + typed("de", 20) + slow("f") + enter(150), {}, "abcdef⏎",
         {}},
        {"Tab while typing moves on", slow("ab") + tab(150) + slow("c"), {}, "ab⇥c", {}},
        {"a burst shorter than min_length", fast("12345") + enter(), {}, "12345⏎", {}},
        {"a burst of exactly min_length", fast("123456") + enter(), {}, "", {"123456"}},
        {"a burst that never ends", fast("4601234567893"), {}, "4601234567893", {}},
        {"a pause before the terminator within the end wait", fast("4601234567893") + enter(80), {}, "",
         {"4601234567893"}},
        {"a pause before the terminator beyond it", fast("4601234567893") + enter(150), {}, "4601234567893⏎", {}},
        {"typing, then a scan", slow("ab") + slow("4") + fast("601234567893") + enter(), {}, "ab", {"4601234567893"}},
        {"a burst broken by a pause", fast("1234567890") + typed("abc", 200) + enter(), {}, "1234567890abc⏎", {}},
        {"a slow key after a short burst", fast("123") + slow("4") + enter(), {}, "1234⏎", {}},
        {"substitute ~", fast(tobacco_typed + "~93dGVz") + enter(), tilde, "", {TOBACCO}},
        {"substitute <GS>", fast(tobacco_typed + "<GS>93dGVz") + enter(), word, "", {TOBACCO}},
        {"~ kept without a substitute set", fast(tobacco_typed + "~93dGVz") + enter(), {}, "",
         {tobacco_typed + "~93dGVz"}},
        {"lost separators put back", fast(shoes_typed) + enter(), {}, "", {SHOES}},
        {"lost separators kept when not restored", fast(shoes_typed) + enter(), no_restore, "", {shoes_typed}},
        {"Russian layout", fast(tobacco_russian) + ctrl_gs() + fast("93вПМя") + enter(), {}, "", {TOBACCO}},
        {"Russian layout and substitute ~ (Ё on its key)", fast(tobacco_russian + "Ё93вПМя") + enter(), tilde, "",
         {TOBACCO}},
        {"a scanner with a slower pace", typed("4601234567893", 50) + enter(50), wide_gap, "", {"4601234567893"}},
        {"the same pace with the default gap", typed("4601234567893", 50) + enter(50), {}, "4601234567893⏎", {}},
        {"a longer min_length", fast("123456789") + enter(), long_min, "123456789⏎", {}},
        {"blanks around the code go", fast("  4601234567893 ") + enter(), {}, "", {"4601234567893"}},
        {"a burst of blanks is no code", fast("       ") + enter(), {}, "", {"<пусто>"}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        const Outcome got = play(r.keys, r.config);
        EXPECT_EQ(got.field, r.field);
        EXPECT_EQ(got.codes, r.codes);
    }
}

TEST(KeyBurst, HeldKeysWaitForTheGapThenTheEndWait) {
    KeyBurstDetector d;
    EXPECT_EQ(d.wait_ms(), std::nullopt);
    EXPECT_FALSE(d.expire(1'000'000));
    EXPECT_EQ(d.feed({Kind::Terminator, "", 100}).key, BurstStep::Key::Pass);

    for (int i = 0; i < 5; ++i) EXPECT_EQ(d.feed({Kind::Text, "7", 100 + i}).key, BurstStep::Key::Hold);
    EXPECT_EQ(d.wait_ms(), settings::DEFAULT_MAX_KEY_GAP_MS);
    // The wait is inclusive: exactly the gap after the last key (at 104) the keys are still held.
    EXPECT_FALSE(d.expire(104 + settings::DEFAULT_MAX_KEY_GAP_MS));
    EXPECT_EQ(d.held(), 5u);
    // One more key makes min_length: now the terminator is waited for longer.
    EXPECT_EQ(d.feed({Kind::Text, "7", 105}).key, BurstStep::Key::Hold);
    EXPECT_EQ(d.wait_ms(), BURST_END_WAIT_MS);
    EXPECT_FALSE(d.expire(105 + BURST_END_WAIT_MS));
    // One millisecond past the end wait lets the six keys go, and with nothing held there is no
    // wait to report.
    EXPECT_TRUE(d.expire(105 + BURST_END_WAIT_MS + 1));
    EXPECT_EQ(d.held(), 0u);
    EXPECT_EQ(d.wait_ms(), std::nullopt);

    // A key earlier than the one before counts as a long pause.
    EXPECT_EQ(d.feed({Kind::Text, "1", 500}).key, BurstStep::Key::Hold);
    // The key at 500 is let go, and the one at 499 starts a burst of its own, hence one key held.
    const BurstStep back = d.feed({Kind::Text, "2", 499});
    EXPECT_TRUE(back.release_held);
    EXPECT_EQ(back.key, BurstStep::Key::Hold);
    EXPECT_EQ(d.held(), 1u);
    // Tells whether there was anything to let go, so a second call in a row gives false.
    EXPECT_TRUE(d.release());
    EXPECT_FALSE(d.release());
}

TEST(KeyBurst, AnOverlongBurstIsTyping) {
    // The three keys past the limit are fewer than the default min_length, so they cannot make a
    // code of their own before Enter.
    const std::string digits(MAX_BURST_KEYS + 3, '5');
    const Outcome got = play(fast(digits) + enter());
    EXPECT_EQ(got.field, digits + "⏎");
    EXPECT_TRUE(got.codes.empty());
    // Just within the limit it is a scan.
    const std::string longest(MAX_BURST_KEYS, '5');
    EXPECT_EQ(play(fast(longest) + enter()).codes, std::vector<std::string>{longest});
}

TEST(KeyBurst, ConfigIsUsedNormalized) {
    KeyboardScannerConfig c;
    c.max_key_gap_ms = 100000;
    c.min_length = 0;
    c.gs_substitute = "a b";
    // The constructor brings the values into range itself: too large a gap becomes the maximum, a
    // zero length the minimum, and a substitute with a blank in it is dropped.
    const KeyBurstDetector d(c);
    EXPECT_EQ(d.config().max_key_gap_ms, settings::MAX_MAX_KEY_GAP_MS);
    EXPECT_EQ(d.config().min_length, settings::MIN_MIN_LENGTH);
    EXPECT_EQ(d.config().gs_substitute, "");
}

}  // namespace
}  // namespace orvalis::devices
