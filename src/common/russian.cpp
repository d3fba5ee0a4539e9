/*
 * Turns integers and doubles into Russian text. Digits are grouped without a sign, and number and
 * decimal put the minus in front afterwards; count and percent build on those two. No call leaves
 * state behind for the next.
 */
#include "common/russian.hpp"

#include <cmath>
#include <cstdio>

namespace orvalis::common {
namespace {
constexpr std::string_view THOUSANDS = "\u202F";  // narrow no-break space
constexpr std::string_view NO_BREAK = "\u00A0";

std::string group_digits(std::string digits) {
    // Works from the right, so an insertion leaves the places still to visit where they were:
    // 1234567 gets a separator at 4, then at 1. The digits must come unsigned, or "-123" would get
    // one right after its minus.
    for (std::size_t i = digits.size(); i > 3; i -= 3) digits.insert(i - 3, THOUSANDS);
    return digits;
}

// The magnitude as unsigned, so that the most negative value has one too.
unsigned long long magnitude(long long n) {
    return n < 0 ? 0ULL - static_cast<unsigned long long>(n) : static_cast<unsigned long long>(n);
}
}  // namespace

std::string_view plural(long long n, const Forms& forms) {
    const unsigned long long m = magnitude(n);
    const unsigned long long last_two = m % 100, last = m % 10;
    // Tested before the last digit, which would mislead here: 111 ends in 11 and takes many, while
    // 21 goes on to the next test and takes one.
    if (last_two >= 11 && last_two <= 14) return forms.many;
    if (last == 1) return forms.one;
    if (last >= 2 && last <= 4) return forms.few;
    return forms.many;
}

std::string number(long long n) {
    const std::string digits = group_digits(std::to_string(magnitude(n)));
    return n < 0 ? "-" + digits : digits;
}

std::string count(long long n, const Forms& forms) { return number(n) + " " + std::string(plural(n, forms)); }

std::string decimal(double value, int digits) {
    if (!std::isfinite(value)) return "—";
    if (digits < 0) digits = 0;
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.*f", digits, std::fabs(value));
    std::string text = buffer;
    const auto point = text.find('.');
    std::string whole = text.substr(0, point);
    std::string out = group_digits(whole);
    if (point != std::string::npos) out += "," + text.substr(point + 1);
    // "-0,0" reads as nothing lost: a value that rounds to zero has no sign.
    const bool zero = out.find_first_not_of("0,") == std::string::npos;
    return value < 0 && !zero ? "-" + out : out;
}

std::string percent(double value, int digits) { return decimal(value, digits) + std::string(NO_BREAK) + "%"; }

}  // namespace orvalis::common
