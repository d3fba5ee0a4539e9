// Reading whole files: bytes, strict UTF-8 text, or a JSON value. Failures
// are std::runtime_error with a reason fit for the user.
#pragma once

#include <cstdint>
#include <filesystem>
#include <limits>
#include <string>

#include "common/json_text.hpp"

namespace orvalis::common {

inline constexpr std::uintmax_t NO_SIZE_LIMIT = std::numeric_limits<std::uintmax_t>::max();

// The file's bytes. Only a regular file is read (a folder, a pipe or a device
// is refused without waiting on it); a file longer than `max_bytes` is refused
// before it is read.
std::string read_text_file(const std::filesystem::path& path, std::uintmax_t max_bytes = NO_SIZE_LIMIT);
// The file's text; fails on the first byte that is not well-formed UTF-8.
std::string read_utf8_file(const std::filesystem::path& path, std::uintmax_t max_bytes = NO_SIZE_LIMIT);
// The file's JSON value (strict UTF-8; a leading byte-order mark fails).
Json read_json_file(const std::filesystem::path& path, std::uintmax_t max_bytes = NO_SIZE_LIMIT);

// A size for messages: "512 байт", "3 КБ", "50 МБ" (whole units, cut).
std::string size_text(std::uintmax_t bytes);

}  // namespace orvalis::common
