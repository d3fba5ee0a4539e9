// Reading whole files: bytes, strict UTF-8 text, or a JSON value. Failures
// are std::runtime_error with a reason fit for the user.
#pragma once

#include <filesystem>
#include <string>

#include "common/json_text.hpp"

namespace orvalis::common {

std::string read_text_file(const std::filesystem::path& path);
// The file's text; fails on the first byte that is not well-formed UTF-8.
std::string read_utf8_file(const std::filesystem::path& path);
// The file's JSON value (strict UTF-8; a leading byte-order mark fails).
Json read_json_file(const std::filesystem::path& path);

}  // namespace orvalis::common
