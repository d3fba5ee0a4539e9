// What the platform's file code (files_posix.cpp, files_win.cpp) gives the
// platform-neutral rules of files.cpp.
#pragma once

#include <cstddef>
#include <filesystem>

namespace orvalis::common::detail {

// The longest file name, in UTF-8 bytes, that the folder's file system takes.
std::size_t max_name_bytes(const std::filesystem::path& folder);

// Throws the write failure of a name longer than the file system takes.
[[noreturn]] void fail_name_too_long(const std::filesystem::path& path);

}  // namespace orvalis::common::detail
