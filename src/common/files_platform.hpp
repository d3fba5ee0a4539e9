// What the platform's file code (files_posix.cpp, files_win.cpp) gives the
// platform-neutral rules of files.cpp.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

namespace orvalis::common::detail {

// The longest file name, in UTF-8 bytes, that the folder's file system takes.
std::size_t max_name_bytes(const std::filesystem::path& folder);

// The folder a file is written in ("." for a bare name).
std::filesystem::path folder_of(const std::filesystem::path& target);

// A fresh random name for a temporary file beside an output
// (".orvalis-<16 hex digits>.tmp").
std::filesystem::path random_temp_name();

// Throws the write failure of a name longer than the file system takes.
[[noreturn]] void fail_name_too_long(const std::filesystem::path& path);

// Follows the lines of a file read in chunks and refuses one longer than
// `max_line_bytes` (CR, LF and CR LF end a line), naming it by its number.
class LineLengthGuard {
public:
    explicit LineLengthGuard(std::size_t max_line_bytes) : max_(max_line_bytes) {}
    // Throws std::runtime_error at the first line that is too long.
    void feed(const char* data, std::size_t n);

private:
    std::size_t max_;
    long long line_ = 1;
    std::size_t run_ = 0;  // bytes of the current line so far
    bool after_cr_ = false;
};

}  // namespace orvalis::common::detail
