// The file rules that are the same on every platform.
#include <algorithm>
#include <cstdio>
#include <random>
#include <stdexcept>
#include <string>

#include "common/files.hpp"
#include "common/files_platform.hpp"
#include "common/time_stamp.hpp"

namespace orvalis::common {
namespace fs = std::filesystem;
namespace {

// These three describe the names random_temp_name makes with its own format string, so both must
// change together; otherwise is_temp_file_name stops recognising them.
constexpr std::string_view TEMP_HEAD = ".orvalis-";
constexpr std::string_view TEMP_TAIL = ".tmp";
constexpr std::size_t TEMP_DIGITS = 16;

bool is_hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

}  // namespace

bool is_temp_file_name(std::string_view name) {
    // 9 + 16 + 4 = 29 bytes exactly, which also makes the substr below cover just the digits.
    if (name.size() != TEMP_HEAD.size() + TEMP_DIGITS + TEMP_TAIL.size()) return false;
    if (!name.starts_with(TEMP_HEAD) || !name.ends_with(TEMP_TAIL)) return false;
    for (char c : name.substr(TEMP_HEAD.size(), TEMP_DIGITS))
        if (!is_hex_digit(c)) return false;
    return true;
}

std::string fit_file_name(std::string_view stem, std::string_view tail, std::size_t max_bytes) {
    if (tail.size() >= max_bytes) return {};
    // Example: stem "код" (6 bytes), tail ".csv", limit 9. keep starts at 5, inside "д", and steps
    // back to 4, giving "ко.csv".
    std::size_t keep = std::min(stem.size(), max_bytes - tail.size());
    if (keep < stem.size())  // do not split a character: step back over continuation bytes
        while (keep > 0 && (static_cast<unsigned char>(stem[keep]) & 0xC0) == 0x80) --keep;
    // A name that lost its whole stem is refused with an empty result; a stem that was empty from
    // the start gives the tail alone.
    if (keep == 0 && !stem.empty()) return {};
    return std::string(stem.substr(0, keep)) + std::string(tail);
}

fs::path write_new_output(const fs::path& folder, std::string_view stem, std::string_view ending,
                          std::string_view data) {
    const std::size_t dot = ending.rfind('.');
    const std::string_view extension = dot == std::string_view::npos ? std::string_view() : ending.substr(dot);
    const std::string_view before_extension = ending.substr(0, ending.size() - extension.size());
    const std::size_t max_bytes = detail::max_name_bytes(folder.empty() ? fs::path(".") : folder);
    std::string stamp;
    return write_new_file(data, [&](int k) {
        std::string tail(ending);
        if (k > 0) {
            // Taken once, on the first retry, so later tries differ only in their number. With the
            // ending "_a.csv" the tails run "_a.csv", "_a_STAMP.csv", "_a_STAMP_2.csv".
            if (stamp.empty()) stamp = local_time_stamp();
            tail = std::string(before_extension) + "_" + stamp + (k == 1 ? "" : "_" + std::to_string(k)) +
                   std::string(extension);
        }
        const std::string name = fit_file_name(stem, tail, max_bytes);
        if (name.empty()) detail::fail_name_too_long(folder / (std::string(stem) + tail));
        return folder / name;
    });
}

fs::path detail::folder_of(const fs::path& target) {
    // A bare file name has no parent path, and the current folder stands in for the empty one.
    return target.has_parent_path() ? target.parent_path() : fs::path(".");
}

fs::path detail::random_temp_name() {
    std::random_device rd;
    char name[40];
    const unsigned high = rd(), low = rd();
    std::snprintf(name, sizeof name, ".orvalis-%08x%08x.tmp", high, low);
    return name;
}

void detail::LineLengthGuard::feed(const char* data, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        const char c = data[i];
        if (c == '\n' || c == '\r') {
            // A CR has already counted the line, so an LF right after it adds nothing. after_cr_
            // is a member, so this holds even when the pair is split between two feed calls.
            if (!(c == '\n' && after_cr_)) ++line_;  // CR LF ends one line
            after_cr_ = c == '\r';
            run_ = 0;
        } else {
            after_cr_ = false;
            // run_ also carries over between calls, so a long line is caught across blocks;
            // exactly max_ bytes still pass.
            if (++run_ > max_)
                throw std::runtime_error("строка " + std::to_string(line_) + " длиннее " + std::to_string(max_ / 1024) +
                                         " КиБ — таких длинных кодов не бывает, файл не прочитан");
        }
    }
}

}  // namespace orvalis::common
