/*
 * Checks the repair of marking codes whose group separators (byte 0x1D) were dropped by a scanner
 * or replaced by some other text. restore_group_separators() has to give back the one reading that
 * check_marking_code() accepts, and nullopt when no reading or more than one passes, or when there
 * is nothing to repair. The checker also judges the first table: a damaged text must fail it and
 * the wanted text must pass. group_separators_from_substitute() is tested as plain text
 * replacement, on texts that need not be valid codes.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "analysis/group_separators.hpp"
#include "analysis/marking_code.hpp"
#include "support/marking_codes.hpp"

namespace orvalis::analysis {
namespace {

const std::string GS = "\x1D";

using test::gtin;

const std::string G1 = gtin("0460123456789");
const std::string G2 = gtin("0290000012345");
const std::string SIG44 = "MEUCIQDx4kHX/pL7e0b+qz9Jd2mXk3vA8f1wq0Tn5rY=";
// Constants at namespace scope are built in the order they are defined, so this one must stay
// below SIG44.
const std::string SIG88 = SIG44 + "Ab+/9876543210zyxwvutsrqponmlkjihgfedcbaZYX=";
// Holds no 91, 92 or 93 of its own, so the serial offers no false place to split; `serial_93`
// below covers the opposite case.
const std::string SERIAL13 = "5Ab'Cd%ef(9-_";

// Each code's separators as they should be; `typed` is what a scanner that
// dropped some of them gave.
struct Restorable {
    const char* what;
    std::string typed;
    std::string code;
};

TEST(GroupSeparators, LostSeparatorsArePutBack) {
    const std::string tobacco = "01" + G1 + "21" + "Ab-1'2%" + GS + "93dGVz";
    const std::string shoes = "01" + G1 + "21" + SERIAL13 + GS + "91EE10" + GS + "92" + SIG44;
    const std::string long_tail = "01" + G1 + "21" + SERIAL13 + GS + "91EE10" + GS + "92" + SIG88;
    // The price 8005 has six digits (150000) but still needs a separator after it, unlike the date
    // in `drug`.
    const std::string block = "01" + G1 + "21" + "Ab-1'2%" + GS + "8005150000" + GS + "93dGVz";
    const std::string dairy = "01" + G2 + "21" + "a1B2c3" + GS + "93Ab1=" + GS + "3103001250";
    // 17 takes exactly six digits (270131), so the batch's 10 follows with no separator, and the
    // repair must not add one there.
    const std::string drug = "01" + G1 + "21" + SERIAL13 + GS + "17270131" + "10" + "B-2024/7" + GS + "91EE06" + GS +
                             "92" + SIG44;
    // Splitting at the inner 93 would leave the two-character serial "Ab"; the separator belongs
    // after all 13 characters, before the last 93.
    const std::string serial_93 = "01" + G2 + "21" + "Ab93cd%ef(9-_" + GS + "93dGVz";
    const Restorable rows[] = {
        // Reads as a 13-char serial without a crypto tail.
        {"7-char serial runs into 93", "01" + G1 + "21" + "Ab-1'2%" + "93dGVz", tobacco},
        // Reads as a 12-char serial, a length no group uses.
        {"6-char serial runs into 93", "01" + G2 + "21" + "a1B2c3" + "93Ab1=", "01" + G2 + "21" + "a1B2c3" + GS + "93Ab1="},
        {"every separator of 91 + 92 lost", "01" + G1 + "21" + SERIAL13 + "91EE10" + "92" + SIG44, shoes},
        {"only the one after the key lost", "01" + G1 + "21" + SERIAL13 + GS + "91EE10" + "92" + SIG44, shoes},
        {"88-char signature, every separator lost", "01" + G1 + "21" + SERIAL13 + "91EE10" + "92" + SIG88, long_tail},
        {"tobacco block: price and check run on", "01" + G1 + "21" + "Ab-1'2%" + "8005150000" + "93dGVz", block},
        {"weight after the check code", "01" + G2 + "21" + "a1B2c3" + "93Ab1=" + "3103001250", dairy},
        {"batch after a date, before the key", "01" + G1 + "21" + SERIAL13 + "17270131" + "10" + "B-2024/7" + "91EE06" +
                                                    "92" + SIG44,
         drug},
        {"93 inside the serial: only the 13-char reading passes", "01" + G2 + "21" + "Ab93cd%ef(9-_" + "93dGVz",
         serial_93},
        {"symbology prefix kept", "]d2" + std::string("01") + G1 + "21" + "Ab-1'2%" + "93dGVz", "]d2" + tobacco},
        {"leading separator kept", GS + "01" + G1 + "21" + SERIAL13 + "91EE10" + "92" + SIG44, GS + shoes},
    };
    for (const Restorable& r : rows) {
        SCOPED_TRACE(r.what);
        // These two checks guard the row itself: a typed text that already passed, or a wanted
        // code that did not, would prove nothing about the repair. A failure here ends the test,
        // so later rows are not run.
        ASSERT_FALSE(check_marking_code(r.typed).ok);
        ASSERT_TRUE(check_marking_code(r.code).ok) << check_marking_code(r.code).reason;
        // The result is an optional, so nullopt fails this comparison just as a wrong text does.
        EXPECT_EQ(restore_group_separators(r.typed), r.code);
    }
}

// Nullopt does not tell a good code from a hopeless one; check_marking_code() does. In the row
// with two faults, putting the separator back would still leave the wrong check digit, so no
// reading passes.
TEST(GroupSeparators, NothingWhenTheCodeCannotTell) {
    const struct {
        const char* what;
        std::string code;
    } rows[] = {
        // 7-char serial + batch "B123" + 93, or a 13-char serial holding "10B123" + 93: both pass.
        {"two readings pass", "01" + G1 + "21" + "Ab-1'2%" + "10" + "B123" + "93dGVz"},
        {"no reading passes: the signature is cut", "01" + G1 + "21" + SERIAL13 + GS + "91EE10" + "92" + SIG44.substr(0, 20)},
        {"no crypto tail to find", "01" + G1 + "21" + SERIAL13},
        {"a good code", "01" + G1 + "21" + SERIAL13 + GS + "91EE10" + GS + "92" + SIG44},
        {"a good pack code", G1 + "-;B5a&9" + "AAB-" + "ab=d"},
        {"EAN-13", "4601234567893"},
        {"free text", "Коробка № 5"},
        {"a lost separator and a wrong check digit", "01" + G1.substr(0, 13) + char(G1.back() == '9' ? '0' : G1.back() + 1) +
                                                        "21" + "Ab-1'2%" + "93dGVz"},
        {"empty", ""},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(restore_group_separators(r.code), std::nullopt);
    }
    // Both readings of the first row are good codes.
    EXPECT_TRUE(check_marking_code("01" + G1 + "21" + "Ab-1'2%" + GS + "10" + "B123" + GS + "93dGVz").ok);
    // Here the serial takes in the batch: 7 + 2 + 4 = 13 characters, again a length that is
    // accepted with 93.
    EXPECT_TRUE(check_marking_code("01" + G1 + "21" + "Ab-1'2%10B123" + GS + "93dGVz").ok);
}

TEST(GroupSeparators, TextFullOfIdentifiersIsGivenUp) {
    // Every pair of digits reads as a batch (10) or a serial (21): the
    // readings grow with each pair, so the walk stops and says nothing.
    std::string code = "01" + G1 + "21";
    for (int i = 0; i < 40; ++i) code += "10";
    code += "93dGVz";
    // Shows that the nullopt below is not the answer for a good code: the checker does see a lost
    // separator here.
    ASSERT_EQ(check_marking_code(code).fault, CodeFault::MissingSeparator);
    EXPECT_EQ(restore_group_separators(code), std::nullopt);
}

// Each match becomes a single 0x1D, whatever its length: "<GS>" is four characters and "§" two
// bytes in UTF-8. In "<GS<GS>" the first "<GS" is a false start that must stay, and the match
// beginning at the second "<" must still be found.
TEST(GroupSeparators, SubstituteBecomesTheSeparator) {
    const struct {
        std::string text;
        std::string substitute;
        std::string out;
    } rows[] = {
        {"0121Ab~93dGVz", "~", "0121Ab" + GS + "93dGVz"},
        {"21A<GS>91EE<GS>92x", "<GS>", "21A" + GS + "91EE" + GS + "92x"},
        {"~~", "~", GS + GS},
        {"<GS<GS>", "<GS>", "<GS" + GS},
        {"21A§93", "§", "21A" + GS + "93"},
        {"no substitute here", "~", "no substitute here"},
        {"kept ~ as it is", "", "kept ~ as it is"},
        {"", "~", ""},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.text + " / " + r.substitute);
        EXPECT_EQ(group_separators_from_substitute(r.text, r.substitute), r.out);
    }
}

}  // namespace
}  // namespace orvalis::analysis
