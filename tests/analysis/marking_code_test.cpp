/*
 * Pins down what check_marking_code() says about a code: accepted or not, which single fault, the
 * reason shown to the user and the product group where the shape settles it. Valid codes have a
 * table of their own; the faulty ones are grouped by kind of fault and go through expect_faults().
 * Most rows are a good code with one part spoiled, put together from the shared constants. Where a
 * text could be blamed on more than one thing, the expected value also fixes which fault is
 * reported.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "analysis/marking_code.hpp"
#include "common/utf8.hpp"
#include "support/marking_codes.hpp"

namespace orvalis::analysis {
namespace {

const std::string GS = "\x1D";

using test::gtin;

// The same GTIN with a wrong last digit.
std::string bad_gtin(const std::string& first13) {
    std::string g = gtin(first13);
    // One step up, with 9 wrapping to 0, always gives another digit, so the check digit cannot be
    // right by chance: 04601234567893 becomes 04601234567894. The cast is there because adding 1
    // to a char gives an int.
    g.back() = g.back() == '9' ? '0' : char(g.back() + 1);
    return g;
}

const std::string G1 = gtin("0460123456789");
const std::string G2 = gtin("0290000012345");
const std::string SIG44 = "MEUCIQDx4kHX/pL7e0b+qz9Jd2mXk3vA8f1wq0Tn5rY=";       // 44
const std::string SIG88 = SIG44 + "Ab+/9876543210zyxwvutsrqponmlkjihgfedcbaZYX=";  // 88
const std::string SERIAL13 = "5Ab'Cd%ef(9-_";
// Built from the constants above, so it has to stay below them. The Truncated test cuts this code
// and WATER from the end, which works only while the signature and the check code come last.
const std::string SHOES = "01" + G1 + "21" + SERIAL13 + GS + "91EE10" + GS + "92" + SIG44;
const std::string WATER = "01" + G2 + "21" + SERIAL13 + GS + "93dGVz";

struct Row {
    const char* what;
    std::string code;
    CodeFault fault;
};

// A failure's reason is Russian text for the user: valid UTF-8 with Cyrillic letters.
bool russian(const std::string& s) {
    // D0 and D1 are the first bytes of the two-byte UTF-8 forms of Russian letters. The validity
    // check has to hold as well, since in broken text these bytes would prove nothing. One such
    // letter is enough.
    return common::is_valid_utf8(s) && (s.find('\xD0') != std::string::npos || s.find('\xD1') != std::string::npos);
}

// Runs every row even after a mismatch, as it uses EXPECT only. A rejected code must also leave
// the product group empty, so that a half-recognised shape is not reported as a group.
void expect_faults(const std::vector<Row>& rows) {
    for (const Row& r : rows) {
        // The checks sit in a helper shared by many tests, so the row's name is what tells which
        // code failed.
        SCOPED_TRACE(r.what);
        const CodeCheck c = check_marking_code(r.code);
        EXPECT_FALSE(c.ok);
        EXPECT_EQ(c.fault, r.fault) << c.reason;
        EXPECT_TRUE(russian(c.reason)) << c.reason;
        EXPECT_TRUE(c.product_group.empty());
    }
}

// Fields of fixed length such as the dates 11 and 17 are followed directly by the next identifier:
// 11 takes 240101 and 93 starts at once. The expiry with time, 7003 with ten digits (2701311200,
// 31 January 2027 12:00), is closed by a separator. The pack code has no identifiers at all: 14 +
// 7 + 4 + 4 = 29 characters.
TEST(MarkingCode, ValidCodesOfSeveralGroups) {
    const struct {
        const char* what;
        std::string code;
        std::string group;  // "" where the shape fits several groups
    } rows[] = {
        {"shoes, clothes, tyres…: 13-char serial, 91 + 92", SHOES, ""},
        {"long 88-char signature", "01" + G1 + "21" + SERIAL13 + GS + "91EE10" + GS + "92" + SIG88, ""},
        {"drug with expiry and batch", "01" + G1 + "21" + SERIAL13 + GS + "17270131" + "10" + "B-2024/7" + GS + "91EE06" +
                                            GS + "92" + SIG44, ""},
        {"dairy, 6-char serial", "01" + G2 + "21" + "a1B2c3" + GS + "93Ab1=", "молочная продукция"},
        {"dairy by weight", "01" + G2 + "21" + "a1B2c3" + GS + "93Ab1=" + GS + "3103001250", "молочная продукция"},
        {"water, beer, dietary supplements…: 13-char serial, 93", WATER, ""},
        {"tobacco block", "01" + G1 + "21" + "Ab-1'2%" + GS + "8005150000" + GS + "93dGVz", "табачный блок"},
        {"extra product code and production date", "01" + G2 + "21" + SERIAL13 + GS + "240ART-77" + GS + "11240101" +
                                                       "93dGVz", ""},
        {"expiry with time", "01" + G2 + "21" + SERIAL13 + GS + "70032701311200" + GS + "93dGVz", ""},
        {"symbology prefix ]d2", "]d2" + SHOES, ""},
        {"symbology prefix ]C1", "]C1" + WATER, ""},
        {"leading FNC1 as GS", GS + SHOES, ""},
        {"tobacco pack, 29 chars", G1 + "-;B5a&9" + "AAB-" + "ab=d", "табачная пачка"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        const CodeCheck c = check_marking_code(r.code);
        EXPECT_TRUE(c.ok) << c.reason;
        EXPECT_EQ(c.fault, CodeFault::None);
        EXPECT_EQ(c.reason, "");
        EXPECT_EQ(c.product_group, r.group);
    }
}

// With a 13-digit GTIN the 14 places after 01 are still all digits, as the 2 of the following 21
// slips into the last one. The fault must nevertheless be Gtin, not GtinCheckDigit.
TEST(MarkingCode, Gtin) {
    expect_faults({
        {"wrong check digit", "01" + bad_gtin("0460123456789") + "21" + SERIAL13 + GS + "91EE10" + GS + "92" + SIG44,
         CodeFault::GtinCheckDigit},
        {"13-digit GTIN", "01" + gtin("460123456789") + "21" + "XYZ" + SERIAL13.substr(3) + GS + "93dGVz",
         CodeFault::Gtin},
        {"letter in the GTIN", "010460123A567890" "21" + SERIAL13 + GS + "93dGVz", CodeFault::Gtin},
        {"pack code with a wrong check digit", bad_gtin("0460123456789") + "-;B5a&9" + "AAB-" + "ab=d",
         CodeFault::GtinCheckDigit},
    });
}

// The Cyrillic letter takes two bytes, which keeps the serial at 13 bytes and leaves the character
// as its only fault. Its literal is split because the d after \x9A would be read as part of the
// escape. Length is judged together with the tail: 7 characters are fine with 93 in the tobacco
// block but not with 91 + 92.
TEST(MarkingCode, Serial) {
    expect_faults({
        {"Cyrillic letter", "01" + G1 + "21" + "5Ab\xD0\x9A" "d%ef(9-_" + GS + "91EE10" + GS + "92" + SIG44,
         CodeFault::SerialCharset},
        {"space in a pack code's serial", G1 + "-;B5 &9" + "AAB-" + "ab=d", CodeFault::SerialCharset},
        {"10 chars with 91 + 92", "01" + G1 + "21" + "ABCDEFGHIJ" + GS + "91EE10" + GS + "92" + SIG44, CodeFault::Serial},
        {"7 chars with 91 + 92", "01" + G1 + "21" + "ABCDEFG" + GS + "91EE10" + GS + "92" + SIG44, CodeFault::Serial},
        {"8 chars with 93", "01" + G2 + "21" + "ABCDEFGH" + GS + "93dGVz", CodeFault::Serial},
        {"no serial", "01" + G2 + "10" + "BATCH" + GS + "93dGVz", CodeFault::Serial},
    });
}

// A lost separator takes precedence over what it causes: the serial that swallowed 93 is 19
// characters long, yet the fault is not Serial, and a signature cut to 20 characters is not
// reported as Truncated while the separator before it is absent.
TEST(MarkingCode, LostSeparator) {
    expect_faults({
        {"serial runs into 93", "01" + G2 + "21" + SERIAL13 + "93dGVz", CodeFault::MissingSeparator},
        {"6-char serial runs into 93", "01" + G2 + "21" + "a1B2c3" + "93Ab1=", CodeFault::MissingSeparator},
        {"serial runs into 91", "01" + G1 + "21" + SERIAL13 + "91EE10" + GS + "92" + SIG44, CodeFault::MissingSeparator},
        {"key runs into 92", "01" + G1 + "21" + SERIAL13 + GS + "91EE10" + "92" + SIG44, CodeFault::MissingSeparator},
        {"serial runs into the price", "01" + G1 + "21" + "Ab-1'2%" + "8005150000" + GS + "93dGVz",
         CodeFault::MissingSeparator},
        {"key runs into a cut signature", "01" + G1 + "21" + SERIAL13 + GS + "91EE10" + "92" + SIG44.substr(0, 20),
         CodeFault::MissingSeparator},
        {"price runs into 93", "01" + G1 + "21" + "Ab-1'2%" + GS + "8005150000" + "93dGVz", CodeFault::MissingSeparator},
    });
}

// A code that simply stops after its serial lacks a tail; the same text with a separator at the
// end counts as Truncated in the next test. The Cyrillic letter keeps the check code at four
// bytes, so its length is not what fails.
TEST(MarkingCode, CryptoTail) {
    expect_faults({
        {"no tail", "01" + G1 + "21" + SERIAL13, CodeFault::CryptoTail},
        {"92 without 91", "01" + G1 + "21" + SERIAL13 + GS + "92" + SIG44, CodeFault::CryptoTail},
        {"both tails", "01" + G1 + "21" + SERIAL13 + GS + "91EE10" + GS + "92" + SIG44 + GS + "93dGVz",
         CodeFault::CryptoTail},
        {"signature of 50 chars", "01" + G1 + "21" + SERIAL13 + GS + "91EE10" + GS + "92" + SIG44 + "abcdef" + GS +
                                      "93dGVz",
         CodeFault::CryptoTail},
        {"Cyrillic in 93", "01" + G2 + "21" + SERIAL13 + GS + "93d\xD0\x93z", CodeFault::CryptoTail},
    });
}

// Here the text breaks off inside a field or right where one should begin: 30 of 44 signature
// characters, 2 of 4 in the check code, 10 of 14 GTIN digits.
TEST(MarkingCode, Truncated) {
    expect_faults({
        {"signature cut short", SHOES.substr(0, SHOES.size() - 14), CodeFault::Truncated},
        {"ends after the key", "01" + G1 + "21" + SERIAL13 + GS + "91EE10", CodeFault::Truncated},
        {"ends after the key's identifier", "01" + G1 + "21" + SERIAL13 + GS + "91", CodeFault::Truncated},
        {"check code cut short", WATER.substr(0, WATER.size() - 2), CodeFault::Truncated},
        {"ends with a separator", "01" + G1 + "21" + SERIAL13 + GS, CodeFault::Truncated},
        {"GTIN cut short", "01" + G1.substr(0, 10), CodeFault::Truncated},
    });
}

// Apart from "text after the GTIN", the rows keep a good serial and a whole 93 field, so the
// optional field alone is to blame. A batch may have up to 20 characters, so 21 is the first
// length too long.
TEST(MarkingCode, OptionalFields) {
    expect_faults({
        {"unknown identifier 99", "01" + G2 + "21" + SERIAL13 + GS + "99abcd" + GS + "93dGVz", CodeFault::UnknownAi},
        {"text after the GTIN", "01" + G2 + "XY" + SERIAL13, CodeFault::UnknownAi},
        {"letters in the price", "01" + G1 + "21" + "Ab-1'2%" + GS + "800515A000" + GS + "93dGVz", CodeFault::FieldValue},
        {"batch of 21 chars", "01" + G2 + "21" + SERIAL13 + GS + "10" + std::string(21, 'B') + GS + "93dGVz",
         CodeFault::FieldValue},
        {"serial twice", "01" + G2 + "21" + SERIAL13 + GS + "21" + SERIAL13 + GS + "93dGVz", CodeFault::FieldValue},
    });
}

// The last row has a good GTIN but 14 + 7 + 4 + 3 = 28 characters, one short of a pack code. With
// no identifiers to go by, it is not taken for a truncated one.
TEST(MarkingCode, NotAMarkingCode) {
    expect_faults({
        {"empty text", "", CodeFault::NotMarkingCode},
        {"EAN-13", "4601234567893", CodeFault::NotMarkingCode},
        {"SSCC of a box", "00" + std::string("046012345000000017"), CodeFault::NotMarkingCode},
        {"free text", "Коробка № 5", CodeFault::NotMarkingCode},
        {"28 chars after a GTIN", G1 + "-;B5a&9" + "AAB-" + "ab=", CodeFault::NotMarkingCode},
    });
}

}  // namespace
}  // namespace orvalis::analysis
