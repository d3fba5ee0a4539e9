/*
 * Checks the Russian wording of counts and numbers against literal strings, including the exact
 * space characters, which look alike on screen. Counts join a grouped number with one of three
 * noun forms, while plain numbers, decimals and percentages share the same grouping and the
 * decimal comma.
 */
#include "common/russian.hpp"

#include <gtest/gtest.h>

#include <climits>

namespace orvalis::common {
namespace {

// Narrow no-break space, which keeps a number from being split across lines.
const std::string THIN = "\u202F";

TEST(RussianCounts, TheNounTakesTheFormItsNumberAsks) {
    struct Case {
        long long n;
        const char* files;
        const char* codes;
    };
    // The last two digits decide: 11 to 14 take the plural of 5, otherwise the last digit chooses.
    // So 21 goes with 1, but 111 goes with 5.
    const Case cases[] = {
        {0, "0 файлов", "0 кодов"},
        {1, "1 файл", "1 код"},
        {2, "2 файла", "2 кода"},
        {4, "4 файла", "4 кода"},
        {5, "5 файлов", "5 кодов"},
        {11, "11 файлов", "11 кодов"},
        {12, "12 файлов", "12 кодов"},
        {14, "14 файлов", "14 кодов"},
        {21, "21 файл", "21 код"},
        {22, "22 файла", "22 кода"},
        {25, "25 файлов", "25 кодов"},
        {101, "101 файл", "101 код"},
        {111, "111 файлов", "111 кодов"},
        {112, "112 файлов", "112 кодов"},
        {1000000, "1\u202F000\u202F000 файлов", "1\u202F000\u202F000 кодов"},
        {1001, "1\u202F001 файл", "1\u202F001 код"},
        {-1, "-1 файл", "-1 код"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(count(c.n, nouns::FILE), c.files) << c.n;
        EXPECT_EQ(count(c.n, nouns::CODE), c.codes) << c.n;
    }
    EXPECT_EQ(count(2, nouns::PAGE), "2 страницы");
    EXPECT_EQ(count(21, nouns::LABEL), "21 этикетка");
    EXPECT_EQ(count(3, nouns::UNIQUE_CODE), "3 уникальных кода");
}

TEST(RussianNumbers, ThousandsAreSetApartAndTheDecimalSignIsAComma) {
    EXPECT_EQ(number(999), "999");
    EXPECT_EQ(number(12358), "12" + THIN + "358");
    EXPECT_EQ(number(-1234567), "-1" + THIN + "234" + THIN + "567");
    // The smallest value has no positive counterpart in long long, so simply negating it would
    // overflow.
    EXPECT_EQ(number(LLONG_MIN), "-9" + THIN + "223" + THIN + "372" + THIN + "036" + THIN + "854" + THIN + "775" + THIN +
                                     "808");
    EXPECT_EQ(decimal(7.5), "7,5");
    EXPECT_EQ(decimal(7.0), "7,0");
    EXPECT_EQ(decimal(0.126, 2), "0,13");
    EXPECT_EQ(decimal(12345.678, 1), "12" + THIN + "345,7");
    EXPECT_EQ(decimal(3.6, 0), "4");
    // A value that rounds to zero must lose its minus sign.
    EXPECT_EQ(decimal(-0.04, 1), "0,0");
    // -2.25 is exact in binary, a true tie, and goes to the even digit.
    EXPECT_EQ(decimal(-2.25, 1), "-2,2");
    EXPECT_EQ(percent(7.5), "7,5\u00A0%");
    EXPECT_EQ(percent(100.0, 0), "100\u00A0%");
}

}  // namespace
}  // namespace orvalis::common
