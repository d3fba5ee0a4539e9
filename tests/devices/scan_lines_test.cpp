/*
 * Feeds cut_codes with byte chunks as a serial port might deliver them and checks what comes out:
 * the finished codes, the bytes left waiting and the counts of dropped input. The LineBuffer
 * carries the unfinished line from one call to the next, so each case keeps one buffer for all its
 * reads and starts with a fresh one. Tables cover ordinary cutting and lines over the limit; two
 * bulk tests cover endless input and large bursts.
 */
#include <gtest/gtest.h>

#include "devices/scan_lines.hpp"

namespace orvalis::devices::scanner {
namespace {

const std::string FFFD = "\xEF\xBF\xBD";
const std::string GS = "\x1d";

struct CutCase {
    const char* name;
    std::vector<std::string> reads;  // the bytes of each read, in order
    std::vector<std::string> codes;  // every code handed over, in order
    std::string pending;             // bytes still waiting for a terminator
};

// GoogleTest finds this by argument-dependent lookup and shows a failing case by name instead of
// dumping its raw bytes.
void PrintTo(const CutCase& c, std::ostream* os) { *os << c.name; }

class CutCodes : public ::testing::TestWithParam<CutCase> {};

TEST_P(CutCodes, HandsOverEveryTerminatedLineInOrder) {
    LineBuffer buffer;
    std::vector<std::string> codes;
    for (const std::string& read : GetParam().reads) {
        CutResult r = cut_codes(buffer, read);
        EXPECT_EQ(r.dropped_lines, 0u);
        codes.insert(codes.end(), r.codes.begin(), r.codes.end());
    }
    EXPECT_EQ(codes, GetParam().codes);
    EXPECT_EQ(buffer.pending, GetParam().pending);
}

// Two rules explain most rows. CR and LF each end a line and empty lines give no code, so the LF
// that opens the second read in cr_lf_split_across_reads is harmless. Bytes are decoded only once
// the line is complete: \xD0 waits raw for \x9A and becomes К, whereas a truncated \xE2\x82
// followed by z turns into one replacement character.
INSTANTIATE_TEST_SUITE_P(
    Cases, CutCodes,
    ::testing::Values(
        CutCase{"cr_lf_in_one_read", {"ABC\r\n"}, {"ABC"}, ""},
        CutCase{"cr_alone", {"ABC\r"}, {"ABC"}, ""},
        CutCase{"lf_alone", {"ABC\n"}, {"ABC"}, ""},
        CutCase{"cr_lf_split_across_reads", {"ABC\r", "\nDEF\r"}, {"ABC", "DEF"}, ""},
        CutCase{"code_split_across_reads", {"01046", "0123\r45", "67\r\n"}, {"010460123", "4567"}, ""},
        CutCase{"run_of_terminators_gives_nothing", {"\n\n\r"}, {}, ""},
        CutCase{"terminators_between_codes", {"A\r\n\r\n\nB\n\r"}, {"A", "B"}, ""},
        CutCase{"no_terminator_waits", {"ABC"}, {}, "ABC"},
        CutCase{"tail_after_last_terminator_waits", {"A\rB"}, {"A"}, "B"},
        CutCase{"spaces_trimmed", {"  012345 \r"}, {"012345"}, ""},
        CutCase{"lone_group_separator_is_no_code", {GS + "\r"}, {}, ""},
        CutCase{"group_separator_kept_inside", {"01" + GS + "91\r"}, {"01" + GS + "91"}, ""},
        CutCase{"group_separators_at_ends_go", {GS + "0104601" + GS + "93ab" + GS + "\r"}, {"0104601" + GS + "93ab"}, ""},
        CutCase{"invalid_bytes_ff_fe", {"\xFF\xFE\r"}, {FFFD + FFFD}, ""},
        CutCase{"truncated_sequence_is_one_replacement", {"a\xE2\x82z\n"}, {"a" + FFFD + "z"}, ""},
        CutCase{"sequence_split_across_reads_is_kept", {"\xD0", "\x9A\xD0\xBE\xD0\xB4\r"}, {"Код"}, ""},
        CutCase{"whitespace_set_beyond_ascii", {"\xC2\xA0" "X" "\xE3\x80\x80" "\r"}, {"X"}, ""},
        CutCase{"zero_width_space_is_no_white_space", {"\xE2\x80\x8B" "X\r"}, {"\xE2\x80\x8B" "X"}, ""},
        CutCase{"tab_and_vertical_tab_trimmed", {"\tX\x0b\r"}, {"X"}, ""},
        CutCase{"empty_read", {""}, {}, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CutCodesOverflow, LineLongerThanTheLimitIsDroppedWholeAndTheNextOneComes) {
    // Dropped bytes leave out the terminator, and a line counts once however many reads it spans.
    // In the first row 5 bytes wait, then 8, which still fits; the 9 makes nine, so the line goes
    // as 1 line and 9 bytes, and OK after the CR survives. In dropping_goes_on_without_terminator,
    // 9 + 3 + 3 gives 15 bytes but still 1 line.
    const struct {
        const char* name;
        std::vector<std::string> reads;
        std::size_t limit;
        std::vector<std::string> codes;
        std::size_t dropped_lines;
        std::size_t dropped_bytes;
        std::string pending;
    } cases[] = {
        {"pending_grows_past_limit", {"12345", "678", "9\rOK\r"}, 8, {"OK"}, 1, 9, ""},
        {"terminated_line_past_limit_in_one_read", {"123456789\rOK\n"}, 8, {"OK"}, 1, 9, ""},
        {"exactly_the_limit_is_kept", {"12345678", "\r"}, 8, {"12345678"}, 0, 0, ""},
        {"dropping_goes_on_without_terminator", {"123456789", "abc", "def"}, 8, {}, 1, 15, ""},
        {"dropping_ends_at_lf_too", {"123456789", "x\nY\r"}, 8, {"Y"}, 1, 10, ""},
        {"two_long_lines", {"123456789\r", "abcdefghij\rZ\r"}, 8, {"Z"}, 2, 19, ""},
        {"short_tail_after_drop_waits", {"123456789\rAB"}, 8, {}, 1, 9, "AB"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LineBuffer buffer;
        std::vector<std::string> codes;
        // Each result reports only its own call, so the totals are summed over the reads.
        std::size_t lines = 0, bytes = 0;
        for (const std::string& read : c.reads) {
            CutResult r = cut_codes(buffer, read, c.limit);
            codes.insert(codes.end(), r.codes.begin(), r.codes.end());
            lines += r.dropped_lines;
            bytes += r.dropped_bytes;
            EXPECT_LE(buffer.pending.size(), c.limit);
        }
        EXPECT_EQ(codes, c.codes);
        EXPECT_EQ(lines, c.dropped_lines);
        EXPECT_EQ(bytes, c.dropped_bytes);
        EXPECT_EQ(buffer.pending, c.pending);
    }
}

TEST(CutCodesOverflow, MegabytesWithoutTerminatorKeepTheBufferAtTheDefaultLimit) {
    LineBuffer buffer;
    const std::string chunk(64, 'x');
    std::size_t dropped_lines = 0;
    // 65,536 reads of 64 bytes make 4 MiB of one unfinished line.
    for (int i = 0; i < 4 * 1024 * 1024 / 64; ++i) {
        dropped_lines += cut_codes(buffer, chunk).dropped_lines;
        ASSERT_LE(buffer.pending.size(), MAX_PENDING_LINE);
    }
    EXPECT_EQ(dropped_lines, 1u);
    // The buffer is still dropping here, so tail belongs to the overlong line and is lost with it;
    // its CR ends the dropping, and the next code comes out whole.
    const CutResult r = cut_codes(buffer, "tail\r0104600000000000\r");
    EXPECT_EQ(r.codes, std::vector<std::string>{"0104600000000000"});
}

TEST(CutCodes, ThousandCodesInOneReadComeInOrder) {
    std::string burst;
    std::vector<std::string> expected;
    for (int i = 0; i < 1000; ++i) {
        // Starting at 100000 keeps the number six digits wide, so every code has the same length.
        expected.push_back("0104600000" + std::to_string(100000 + i) + "21" + GS + "93x");
        burst += expected.back() + "\r\n";
    }
    LineBuffer buffer;
    EXPECT_EQ(cut_codes(buffer, burst).codes, expected);
    EXPECT_TRUE(buffer.pending.empty());
}

}  // namespace
}  // namespace orvalis::devices::scanner
