/*
 * Checks UTF-8 decoding with replacement, trimming and the escaping of control characters, by
 * comparing bytes exactly. Many literals are split in two because a hex escape takes in every hex
 * digit that follows: "\x1d" "91" is two pieces so that 91 stays text.
 */
#include <gtest/gtest.h>

#include "common/utf8.hpp"

namespace orvalis::common {
namespace {

// U+FFFD, the replacement character, as its three UTF-8 bytes.
const std::string FFFD = "\xEF\xBF\xBD";

struct LossyCase {
    const char* name;
    std::string bytes;
    std::string text;
};

class DecodeLossy : public ::testing::TestWithParam<LossyCase> {};

// A started sequence that breaks off becomes one mark: E2 82 before z gives one. Bytes that cannot
// begin or continue a sequence get one each, so ED A0 80 gives three, since A0 may not follow ED.
TEST_P(DecodeLossy, ReplacesEachMaximalInvalidSubpart) {
    EXPECT_EQ(decode_utf8_lossy(GetParam().bytes), GetParam().text);
    EXPECT_TRUE(is_valid_utf8(decode_utf8_lossy(GetParam().bytes)));
    // Input is valid exactly when decoding leaves it unchanged, which ties the two functions
    // together.
    EXPECT_EQ(is_valid_utf8(GetParam().bytes), GetParam().bytes == GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DecodeLossy,
    ::testing::Values(LossyCase{"ascii_with_gs", "01\x1d" "91ab", "01\x1d" "91ab"},
                      LossyCase{"cyrillic_and_emoji", "Код \xF0\x9F\x8E\xAF", "Код \xF0\x9F\x8E\xAF"},
                      LossyCase{"two_bytes_ff_fe", "\xFF\xFE", FFFD + FFFD},
                      LossyCase{"truncated_three_byte", "a\xE2\x82z", "a" + FFFD + "z"},
                      LossyCase{"truncated_at_end", "a\xF0\x9F\x8E", "a" + FFFD},
                      LossyCase{"overlong", "\xC0\xAF", FFFD + FFFD},
                      LossyCase{"surrogate", "\xED\xA0\x80", FFFD + FFFD + FFFD},
                      LossyCase{"above_max", "\xF4\x90\x80\x80", FFFD + FFFD + FFFD + FFFD},
                      LossyCase{"stray_continuation", "x\x80y", "x" + FFFD + "y"},
                      LossyCase{"latin1_byte", "caf\xE9", "caf" + FFFD}),
    [](const auto& info) { return std::string(info.param.name); });

// The group separator 1D is removed at the ends but kept between parts of a code, and a text made
// only of such characters becomes empty.
TEST(Trim, RemovesTheCodeSpaceSetAtBothEndsOnly) {
    const struct {
        std::string in, out;
    } cases[] = {
        {"\x1d" "0104601234567890215abc\x1d" "91EE06\x1d", "0104601234567890215abc\x1d" "91EE06"},
        {" \t\r\n abc \x1c\x1e\x1f", "abc"},
        {"\xC2\xA0" "a b" "\xE3\x80\x80", "a b"},                        // NBSP, ideographic space
        {"\xE2\x80\x8B" "a" "\xE2\x80\x8B", "\xE2\x80\x8B" "a" "\xE2\x80\x8B"},  // zero width space stays
        {"\xC2\x85\xE2\x80\xA8x\xE2\x80\xAF\xE2\x81\x9F", "x"},          // NEL, LS, NNBSP, MMSP
        {"\x1d\x1d", ""},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(trim(c.in), c.out) << c.in;
}

// Text shown on a terminal keeps its lines and tabs, and nothing else that
// could drive the terminal (the one-line form is checked with telemetry's log).
TEST(EscapeControls, KeepsLinesAndTabsWhenAskedAndEscapesTheRest) {
    const struct {
        std::string in;
        std::string lines_kept;
        std::string one_line;
    } cases[] = {
        {"a\tb\nc", "a\tb\nc", "a\\x09b\\x0ac"},
        {"\x1b]0;title\x07\r\n", "\\x1b]0;title\\x07\\x0d\n", "\\x1b]0;title\\x07\\x0d\\x0a"},
        {"01\x1d" "93ab", "01\\x1d" "93ab", "01\\x1d" "93ab"},
        {"Код \xe2\x80\xae", "Код \\u{202e}", "Код \\u{202e}"},
    };
    for (const auto& c : cases) {
        // With lines kept, only tab and LF pass. The CR of a CRLF is still escaped, since it could
        // move the cursor back over text already shown.
        EXPECT_EQ(escape_controls(c.in, true), c.lines_kept) << c.in;
        // The one-line form is the default and escapes tab and LF as well. A direction override
        // such as U+202E is escaped in both.
        EXPECT_EQ(escape_controls(c.in), c.one_line) << c.in;
    }
}

}  // namespace
}  // namespace orvalis::common
