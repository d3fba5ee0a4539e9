// Reading and writing files safely: a crash or a full disk never leaves a
// half-written file under the final name, an output never replaces a file it
// does not own, and reading never blocks on a pipe or swallows a device.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace orvalis::common {

// Temporary files are written beside their target under a short name of one
// fixed length (".orvalis-" + 16 hexadecimal digits + ".tmp"), whatever the
// target's name, and stay locked while they are written. Writing into a folder
// first removes such files left there by a crash: only names of exactly that
// form, regular files of this user, older than STALE_TEMP_AGE and not locked.
inline constexpr std::chrono::hours STALE_TEMP_AGE{12};
bool is_temp_file_name(std::string_view name);
// Removes the stale temporary files of `folder` (see above); returns how many.
int remove_stale_temp_files(const std::filesystem::path& folder);

// Writes `data` to a temporary file in the folder of `path`, flushes it to the
// disk and renames it over `path`. Throws std::runtime_error on failure; the
// temporary file is removed then.
void write_file_atomic(const std::filesystem::path& path, std::string_view data);

// Writes `data` under the first name of candidate(0), candidate(1), … that does
// not exist yet, never replacing a file (also not one created meanwhile by
// another process). All candidates must lie in the same folder. Returns the
// name used. Throws std::runtime_error on failure.
std::filesystem::path write_new_file(std::string_view data,
                                     const std::function<std::filesystem::path(int)>& candidate);

// The rule of the outputs written beside the user's files (the codes CSV, the
// duplicates report): `folder`/`stem` + `ending` (".csv", "_duplicates.csv")
// when that name is free; otherwise the same with "_" + local time stamp put
// before the ending's extension, then with "_2", "_3" … after the stamp — an
// existing file is never replaced. A name longer than the folder's file
// system allows gets its stem cut (at a character boundary, the ending kept
// whole) until it fits. Returns the path written; throws std::runtime_error
// naming the file on failure.
std::filesystem::path write_new_output(const std::filesystem::path& folder, std::string_view stem,
                                       std::string_view ending, std::string_view data);

// `stem` + `tail`, the stem cut at a UTF-8 character boundary so that the
// whole takes at most `max_bytes` bytes; "" when even `tail` alone is longer.
std::string fit_file_name(std::string_view stem, std::string_view tail, std::size_t max_bytes);

// A regular file's content. Anything else (a folder, a pipe, a device, a
// socket) is refused without blocking on it; reading stops at the first line
// (ended by LF, CR LF or CR) longer than `max_line_bytes`. Throws
// std::runtime_error with a reason fit for the user (the line's number
// included).
std::string read_regular_file(const std::filesystem::path& path, std::size_t max_line_bytes);

}  // namespace orvalis::common
