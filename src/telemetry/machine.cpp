/*
 * Turns the text form of a network adapter's address into a number and picks one address from a
 * list of adapters, using no platform calls.
 */
#include "telemetry/machine.hpp"

#include <algorithm>

namespace orvalis::telemetry::machine {
namespace {

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::optional<std::uint64_t> parse_hardware_address(std::string_view text) {
    // Tolerate the line break that sysfs files end with.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.remove_suffix(1);
    // Six pairs of digits and five separators make 17 characters. With the length fixed here, the
    // indexes below stay in range: the last group reads positions 15 and 16.
    if (text.size() != 17) return std::nullopt;
    std::uint64_t value = 0;
    for (std::size_t group = 0; group < 6; ++group) {
        const std::size_t at = group * 3;
        if (group > 0 && text[at - 1] != ':' && text[at - 1] != '-') return std::nullopt;
        const int hi = hex_digit(text[at]);
        const int lo = hex_digit(text[at + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        value = (value << 8) | static_cast<std::uint64_t>(hi * 16 + lo);
    }
    return value;
}

std::optional<std::uint64_t> pick_hardware_address(std::vector<std::pair<std::string, std::string>> adapters) {
    // Sorting makes the choice independent of the order in which adapters were listed. Names
    // compare as text, so "eth10" comes before "eth2".
    std::sort(adapters.begin(), adapters.end());
    for (const auto& [name, address] : adapters) {
        if (name == "lo") continue;
        const auto value = parse_hardware_address(address);
        if (value && *value != 0) return value;
    }
    return std::nullopt;
}

}  // namespace orvalis::telemetry::machine
