// Pieces of «Честный ЗНАК» marking codes for the tests that build codes.
#pragma once

#include <cstddef>
#include <string>

namespace orvalis::test {

// The 14-digit GTIN of 13 digits with its GS1 mod-10 check digit appended.
inline std::string gtin(const std::string& first13) {
    int sum = 0;
    for (std::size_t i = 0; i < first13.size(); ++i) sum += (first13[first13.size() - 1 - i] - '0') * (i % 2 == 0 ? 3 : 1);
    return first13 + char('0' + (10 - sum % 10) % 10);
}

}  // namespace orvalis::test
